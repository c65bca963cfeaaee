// The codes of MV_INTERACTION_DEF::event_notify_param::dwCode that the stream
// layer and the windows exchange. Words an event does not name are 0; a
// pointer in an event is valid only during the notification. Where the id is
// a reader task id rather than a stream id, the raiser says so.
#pragma once

#include <cstdint>

// Picture time of a pane (dwParam: seconds since 1970).
constexpr uint32_t NOTIFY_PANE_FRAME_TIME = 2;
// A player's play state changed (dwParam: one of the play states below).
constexpr uint32_t NOTIFY_PLAY_STATE = 515;
constexpr uint32_t NOTIFY_AUDIO_OPENED = 520;
constexpr uint32_t NOTIFY_AUDIO_CLOSED = 521;
// Reader: a playback task opened (dwId: task id).
constexpr uint32_t NOTIFY_STREAM_STARTED = 769;
// Reader: a task answered (dwParam: result, dwExtra: its length); record
// size: dwParam length, dwValue channel GUID pointer.
constexpr uint32_t NOTIFY_TASK_DONE = 770;
// A task or stream failed (reader: dwValue error).
constexpr uint32_t NOTIFY_TASK_FAILED = 771;
constexpr uint32_t NOTIFY_PANE_CLOSED = 772;
// A playback found no record data (dwValue error).
constexpr uint32_t NOTIFY_NO_RECORD_DATA = 773;
// A playback delivered its last frame.
constexpr uint32_t NOTIFY_STREAM_END = 774;
constexpr uint32_t NOTIFY_ALL_PANES_CLOSED = 775;
constexpr uint32_t NOTIFY_BACKUP_TASK_QUEUED = 777;
constexpr uint32_t NOTIFY_BACKUP_TASK_FINISHED = 779;
// Taken as success by the backup job manager; nothing raises it.
constexpr uint32_t NOTIFY_BACKUP_SUCCESS_ALT = 781;
constexpr uint32_t NOTIFY_BACKUP_ERROR = 782;
constexpr uint32_t NOTIFY_BACKUP_PROGRESS = 783;
constexpr uint32_t NOTIFY_PANE_RELEASED = 785;
constexpr uint32_t NOTIFY_BACKUP_TASK_SIZE = 787;
constexpr uint32_t NOTIFY_RECORD_LIST = 2817;
constexpr uint32_t NOTIFY_RECORD_LIST_EMPTY = 2818;
// Never raised: the tag in dwExtra of a playback's stream-level 770 and 771
// and in every record_list_item.
constexpr uint32_t NOTIFY_TAG_PLAYBACK = 2824;
constexpr uint32_t NOTIFY_DATE_LIST = 2831;
constexpr uint32_t NOTIFY_DATE_LIST_FAILED = 2832;
constexpr uint32_t NOTIFY_CHANNEL_LIST = 2833;
constexpr uint32_t NOTIFY_CHANNEL_LIST_FAILED = 2834;
constexpr uint32_t NOTIFY_PICTURE_LOG = 2835;
constexpr uint32_t NOTIFY_PICTURE_LOG_EMPTY = 2836;
constexpr uint32_t NOTIFY_PICTURE = 2837;
constexpr uint32_t NOTIFY_PICTURE_FAILED = 2838;
constexpr uint32_t NOTIFY_TAG_LIST = 2839;
constexpr uint32_t NOTIFY_TAG_LIST_EMPTY = 2840;
constexpr uint32_t NOTIFY_RECORD_DATA_LENGTH = 2841;
// A consumer took the frame numbered dwParam.
constexpr uint32_t NOTIFY_FRAME_ACK = 3073;
constexpr uint32_t NOTIFY_FILE_END = 3076;
constexpr uint32_t NOTIFY_WATERMARK = 3077;
constexpr uint32_t NOTIFY_PICTURE_ORIENTATION = 3078;
// A playback met damage where its frames stop (dwValue: an avp_damage_info
// pointer; a stream's relay adds its channel GUID pointer in dwParam).
// Raised after the frames read before it and before the stream's end.
constexpr uint32_t NOTIFY_STREAM_DAMAGE = 3079;
// A stream source opened its playback (dwParam: reader task id).
constexpr uint32_t NOTIFY_STREAM_OPENED = 3329;
constexpr uint32_t NOTIFY_STREAM_CLOSED = 3330;
constexpr uint32_t NOTIFY_AUDIO_SOURCE_RELEASED = 4096;

// Values of dwParam of NOTIFY_PLAY_STATE; not event codes.
constexpr uint32_t PLAY_STATE_IDLE = 516;
constexpr uint32_t PLAY_STATE_STOPPED = 517;
constexpr uint32_t PLAY_STATE_PLAYING = 518;
constexpr uint32_t PLAY_STATE_PAUSED = 519;
