// A program outside the engine, built against include/ and the libraries
// alone: opens a disk image or a backup folder, lists its channels, days
// and records, and plays one channel to the end; with an export directory
// it also writes the played frames into a backup folder there.
//
//   avpstore_client PATH [CHANNEL-INDEX [EXPORT-DIR]]
//
// Prints "channel GUID", "day TEXT", "record GUID TYPE START END" lines and
// a closing "frames N bytes M" for the played channel; an export adds
// "exported N".
#include "avpstore.h"
#include "backup.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns an all-zero GUID unless all eleven fields are read. The last eight bytes are scanned two
// digits at a time because Data4 is a byte array in text order:
// "{C0000000-0000-4000-8000-000000000001}" gives Data1 0xC0000000, Data3 0x4000 and Data4 starting
// with 0x80 and ending with 0x01.
GUID ParseGuid(const std::string &text)
{
    GUID g{};
    unsigned d[11] = {};
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d[0], &d[1], &d[2], &d[3], &d[4],
                    &d[5], &d[6], &d[7], &d[8], &d[9], &d[10]) == 11) {
        g.Data1 = d[0];
        g.Data2 = static_cast<uint16_t>(d[1]);
        g.Data3 = static_cast<uint16_t>(d[2]);
        for (int i = 0; i < 8; ++i)
            g.Data4[i] = static_cast<uint8_t>(d[3 + i]);
    }
    return g;
}

// The values of one attribute or element text in document order.
std::vector<std::string> Values(const std::string &xml, const std::string &open, const std::string &close)
{
    std::vector<std::string> out;
    // The search goes on one character after each hit, and a value runs up to the next closing
    // text, or to the end of the document if there is none.
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        size_t from = at + open.size();
        out.push_back(xml.substr(from, xml.find(close, from) - from));
    }
    return out;
}

// Takes over the task: reads one reply and destroys the handle. The text is copied first, so that
// it does not depend on the task. A failed search, handle 0, gives an empty string, which Values
// turns into an empty list.
std::string XmlAnswer(avp_task_handle task)
{
    void *out = nullptr;
    int n = AVPSTORE_GetTaskNext(task, &out);
    std::string text = n > 0 ? std::string(static_cast<const char *>(out), size_t(n)) : std::string();
    AVPSTORE_DestroyTask(task);
    return text;
}

// Atomic so that the export callback may count on another thread while main polls the sum.
std::atomic<unsigned> g_exported{0};
std::atomic<unsigned> g_failed{0};

// Called with the outcome of an exported frame; a result of 0 counts as written, any other value
// as failed.
void OnExported(backup_stream_id, const _backup_frame_info &, const FILETIME &, void *, unsigned result)
{
    (result == 0 ? g_exported : g_failed)++;
}

} // namespace

// Exits with 2 on wrong usage, 1 when a step fails or no frame was played, and 0 otherwise.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH [CHANNEL-INDEX]\n", argv[0]);
        return 2;
    }
    // Text that is not a number reads as 0 and so picks the first channel.
    size_t which = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    AVPSTORE_Initial(nullptr, nullptr, 0);
    char *recInfo = nullptr;
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(argv[1], &recInfo);
    if (dir == 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    // A folder names its channels; a disk is asked for them.
    std::vector<std::string> channels;
    if (recInfo)
        channels = Values(recInfo, "<channelGUID>", "<");
    else
        channels = Values(XmlAnswer(AVPSTORE_CreateSearchRecordChannel(0)), "id=\"", "\"");
    std::vector<GUID> guids;
    for (const std::string &c : channels) {
        guids.push_back(ParseGuid(c));
        // The channel's own GUID also serves as its node, so records come back under the GUID that
        // was listed and can be compared with guids directly.
        AVPSTORE_ConnectDirHandelAndNode(dir, &guids.back(), &guids.back());
        std::printf("channel %s\n", c.c_str());
    }
    // Has to come before any use of guids[which]; it also catches an empty channel list, where the
    // default index 0 is out of range.
    if (guids.size() <= which) {
        std::fprintf(stderr, "no channel %zu\n", which);
        return 1;
    }
    for (const std::string &day : Values(XmlAnswer(AVPSTORE_CreateSearchRECDate(guids.data(), uint32_t(guids.size()))),
                                         "<item>", "<"))
        std::printf("day %s\n", day.c_str());

    std::vector<record_log_item> records;
    avp_task_handle search = AVPSTORE_CreateSearchRECLog(guids.data(), uint32_t(guids.size()), 0xFFFFFFFF, 0,
                                                         0xFFFFFFF0);
    void *out = nullptr;
    for (int n; (n = AVPSTORE_GetTaskNext(search, &out)) > 0;) {
        const record_log_item *r = static_cast<const record_log_item *>(out);
        // The return value is a byte count: with records of 84 bytes, 252 means three. They are
        // copied out before the next step.
        records.insert(records.end(), r, r + n / int(sizeof(record_log_item)));
    }
    AVPSTORE_DestroyTask(search);
    // Starts as an inverted range, so a channel without records is caught by the comparison after
    // the loop. Records 100-200 and 300-400 give 100-400, with the gap inside.
    uint32_t first = 0xFFFFFFFF, last = 0;
    for (const record_log_item &r : records) {
        // Bytes 14 and 15 are the last two of the GUID, so the line shows its beginning and its
        // end, for example C0000000-0001.
        unsigned char *g = (unsigned char *)&r.channel;
        std::printf("record %08X-%02X%02X type %u %u-%u\n", r.channel.Data1, g[14], g[15], r.type, r.start, r.end);
        if (std::memcmp(&r.channel, &guids[which], sizeof(GUID)) == 0) {
            first = std::min(first, r.start);
            last = std::max(last, r.end);
        }
    }
    if (first >= last) {
        std::fprintf(stderr, "no record of channel %zu\n", which);
        return 1;
    }

    record_log_item chosen{};
    chosen.channel = guids[which];
    // The export: the channel's span and name, then its frames as played.
    const char *exportDir = argc > 3 ? argv[3] : nullptr;
    if (exportDir) {
        // The backup has to be running, with its logs filled and stream 1 attached, before the
        // first frame is handed over in the playback loop.
        BACKUP_Init();
        BACKUP_Start();
        backup_file_handle backup = BACKUP_CreateBackup(exportDir);
        std::list<record_log_item> span(1, chosen);
        span.front().type = 2;
        span.front().start = first;
        span.front().end = last;
        std::string item = "<content><item><channelGUID>" + channels[which] +
                           "</channelGUID><channelName>exported</channelName><ip></ip><port>0</port></item></content>";
        // The chain stops at the first call that fails. The record and the detail log get the same
        // single entry, which covers the whole span of the channel.
        if (!BACKUP_RecordLogInput(backup, &span) || !BACKUP_DetailLogInput(backup, &span) ||
            !BACKUP_FileLogInput(backup, item.c_str(), unsigned(item.size())) ||
            !BACKUP_AttachStream(backup, 1, guids[which], "exported")) {
            std::fprintf(stderr, "cannot start the export into %s\n", exportDir);
            return 1;
        }
        // Set before playback begins, so that the outcome of the first frame is counted too.
        BACKUP_SetStreamCallBack(1, OnExported, nullptr);
    }
    avp_task_handle play = AVPSTORE_CreatePlayback(&chosen, 1, first, last);
    uint64_t frames = 0, bytes = 0;
    CMemPoolManager *pool = CMemPoolManager::Instance();
    auto idle = std::chrono::steady_clock::now();
    for (;;) {
        // Three outcomes: -1 ends playback, a frame result carries a block, and anything else
        // means that nothing is ready yet. The last sleeps for a millisecond, and 10 seconds
        // without a frame count as a stall.
        int r = AVPSTORE_GetTaskNext(play, &out);
        if (r == -1)
            break;
        if (r == AVPSTORE_FRAME_RESULT) {
            CMemBlock *frame = static_cast<CMemBlock *>(out);
            _shfl_frame_head head{};
            // The head is copied out through the pool because a frame is a chain of blocks, not
            // one flat buffer. A short copy or a wrong magic stops the program.
            if (pool->CopyMemBlock(frame, 0, &head, sizeof(head)) != sizeof(head) || head.magic != SHFL_MAGIC) {
                std::fprintf(stderr, "frame %llu has no head\n", (unsigned long long)frames);
                return 1;
            }
            ++frames;
            bytes += uint64_t(pool->GetMemBlockLength(frame));
            // The writer takes its own reference to the chain.
            if (exportDir)
                BACKUP_BackupStreamInput(1, reinterpret_cast<const char *>(frame), BACKUP_FRAME_MEMBLOCK);
            idle = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - idle > std::chrono::seconds(10)) {
            std::fprintf(stderr, "playback stalled\n");
            return 1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    AVPSTORE_DestroyTask(play);
    std::printf("frames %llu bytes %llu\n", (unsigned long long)frames, (unsigned long long)bytes);
    if (exportDir) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Each frame handed over should end up in one of the two counters, so their sum tells when
        // the export is done. The wait comes before the stream is detached and gives up after 60
        // seconds.
        while (g_exported + g_failed < frames && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        BACKUP_DetachStream(1);
        BACKUP_Stop();
        std::printf("exported %u failed %u\n", g_exported.load(), g_failed.load());
        // A failed or still unreported frame makes the whole run fail, even though playback itself
        // was complete.
        if (g_exported != frames)
            return 1;
    }
    // Taken down in reverse order: the playback task is already gone, then the directory, then the
    // store.
    AVPSTORE_RemovePlayBackDir(dir);
    AVPSTORE_Quit();
    return frames > 0 ? 0 : 1;
}
