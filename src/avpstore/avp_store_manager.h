// The one storage engine of the process behind the AVPSTORE_* exports: the
// playback dirs, the read/write control and the task registry. Created by
// the first export, deleted by AVPSTORE_Quit.
#pragma once

#include "avpstore/path_manager.h"
#include "avpstore/picture_store.h"
#include "avpstore/read_write_control.h"
#include "avpstore/task_manager.h"
#include "avpstore/task_sources.h"

#include <atomic>
#include <cstdint>

class CAVPStoreManager : public CTaskSources, public CPlaybackDirCount {
public:
    static CAVPStoreManager *Instance();
    // Shuts the store down in order and deletes it; the next export makes a
    // new one.
    static void Quit();

    bool Initial(void *streamControl, const char *xml, int xmlLength);
    avp_dir_handle AddPlayBackDir(const char *path, char **xmlOut);
    bool RemovePlayBackDir(avp_dir_handle dir);
    bool ConnectNode(avp_dir_handle dir, const GUID *node, const GUID *diskChannel);
    bool SetDoubleStream(bool doubleStream);
    bool SetStorageMode(int mode);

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
    uint32_t PlaybackDirCount() override;

private:
    CAVPStoreManager();
    ~CAVPStoreManager() override;
    void Shutdown();

    // Tasks reach the dirs and the controls: they go first at destruction.
    CPathManager m_paths;
    CRWControlManager m_controls;
    CTaskManager m_tasks;
    CPictureStoreManager m_pictures;
    uint64_t m_maxStreamBufLen = 0;
    std::atomic<void *> m_streamControl{nullptr};
    CCriticalSection m_modeLock; // guards m_doubleStream and m_storageMode
    bool m_doubleStream = false;
    int m_storageMode = 1;
};
