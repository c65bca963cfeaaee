/*
 * Queues frames handed in by callers, writes them on a worker thread, and keeps the backups they
 * belong to. A backup has to be created before a stream can be attached to it; StreamInput then
 * checks and copies a frame into the queue, and RunOnce passes it to the stream's WriteManager.
 * Logs and descriptions skip the queue and go to the CBackupFolder on the caller's thread.
 * Detaching only marks a stream, and a later round closes it.
 */
#include "avpstore/backup/backup_manager.h"

#include "common/guid_text.h"
#include "common/mem_block.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kBackupSource[] = "AVBackupManager";
const char kThreadName[] = "##private data backup thread##";

// Head and media information of a frame, checked against its length: the
// payload must lie within the bytes handed in.
bool ReadFrameHead(const char *frame, unsigned len, uint8_t head[SHFL_MIN_FRAME], uint64_t &length)
{
    if (!frame)
        return false;
    if (len == BACKUP_FRAME_MEMBLOCK) {
        auto *block = reinterpret_cast<CMemBlock *>(const_cast<char *>(frame));
        CMemPoolManager *pool = CMemPoolManager::Instance();
        int total = pool->GetMemBlockLength(block);
        length = total > 0 ? uint64_t(total) : 0;
        if (length < SHFL_MIN_FRAME || pool->CopyMemBlock(block, 0, head, SHFL_MIN_FRAME) != SHFL_MIN_FRAME)
            return false;
    } else {
        length = len;
        if (len < SHFL_MIN_FRAME)
            return false;
        std::memcpy(head, frame, SHFL_MIN_FRAME);
    }
    _shfl_media_info media;
    std::memcpy(&media, head + SHFL_HEAD_SIZE, sizeof(media));
    // The sum is made in 64 bits so that large length fields cannot wrap round to a small total.
    // Surplus bytes pass here and are cut off by the WriteManager.
    return uint64_t(SHFL_MIN_FRAME) + media.extLength + media.payloadLength <= length;
}

} // namespace

CAVBackupManager *CAVBackupManager::Instance()
{
    static CAVBackupManager *instance = [] {
        auto *m = new CAVBackupManager;
        CShareManager::RegisterSingleton(m, "CAVBackupManager");
        return m;
    }();
    return instance;
}

CAVBackupManager::~CAVBackupManager()
{
    Stop();
}

void CAVBackupManager::Report(int line, const char *text)
{
    CShareManager::ReportMessage(text, kBackupSource, line);
}

bool CAVBackupManager::Start()
{
    CAutoLock guard(&m_threadLock);
    if (m_thread) {
        CShareManager::ReportAssert(kBackupSource, "ASSERT", ReportId(40));
        return true;
    }
    m_thread = CShareManager::CreateLoopThread(WorkerProc, this, kWorkerIntervalMs, kBackupSource, 44, kThreadName);
    return m_thread != nullptr;
}

bool CAVBackupManager::IsRunning()
{
    CAutoLock guard(&m_threadLock);
    return m_thread != nullptr;
}

void CAVBackupManager::Stop()
{
    {
        CAutoLock guard(&m_threadLock);
        if (m_thread) {
            CShareManager::DestoryThread(m_thread, kBackupSource, 60);
            m_thread = nullptr;
        }
    }
    // Frames still queued are released unwritten, while Close below writes out what a stream has
    // already gathered in its block. Both containers are emptied by swap under the locks, because
    // Close may run a stream's callback, which must not happen under a manager lock.
    std::deque<queued_frame> dropped;
    std::map<backup_stream_id, StreamPtr> streams;
    {
        CAutoLock backups(&m_backupLock);
        CAutoLock guard(&m_streamLock);
        dropped.swap(m_queue);
        streams.swap(m_streams);
    }
    for (queued_frame &q : dropped)
        q.frame->Release();
    for (auto &entry : streams)
        entry.second->Close();
    streams.clear();
    CAutoLock backups(&m_backupLock);
    // This comes last, since the folder's destructor looks for section files and removes a folder
    // it made that has none.
    m_backups.clear();
}

void CAVBackupManager::WorkerProc(void *self)
{
    static_cast<CAVBackupManager *>(self)->RunOnce();
}

void CAVBackupManager::CloseDetachedStreams()
{
    std::vector<StreamPtr> closing;
    {
        CAutoLock guard(&m_streamLock);
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            if (it->second->IsClosing()) {
                // The copy keeps the stream alive past the erase. Streams land here after
                // DetachStream and also after a failed write, which marks them as closing too.
                closing.push_back(it->second);
                it = m_streams.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (StreamPtr &s : closing)
        s->Close();
}

bool CAVBackupManager::TakeFrame(queued_frame &out, StreamPtr &stream)
{
    CAutoLock guard(&m_streamLock);
    if (m_queue.empty())
        return false;
    out = m_queue.front();
    m_queue.pop_front();
    auto it = m_streams.find(out.stream);
    // A null stream with a true result means the frame's stream is gone; the caller must still
    // release the frame.
    stream = it == m_streams.end() ? nullptr : it->second;
    return true;
}

void CAVBackupManager::RunOnce()
{
    // Closing streams leave the map first, so frames still queued for them find no stream and are
    // released unwritten.
    CloseDetachedStreams();
    queued_frame q;
    StreamPtr stream;
    while (TakeFrame(q, stream)) {
        if (stream)
            stream->WriteFrame(*q.frame);
        q.frame->Release();
        stream.reset();
    }
}

size_t CAVBackupManager::QueuedFrames()
{
    CAutoLock guard(&m_streamLock);
    return m_queue.size();
}

CBackupFolder *CAVBackupManager::FindBackup(backup_file_handle backup)
{
    // The pointer is good only while the backup lock is held, as DestroyBackup erases the object
    // under it.
    auto it = m_backups.find(backup);
    return it == m_backups.end() ? nullptr : it->second.get();
}

std::string CAVBackupManager::FolderOf(backup_file_handle backup)
{
    CAutoLock guard(&m_backupLock);
    CBackupFolder *b = FindBackup(backup);
    return b ? b->Folder() : std::string();
}

backup_file_handle CAVBackupManager::CreateBackup(const char *dir)
{
    // A longer directory would leave the folder or its file names cut.
    if (!dir || std::strlen(dir) > BACKUP_MAX_DIR_LENGTH) {
        Report(150, "CAVBackupManager::CreateBackup directory too long");
        return 0;
    }
    GUID id;
    CreateGuid(&id);
    std::string folder = std::string(dir) + "/" + GuidToString(id);
    CAutoLock guard(&m_backupLock);
    // Handles count up from 500, so 0 can mean failure. Nothing is made on disk here; that waits
    // for the first input or section.
    backup_file_handle handle = m_nextHandle++;
    m_backups[handle] = std::make_unique<CBackupFolder>(handle, folder);
    return handle;
}

void CAVBackupManager::DestroyBackup(backup_file_handle backup)
{
    // The folder's destructor runs under the lock. Streams attached to the backup are not detached
    // by this; they hold a copy of the folder path, not the CBackupFolder.
    CAutoLock guard(&m_backupLock);
    m_backups.erase(backup);
}

bool CAVBackupManager::RecordLogInput(backup_file_handle backup, const std::list<record_log_item> *items)
{
    CAutoLock guard(&m_backupLock);
    CBackupFolder *b = FindBackup(backup);
    return b && b->AddRecordLogs(items ? *items : std::list<record_log_item>());
}

bool CAVBackupManager::DetailLogInput(backup_file_handle backup, const std::list<record_log_item> *items)
{
    CAutoLock guard(&m_backupLock);
    CBackupFolder *b = FindBackup(backup);
    return b && b->AddDetailLogs(items ? *items : std::list<record_log_item>());
}

bool CAVBackupManager::FileLogInput(backup_file_handle backup, const char *xml, unsigned len)
{
    CAutoLock guard(&m_backupLock);
    CBackupFolder *b = FindBackup(backup);
    return b && b->MergeDescription(xml, len);
}

bool CAVBackupManager::AttachStream(backup_file_handle backup, backup_stream_id stream, const GUID &channel,
                                    const char *name)
{
    if (stream == 0 || IsNullGuid(channel))
        return false;
    CAutoLock backups(&m_backupLock);
    CBackupFolder *b = FindBackup(backup);
    if (!b)
        return false;
    CAutoLock guard(&m_streamLock);
    if (m_streams.count(stream)) {
        // The first attachment keeps the stream.
        CShareManager::ReportAssert(kBackupSource, "ASSERT", ReportId(108));
        return true;
    }
    m_streams[stream] = std::make_shared<WriteManager>(backup, stream, channel, b->Folder(), name);
    return true;
}

void CAVBackupManager::DetachStream(backup_stream_id stream)
{
    StreamPtr s = FindStream(stream);
    if (!s)
        return;
    // The mark comes before the wait: Notify tests it under the callback lock, so no new callback
    // starts and the wait covers those already running.
    s->MarkClosing();
    // The caller may free the callback's user object once this returns.
    s->WaitForCallbacks();
}

bool CAVBackupManager::StreamInput(backup_stream_id stream, const char *frame, unsigned len)
{
    // Every path returns true: a frame that is cut short, has a wrong magic or holds nothing to
    // store is dropped without the caller being told.
    uint8_t raw[SHFL_MIN_FRAME];
    uint64_t length = 0;
    if (!ReadFrameHead(frame, len, raw, length)) {
        char text[128];
        std::snprintf(text, sizeof text, "BACKUP_BackupStreamInput frame cut short, stream %u, length %u", stream, len);
        Report(140, text);
        return true;
    }
    _shfl_frame_head head;
    _shfl_media_info media;
    std::memcpy(&head, raw, sizeof(head));
    std::memcpy(&media, raw + SHFL_HEAD_SIZE, sizeof(media));
    if (head.magic != SHFL_MAGIC) {
        CShareManager::ReportAssert(kBackupSource, "ASSERT", ReportId(144));
        return true;
    }
    uint8_t kind = media.mediaKind;
    if (kind == SHFL_MEDIA_END || kind > SHFL_MEDIA_VIDEO_NO_SHOW || media.payloadLength == 0)
        return true;
    auto *copy = new CFrameDataEx(frame, len, true);
    // This reference belongs to the queue entry; RunOnce or Stop releases it.
    copy->AddRef();
    // Other video kinds are stored as plain video, which is what WriteFrame tests for when it
    // looks for key frames to index. Only the queue's own copy is changed.
    if (len != BACKUP_FRAME_MEMBLOCK && kind != SHFL_MEDIA_VIDEO && kind != SHFL_MEDIA_AUDIO)
        static_cast<uint8_t *>(copy->GetData())[SHFL_HEAD_SIZE] = SHFL_MEDIA_VIDEO; // a chain's copy is set when written
    CAutoLock guard(&m_streamLock);
    // The stream is not looked up here; a frame whose stream is not attached is dropped when the
    // worker takes it.
    m_queue.push_back({stream, copy});
    return true;
}

void CAVBackupManager::SetStreamCallBack(backup_stream_id stream, StreamCallBack callback, void *user)
{
    // The callback lock is never taken under a manager lock: a callback may
    // call back into the writer.
    StreamPtr s = FindStream(stream);
    // For an unknown stream the callback is not kept for later, so the stream has to be attached
    // first.
    if (s)
        s->SetCallBack(callback, user);
}

CAVBackupManager::StreamPtr CAVBackupManager::FindStream(backup_stream_id stream)
{
    CAutoLock guard(&m_streamLock);
    auto it = m_streams.find(stream);
    return it == m_streams.end() ? nullptr : it->second;
}
