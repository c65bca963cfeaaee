// The application messages that carry work to the UI thread: numbers from
// WM_USER + 1 upward, posted to the main window or to a dialog's window.
// What each carries and who frees it is kept in ui_payload.cpp.
#pragma once

#include "platform/win/win32.h"

enum UIMessageId : UINT {
    // Bound slots (one owner per number at a time).
    UIMSG_RELAYOUT = 1025,
    UIMSG_STOP_PLAY = 1026,
    UIMSG_PLAY_CHANNELS = 1030,
    UIMSG_SELECT_DATE = 1031,
    UIMSG_PLAY_POSITION = 1033,
    UIMSG_PLAYLIST_EVENT = 1041,
    UIMSG_SET_SPLIT = 1067,
    UIMSG_SET_SPEED = 1068,
    UIMSG_REFRESH_PAUSED = 1069,
    UIMSG_TREE_DBLCLK = 1074,
    UIMSG_TREE_RCLICK = 1075,
    UIMSG_TREE_RCLICK_2 = 1076, // reaches the slot of 1075
    UIMSG_LIST_DBLCLK = 1079,
    UIMSG_SEEK_TIME = 1084,
    UIMSG_PLAY_EVENT_CHANNELS = 1085,
    UIMSG_CHANNEL_INFO = 1094,
    UIMSG_MAINFRAME_EVENT = 1104,
    UIMSG_EXPORT_EVENT = 1114,
    UIMSG_SNAP_FRAME_READY = 1115,
    UIMSG_CLIP_SEARCH_EVENT = 1116,
    UIMSG_CLIP_BACKUP_EVENT = 1117,
    UIMSG_SEEK_PANES = 1118,
    UIMSG_BYTIME_SEARCH_EVENT = 1119,
    UIMSG_BYTIME_BACKUP_EVENT = 1120,
    UIMSG_EVENT_SEARCH_RESULT = 1121,
    UIMSG_OPEN_FOLDER = 1124,
    UIMSG_OPEN_DISK = 1125,
    UIMSG_SET_VOLUME = 1126,
    UIMSG_SET_AUDIO = 1127,
    UIMSG_BYEVENT_BACKUP_EVENT = 1134,

    // The payload registry: event copies of the play window's panes.
    UIMSG_PLAY_TIME_TICK = 1035,
    UIMSG_PLAY_TASK_DONE = 1036,
    UIMSG_PLAY_TASK_FAILED = 1037,
    UIMSG_PLAY_PANE_CLOSED = 1038,
    UIMSG_PLAY_PANE_TIME = 1039,
    UIMSG_PLAY_FILE_END = 1040,
    UIMSG_WATERMARK_TEXT = 1042,
    // Answers of the play window's own record searches (2817, 2818).
    UIMSG_PLAY_SEARCH_EVENT = 1043,
    // A damage the storage engine met reading a pane's stream (3079).
    UIMSG_PLAY_STREAM_DAMAGE = 1044,

    // The no-payload registry: the control bar's buttons.
    UIMSG_PREV_FRAME = 1055,
    UIMSG_NEXT_FRAME = 1056,
    UIMSG_PLAY_PAUSE = 1057,
    UIMSG_REVERSE_PLAY = 1058,
    UIMSG_STOP = 1059,
    UIMSG_BACK_30S = 1060,
    UIMSG_FORWARD_30S = 1061,
    UIMSG_SHOW_VOLUME = 1062,
    UIMSG_EXPORT = 1063,
    UIMSG_CLIP = 1064,
    UIMSG_EVENT_LIST = 1065,
    UIMSG_FULL_SCREEN = 1066,
    UIMSG_WATER_MARK = 1128,

    // Posted without a receiver.
    UIMSG_PLAYLIST_CHANGED = 1027,
    UIMSG_SELECTED_CHANNEL = 1032,
    UIMSG_CLIP_RANGE = 1034,
};
