// The backup writer's interface: streams of 'SHFL' frames go into a backup
// folder in the recorder's own format, which AVPSTORE_AddPlayBackDir opens
// again like a disk.
//
// A backup (BACKUP_CreateBackup) names a folder: the given directory, '/'
// and the text of a new GUID. The folder, its record database RecordDB.dat
// and its description RecInfo.xml appear with the first log or description
// input; each attached stream writes section files named
// "<stream name>_YYYYmmddHHMMSS" (local time of the file's first frame),
// "<stream name>_YYYYmmddHHMMSS(001)" and so on when that name is taken.
//
// Frames are queued by any thread and written by one worker thread
// (BACKUP_Start); a stream's callback runs on that thread once per frame
// written or failed.
#pragma once

#include "avpstore.h"
#include "kivo_types.h"

#include <cstddef>
#include <cstdint>
#include <list>

typedef uint32_t backup_file_handle; // 0 = failure
typedef uint32_t backup_stream_id;   // chosen by the caller, not 0

// BACKUP_BackupStreamInput's len for a frame held as a CMemBlock chain.
constexpr uint32_t BACKUP_FRAME_MEMBLOCK = 0xFFFFFFFF;

// What the callback learns of a frame.
struct _backup_frame_info {
    const void *frame;    // the bytes handed in, or the CMemBlock* of a chain
    uint32_t length;      // bytes of the frame
    uint32_t frameNumber; // the frame head's number
    uint8_t audio;        // 1 for a sound frame
};
static_assert(offsetof(_backup_frame_info, length) == sizeof(void *));
static_assert(offsetof(_backup_frame_info, frameNumber) == sizeof(void *) + 4);
static_assert(offsetof(_backup_frame_info, audio) == sizeof(void *) + 8);

// result 0: the frame was written; 1: it was not, and the stream has ended
// (nothing follows for it). frameTime is the frame head's time.
typedef void (*StreamCallBack)(backup_stream_id stream, const _backup_frame_info &info, const FILETIME &frameTime,
                               void *user, unsigned result);

extern "C" {
KIVO_EXPORT_BEGIN

bool BACKUP_Init();
void BACKUP_Quit();
// Starts the worker thread; false when it cannot start.
bool BACKUP_Start();
// Stops the worker, drops queued frames, closes every stream (its last
// partial block is written) and forgets every backup.
void BACKUP_Stop();

// The bytes a backup folder takes on its disk for `count` streams that
// write streamBytes[i] bytes of frames each: its record database and
// description, and each stream's section files with their tables, laid
// out whole when a section opens, and the blocks the frames fill.
uint64_t BACKUP_GetNeededBytes(const uint64_t *streamBytes, uint32_t count);
// 0 when the directory is too long for a folder path.
backup_file_handle BACKUP_CreateBackup(const char *dir);
void BACKUP_DestroyBackup(backup_file_handle backup);
// Record and detail logs of the exported spans (channel GUID, type bits,
// start, end of each item are read); false when nothing could be stored.
bool BACKUP_RecordLogInput(backup_file_handle backup, const std::list<record_log_item> *items);
bool BACKUP_DetailLogInput(backup_file_handle backup, const std::list<record_log_item> *items);
// Merges the children of the text's "content" element into RecInfo.xml.
bool BACKUP_FileLogInput(backup_file_handle backup, const char *xml, unsigned len);

// name: the stream's file-name stem (path separators are replaced).
bool BACKUP_AttachStream(backup_file_handle backup, backup_stream_id stream, const GUID &channel, const char *name);
// The stream is closed by the worker; when this returns, no callback of the
// stream runs and none will start.
void BACKUP_DetachStream(backup_stream_id stream);
// Queues a copy of the frame (len BACKUP_FRAME_MEMBLOCK: frame is a
// CMemBlock*, which gains a reference). Always true; frames that cannot be
// stored are dropped without a callback.
bool BACKUP_BackupStreamInput(backup_stream_id stream, const char *frame, unsigned len);
void BACKUP_SetStreamCallBack(backup_stream_id stream, StreamCallBack callback, void *user);

KIVO_EXPORT_END
} // extern "C"
