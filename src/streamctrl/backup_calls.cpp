/*
 * Hands out two call tables shared by the whole process, each built on first use.
 */
#include "streamctrl/backup_calls.h"

backup_call_table &BackupCalls()
{
    static backup_call_table table;
    return table;
}

media_play_call_table &MediaPlayCalls()
{
    static media_play_call_table table;
    return table;
}
