/*
 * Fills a table of function pointers with the media player's calls and one Win32 call, and shares
 * a single modifiable instance, built on first use.
 */
#include "streamctrl/play_calls.h"

#include "platform/win/win32.h"

player_call_table::player_call_table()
{
    CreatePort = MEDIA_PLAY_CreatePort;
    DestroyPort = MEDIA_PLAY_DestroyPort;
    Pause = MEDIA_PLAY_Pause;
    Fast = MEDIA_PLAY_Fast;
    Slow = MEDIA_PLAY_Slow;
    OneByOneForward = MEDIA_PLAY_OneByOneForward;
    ReversePlay = MEDIA_PLAY_ReversePlay;
    CreateBeginSyncPlay = MEDIA_PLAY_CreateBeginSyncPlay;
    DestroySyncPlay = MEDIA_PLAY_DestroySyncPlay;
    PlaySound = MEDIA_PLAY_PlaySound;
    StopSound = MEDIA_PLAY_StopSound;
    // The leading :: names the Win32 function; without it the member would be assigned to itself.
    GetClientRect = ::GetClientRect;
}

player_call_table &PlayerCalls()
{
    static player_call_table table;
    return table;
}
