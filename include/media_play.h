/* The player's C interface. A program starts the player with
 * MEDIA_PLAY_Initial and ends it with MEDIA_PLAY_Quit (counted), takes port
 * numbers and sync-group ids from one sequence and steers them by number.
 * Every call answers a one-byte boolean (true: done) unless it says
 * otherwise; a false result is the whole error report. */
#pragma once

#include "kivo_export.h"
#include "kivo_types.h"

#ifdef __cplusplus
extern "C" {
#endif

KIVO_EXPORT_BEGIN

/* Life cycle and errors. */
bool MEDIA_PLAY_Initial(void);
bool MEDIA_PLAY_Quit(void);
int MEDIA_PLAY_GetLastError(int unused);

/* Ports: at most 501 live ports; numbers come from the sequence that also
 * numbers the sync groups and are never reused. */
bool MEDIA_PLAY_CreatePort(int *pPort);
bool MEDIA_PLAY_DestroyPort(int nPort);

/* The byte budget of a port's input queue: above 102,400,000 it becomes
 * 102,400,000, 1 to 51,199 becomes 51,200, 0 or less is automatic. */
bool MEDIA_PLAY_AdjustBufPoolSize(int nPort, int nSize);
/* The pictures a realtime port holds back, clamped to 3..50 (unsigned). */
bool MEDIA_PLAY_AdjustDISFrameNum(int nPort, unsigned int n);

/* Play control of a port that has one, else of the sync group with that
 * id (a group refuses a single step); false when it is neither. */
bool MEDIA_PLAY_Pause(int id);
bool MEDIA_PLAY_Fast(int id);
bool MEDIA_PLAY_Slow(int id);
bool MEDIA_PLAY_OneByOneForward(int id);
bool MEDIA_PLAY_ReversePlay(int id);

/* Sync groups, numbered from the ports' sequence. */
bool MEDIA_PLAY_CreateAlwaysSyncPlay(int *pSyncId);
bool MEDIA_PLAY_CreateBeginSyncPlay(int *pSyncId);
bool MEDIA_PLAY_DestroySyncPlay(int nSyncId);

/* Sound. PlaySound makes nPort the sound port when it differs from the
 * port last asked for; StopSound ends the sound of that request. The
 * speaker volume is 0..100; above 100 the call fails. */
bool MEDIA_PLAY_PlaySound(int nPort);
bool MEDIA_PLAY_StopSound(void);
bool MEDIA_PLAY_SetVolume(WORD volume);
bool MEDIA_PLAY_GetVolume(int *pVolume);

/* AVI data records: the port's frames are written to files whose names
 * start with pathPrefix (at most 511 characters kept); false when the port
 * has one already. The third argument is not used. */
bool MEDIA_PLAY_StartDataRecord(int nPort, const char *pathPrefix, int reserved);
bool MEDIA_PLAY_StopDataRecord(int nPort);

KIVO_EXPORT_END

#ifdef __cplusplus
}
#endif
