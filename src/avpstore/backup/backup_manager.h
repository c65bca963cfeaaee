// The backup writer of the process: backups (folders being written), the
// attached streams, and the queue of frames that its worker thread
// "##private data backup thread##" writes every 32 ms.
//
// Locks: the backup lock guards the backups and the next handle; the stream
// lock guards the frame queue and the stream map. Where both are held the
// backup lock comes first. The worker holds the stream lock only to take a
// frame off the queue or to remove closing streams; a frame is written, and
// a stream's callback runs, with no manager lock held. A stream's callback
// lock (held while its callback runs) is never taken under a manager lock,
// so a callback may call any BACKUP_* function.
#pragma once

#include "avpstore/backup/backup_folder.h"
#include "avpstore/backup/backup_write_manager.h"
#include "backup.h"
#include "common/critical_section.h"
#include "common/frame_data.h"
#include "common/share_manager.h"

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>

class CAVBackupManager {
public:
    static constexpr unsigned kWorkerIntervalMs = 32;
    static constexpr backup_file_handle kFirstHandle = 500;

    // Created on first use, never released.
    static CAVBackupManager *Instance();
    virtual ~CAVBackupManager();

    bool Start();
    void Stop();
    bool IsRunning();

    backup_file_handle CreateBackup(const char *dir);
    void DestroyBackup(backup_file_handle backup);
    bool RecordLogInput(backup_file_handle backup, const std::list<record_log_item> *items);
    bool DetailLogInput(backup_file_handle backup, const std::list<record_log_item> *items);
    bool FileLogInput(backup_file_handle backup, const char *xml, unsigned len);

    bool AttachStream(backup_file_handle backup, backup_stream_id stream, const GUID &channel, const char *name);
    void DetachStream(backup_stream_id stream);
    bool StreamInput(backup_stream_id stream, const char *frame, unsigned len);
    void SetStreamCallBack(backup_stream_id stream, StreamCallBack callback, void *user);

    // One round of the worker: closes detached streams, then writes every
    // queued frame. Tests drive it without the thread.
    void RunOnce();
    // The folder of a backup; empty when the handle names none (tests).
    std::string FolderOf(backup_file_handle backup);
    size_t QueuedFrames();

private:
    struct queued_frame {
        backup_stream_id stream;
        CFrameDataEx *frame;
    };
    typedef std::shared_ptr<WriteManager> StreamPtr;

    CAVBackupManager() = default;
    static void WorkerProc(void *self);
    void CloseDetachedStreams();
    bool TakeFrame(queued_frame &out, StreamPtr &stream);
    StreamPtr FindStream(backup_stream_id stream);
    // Under the backup lock.
    CBackupFolder *FindBackup(backup_file_handle backup) REQUIRES(m_backupLock);
    void Report(int line, const char *text);

    // The thread handle: changed by Start and Stop only.
    CCriticalSection m_threadLock;
    HTHREAD m_thread GUARDED_BY(m_threadLock) = nullptr;

    // Guarded by m_streamLock.
    CCriticalSection m_streamLock;
    std::deque<queued_frame> m_queue GUARDED_BY(m_streamLock);
    std::map<backup_stream_id, StreamPtr> m_streams GUARDED_BY(m_streamLock);

    // Guarded by m_backupLock.
    CCriticalSection m_backupLock;
    std::map<backup_file_handle, std::unique_ptr<CBackupFolder>> m_backups GUARDED_BY(m_backupLock);
    backup_file_handle m_nextHandle GUARDED_BY(m_backupLock) = kFirstHandle;
};
