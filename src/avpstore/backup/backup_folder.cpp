/*
 * Fills the folder of one backup and works out the names and sizes its files need. The log and
 * description calls go through Open, which makes the folder and a database that
 * CreateBackupDatabase has checked or written; they then store into that database or into an XML
 * document. WriteManager writes the section files, using the free names handed out here. The
 * destructor looks for those files to decide whether a folder made here stays.
 */
#include "avpstore/backup/backup_folder.h"

#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/format/info_block_format.h"
#include "avpstore/format/section_format.h"
#include "common/file_handle.h"
#include "common/share_manager.h"
#include "common/time_value.h"
#include "platform/file.h"

#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstring>
#include <ctime>

namespace {

const char kBackupFolderSource[] = "AVBackupManager";
constexpr uint32_t kZeroChunk = 1u << 20;
constexpr uint32_t kStampDate = 20170523;
// Read, write, shared, opened or created, unbuffered.
constexpr unsigned kDatabaseOpenFlags = FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_SHARE_READ |
                                        FILE_OPEN_SHARE_WRITE | FILE_OPEN_OPEN_ALWAYS | FILE_OPEN_NO_BUFFERING;

// The areas lie back to back behind the header region. With a region of 4096 bytes and areas of
// 2,097,152, area 1 starts at 2,101,248.
info_block_header BackupDatabaseHeader()
{
    info_block_header h{};
    h.headerSize = INFO_BLOCK_HEADER_SIZE;
    h.magic = INFO_BLOCK_GUID;
    h.version = INFO_BLOCK_VERSION;
    h.database = BACKUP_DB_GUID;
    h.sectorSize = INFO_SECTOR_SIZE;
    h.baseOffset = 0;
    h.headerRegionSize = INFO_HEADER_REGION;
    for (uint32_t i = 0; i < INFO_AREA_COUNT; ++i) {
        h.areas[i].offset = INFO_HEADER_REGION + i * BACKUP_DB_AREA_SIZE;
        h.areas[i].size = static_cast<uint32_t>(BACKUP_DB_AREA_SIZE);
    }
    h.firstSectionOffset = BACKUP_DB_LENGTH;
    return h;
}

// The header a database of this writer starts with, as far as it is checked
// before the database is kept.
bool IsBackupDatabase(CFileHandle &file, uint8_t *region)
{
    unsigned got = 0;
    if (file.Seek(0, 0) != 0 || !file.Read(region, INFO_HEADER_REGION, &got) || got != INFO_HEADER_REGION)
        return false;
    info_block_header h;
    std::memcpy(&h, region, sizeof(h));
    return h.headerSize == INFO_BLOCK_HEADER_SIZE && h.magic == INFO_BLOCK_GUID && h.version == INFO_BLOCK_VERSION &&
           h.sectorSize == INFO_SECTOR_SIZE && h.baseOffset == 0;
}

bool WriteNewDatabase(CFileHandle &file, uint8_t *buffer)
{
    // The header goes last, so a database cut short never passes the check.
    std::memset(buffer, 0, kZeroChunk);
    if (file.Seek(INFO_HEADER_REGION, 0) != int64_t(INFO_HEADER_REGION))
        return false;
    // Six areas of 2 MiB take twelve writes of 1 MiB. Their total has to stay a multiple of the
    // chunk, or the last write would run past BACKUP_DB_LENGTH.
    for (uint64_t done = 0; done < INFO_AREA_COUNT * BACKUP_DB_AREA_SIZE; done += kZeroChunk)
        if (!file.Write(buffer, kZeroChunk))
            return false;
    info_block_header h = BackupDatabaseHeader();
    info_creation_stamp stamp{1, 1, 0, kStampDate, static_cast<uint32_t>(CTimeValue::Now().Seconds())};
    std::memcpy(buffer, &h, sizeof(h));
    std::memcpy(buffer + sizeof(h), &stamp, sizeof(stamp));
    return file.Seek(0, 0) == 0 && file.Write(buffer, INFO_HEADER_REGION);
}

std::string LocalStamp(uint32_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm local;
    char text[32] = "";
    if (localtime_r(&t, &local))
        std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

} // namespace

bool CreateBackupDatabase(const std::string &path)
{
    CFileHandle file;
    if (!file.Open(kDatabaseOpenFlags, path.c_str()))
        return false;
    auto *buffer = static_cast<uint8_t *>(plat::AllocPages(kZeroChunk));
    bool ok = buffer && (IsBackupDatabase(file, buffer) || WriteNewDatabase(file, buffer));
    plat::FreePages(buffer);
    file.Close();
    return ok;
}

uint64_t BackupFolderBytes(const uint64_t *streamBytes, uint32_t count)
{
    // RecInfo.xml: its head and an item of some hundred bytes a stream.
    constexpr uint64_t kDescriptionBytes = 4096, kDescriptionItemBytes = 1024;
    const uint64_t block = CAVPParameter::BlockSize;
    section_geometry g{};
    // A block no larger than its trailer would make payload zero or wrap it around, and payload is
    // a divisor below. The 0 returned here means no estimate, not an empty folder.
    if (block <= BLOCK_TRAILER_SIZE || !ComputeSectionGeometry(CAVPParameter::BackupSectionLen, CAVPParameter::BlockSize,
                                                              CAVPParameter::KeyframeDensity, g))
        return 0;
    const uint64_t payload = block - BLOCK_TRAILER_SIZE;
    uint64_t total = BACKUP_DB_LENGTH + kDescriptionBytes;
    for (uint32_t i = 0; streamBytes && i < count; ++i) {
        total += kDescriptionItemBytes;
        if (streamBytes[i] == 0)
            continue;
        // Both divisions round up. With 100 data blocks a section, frames filling 250 blocks need
        // (250 + 99) / 100 = 3 sections, which cost three times the blocks ahead of the first data
        // block plus the 250 themselves.
        const uint64_t blocks = (streamBytes[i] + payload - 1) / payload;
        const uint64_t sections = (blocks + g.dataBlocks - 1) / g.dataBlocks;
        total += sections * g.firstDataBlock * block + blocks * block;
    }
    return total;
}

std::string SafeStreamName(const char *name)
{
    std::string out = name ? std::string(name, strnlen(name, 127)) : std::string();
    for (char &c : out)
        if (c == '/' || c == '\\')
            c = '_';
    // Each pair becomes two underscores, so the length stays the same and the search goes on from
    // the same place. The name "a/../b" is "a_.._b" after the loop above and "a____b" after this
    // one.
    for (size_t at = out.find(".."); at != std::string::npos; at = out.find("..", at))
        out.replace(at, 2, "__");
    return out;
}

std::string FreeSectionFileName(const std::string &folder, const std::string &stem, uint32_t seconds)
{
    std::string base = folder + "/" + stem + "_" + LocalStamp(seconds);
    if (!plat::PathExists(base))
        return base;
    for (int n = 1; n <= 999; ++n) {
        char suffix[16]; // room for any int: GCC at -O1 cannot see that n stays below 1000
        std::snprintf(suffix, sizeof suffix, "(%03d)", n);
        if (!plat::PathExists(base + suffix))
            return base + suffix;
    }
    // Every name of that second is taken: an existing file is never reused.
    return std::string();
}

// m_existed is worked out from m_folder, so m_folder must stay declared before it. It is set
// before Open can make the folder, and so tells a folder found from one made here.
CBackupFolder::CBackupFolder(uint32_t handle, std::string folder)
    : m_handle(handle), m_folder(std::move(folder)), m_existed(plat::IsDirectory(m_folder))
{
}

CBackupFolder::~CBackupFolder()
{
    m_db.reset();
    if (m_existed || !plat::IsDirectory(m_folder))
        return;
    // A folder this backup made whose database never became whole, or
    // that holds no section (a full disk), opens nowhere: it is not left
    // behind.
    std::vector<std::string> names;
    plat::ListFolder(m_folder, names);
    bool sections = false;
    for (const std::string &name : names)
        sections = sections || (name != "RecordDB.dat" && name != "RecInfo.xml");
    // Sections alone do not keep the folder: without a whole database it goes too. The error code
    // keeps a file system error from throwing out of the destructor.
    if (!m_made || !sections) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

bool CBackupFolder::Open()
{
    if (m_db)
        return true;
    if (!plat::IsDirectory(m_folder))
        plat::CreateFolder(m_folder);
    std::string path = m_folder + "/RecordDB.dat";
    auto db = std::make_unique<CRecordInfoManagerHD>();
    // m_db is set only after all three checks pass, so a failed attempt leaves it null and the
    // next call starts over. A database that opens read-only counts as a failure.
    if (!CreateBackupDatabase(path) || !db->Open(path.c_str(), 0) || db->IsReadOnly())
        return false;
    m_db = std::move(db);
    m_made = true;
    if (!m_doc.FindNode("content"))
        m_doc.AddElement("content", "");
    return true;
}

bool CBackupFolder::AddRecordLogs(const std::list<record_log_item> &items)
{
    if (!Open())
        return false;
    bool ok = true;
    // The add stands before "&& ok", so one failed item does not stop the later ones; false then
    // means at least one was not stored.
    for (const record_log_item &item : items)
        ok = m_db->AddRecordLog(record_log_hd_item{item.channel, item.start, item.end}) && ok;
    return ok;
}

bool CBackupFolder::AddDetailLogs(const std::list<record_log_item> &items)
{
    if (!Open())
        return false;
    bool ok = true;
    for (const record_log_item &item : items)
        ok = m_db->AddDetailLog(detail_log_hd_item{item.channel, item.type, item.start, item.end}) && ok;
    return ok;
}

bool CBackupFolder::MergeDescription(const char *xml, unsigned len)
{
    if (!Open())
        return false;
    if (xml) {
        CXmlDocument text(xml, static_cast<std::ptrdiff_t>(len));
        // Children pile up in m_doc over the calls, and the whole document is saved each time.
        // Text without a content node adds nothing, yet the file is still written.
        if (tinyxml2::XMLElement *content = text.FindNode("content"))
            m_doc.CopyChildren(m_doc.FindNode("content"), content);
    }
    // Open returns early once the database is open, so a folder removed since then is noticed only
    // here.
    if (!plat::IsDirectory(m_folder)) {
        CShareManager::ReportAssert(kBackupFolderSource, "ASSERT", ReportId(302));
        return false;
    }
    return m_doc.SaveFile(m_folder + "/RecInfo.xml");
}
