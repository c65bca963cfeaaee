// The fixture of the backup tests: six exportable channels on a local-disk
// device, a stream hub over scripted sources, the backup stream manager with
// the real factory over a fake backup writer table, and the job manager
// attached to both. The fake writer takes every call and keeps each
// stream's callback, so a test writes frames by calling it.
#pragma once

#include "cfgpack/local_node.h"
#include "common/xml_document.h"
#include "hub_support.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/backup/backup_calls.h"
#include "streamctrl/backup/backup_manager.h"
#include "streamctrl/backup/backup_stream_factory.h"

#include <map>
#include <thread>

namespace streamtest {

// One instance serves the whole process, because the writer table holds plain functions that have
// no object of their own. The table's functions take lock around each access; Report takes it only
// to look up the callback.
struct FakeWriter {
    std::mutex lock;
    // Set by a test to make AttachStream refuse.
    bool attachFails = false;
    // Counted up before use, so the first handle is 1 and 0 stays free to mean no file.
    uint32_t nextBackup = 0;
    // An entry lives from SetStreamCallBack to DetachStream; Report works only in between.
    std::map<backup_stream_id, std::pair<StreamCallBack, void *>> callbacks;
    // Frames are kept per stream in the order they came, copied whole, including those without
    // payload.
    std::map<backup_stream_id, std::vector<std::string>> frames;
    std::vector<std::string> fileLogs;
    std::vector<std::list<record_log_item>> recordLogs;
    std::vector<std::list<record_log_item>> detailLogs;
    std::vector<backup_stream_id> detached;
    std::vector<backup_file_handle> destroyed;

    static FakeWriter &Get()
    {
        static FakeWriter writer;
        return writer;
    }
    // Leaves nextBackup alone, so a handle from an earlier test does not come back in a later one.
    void Reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        attachFails = false;
        callbacks.clear();
        frames.clear();
        fileLogs.clear();
        recordLogs.clear();
        detailLogs.clear();
        detached.clear();
        destroyed.clear();
    }
    static backup_call_table Table()
    {
        backup_call_table t;
        t.CreateBackup = [](const char *) {
            std::lock_guard<std::mutex> guard(Get().lock);
            return backup_file_handle(++Get().nextBackup);
        };
        t.DestroyBackup = [](backup_file_handle b) {
            std::lock_guard<std::mutex> guard(Get().lock);
            Get().destroyed.push_back(b);
        };
        t.RecordLogInput = [](backup_file_handle, const std::list<record_log_item> *items) {
            std::lock_guard<std::mutex> guard(Get().lock);
            Get().recordLogs.push_back(*items);
            return true;
        };
        t.DetailLogInput = [](backup_file_handle, const std::list<record_log_item> *items) {
            std::lock_guard<std::mutex> guard(Get().lock);
            Get().detailLogs.push_back(*items);
            return true;
        };
        t.FileLogInput = [](backup_file_handle, const char *xml, unsigned len) {
            std::lock_guard<std::mutex> guard(Get().lock);
            // The text is taken by its length and need not end in a zero byte.
            Get().fileLogs.push_back(std::string(xml, len));
            return true;
        };
        t.AttachStream = [](backup_file_handle, backup_stream_id, const GUID &, const char *) {
            std::lock_guard<std::mutex> guard(Get().lock);
            return !Get().attachFails;
        };
        t.DetachStream = [](backup_stream_id s) {
            std::lock_guard<std::mutex> guard(Get().lock);
            Get().detached.push_back(s);
            // From here on Report for this stream throws, as a detached stream must get no more
            // callbacks.
            Get().callbacks.erase(s);
        };
        t.BackupStreamInput = [](backup_stream_id s, const char *frame, unsigned len) {
            std::lock_guard<std::mutex> guard(Get().lock);
            Get().frames[s].push_back(std::string(frame, len));
            return true;
        };
        t.SetStreamCallBack = [](backup_stream_id s, StreamCallBack cb, void *user) {
            std::lock_guard<std::mutex> guard(Get().lock);
            Get().callbacks[s] = {cb, user};
        };
        return t;
    }
    // Reports one frame of the stream as written (result 0) or failed.
    void Report(backup_stream_id s, uint32_t number, bool audio, uint64_t frameTime, uint32_t length,
                unsigned result = 0)
    {
        std::pair<StreamCallBack, void *> cb;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The callback is copied under the lock and called after it is released. It may lead
            // back into writer calls such as DetachStream, which take the same non-recursive mutex
            // and would deadlock. at() throws std::out_of_range for a stream without a callback.
            cb = callbacks.at(s);
        }
        // Only one byte stands behind the pointer whatever length says, so a callback may use the
        // length but must not read the data.
        static const char bytes[1] = {};
        _backup_frame_info info{bytes, length, number, uint8_t(audio ? 1 : 0)};
        // The low 32 bits go first: a frameTime of 0x100000002 gives low 2 and high 1.
        FILETIME t{uint32_t(frameTime), uint32_t(frameTime >> 32)};
        cb.first(s, info, t, cb.second, result);
    }
};

// n must be a single digit, since it fills one hex digit in the first and last groups: 1 gives
// {B0000001-0000-4000-8000-000000000001}. With 10 both groups would be one digit too long.
inline GUID BackupChannel(int n)
{
    char text[64];
    std::snprintf(text, sizeof text, "{B000000%d-0000-4000-8000-00000000000%d}", n, n);
    return StringToGuid(text);
}
inline const GUID kLocalDevice = StringToGuid("{D0000009-0000-4000-8000-0000000000DF}");
inline const GUID kOtherDevice = StringToGuid("{D000000A-0000-4000-8000-0000000000DA}");
// Channel 7 hangs on a device type that cannot be exported.
constexpr int kBackupChannels = 7;

// Builds devices, channels, hub, streams and manager anew for each test. The device manager, the
// writer table and the fake writer are shared by the process, so SetUp fills or replaces them and
// TearDown puts back the table and empties the device manager.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeWriter::Get().Reset();
        m_savedBackup = BackupCalls();
        BackupCalls() = FakeWriter::Table();
        CDeviceManager::Instance()->SetIDCounter(&m_nodeIds);
        CConfigPack pack;
        // Both devices and all channels go into one pack, which a single Update applies.
        for (const auto &[guid, type] : {std::pair{kLocalDevice, 259u}, std::pair{kOtherDevice, 261u}}) {
            cfg_pu_info device{};
            device.guid = guid;
            device.deviceType = type;
            AddDeviceBlock(&pack, &device, CFG_OP_ADD);
        }
        for (int n = 1; n <= kBackupChannels; ++n) {
            cfg_channel_info channel{};
            channel.guid = BackupChannel(n);
            channel.parentGuid = n == 7 ? kOtherDevice : kLocalDevice;
            // The slash is deliberate: it gives the tests a channel name that cannot be used as a
            // file name unchanged.
            std::snprintf(channel.name, sizeof channel.name, "cam/%d", n);
            AddChannelBlock(&pack, &channel, CFG_OP_ADD);
        }
        CDeviceManager::Instance()->Update(&pack);
        hub.SetStreamFactory(&factory);
        streams.SetStreamFactory(&backupFactory);
        manager.Attach(&streams, &hub);
        manager.AddObserver(&events);
    }
    void TearDown() override
    {
        // The observer leaves first, so stopping the tasks records nothing more in events.
        manager.RemoveObserver(&events);
        manager.StopAllTasks();
        // Closes a fixed range of 128 ids without asking which are open; a test that opens streams
        // beyond it has to close them itself.
        for (uint32_t id = kFirstHubStreamId; id < kFirstHubStreamId + 128; ++id)
            hub.CloseStream(id);
        CDeviceManager::Instance()->RemoveAll();
        // The counter is a member of this fixture, so the device manager must let go of it before
        // the fixture is destroyed.
        CDeviceManager::Instance()->SetIDCounter(nullptr);
        // Restored last, so that writer calls made while tasks and streams are closing still go to
        // the fake.
        BackupCalls() = m_savedBackup;
    }

    // Takes count consecutive channels from first on: Create(6, 2) covers 6 and 7, and so one that
    // cannot be exported.
    backup_task_id Create(int first, int count, uint32_t format = BACKUP_FORMAT_PRIVATE, uint32_t start = 36000,
                          uint32_t end = 36600)
    {
        std::vector<GUID> channels;
        for (int n = first; n < first + count; ++n)
            channels.push_back(BackupChannel(n));
        uint8_t value[16] = {};
        return manager.CreateBackupTask("/tmp/kivo-backup", count, channels.data(), start, end, 0xFFFFFFFF, format,
                                        value);
    }
    std::vector<backup_job_record> Jobs(backup_task_id task)
    {
        backup_task_record record;
        EXPECT_TRUE(manager.GetTask(task, &record));
        return record.jobs;
    }
    std::vector<uint32_t> States(backup_task_id task)
    {
        std::vector<uint32_t> out;
        for (const backup_job_record &job : Jobs(task))
            out.push_back(job.state);
        return out;
    }
    // An event of a backup stream or of the hub, keyed by a stream id.
    void StreamEvent(uint32_t code, uint32_t id, uintptr_t param = 0, uintptr_t value = 0)
    {
        Event e{};
        e.dwCode = code;
        e.dwId = id;
        e.dwParam = param;
        e.dwValue = value;
        // Sent through the stream manager's observers even when the code is one of the hub's.
        streams.NotifyObservers(e);
    }
    int NodeId(int n)
    {
        CLocalNodeBase *node = nullptr;
        GUID g = BackupChannel(n);
        GetNodeByGUID(&g, &node);
        // The id is read before the node is given back below. A channel without a node gives 0.
        int id = node ? node->GetID() : 0;
        ReleaseNodePtr(&node);
        return id;
    }

    AssertionSink asserts;
    HubFactory factory;
    CAppPlaybackStreamCtrl hub;
    // hub is declared above, so it is built before the factory that gets its address and destroyed
    // after it.
    CBackupStreamFactory_NVexa backupFactory{&hub};
    CAppBackupStreamCtrl streams;
    // Declared after hub and streams, so it is destroyed before the two objects it is attached to.
    CBackupManager manager;
    TaskEvents events;

private:
    int32_t m_nodeIds = 500;
    backup_call_table m_savedBackup;
};

} // namespace streamtest
