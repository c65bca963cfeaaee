// The backup stream manager: owns the backup streams of the running exports
// under ids from 1, keeps the backup folders that private exports write into
// with the stream that made each, and relays the streams' events (frame
// acknowledgements, progress, write errors, a stream's end) to its
// observers, the backup job manager.
//
// Locks: the stream lock guards the stream map, the file lock the file map;
// neither is held while a stream starts, stops or is destroyed, except that
// closing a backup file destroys its maker under the file lock. The life
// lock is held while a stream starts or is removed.
#pragma once

#include "backup.h"
#include "common/critical_section.h"
#include "common/observer.h"
#include "kivo_types.h"
#include "streamctrl/backup/backup_stream.h"

#include <atomic>
#include <cstdint>
#include <map>

class CBackupStreamFactoryBase;

class CAppBackupStreamCtrl : public CSyncObservable<MV_INTERACTION_DEF::event_notify_param> {
public:
    CAppBackupStreamCtrl() = default;
    virtual ~CAppBackupStreamCtrl();

    static CAppBackupStreamCtrl *Instance();

    void SetStreamFactory(CBackupStreamFactoryBase *factory);
    // Kept for the start-up; no behaviour depends on it.
    void SetSetting(uint32_t value) { m_setting = value; }
    uint32_t Setting() const { return m_setting; }

    backup_file_handle CreateBackupFile(const GUID *channel, uint32_t format, const char *directory);
    uint32_t AddBackupStream(const GUID *channel, uint32_t format, uint32_t sourceStreamId, const char *channelName,
                             const char *target, backup_file_handle backupFile);
    // False for an unknown id, or when the stream could not start.
    bool StartBackupStream(uint32_t backupStreamId) EXCLUDES(m_lifeLock, m_streamLock);
    void RemoveBackupStream(uint32_t backupStreamId) EXCLUDES(m_lifeLock, m_streamLock);
    void CloseBackupFile(backup_file_handle backupFile);
    void WriteFileLog(backup_file_handle backupFile, uint32_t backupStreamId, const char *text, unsigned length);
    void WriteRecordLogs(backup_file_handle backupFile, uint32_t backupStreamId, const record_list &original,
                         const record_list &merged);

    // For tests: the stream under an id (null when unknown) and the counts.
    CBackupStreamBase *StreamForTest(uint32_t backupStreamId);
    size_t StreamCount();
    size_t FileCount();

private:
    CBackupStreamBase *Find(uint32_t backupStreamId);
    CBackupStreamFactoryBase *Factory();

    std::map<uint32_t, CBackupStreamBase *> m_streams GUARDED_BY(m_streamLock);
    CCriticalSection m_streamLock;
    CBackupStreamFactoryBase *m_factory GUARDED_BY(m_factoryLock) = nullptr;
    std::map<backup_file_handle, CBackupStreamBase *> m_files GUARDED_BY(m_fileLock);
    CCriticalSection m_fileLock;
    uint32_t m_nextStreamId GUARDED_BY(m_streamLock) = 0;
    std::atomic<uint32_t> m_setting{0};
    CCriticalSection m_factoryLock;
    // Held while a stream starts and while one is removed, never under an
    // observer lock.
    CCriticalSection m_lifeLock;
};
