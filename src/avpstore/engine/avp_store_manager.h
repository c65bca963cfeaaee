// The one storage engine of the process behind the AVPSTORE_* exports: the
// playback dirs, the read/write control and the task registry. Created by
// the first export, deleted by AVPSTORE_Quit.
//
// Exports may run on any thread, also while AVPSTORE_Quit runs: each holds
// the store through a Use for its whole length, and Quit waits until no
// export holds it before it shuts the store down. An export that arrives
// while Quit runs, or after it, finds no store and fails with
// AVPSTORE_ERR_STORE_CLOSED; only AVPSTORE_Initial makes a new store then.
#pragma once

#include "avpstore/record/avp_state_notify.h"
#include "avpstore/record/channel_record_info.h"
#include "avpstore/record/disk_write_sections.h"
#include "avpstore/record/path_manager.h"
#include "avpstore/picture/picture_store.h"
#include "avpstore/engine/read_write_control.h"
#include "avpstore/record/record_state_proc.h"
#include "avpstore/record/storage_mode.h"
#include "avpstore/record/write_log_control.h"
#include "avpstore/engine/task_manager.h"
#include "avpstore/read/task_sources.h"

#include <atomic>
#include <cstdint>

class CAVPStoreManager : public CTaskSources, public CPlaybackDirCount {
public:
    // The store held for one export; empty when there is none to use.
    class Use {
    public:
        Use() = default;
        explicit Use(CAVPStoreManager *store) : m_store(store) {}
        Use(Use &&other) noexcept : m_store(other.m_store) { other.m_store = nullptr; }
        Use &operator=(Use &&) = delete;
        ~Use();
        explicit operator bool() const { return m_store != nullptr; }
        CAVPStoreManager &operator*() const { return *m_store; }
        CAVPStoreManager *operator->() const { return m_store; }

    private:
        CAVPStoreManager *m_store = nullptr;
    };

    // The store for an export. Before the first Quit any export creates it;
    // after a Quit only AVPSTORE_Initial does (create); empty while Quit runs.
    static Use Enter(bool create = false);
    // Waits for the exports inside the store, shuts it down in order and
    // deletes it. Never call it from inside an export.
    static void Quit();

    bool Initial(void *streamControl, const char *xml, int xmlLength);
    avp_dir_handle AddPlayBackDir(const char *path, char **xmlOut);
    bool RemovePlayBackDir(avp_dir_handle dir);
    bool ConnectNode(avp_dir_handle dir, const GUID *node, const GUID *diskChannel);
    bool SetDoubleStream(bool doubleStream);
    bool SetStorageMode(int mode);

    // The recording side.
    bool Start();
    void Stop();
    bool SetChannelRecordInfo(const GUID &channel, const channel_record_info *info);
    bool StartEventRecord(const GUID &channel, uint32_t bits);
    bool StopEventRecord(const GUID &channel, uint32_t bits);
    CAVPStateNotify &Notify() { return m_notify; }
    CRecordStateProc &StateProc() { return m_stateProc; }
    CChannelRecordInfo &RecordInfo() { return m_recordInfo; }
    CWriteLogControl &Log() { return m_log; }
    // The storage mode running, or null (tests drive its stopwatch).
    CStorageModeBase *Mode()
    {
        CAutoLock guard(&m_modeLock);
        return m_mode.get();
    }

    task_context Context();
    CTaskManager &Tasks() { return m_tasks; }
    CPathManager &Paths() { return m_paths; }
    CRWControlManager &Controls() { return m_controls; }
    CPictureStoreManager &Pictures() { return m_pictures; }

    bool SearchRecordLogs(const GUID *node, uint32_t start, uint32_t end, std::list<record_log_hd_item> &out) override;
    bool SearchDetailLogs(const GUID *node, uint32_t typeMask, uint32_t start, uint32_t end,
                          std::list<detail_log_hd_item> &out) override;
    bool GetSectionSpans(const GUID *node, uint32_t kind, uint32_t start, uint32_t end,
                         std::list<section_span> &out) override;
    bool AdjacentSection(const section_span &span, bool after, section_span *out) override;
    uint32_t PlaybackDirCount() override;

private:
    CAVPStoreManager();
    ~CAVPStoreManager() override;
    void Shutdown();

    // Tasks reach the dirs and the controls: they go first at destruction.
    CPathManager m_paths;
    CWriteLogControl m_log;
    CAVPStateNotify m_notify{&m_log};
    CDiskWriteSections m_writeSections{m_paths};
    CChannelRecordInfo m_recordInfo; // also holds the double-stream flag and the storage mode
    CRWControlManager m_controls;
    CRecordStateProc m_stateProc{&m_controls, &m_notify, &m_recordInfo};
    CTaskManager m_tasks;
    CPictureStoreManager m_pictures;
    uint64_t m_maxStreamBufLen = 0;
    std::atomic<void *> m_streamControl{nullptr};
    CCriticalSection m_modeLock; // guards m_mode and m_started
    std::unique_ptr<CStorageModeBase> m_mode GUARDED_BY(m_modeLock);
    bool m_started GUARDED_BY(m_modeLock) = false;
};
