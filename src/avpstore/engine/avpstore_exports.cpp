// The exported C functions of the storage engine. Each holds the one store
// for its length (and fails when it is shut down); a Create builds its task
// and registers it, and a task whose start fails uses no handle.
#include "avpstore.h"

#include "avpstore/base/damage_report.h"
#include "avpstore/engine/avp_store_manager.h"
#include "avpstore/search/keyframe_search_task.h"
#include "avpstore/picture/picture_tasks.h"
#include "avpstore/read/playback_task.h"
#include "avpstore/search/search_tasks.h"
#include "common/share_manager.h"
#include "platform/last_error.h"

#include <cstdio>
#include <cstring>

namespace {

// The store for the length of one export; empty, with the last error set,
// when the store is shut down.
CAVPStoreManager::Use Store(bool create = false)
{
    // The hold lasts as long as the returned object, so an export keeps it in a local until its
    // work is done. The last error is set only on failure; a success leaves whatever was there.
    CAVPStoreManager::Use store = CAVPStoreManager::Enter(create);
    if (!store)
        plat::SetLastError(AVPSTORE_ERR_STORE_CLOSED);
    return store;
}

avp_task_handle Register(CAVPStoreManager &store, CTaskBase *task)
{
    return store.Tasks().Register(task);
}

// The five step exports differ only in the CTaskBase member they name; the hold on the store and
// the call into the registry are shared here.
bool Switch(avp_task_handle task, bool (CTaskBase::*mode)(const FILETIME *), const FILETIME *time)
{
    auto store = Store();
    return store && store->Tasks().Switch(task, mode, time);
}

// A list pointer without entries is no list.
uint32_t CountOf(const GUID *channels, uint32_t count)
{
    // A null list with a count of 5 gives 0, so no task is told to read entries through a null
    // pointer.
    return channels ? count : 0;
}

} // namespace

extern "C" {

bool AVPSTORE_Initial(void *streamControl, const char *xml, int xmlLength)
{
    auto store = Store(true);
    return store && store->Initial(streamControl, xml, xmlLength);
}

void AVPSTORE_Quit()
{
    // Enters no store first: a Use held here would keep the user count above 0, and Quit would
    // wait for its own caller forever.
    CAVPStoreManager::Quit();
}

uint32_t AVPSTORE_GetLastError()
{
    return plat::GetLastError();
}

avp_dir_handle AVPSTORE_AddPlayBackDir(const char *path, char **xmlOut)
{
    auto store = Store();
    return store ? store->AddPlayBackDir(path, xmlOut) : 0;
}

bool AVPSTORE_TakeRepair(char *text, uint32_t size)
{
    std::string line;
    // The buffer is tested before TakeRepair is called, so no line is taken that could not be
    // handed over.
    if (!text || size == 0 || !TakeRepair(&line))
        return false;
    // A longer line is cut to fit with its ending zero: a size of 16 keeps 15 characters. The
    // fixed format keeps percent signs in the line as plain text.
    std::snprintf(text, size, "%s", line.c_str());
    return true;
}

bool AVPSTORE_RemovePlayBackDir(avp_dir_handle dir)
{
    auto store = Store();
    return store && store->RemovePlayBackDir(dir);
}

bool AVPSTORE_ConnectDirHandelAndNode(avp_dir_handle dir, const GUID *nodeGuid, const GUID *diskChannelGuid)
{
    auto store = Store();
    return store && store->ConnectNode(dir, nodeGuid, diskChannelGuid);
}

avp_task_handle AVPSTORE_CreateSearchRecordDate(const GUID *channel)
{
    auto store = Store();
    if (!store)
        return 0;
    // One channel is passed as a list of one and a null channel as an empty list, so this is the
    // same task AVPSTORE_CreateSearchRECDate makes.
    return Register(*store, new CSearchRecordDateTask(channel, channel ? 1 : 0, store->Context()));
}

avp_task_handle AVPSTORE_CreateSearchRECDate(const GUID *channels, uint32_t count)
{
    auto store = Store();
    if (!store)
        return 0;
    return Register(*store, new CSearchRecordDateTask(channels, CountOf(channels, count), store->Context()));
}

avp_task_handle AVPSTORE_CreateSearchRecordChannel(uint32_t time)
{
    auto store = Store();
    if (!store)
        return 0;
    return Register(*store, new CSearchRecordChannelTask(time, store->Context()));
}

avp_task_handle AVPSTORE_CreateSearchRECLog(const GUID *channels, uint32_t count, uint32_t typeMask, uint32_t start,
                                            uint32_t end)
{
    auto store = Store();
    if (!store)
        return 0;
    // The false before the context is the only difference from AVPSTORE_CreateSearchRECDataLenLog,
    // which passes true; a change to the other arguments belongs in both.
    return Register(*store, new CSearchRECLogTask(channels, CountOf(channels, count), typeMask, start, end, false,
                                                  store->Context()));
}

avp_task_handle AVPSTORE_CreateSearchRECDataLenLog(const GUID *channels, uint32_t count, uint32_t typeMask,
                                                   uint32_t start, uint32_t end)
{
    auto store = Store();
    if (!store)
        return 0;
    return Register(*store, new CSearchRECLogTask(channels, CountOf(channels, count), typeMask, start, end, true,
                                                  store->Context()));
}

avp_task_handle AVPSTORE_CreateSearchRecordLog(const GUID *channel, uint32_t start, uint32_t end,
                                               bool withDataLength)
{
    auto store = Store();
    if (!store)
        return 0;
    return Register(*store,
                    new CSearchLogTask(channel ? *channel : GUID_NULL, start, end, withDataLength, store->Context()));
}

avp_task_handle AVPSTORE_CreateSearchTag(uint32_t start, uint32_t end)
{
    auto store = Store();
    if (!store)
        return 0;
    return Register(*store, new CSearchTagTask(start, end, store->Context()));
}

avp_task_handle AVPSTORE_CreateSearchPictureLog(uint32_t start, uint32_t end)
{
    auto store = Store();
    if (!store)
        return 0;
    return Register(*store, new CSearchPictureLogTask(start, end, store->Context()));
}

avp_task_handle AVPSTORE_CreateGetPicture(const GUID *channel, const uint32_t key[2])
{
    auto store = Store();
    if (!store)
        return 0;
    return Register(*store, new CReadPictureTask(channel ? *channel : GUID_NULL, key, store->Context()));
}

avp_task_handle AVPSTORE_CreateSearchKeyframes(const GUID *channel, uint32_t start, uint32_t end, uint32_t count)
{
    // The step is the window divided by count: a count of 0 has no step.
    if (count == 0)
        return 0;
    // Entered only after the count test, so a count of 0 returns handle 0 without creating the
    // store or setting the last error.
    auto store = Store();
    if (!store)
        return 0;
    return Register(*store,
                    new CSearchKeyframesTask(channel ? *channel : GUID_NULL, start, end, count, store->Context()));
}

uint32_t AVPSTORE_GetChRecordDataLen(const GUID *channel, uint32_t typeMask, uint32_t start, uint32_t end)
{
    auto store = Store();
    if (!store)
        return 0;
    // Flushed before the periods are looked up and measured, so that data the controls still hold
    // back can be counted.
    store->Controls().FlushAll();
    GUID node = channel ? *channel : GUID_NULL;
    period_list periods = RecordedEventPeriods(*store, node, typeMask, start, end);
    uint64_t bytes = MeasurePeriods(store->Context(), node, start, end, periods);
    // Bytes round up to whole MiB: 0 gives 0, 1 gives 1, 1048576 gives 1 and 1048577 gives 2. A 0
    // is also what a closed store returns.
    return static_cast<uint32_t>((bytes + 0xFFFFF) >> 20);
}

avp_task_handle AVPSTORE_CreatePlayback(const record_log_item *record, int stream, uint32_t start, uint32_t end)
{
    auto store = Store();
    if (!store || !record)
        return 0;
    // Taken last of the checks, so the returns above have no resource to give back. A refusal has
    // its own error code, which tells it from a closed store; a null record sets none here.
    if (!CResourceCount::Instance().IncrementCountType(PLAYBACK_DECODE_RESOURCE)) {
        plat::SetLastError(AVPSTORE_ERR_NO_DECODE_RESOURCE);
        return 0;
    }
    // Only the channel is read from the record; the window is start and end as the caller gave
    // them.
    return Register(*store, new CPlaybackTask(record->channel, stream, start, end, store->Context()));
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
    auto store = Store();
    // A null out is replaced by a local, so GetNext has a place to write to in either case. A
    // closed store answers -1.
    return store ? store->Tasks().GetNext(task, out ? out : &unused) : -1;
}

bool AVPSTORE_TakeTaskDamage(avp_task_handle task, avp_damage_info *out)
{
    if (!out)
        return false;
    auto store = Store();
    return store && store->Tasks().TakeDamage(task, out);
}

bool AVPSTORE_DestroyTask(avp_task_handle task)
{
    auto store = Store();
    return store && store->Tasks().Destroy(task);
}

bool AVPSTORE_PictureInput(const GUID *channel, const FILETIME *time, uint8_t kind, const char *name,
                           const void *bytes, uint32_t length)
{
    // Both pointers are dereferenced below, so they are tested here; a null one returns before the
    // store is entered and sets no last error.
    if (!channel || !time)
        return false;
    auto store = Store();
    return store && store->Pictures().PictureInput(*channel, FileTimeToU64(*time), kind, name, bytes, length);
}

bool AVPSTORE_DeletePicture(const FILETIME *time, const GUID *channel)
{
    if (!channel || !time)
        return false;
    auto store = Store();
    return store && store->Pictures().DeletePicture(FileTimeToU64(*time), *channel);
}

bool AVPSTORE_AddRecordTag(const GUID *channel, uint32_t time, const char *name)
{
    // The Use is a temporary that ends with this test, which is enough because the rest touches
    // only locals.
    if (!Store())
        return false;
    record_tag_item tag{};
    tag.channel = channel ? *channel : GUID_NULL;
    tag.time = time;
    if (name)
        std::strncpy(tag.name, name, sizeof(tag.name) - 1);
    // Tags are filled but never stored.
    return false;
}

bool AVPSTORE_DeleteRecordTag(const void *, const void *)
{
    if (!Store())
        return false;
    return false;
}

bool AVPSTORE_SetStorageMode(int mode)
{
    auto store = Store();
    return store && store->SetStorageMode(mode);
}

bool AVPSTORE_SetDoubleStream(bool doubleStream)
{
    auto store = Store();
    return store && store->SetDoubleStream(doubleStream);
}

bool AVPSTORE_SetRecordCover(bool)
{
    // The argument is not read: true says only that a store could be entered, and before the first
    // Quit the call even creates one. AVPSTORE_SetExpirationTime and AVPSTORE_SetMainStreamTime
    // answer the same way.
    if (!Store())
        return false;
    return true;
}

bool AVPSTORE_SetExpirationTime(uint32_t)
{
    if (!Store())
        return false;
    return true;
}

bool AVPSTORE_SetMainStreamTime(uint32_t)
{
    if (!Store())
        return false;
    return true;
}

bool AVPSTORE_SetPictureCover(bool cover)
{
    auto store = Store();
    return store && store->Pictures().SetCover(cover);
}

bool AVPSTORE_FormatPath(const char *)
{
    // Both paths return false; only a closed store also sets the last error.
    if (!Store())
        return false;
    return false;
}

} // extern "C"
