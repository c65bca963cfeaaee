// The writer calls of the backup streams, as two tables that a test can
// replace. The backup writer's table forwards to the BACKUP_* exports, the
// player's table to the MEDIA_PLAY_* exports (a stream whose entries a test
// cleared writes no AVI file).
#pragma once

#include "backup.h"
#include "kivo_types.h"
#include "media_play.h"

#include <cstddef>
#include <cstdint>

struct backup_call_table {
    backup_file_handle (*CreateBackup)(const char *dir) = BACKUP_CreateBackup;
    void (*DestroyBackup)(backup_file_handle backup) = BACKUP_DestroyBackup;
    bool (*RecordLogInput)(backup_file_handle, const std::list<record_log_item> *) = BACKUP_RecordLogInput;
    bool (*DetailLogInput)(backup_file_handle, const std::list<record_log_item> *) = BACKUP_DetailLogInput;
    bool (*FileLogInput)(backup_file_handle, const char *xml, unsigned len) = BACKUP_FileLogInput;
    bool (*AttachStream)(backup_file_handle, backup_stream_id, const GUID &, const char *) = BACKUP_AttachStream;
    void (*DetachStream)(backup_stream_id) = BACKUP_DetachStream;
    bool (*BackupStreamInput)(backup_stream_id, const char *, unsigned) = BACKUP_BackupStreamInput;
    void (*SetStreamCallBack)(backup_stream_id, StreamCallBack, void *) = BACKUP_SetStreamCallBack;
};

// What a port's data record reports of one written packet; the end entry
// has frame number 0xFFFFFFFF and no data.
struct media_write_report {
    BYTE *pData;
    int32_t nDataLen;
    uint32_t nFrameNum;
    uint8_t bAudio;
};
static_assert(offsetof(media_write_report, nDataLen) == sizeof(void *));
constexpr uint32_t kMediaWriteEndFrame = 0xFFFFFFFFu;

// status: 0 written, else the data record's failure code.
typedef void (*media_write_callback)(int port, media_write_report *frame, int64_t *time, void *user, int status);

// The player's calls with the write report as media_write_report: a
// port's write callback reaches fn through a record of its own, which
// DestroyPort frees.
bool MediaPlaySetWriteFileCBFun(int port, media_write_callback fn, void *user);
bool MediaPlayDestroyPort(int port);

struct media_play_call_table {
    bool (*CreatePort)(int *port) = MEDIA_PLAY_CreatePort;
    bool (*DestroyPort)(int port) = MediaPlayDestroyPort;
    bool (*StartDataRecord)(int port, const char *pathPrefix, int unused) = MEDIA_PLAY_StartDataRecord;
    bool (*StopDataRecord)(int port) = MEDIA_PLAY_StopDataRecord;
    bool (*SetWriteFileCBFun)(int port, media_write_callback fn, void *user) = MediaPlaySetWriteFileCBFun;
    // False: refused for now; the caller offers the frame again later.
    bool (*InputData)(int port, const BYTE *frame, int len) = MEDIA_PLAY_InputData;
};

// The process-wide tables; replace entries before the first export starts.
backup_call_table &BackupCalls();
media_play_call_table &MediaPlayCalls();
