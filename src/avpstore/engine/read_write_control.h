// One "Read Write Control Thread" per disk key does all block I/O of that
// disk: whenever it is woken (a read block came free, a read task came), and
// at least every 8 ms, it reads one block ahead for each registered read
// task, favouring the tasks whose read-ahead is emptiest, and it writes the
// recording side's full write blocks into sections, more eagerly the fuller
// the write-block pool is. The manager beside it also keeps the live
// streams of the recording side (live_streams.cpp).
#pragma once

#include "avpstore/io/read_wake.h"
#include "avpstore/record/live_stream.h"
#include "avpstore/read/prepared_read.h"
#include "avpstore/read/read_task.h"
#include "avpstore/read/task_controls.h"
#include "avpstore/record/write_task.h"
#include "common/critical_section.h"
#include "common/guid_text.h"
#include "common/share_manager.h"
#include "kivo_types.h"

#include <atomic>
#include <deque>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

// How many playback dirs are open, read under the path manager's lock.
class CPlaybackDirCount {
public:
    virtual ~CPlaybackDirCount() = default;
    virtual uint32_t PlaybackDirCount() = 0;
};

class CAVPStateNotify;
class CWriteLogControl;

// What the write side reports to and writes into; any may be null.
struct write_side_links {
    CWriteLogControl *log = nullptr;
    CAVPStateNotify *notify = nullptr;
    CWriteSectionSource *sections = nullptr;
};

// Longest a call of the thread's task goes on repeating rounds.
constexpr uint32_t RW_CONTROL_ROUND_LIMIT_MS = 8000;
constexpr uint32_t RW_CONTROL_INTERVAL_MS = 8;

class CReadWriteControl : public CSectionSync {
public:
    // wake: what wakes the thread (the read-block pool's); null: its own.
    CReadWriteControl(const GUID &key, CPlaybackDirCount *dirs, const write_side_links &links = {},
                      CReadWake *wake = nullptr);
    ~CReadWriteControl() override;
    CReadWriteControl(const CReadWriteControl &) = delete;
    CReadWriteControl &operator=(const CReadWriteControl &) = delete;

    bool StartThread();
    void StopThread();
    bool IsThreadRunning() { return m_thread != nullptr; }
    void SetDoubleStream(bool doubleStream);
    // Closes the read tasks of the key's sources; returns the dirs still open.
    uint32_t Release();

    void AddReadTask(CReadTask *task);
    void RemoveReadTask(CReadTask *task);
    bool HasReadTask(CReadTask *task);
    // Has the thread make a read task ahead of need, between its reads.
    void Prepare(std::shared_ptr<CPreparedRead> job);
    // Makes the oldest read task asked for, if any: whether there was one.
    bool RunPrepared();
    // Has the section writer of that section write its tables: none exists.
    void SyncSection(const GUID &source, uint32_t sectionIndex) override;
    // Has every section writer write its tables: none exists.
    void FlushWriters();

    // One pass over the read tasks: the highest level served, 0 when the
    // pool ran dry.
    uint32_t ServiceReads();
    // The write step of a round, given the reads' level: whether more
    // writing waits.
    bool FlushWrites(uint32_t readLevel);

    // Gives the pool the blocks of a channel recorded on this disk, once.
    void AddChannel(const GUID &channel);
    // Packs a live frame into the write task of its stream type: false
    // when it must wait for free blocks (a type without a task takes it).
    bool AddFrame(uint32_t streamType, const GUID &channel, const CFrameDataEx &frame);
    // Writes every block of the channel's sub stream out now.
    void FlushChannel(const GUID &channel);
    // Writes out every block held, closing the sections being written.
    void DrainWrites();
    uint32_t FullBlocks() const { return m_fullBlocks; }
    CWriteBlockManager &WritePool() { return m_pool; }
    CWriteTask *WriteTask(uint32_t streamType);
    // What the thread does every interval.
    void RunRound();

    const GUID &Key() const { return m_key; }

private:
    static void ThreadProc(void *control);
    void MakeWriteTasks() REQUIRES(m_writeLock);
    void DeleteWriteTasks() REQUIRES(m_writeLock);
    // Writes one block into the task's section, opening one when it has
    // none: false when the block could not be written.
    bool WriteBlock(CWriteTask &task, CWriteBlock &block);
    bool OpenWriter(CWriteTask &task);
    void CloseWriter(CWriteTask &task);
    void DrainTask(CWriteTask &task);
    void DropLogEntries() REQUIRES(m_mainLock);

    GUID m_key;
    CPlaybackDirCount *m_dirs;
    write_side_links m_links;
    HTHREAD m_thread = nullptr;
    std::atomic<bool> m_run{false};
    CReadWake m_ownWake;
    CReadWake *m_wake;
    CCriticalSection m_mainLock;  // taken before m_writeLock
    CCriticalSection m_writeLock; // guards the members down to m_channels
    bool m_doubleStream GUARDED_BY(m_writeLock) = false;
    std::map<uint32_t, std::unique_ptr<CWriteTask>> m_writeTasks GUARDED_BY(m_writeLock); // by stream type
    std::set<GUID, GuidLess> m_channels GUARDED_BY(m_writeLock); // those the pool has blocks for
    CWriteBlockManager m_pool; // its own lock, taken last
    std::atomic<uint32_t> m_fullBlocks{0};
    CCriticalSection m_readLock; // held while a round reads
    std::set<CReadTask *> m_readTasks GUARDED_BY(m_readLock);
    CCriticalSection m_prepareLock; // taken alone
    std::deque<std::shared_ptr<CPreparedRead>> m_prepare GUARDED_BY(m_prepareLock);
};

class CRWControlManager : public CTaskControls, public CLiveStreams {
public:
    explicit CRWControlManager(CPlaybackDirCount *dirs = nullptr, const write_side_links &links = {});
    ~CRWControlManager() override;
    CRWControlManager(const CRWControlManager &) = delete;
    CRWControlManager &operator=(const CRWControlManager &) = delete;

    void SetDirCount(CPlaybackDirCount *dirs) { m_dirs = dirs; }
    void SetWriteLinks(const write_side_links &links) { m_links = links; }
    // What wakes the controls' threads (the store's read-block pool's).
    void SetReadWake(CReadWake *wake) { m_wake = wake; }

    // Makes the control of the key when the first dir was opened.
    bool AddControl(const GUID &key, bool doubleStream);
    // Releases it when the last dir was removed; false without a control.
    bool RemoveControl(const GUID &key);
    // False when no control has the key.
    bool AddReadTask(const GUID &key, CReadTask *task) override;
    bool Prepare(const GUID &key, std::shared_ptr<CPreparedRead> job) override;
    void RemoveReadTask(const GUID &key, CReadTask *task) override;
    void SyncSection(const GUID &key, const GUID &source, uint32_t sectionIndex) override;
    void FlushAll() override;
    void FlushChannel(const GUID &channel) override;
    // Stops and drops every control (store shutdown).
    void Stop();
    void SetDoubleStream(bool doubleStream);

    // Live streams of the recording side (live_streams.cpp).
    void SetStreamBufferLimit(uint64_t bytes);
    bool AddStream(uint32_t stream, const GUID &channel, uint32_t streamType, bool notRecording,
                   uint16_t preRecordSeconds) override;
    bool RemoveStream(uint32_t stream) override;
    bool ChangeStreamType(uint32_t stream, uint32_t streamType) override;
    void StreamClosed(uint32_t stream);
    void LiveStreamInput(uint32_t stream, const void *frame, uint32_t length);
    // Marks every live stream of the channel recording or not; a stream
    // that stops recording forgets its pre-record anchor.
    void SetRecording(const GUID &channel, bool recording) override;
    // Thins the buffers while they hold more than the limit.
    void ReleaseMoreFrame(uint32_t now, bool renewAnchor);
    // One run of the pump: moves the recording streams' frames into write
    // blocks, one frame per stream and round, while frames get through.
    void MakeBlocks();
    bool StartPump();
    // Stops the pump, then writes out what every control holds.
    void StopRecording();
    // Time A of incoming frames (FILETIME); tests set their own clock.
    void SetClock(std::function<uint64_t()> now) { m_now = std::move(now); }

    // Inspection.
    uint64_t BufferedBytes();
    size_t PendingCount();
    bool StreamSnapshot(uint32_t stream, live_stream_snapshot &out);

    // The control of the key, kept alive by the handle even after it is
    // removed (stopped); null without one.
    std::shared_ptr<CReadWriteControl> Acquire(const GUID &key);
    size_t ControlCount();

private:
    struct pending_frame {
        CFrameDataEx *frame;
        GUID channel;
        uint32_t streamType;
        std::shared_ptr<CReadWriteControl> control;
    };

    static void PumpProc(void *manager);
    // The oldest group of pictures of the stream leaves its queues; the
    // bytes freed.
    uint64_t DropOldestGroup(live_stream_record &s) REQUIRES(m_streamLock);
    // Cuts length to the frame's head, extension and payload; false when
    // the bytes are fewer.
    static bool KeepFrameProper(live_stream_record &s, const void *bytes, uint32_t &length);
    void ReleaseFrame(CFrameDataEx *frame) REQUIRES(m_streamLock);
    void ReleaseAll(live_stream_record &s) REQUIRES(m_streamLock);
    uint32_t NowSeconds(uint64_t fileTime) const;

    CPlaybackDirCount *m_dirs;
    write_side_links m_links;
    CReadWake *m_wake = nullptr;
    std::function<uint64_t()> m_now;
    CCriticalSection m_lock; // guards m_controls; held while a control's thread is joined
    std::map<GUID, std::shared_ptr<CReadWriteControl>, GuidLess> m_controls GUARDED_BY(m_lock);
    bool m_doubleStream GUARDED_BY(m_lock) = false;
    // Started and stopped with the recording, under the store's mode lock.
    HTHREAD m_pump = nullptr;

    CCriticalSection m_pendingLock; // guards m_pending; taken before m_streamLock
    std::map<uint32_t, pending_frame> m_pending GUARDED_BY(m_pendingLock);
    CCriticalSection m_streamLock; // guards the members below
    std::map<uint32_t, live_stream_record> m_streams GUARDED_BY(m_streamLock);
    uint64_t m_limit GUARDED_BY(m_streamLock) = 0;
    uint64_t m_buffered GUARDED_BY(m_streamLock) = 0;
    uint32_t m_lastLostReport GUARDED_BY(m_streamLock) = 0;
};
