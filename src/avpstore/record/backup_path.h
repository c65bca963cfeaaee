// One storage source: a partition of a recorder disk, or a backup folder's
// database with its section files. It lists its sections with the channels
// that own their blocks, binds the client's node GUIDs to the channel GUIDs
// on its disk, and answers the record-log, detail-log and span queries. The
// owners of a section are read when a query first needs them, so that a
// disk of many thousands of sections opens without reading each one.
#pragma once

#include "avpstore/base/section_span.h"
#include "avpstore/db/record_info_manager_hd.h"
#include "avpstore/io/av_read_write.h"
#include "common/guid_text.h"

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CBackupPath {
public:
    struct Section {
        section_summary summary;
        // Channels owning at least one block; read when first asked for.
        mutable std::optional<std::set<GUID, GuidLess>> owners;
        // A folder's section file: its name (empty on a partition).
        std::string file;
        // Its header or owner table could not be read when they were asked for.
        mutable bool unreadable = false;
    };

    CBackupPath() = default;
    ~CBackupPath();
    CBackupPath(const CBackupPath &) = delete;
    CBackupPath &operator=(const CBackupPath &) = delete;

    bool OpenBackupFolder(const char *path, char **xmlOut);
    bool OpenPartition(const char *devicePath, const uint64_t *infoOffset, const uint64_t *secondValue);
    void Close();
    bool IsOpen() const { return m_open; }

    // Keeps an existing binding of the node.
    void Bind(const GUID &node, const GUID &diskChannel);
    // With no binding, the node GUID_NULL stands for the disk channel GUID_NULL.
    bool MapChannel(const GUID *node, GUID *out) const;
    bool SearchRecordLogs(std::list<record_log_hd_item> &out, const GUID *node, uint32_t start, uint32_t end);
    bool SearchDetailLogs(std::list<detail_log_hd_item> &out, const GUID *node, uint32_t typeMask, uint32_t start,
                          uint32_t end);
    bool GetSectionSpans(const GUID *node, uint32_t start, uint32_t end, std::list<section_span> &out);
    // The section of the span's channel right before the span's, or right
    // after it, of the same kind (in a folder: the file of the same stream
    // before or after it by name): where the group of pictures the span's
    // first frames go on with began, or where a frame cut at the span's end
    // goes on. False when there is none, when a section between cannot be
    // read (it may have been the channel's), when the span's channel owns
    // no block of it, or when the span's section is not one of this
    // source's.
    bool AdjacentSection(const section_span &span, bool after, section_span *out) const;
    // The stream a folder's section file belongs to: its name before the
    // "_YYYYMMDDhhmmss" of its first frame (and the "(NNN)" the writer adds
    // when that name is taken). A name of another form is a stream of its own.
    static std::string StreamOfFile(const std::string &name);

    const std::list<Section> &Sections() const { return m_sections; }
    // The section's owners, read now when not yet known; empty when its
    // header or owner table cannot be read. Under the store lock.
    // read, when given, tells whether they could be read.
    const std::set<GUID, GuidLess> &Owners(const Section &sec, bool *read = nullptr) const;
    // A partition of a disk (not a backup folder) and its source GUID.
    bool IsPartition() const { return m_partition; }
    const GUID &Source() const { return m_source; }
    // Takes the section's new record, and its owners from the section.
    void RefreshSection(const section_summary &summary);
    CRecordInfoManagerHD *Database() { return m_db.get(); }
    const char *RecInfo() const { return m_recInfo.get(); }

private:
    // Repairs the sections left open and closes the logs left open, each
    // at its channel's last frame that can be read: on the disk when it is
    // whole and may be written, else in memory only. Traces each step and,
    // once, what it did.
    void RepairOpenSections();
    // Takes a repaired section's record from the database and, repaired in
    // memory, its owners from the repair.
    void RefreshRepaired(uint32_t index, std::optional<std::set<GUID, GuidLess>> owners);
    // Channels with an open log and no time yet take their last whole frame
    // in the latest closed section (not one just repaired) that holds their
    // frames, or that section's last time when its frames cannot be read,
    // or the last time of a later section whose owners cannot be read. Damage
    // met on the way is named in damage.
    void AddLastReadableTimes(const std::vector<CRecordInfoManagerHD::OpenLog> &logs,
                              const std::set<uint32_t> &repaired, CRecordInfoManager::ChannelTimes &lastTimes,
                              std::map<GUID, std::string, GuidLess> &how, std::string &damage) const;
    // The partition's section of the channel that the recorder wrote right
    // after (or before) current, of its kind; null when there is none or a
    // section between cannot be read.
    const Section *NextOfChannel(const Section &current, const GUID &channel, bool after) const;
    // A partition's sections' places in the order the recorder wrote them.
    struct WriteOrder {
        uint32_t count = 1; // sections of the partition
        uint32_t from = 0;  // the oldest section's index
        uint64_t operator()(const section_summary &s) const;
    };
    WriteOrder WrittenOrder() const;
    // The time the section's frames of the channel begin at, as far as its
    // neighbours let its claim stand; a claim they belie is traced.
    uint32_t FirstTimeOf(const Section &sec, const GUID &channel) const;

    bool m_open = false;
    bool m_partition = false;
    GUID m_source{};
    std::map<GUID, GUID, GuidLess> m_bindings;
    std::list<Section> m_sections;
    // A folder's files that are no readable section: a stream's files on
    // either side of one do not go on with each other.
    std::set<std::string> m_unreadableFiles;
    std::unique_ptr<CRecordInfoManagerHD> m_db;
    std::unique_ptr<char[]> m_recInfo;
    // A partition's sections are read for their owners through one
    // descriptor, kept open while the source is.
    mutable CAVReadWrite m_tables;
};
