// The exported C functions of the backup writer; each goes to the one
// writer of the process.
#include "backup.h"

#include "avpstore/backup/backup_folder.h"
#include "avpstore/backup/backup_manager.h"

namespace {

// Passes backup calls on to one shared writer and keeps no state of its own. A backup handle from
// BACKUP_CreateBackup is what the log inputs and BACKUP_AttachStream refer to; after attaching,
// frames, the callback and the detach name only the stream id.
CAVBackupManager &Writer()
{
    return *CAVBackupManager::Instance();
}

} // namespace

extern "C" {

bool BACKUP_Init()
{
    Writer();
    return true;
}

void BACKUP_Quit()
{
    Writer();
}

bool BACKUP_Start()
{
    return Writer().Start();
}

void BACKUP_Stop()
{
    Writer().Stop();
}

uint64_t BACKUP_GetNeededBytes(const uint64_t *streamBytes, uint32_t count)
{
    // Computed from the arguments alone, without the writer, so the size can be asked for before
    // BACKUP_Init or BACKUP_Start.
    return BackupFolderBytes(streamBytes, count);
}

backup_file_handle BACKUP_CreateBackup(const char *dir)
{
    return Writer().CreateBackup(dir);
}

void BACKUP_DestroyBackup(backup_file_handle backup)
{
    Writer().DestroyBackup(backup);
}

bool BACKUP_RecordLogInput(backup_file_handle backup, const std::list<record_log_item> *items)
{
    return Writer().RecordLogInput(backup, items);
}

bool BACKUP_DetailLogInput(backup_file_handle backup, const std::list<record_log_item> *items)
{
    return Writer().DetailLogInput(backup, items);
}

bool BACKUP_FileLogInput(backup_file_handle backup, const char *xml, unsigned len)
{
    return Writer().FileLogInput(backup, xml, len);
}

bool BACKUP_AttachStream(backup_file_handle backup, backup_stream_id stream, const GUID &channel, const char *name)
{
    // The channel is a reference, so the caller must supply a real GUID; there is no null case as
    // with the pointer arguments.
    return Writer().AttachStream(backup, stream, channel, name);
}

void BACKUP_DetachStream(backup_stream_id stream)
{
    // No backup handle is given, so the writer must find the stream by its id alone.
    Writer().DetachStream(stream);
}

bool BACKUP_BackupStreamInput(backup_stream_id stream, const char *frame, unsigned len)
{
    return Writer().StreamInput(stream, frame, len);
}

void BACKUP_SetStreamCallBack(backup_stream_id stream, StreamCallBack callback, void *user)
{
    Writer().SetStreamCallBack(stream, callback, user);
}

} // extern "C"
