// Backup streams: each takes the frames of one playback stream of the stream
// hub (it is a frame sink of the hub) and writes them out for an export, the
// AVI stream through a player port's data record, the private stream through
// the backup writer. Frames the port refuses wait in the pending list, which
// the 500 ms drain hands on. Written frames come back as the frame
// acknowledgement that paces the reader, as progress and as write errors,
// raised through the backup stream manager.
//
// A stream is finished once it has seen the end frame of its playback and
// every frame it handed on was reported written or failed; it then raises
// NOTIFY_BACKUP_TASK_FINISHED once (dwId the source stream id), so the job
// that owns it ends only after its last frame reached the file.
//
// Locks: the input lock (under the share manager's timer lock when its timer
// offers pending frames; the hub calls its sinks with no lock held), then the
// port's input queue or the writer's queue.
#pragma once

#include "backup.h"
#include "common/critical_section.h"
#include "common/observer.h"
#include "kivo_types.h"
#include "streamctrl/backup/backup_calls.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CAppBackupStreamCtrl;
class CFrameDataEx;

enum backup_format : uint32_t {
    BACKUP_FORMAT_AVI = 2,
    BACKUP_FORMAT_PRIVATE = 4,
};

class CBackupStreamBase : public CStreamCaptureObserver {
public:
    CBackupStreamBase() = default;
    ~CBackupStreamBase() override;
    CBackupStreamBase(const CBackupStreamBase &) = delete;
    CBackupStreamBase &operator=(const CBackupStreamBase &) = delete;

    void OnFrame(int streamId, const char *data, unsigned len, int flag) override;
    virtual int Init(const GUID *channel, uint32_t sourceStreamId, const char *channelName, const char *target,
                     CAppBackupStreamCtrl *sink, backup_file_handle backupFile) = 0;
    virtual void ClearQueue();
    // False when the port, the data record or the writer stream would not
    // start: nothing would be written.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual backup_file_handle CreateBackup(const char *) { return 0; }
    virtual void DestroyBackup(backup_file_handle) {}
    virtual bool RecordLogInput(backup_file_handle, const record_list &) { return false; }
    virtual bool DetailLogInput(backup_file_handle, const record_list &) { return false; }
    virtual bool FileLogInput(backup_file_handle, const char *, unsigned) { return false; }

    uint32_t SourceStreamId() const { return m_sourceStreamId.load(std::memory_order_acquire); }
    const std::string &Target() const { return m_target; }

protected:
    // Hands one frame to the port or writer; false when refused for now.
    virtual bool HandOn(const char *data, unsigned len) = 0;
    // Whether a frame handed on will be reported by the writer.
    virtual bool Reported(const char *data, unsigned len) = 0;
    // The end frame of the playback; streams that pass it on return true.
    virtual bool PassesEndFrame() const = 0;

    // Set last by Init: the source a frame must come from to be taken.
    void PublishSource(uint32_t sourceStreamId) { m_sourceStreamId.store(sourceStreamId, std::memory_order_release); }
    void StartDrain();
    void StopDrain();
    static void DrainTimer(int timerId, unsigned elapsedMs, void *user);
    // Handed-on pending frames, oldest first, until one is refused.
    bool DrainLocked() REQUIRES(m_inputLock);
    bool HeldAsLeadIn(const char *data, unsigned len, const _shfl_frame_head &head, uint8_t kind) EXCLUDES(m_inputLock);
    bool HoldLeadIn(const char *data, unsigned len, const _shfl_frame_head &head, uint8_t kind,
                    std::vector<uint32_t> *dropped) REQUIRES(m_inputLock);
    void DropLeadIn() REQUIRES(m_inputLock);
    void Raise(uint32_t code, uintptr_t param, uintptr_t value, uint32_t extra);
    // A report of one written or failed frame (the shared part of the write
    // callbacks): failure, acknowledgement, progress.
    void OnWritten(bool failed, uint32_t code, uint32_t frameNumber, bool withData, bool audio, uint64_t frameTime,
                   uint32_t length);
    // One more handed-on frame is accounted for; raises the end when due.
    void Accounted();
    void CheckFinished();

    std::string m_target;
    std::string m_channelName;
    CAppBackupStreamCtrl *m_sink = nullptr;
    GUID m_channel{};
    // The hub hands frames to a stream from the moment it is made, before
    // Init: a reader sees the source only once the rest is set.
    std::atomic<uint32_t> m_sourceStreamId{0};
    std::atomic<int32_t> m_handle{0}; // AVI: the port; private: the backup file
    CCriticalSection m_inputLock;
    std::list<CFrameDataEx *> m_pending GUARDED_BY(m_inputLock);
    // Decode-only frames ahead of the range's first shown frame, held until
    // it is known which key frame the range needs them from; then once set.
    std::list<std::pair<CFrameDataEx *, uint32_t>> m_leadIn GUARDED_BY(m_inputLock); // with frame numbers
    bool m_rangeShown GUARDED_BY(m_inputLock) = false;
    uint32_t m_lastAck = 0; // the writer's report thread, once Init has run
    std::atomic<int> m_timer{0};
    std::atomic<bool> m_started{false};
    // Frames handed on that the writer reports, frames reported, end seen.
    std::atomic<uint64_t> m_handed{0};
    std::atomic<uint64_t> m_reported{0};
    std::atomic<bool> m_endSeen{false};
    std::atomic<bool> m_finished{false};
};

class CQOZ_AVIBackupStream : public CBackupStreamBase {
public:
    static constexpr uint32_t kGatherSize = 0x200000;

    CQOZ_AVIBackupStream();
    ~CQOZ_AVIBackupStream() override;
    int Init(const GUID *channel, uint32_t sourceStreamId, const char *channelName, const char *target,
             CAppBackupStreamCtrl *sink, backup_file_handle backupFile) override;
    bool Start() override;
    void Stop() override;

protected:
    bool HandOn(const char *data, unsigned len) override;
    bool Reported(const char *, unsigned) override { return false; }
    bool PassesEndFrame() const override { return true; }

private:
    static void WriteCallback(int port, media_write_report *frame, int64_t *time, void *user, int status);

    std::vector<char> m_gather;
    bool m_recording = false;
};

class CQOZ_PrivateBackupStream : public CBackupStreamBase {
public:
    ~CQOZ_PrivateBackupStream() override;
    int Init(const GUID *channel, uint32_t sourceStreamId, const char *channelName, const char *target,
             CAppBackupStreamCtrl *sink, backup_file_handle backupFile) override;
    bool Start() override;
    void Stop() override;
    backup_file_handle CreateBackup(const char *directory) override;
    void DestroyBackup(backup_file_handle handle) override;
    bool RecordLogInput(backup_file_handle handle, const record_list &items) override;
    bool DetailLogInput(backup_file_handle handle, const record_list &items) override;
    bool FileLogInput(backup_file_handle handle, const char *text, unsigned length) override;

protected:
    bool HandOn(const char *data, unsigned len) override;
    bool Reported(const char *data, unsigned len) override;
    bool PassesEndFrame() const override { return false; }

private:
    static void WriteCallback(backup_stream_id stream, const _backup_frame_info &info, const FILETIME &frameTime,
                              void *user, unsigned result);

    bool m_attached = false;
};

// A file name from a channel name read off a disk or folder: separators
// become '_' and a name of dots only is replaced, so it stays one name.
std::string SanitizedFileName(const std::string &name);

// The display name of a channel's node (up to 255 bytes); "" without one.
std::string ChannelNodeName(const GUID &channel);
