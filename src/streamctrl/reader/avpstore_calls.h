// The storage calls a read stream makes, as one table that a test can
// replace to script counts, buffers and last errors. The default table
// forwards to the exported AVPSTORE_* functions.
#pragma once

#include "avpstore.h"

// Holds no data of its own, so the one table from Exports can serve several threads without a lock
// here. A replacement overrides single calls and inherits the forwarding of the rest; it should
// mark them override, since a changed signature here would otherwise leave its version uncalled.
class CAvpStoreCalls {
public:
    // Virtual, so a replacement can be deleted through a pointer to this class.
    virtual ~CAvpStoreCalls() = default;

    // The process-wide table over the exports.
    static CAvpStoreCalls *Exports();

    virtual avp_task_handle CreateSearchRECLog(const GUID *channels, uint32_t count, uint32_t mask, uint32_t start,
                                               uint32_t end)
    {
        return AVPSTORE_CreateSearchRECLog(channels, count, mask, start, end);
    }
    virtual avp_task_handle CreateSearchRECDataLenLog(const GUID *channels, uint32_t count, uint32_t mask,
                                                      uint32_t start, uint32_t end)
    {
        return AVPSTORE_CreateSearchRECDataLenLog(channels, count, mask, start, end);
    }
    virtual avp_task_handle CreatePlayback(const record_log_item *record, int stream, uint32_t start, uint32_t end)
    {
        return AVPSTORE_CreatePlayback(record, stream, start, end);
    }
    // The four positioning calls share one signature, so forwarding to the wrong export would
    // still compile; the names must be matched by eye.
    virtual bool Playback(avp_task_handle task, const FILETIME *time) { return AVPSTORE_Playback(task, time); }
    virtual bool Keyframe(avp_task_handle task, const FILETIME *time) { return AVPSTORE_Keyframe(task, time); }
    virtual bool Rewind(avp_task_handle task, const FILETIME *time) { return AVPSTORE_Rewind(task, time); }
    virtual bool PreviousKeyframe(avp_task_handle task, const FILETIME *time)
    {
        return AVPSTORE_PreviousKeyframe(task, time);
    }
    // The count is passed on unchanged as an int, and the buffer comes back untyped: the caller
    // has to know from the task it created what it points to.
    virtual int GetTaskNext(avp_task_handle task, void **out) { return AVPSTORE_GetTaskNext(task, out); }
    virtual bool TakeTaskDamage(avp_task_handle task, avp_damage_info *out)
    {
        return AVPSTORE_TakeTaskDamage(task, out);
    }
    virtual bool DestroyTask(avp_task_handle task) { return AVPSTORE_DestroyTask(task); }
    // Part of the table so that a replacement can answer an error that fits the failure it
    // scripted.
    virtual uint32_t GetLastError() { return AVPSTORE_GetLastError(); }

    virtual avp_task_handle CreateSearchRecordDate(const GUID *channel)
    {
        return AVPSTORE_CreateSearchRecordDate(channel);
    }
    virtual avp_task_handle CreateSearchRECDate(const GUID *channels, uint32_t count)
    {
        return AVPSTORE_CreateSearchRECDate(channels, count);
    }
    virtual avp_task_handle CreateSearchRecordChannel(uint32_t parameter)
    {
        return AVPSTORE_CreateSearchRecordChannel(parameter);
    }
    virtual avp_task_handle CreateSearchPictureLog(uint32_t start, uint32_t end)
    {
        return AVPSTORE_CreateSearchPictureLog(start, end);
    }
    virtual avp_task_handle CreateSearchTag(uint32_t start, uint32_t end)
    {
        return AVPSTORE_CreateSearchTag(start, end);
    }
    // An array parameter is a plain pointer in C++, so the compiler does not check that two key
    // values are there.
    virtual avp_task_handle CreateGetPicture(const GUID *source, const uint32_t key[2])
    {
        return AVPSTORE_CreateGetPicture(source, key);
    }
    // Answers the length directly, with no task to step through or destroy, unlike
    // CreateSearchRECDataLenLog.
    virtual uint32_t GetChRecordDataLen(const GUID *channel, uint32_t mask, uint32_t start, uint32_t end)
    {
        return AVPSTORE_GetChRecordDataLen(channel, mask, start, end);
    }

    // The picture and tag edits below also work without a task handle and answer success at once.
    virtual bool PictureInput(const GUID *channel, const FILETIME *time, uint8_t kind, const char *name,
                              const void *bytes, uint32_t length)
    {
        return AVPSTORE_PictureInput(channel, time, kind, name, bytes, length);
    }
    virtual bool DeletePicture(const FILETIME *time, const GUID *channel)
    {
        return AVPSTORE_DeletePicture(time, channel);
    }
    virtual bool AddRecordTag(const GUID *channel, uint32_t time, const char *name)
    {
        return AVPSTORE_AddRecordTag(channel, time, name);
    }
    // Both values are untyped pointers, so swapping them goes unnoticed by the compiler.
    virtual bool DeleteRecordTag(const void *first, const void *second)
    {
        return AVPSTORE_DeleteRecordTag(first, second);
    }
};
