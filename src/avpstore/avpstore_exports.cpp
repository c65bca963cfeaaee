// The exported C functions of the storage engine. Each starts from the one
// store; a Create builds its task and registers it, and a task whose start
// fails uses no handle.
#include "avpstore.h"

#include "avpstore/avp_store_manager.h"
#include "avpstore/keyframe_search_task.h"
#include "avpstore/picture_tasks.h"
#include "avpstore/playback_task.h"
#include "avpstore/search_tasks.h"
#include "common/share_manager.h"
#include "platform/last_error.h"

#include <cstring>

namespace {

// Turns flat C calls into work on the store's parts: its tasks, pictures, controls and settings. A
// search or playback begins with a Create call, which hands a new task to the registry and returns
// its handle; the caller then passes that handle to AVPSTORE_GetTaskNext for results and to
// AVPSTORE_DestroyTask at the end. The mode calls such as AVPSTORE_Rewind act on the same handle
// in between. Nothing is kept in these functions, so calls are tied together only by the handle
// and the store behind it. A null channel is treated per call: it becomes GUID_NULL, an empty list
// or a false result.
CAVPStoreManager &Store()
{
    return *CAVPStoreManager::Instance();
}

avp_task_handle Register(CTaskBase *task)
{
    return Store().Tasks().Register(task);
}

// The mode travels as a pointer to a CTaskBase member, so the five mode exports share one path
// through the registry and differ only in the member they name. The registry gets the handle, not
// a task pointer, and does the lookup itself.
bool Switch(avp_task_handle task, bool (CTaskBase::*mode)(const FILETIME *), const FILETIME *time)
{
    return Store().Tasks().Switch(task, mode, time);
}

// A list pointer without entries is no list.
uint32_t CountOf(const GUID *channels, uint32_t count)
{
    // With a null list and a count of 5 the task is told 0, so the count cannot promise entries
    // that the pointer does not have.
    return channels ? count : 0;
}

} // namespace

extern "C" {

bool AVPSTORE_Initial(void *streamControl, const char *xml, int xmlLength)
{
    return Store().Initial(streamControl, xml, xmlLength);
}

void AVPSTORE_Quit()
{
    // Goes to the static Quit and not through Store(), which would create a store just to delete
    // it. The task registry is a member of the store and goes with it, so handles must not be
    // carried over to the store that a later export makes.
    CAVPStoreManager::Quit();
}

uint32_t AVPSTORE_GetLastError()
{
    // Leaves the store alone, so asking for the error after AVPSTORE_Quit does not bring a new
    // store to life.
    return plat::GetLastError();
}

avp_dir_handle AVPSTORE_AddPlayBackDir(const char *path, char **xmlOut)
{
    return Store().AddPlayBackDir(path, xmlOut);
}

bool AVPSTORE_RemovePlayBackDir(avp_dir_handle dir)
{
    return Store().RemovePlayBackDir(dir);
}

bool AVPSTORE_ConnectDirHandelAndNode(avp_dir_handle dir, const GUID *nodeGuid, const GUID *diskChannelGuid)
{
    return Store().ConnectNode(dir, nodeGuid, diskChannelGuid);
}

avp_task_handle AVPSTORE_CreateSearchRecordDate(const GUID *channel)
{
    // A single channel is passed as a list of one, which lets this call use the same task as
    // AVPSTORE_CreateSearchRECDate; a null channel gives a list of none.
    return Register(new CSearchRecordDateTask(channel, channel ? 1 : 0, Store().Context()));
}

avp_task_handle AVPSTORE_CreateSearchRECDate(const GUID *channels, uint32_t count)
{
    return Register(new CSearchRecordDateTask(channels, CountOf(channels, count), Store().Context()));
}

avp_task_handle AVPSTORE_CreateSearchRecordChannel(uint32_t time)
{
    return Register(new CSearchRecordChannelTask(time, Store().Context()));
}

avp_task_handle AVPSTORE_CreateSearchRECLog(const GUID *channels, uint32_t count, uint32_t typeMask, uint32_t start,
                                            uint32_t end)
{
    return Register(
        new CSearchRECLogTask(channels, CountOf(channels, count), typeMask, start, end, false, Store().Context()));
}

avp_task_handle AVPSTORE_CreateSearchRECDataLenLog(const GUID *channels, uint32_t count, uint32_t typeMask,
                                                   uint32_t start, uint32_t end)
{
    // Same task class and arguments as in AVPSTORE_CreateSearchRECLog; only the flag before the
    // context differs, true here and false there.
    return Register(
        new CSearchRECLogTask(channels, CountOf(channels, count), typeMask, start, end, true, Store().Context()));
}

avp_task_handle AVPSTORE_CreateSearchRecordLog(const GUID *channel, uint32_t start, uint32_t end,
                                               bool withDataLength)
{
    // A null channel is not refused: the task is still created and registered, with GUID_NULL as
    // its channel.
    return Register(new CSearchLogTask(channel ? *channel : GUID_NULL, start, end, withDataLength, Store().Context()));
}

avp_task_handle AVPSTORE_CreateSearchTag(uint32_t start, uint32_t end)
{
    return Register(new CSearchTagTask(start, end, Store().Context()));
}

avp_task_handle AVPSTORE_CreateSearchPictureLog(uint32_t start, uint32_t end)
{
    return Register(new CSearchPictureLogTask(start, end, Store().Context()));
}

avp_task_handle AVPSTORE_CreateGetPicture(const GUID *channel, const uint32_t key[2])
{
    return Register(new CReadPictureTask(channel ? *channel : GUID_NULL, key, Store().Context()));
}

// A refused count returns before Store() is reached, so it neither creates the store nor sets an
// error code.
avp_task_handle AVPSTORE_CreateSearchKeyframes(const GUID *channel, uint32_t start, uint32_t end, uint32_t count)
{
    // The step is the window divided by count: a count of 0 has no step.
    if (count == 0)
        return 0;
    return Register(new CSearchKeyframesTask(channel ? *channel : GUID_NULL, start, end, count, Store().Context()));
}

uint32_t AVPSTORE_GetChRecordDataLen(const GUID *channel, uint32_t typeMask, uint32_t start, uint32_t end)
{
    CAVPStoreManager &store = Store();
    // The flush has to stay ahead of both steps below, so that the period lookup and the measuring
    // work on the state it leaves.
    store.Controls().FlushAll();
    GUID node = channel ? *channel : GUID_NULL;
    period_list periods = RecordedEventPeriods(store, node, typeMask, start, end);
    uint64_t bytes = MeasurePeriods(store.Context(), node, start, end, periods);
    // Rounds up to whole units of 1,048,576 bytes: 0 bytes give 0, 1 byte gives 1, 1,048,576 give
    // 1 and 1,048,577 give 2. The sum stays in 64 bits until after the shift.
    return static_cast<uint32_t>((bytes + 0xFFFFF) >> 20);
}

avp_task_handle AVPSTORE_CreatePlayback(const record_log_item *record, int stream, uint32_t start, uint32_t end)
{
    CAVPStoreManager &store = Store();
    // Tested before the decode resource is counted, so a null record uses none up.
    if (!record)
        return 0;
    // The resource is claimed before the task exists; when none is left, the caller gets handle 0
    // and the reason through AVPSTORE_GetLastError.
    if (!CResourceCount::Instance().IncrementCountType(PLAYBACK_DECODE_RESOURCE)) {
        plat::SetLastError(AVPSTORE_ERR_NO_DECODE_RESOURCE);
        return 0;
    }
    return Register(new CPlaybackTask(record->channel, stream, start, end, store.Context()));
}

bool AVPSTORE_Playback(avp_task_handle task, const FILETIME *time)
{
    return Switch(task, &CTaskBase::Playback, time);
}

bool AVPSTORE_Keyframe(avp_task_handle task, const FILETIME *time)
{
    return Switch(task, &CTaskBase::Keyframe, time);
}

bool AVPSTORE_Rewind(avp_task_handle task, const FILETIME *time)
{
    return Switch(task, &CTaskBase::Rewind, time);
}

bool AVPSTORE_Previous(avp_task_handle task, const FILETIME *time)
{
    return Switch(task, &CTaskBase::Previous, time);
}

bool AVPSTORE_PreviousKeyframe(avp_task_handle task, const FILETIME *time)
{
    return Switch(task, &CTaskBase::PreviousKeyframe, time);
}

int AVPSTORE_GetTaskNext(avp_task_handle task, void **out)
{
    void *unused = nullptr;
    // GetNext is given a valid place to write even when the caller passes null; what it writes
    // there is then dropped and only the status returns.
    return Store().Tasks().GetNext(task, out ? out : &unused);
}

bool AVPSTORE_DestroyTask(avp_task_handle task)
{
    return Store().Tasks().Destroy(task);
}

bool AVPSTORE_PictureInput(const GUID *channel, const FILETIME *time, uint8_t kind, const char *name,
                           const void *bytes, uint32_t length)
{
    if (!channel || !time)
        return false;
    // The two time halves are joined into one 64-bit count: high 1 and low 2 become 0x100000002.
    return Store().Pictures().PictureInput(*channel, FileTimeToU64(*time), kind, name, bytes, length);
}

// Takes the time before the channel, the reverse of AVPSTORE_PictureInput.
bool AVPSTORE_DeletePicture(const FILETIME *time, const GUID *channel)
{
    if (!channel || !time)
        return false;
    return Store().Pictures().DeletePicture(FileTimeToU64(*time), *channel);
}

bool AVPSTORE_AddRecordTag(const GUID *channel, uint32_t time, const char *name)
{
    Store();
    record_tag_item tag{};
    tag.channel = channel ? *channel : GUID_NULL;
    tag.time = time;
    // The item starts zeroed and at most size - 1 bytes are copied, so the last byte stays 0 and a
    // long name is cut but still terminated.
    if (name)
        std::strncpy(tag.name, name, sizeof(tag.name) - 1);
    // Tags are filled but never stored.
    return false;
}

bool AVPSTORE_DeleteRecordTag(const void *, const void *)
{
    Store();
    return false;
}

bool AVPSTORE_SetStorageMode(int mode)
{
    return Store().SetStorageMode(mode);
}

bool AVPSTORE_SetDoubleStream(bool doubleStream)
{
    return Store().SetDoubleStream(doubleStream);
}

bool AVPSTORE_SetRecordCover(bool)
{
    Store();
    return true;
}

bool AVPSTORE_SetExpirationTime(uint32_t)
{
    Store();
    return true;
}

bool AVPSTORE_SetMainStreamTime(uint32_t)
{
    Store();
    return true;
}

bool AVPSTORE_SetPictureCover(bool cover)
{
    return Store().Pictures().SetCover(cover);
}

bool AVPSTORE_FormatPath(const char *)
{
    Store();
    return false;
}

} // extern "C"
