// One backup of the backup writer: its folder (made on the first log or
// description input), the folder's record database RecordDB.dat and its
// description RecInfo.xml, and the names of its section files.
#pragma once

#include "avpstore/db/record_info_manager_hd.h"
#include "common/xml_document.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

struct record_log_item;

// The longest directory a backup folder can be made in: the folder path
// (directory, '/', GUID text) and its file names must stay within 255
// characters.
constexpr size_t BACKUP_MAX_DIR_LENGTH = 203;
constexpr size_t BACKUP_MAX_PATH_LENGTH = 255;
constexpr uint64_t BACKUP_DB_AREA_SIZE = 2u << 20;
// Header region and six areas: 12,587,008 bytes.
constexpr uint64_t BACKUP_DB_LENGTH = 4096 + 6 * BACKUP_DB_AREA_SIZE;

// Writes a new, empty backup database (areas zero, header region last).
bool CreateBackupDatabase(const std::string &path);
// The bytes a backup folder takes for `count` streams that write
// streamBytes[i] bytes of frames each: its database and description, and
// per stream with frames the section files laid out for them (a
// section's header and tables are written whole when it opens; its data
// grows a block at a time).
uint64_t BackupFolderBytes(const uint64_t *streamBytes, uint32_t count);

// The stream name as a file-name stem: path separators and ".." become '_'.
std::string SafeStreamName(const char *name);
// The first free name "<folder>/<stem>_YYYYmmddHHMMSS" (local time of
// seconds), else with "(001)" to "(999)" appended; empty when all are taken.
std::string FreeSectionFileName(const std::string &folder, const std::string &stem, uint32_t seconds);

class CBackupFolder {
public:
    CBackupFolder(uint32_t handle, std::string folder);
    // Removes the folder it made when its database could not be made or
    // no section was written into it.
    ~CBackupFolder();
    CBackupFolder(const CBackupFolder &) = delete;
    CBackupFolder &operator=(const CBackupFolder &) = delete;

    uint32_t Handle() const { return m_handle; }
    const std::string &Folder() const { return m_folder; }

    // Each opens the folder first; false when nothing was stored.
    bool AddRecordLogs(const std::list<record_log_item> &items);
    bool AddDetailLogs(const std::list<record_log_item> &items);
    bool MergeDescription(const char *xml, unsigned len);

private:
    // Makes the folder and its database on first use; false when they could
    // not be made (the next input tries again).
    bool Open();

    uint32_t m_handle;
    std::string m_folder;
    bool m_existed;      // the folder was there before this backup
    bool m_made = false; // its database was made whole
    std::unique_ptr<CRecordInfoManagerHD> m_db;
    CXmlDocument m_doc;
};
