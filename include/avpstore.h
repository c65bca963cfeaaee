// The storage engine's interface: open recorder disks and backup folders,
// search channels, days and records, and read a channel's frames.
//
// Every query is a task: a Create call answers a task handle (0 on failure),
// AVPSTORE_GetTaskNext pulls its results and AVPSTORE_DestroyTask ends it.
// GetTaskNext answers:
//   > 0 and < AVPSTORE_FRAME_RESULT  *out is a buffer of that many bytes owned
//                                    by the task (an XML text, or an array of
//                                    record_log_item / picture_log_item);
//   AVPSTORE_FRAME_RESULT            *out is one frame, a CMemBlock that begins
//                                    with its 'SHFL' head, owned by the task;
//                                    read it with CMemPoolManager (kivo_frame.h);
//   0                                nothing yet, ask again;
//   -1                               the end, or an unknown handle
//                                    (AVPSTORE_GetLastError tells which).
// What *out points to stays valid until the next call for the same task or
// its destruction. Times are seconds since 1970 (UTC) unless they are
// FILETIMEs. Handles count from 1 and are never reused in a process.
#pragma once

#include "kivo_export.h"
#include "kivo_frame.h"
#include "kivo_types.h"

#include <cstddef>
#include <cstdint>

typedef uint32_t avp_task_handle;
typedef uint32_t avp_dir_handle;

// Values of the calling thread's last error.
enum AVPSTORE_ERROR : uint32_t {
    AVPSTORE_ERR_INVALID_TASK = 0x2000001D,
    AVPSTORE_ERR_NO_MORE_DATA = 0x2000001E,
    AVPSTORE_ERR_NO_DECODE_RESOURCE = 0x20000030,
    AVPSTORE_ERR_NO_RECORD = 0x20000049,
    // Never set by this engine; the stream layer still takes it, as it takes
    // AVPSTORE_ERR_NO_DECODE_RESOURCE, for a playback without record data.
    AVPSTORE_ERR_NO_RECORD_DATA = 0x2000004A,
    // This engine's own: the store is shut down (AVPSTORE_Quit), so the call
    // did nothing; AVPSTORE_Initial starts a new one.
    AVPSTORE_ERR_STORE_CLOSED = 0x200000F0,
    // This engine's own, why AVPSTORE_AddPlayBackDir refused a path: it does
    // not exist or cannot be read; a disk (or image) without the section
    // identifier at any probed place; one whose partitions' record databases
    // none can be read; a folder holding no section file.
    AVPSTORE_ERR_CANNOT_OPEN = 0x200000F1,
    AVPSTORE_ERR_NO_IDENTIFIER = 0x200000F2,
    AVPSTORE_ERR_NO_DATABASE = 0x200000F3,
    AVPSTORE_ERR_NO_SECTION_FILE = 0x200000F4,
};

enum PLAYBACK_MODE : uint32_t {
    PLAYBACK_MODE_ALL_FRAMES = 1,
    PLAYBACK_MODE_KEYFRAME = 2,
    PLAYBACK_MODE_BACK = 3,
    PLAYBACK_MODE_PREVIOUS_FRAME = 4,
    PLAYBACK_MODE_PREVIOUS_KEYFRAME = 5,
};

// GetTaskNext's answer when *out is a frame.
constexpr int AVPSTORE_FRAME_RESULT = 0x7FFFFFFF;

// Kinds of damage a playback meets (avp_damage_info::kind).
enum AVPSTORE_DAMAGE_KIND : uint32_t {
    // The bytes are there but do not hold what the format says (zeroed,
    // overwritten, a frame that does not go on where it must).
    AVPSTORE_DAMAGE_INVALID = 1,
    // The bytes cannot be read (a read error, a file gone, a section that
    // lies past the end of the disk image).
    AVPSTORE_DAMAGE_UNREADABLE = 2,
    // The disk image or file ends inside the recording: it stops there.
    AVPSTORE_DAMAGE_CUT = 3,
};

// A damage a playback task met while reading its channel. The span is the
// recorded time it may cost: from the last frame handed out before it (the
// task's start when none was) to the end of the section being read, at
// most the task's end; backward manners count the other way. Frames that
// come after it show what was read after all.
struct avp_damage_info {
    uint32_t kind; // AVPSTORE_DAMAGE_KIND
    uint32_t from; // seconds since 1970
    uint32_t to;
    char where[256]; // the disk or folder and the place in it, as traced
    char what[512];  // what is damaged and what is lost by it
};

#pragma pack(push, 1)
// One record of the record-log searches; passed back unchanged to
// AVPSTORE_CreatePlayback.
struct record_log_item {
    GUID channel; // the node GUID the search was asked for
    uint8_t reserved[52];
    uint32_t type;       // record type bits
    uint32_t start;      // seconds since 1970
    uint32_t end;        // 0 while the record is still open
    uint32_t dataLength; // MiB rounded up; 0 when not computed
};

// One stored picture of the picture-log search.
struct picture_log_item {
    GUID channel;
    char name[128]; // zero-terminated, at most 127 characters
    uint32_t timeLow;  // picture time (FILETIME); the 8 bytes are the key
    uint32_t timeHigh; // given back to AVPSTORE_CreateGetPicture
    uint8_t kind;
    uint8_t reserved[3];
};
#pragma pack(pop)

static_assert(sizeof(record_log_item) == 84);
static_assert(offsetof(record_log_item, type) == 68);
static_assert(offsetof(record_log_item, start) == 72);
static_assert(offsetof(record_log_item, end) == 76);
static_assert(offsetof(record_log_item, dataLength) == 80);
static_assert(sizeof(picture_log_item) == 156);
static_assert(offsetof(picture_log_item, name) == 16);
static_assert(offsetof(picture_log_item, timeLow) == 144);
static_assert(offsetof(picture_log_item, timeHigh) == 148);
static_assert(offsetof(picture_log_item, kind) == 152);

extern "C" {
KIVO_EXPORT_BEGIN

// Life of the engine. xml (optional) holds "AVPStoreConfig/AVPParamer" and
// "AVPStoreConfig/recBestQualityLimits"; the interface pointer is kept for
// the recording side only.
bool AVPSTORE_Initial(void *streamControl, const char *xml, int xmlLength);
void AVPSTORE_Quit();
uint32_t AVPSTORE_GetLastError();

// Playback dirs: a backup folder, or a disk (a path holding
// "\\.\PhysicalDrive", or a block device or disk image). For a folder
// *xmlOut receives its channel list (owned by the engine).
avp_dir_handle AVPSTORE_AddPlayBackDir(const char *path, char **xmlOut);
// Takes the oldest repair an opening made and nobody took yet (a disk left
// open by a power loss, repaired on the disk or in memory only, and what
// was closed), as its trace line "Repair: WHERE: WHAT": true with text
// filled (cut to size, ended by a NUL).
bool AVPSTORE_TakeRepair(char *text, uint32_t size);
bool AVPSTORE_RemovePlayBackDir(avp_dir_handle dir);
// Binds the caller's channel GUID to a channel GUID stored on the dir.
bool AVPSTORE_ConnectDirHandelAndNode(avp_dir_handle dir, const GUID *nodeGuid, const GUID *diskChannelGuid);

// Searches. The XML answers: root "response" with "status" and "content";
// a date search lists "item" texts "%u-%02u-%02u", a channel search an empty
// "itemType" and one "item" per channel with the attribute "id".
avp_task_handle AVPSTORE_CreateSearchRecordDate(const GUID *channel);
avp_task_handle AVPSTORE_CreateSearchRECDate(const GUID *channels, uint32_t count);
avp_task_handle AVPSTORE_CreateSearchRecordChannel(uint32_t time);
avp_task_handle AVPSTORE_CreateSearchRECLog(const GUID *channels, uint32_t count, uint32_t typeMask, uint32_t start,
                                            uint32_t end);
avp_task_handle AVPSTORE_CreateSearchRECDataLenLog(const GUID *channels, uint32_t count, uint32_t typeMask,
                                                   uint32_t start, uint32_t end);
avp_task_handle AVPSTORE_CreateSearchRecordLog(const GUID *channel, uint32_t start, uint32_t end,
                                               bool withDataLength);
avp_task_handle AVPSTORE_CreateSearchTag(uint32_t start, uint32_t end);
avp_task_handle AVPSTORE_CreateSearchPictureLog(uint32_t start, uint32_t end);
avp_task_handle AVPSTORE_CreateGetPicture(const GUID *channel, const uint32_t key[2]);
// count must not be 0.
avp_task_handle AVPSTORE_CreateSearchKeyframes(const GUID *channel, uint32_t start, uint32_t end, uint32_t count);
// The channel's recorded data in the window, in MiB rounded up.
uint32_t AVPSTORE_GetChRecordDataLen(const GUID *channel, uint32_t typeMask, uint32_t start, uint32_t end);

// Playback of the record's channel (only its channel GUID is read); a
// non-zero stream prefers main-stream sections.
avp_task_handle AVPSTORE_CreatePlayback(const record_log_item *record, int stream, uint32_t start, uint32_t end);
// Mode switches of a playback task.
bool AVPSTORE_Playback(avp_task_handle task, const FILETIME *time);
bool AVPSTORE_Keyframe(avp_task_handle task, const FILETIME *time);
bool AVPSTORE_Rewind(avp_task_handle task, const FILETIME *time);
bool AVPSTORE_Previous(avp_task_handle task, const FILETIME *time);
bool AVPSTORE_PreviousKeyframe(avp_task_handle task, const FILETIME *time);

int AVPSTORE_GetTaskNext(avp_task_handle task, void **out);
// Takes the oldest damage the playback task met and nobody took yet: true
// with *out filled. A reader asks after each GetTaskNext; a damage is there
// once the task has handed out every frame before it.
bool AVPSTORE_TakeTaskDamage(avp_task_handle task, avp_damage_info *out);
bool AVPSTORE_DestroyTask(avp_task_handle task);

// Pictures and tags.
bool AVPSTORE_PictureInput(const GUID *channel, const FILETIME *time, uint8_t kind, const char *name,
                           const void *bytes, uint32_t length);
bool AVPSTORE_DeletePicture(const FILETIME *time, const GUID *channel);
bool AVPSTORE_AddRecordTag(const GUID *channel, uint32_t time, const char *name);
bool AVPSTORE_DeleteRecordTag(const void *first, const void *second);

// Settings of the recording side.
bool AVPSTORE_SetStorageMode(int mode);
bool AVPSTORE_SetDoubleStream(bool doubleStream);
bool AVPSTORE_SetRecordCover(bool cover);
bool AVPSTORE_SetExpirationTime(uint32_t value);
bool AVPSTORE_SetMainStreamTime(uint32_t value);
bool AVPSTORE_SetPictureCover(bool cover);
bool AVPSTORE_FormatPath(const char *path);

KIVO_EXPORT_END
} // extern "C"
