// The interface of one read task of the local-disk reader: a playback of one
// channel over a window, or one search, answered through the storage engine.
// The object knows nothing of events, sinks or task ids; the reader drives it
// and turns its answers into events.
#pragma once

#include "avpstore.h"
#include "common/frame_data.h"
#include "common/markup_stl.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// What a read stream was initialised to do.
enum read_task_kind : uint32_t {
    READ_TASK_NONE = 0,
    READ_TASK_RECORD_LOG = 1,
    READ_TASK_PLAIN_PLAYBACK = 2,
    READ_TASK_PLAYBACK = 3,
    READ_TASK_DATE = 4,
    READ_TASK_CHANNEL = 5,
    READ_TASK_PICTURE_LOG = 6,
    READ_TASK_PICTURE = 7,
    READ_TASK_TAG = 8,
    READ_TASK_RECORD_SIZE = 9,
    READ_TASK_IDLE = 10,
};

// Direction state of a playback.
enum read_direction : uint32_t {
    READ_DIR_FORWARD = 0,
    READ_DIR_BACKWARD = 1,
    READ_DIR_FORWARD_KEY = 2,
    READ_DIR_BACKWARD_KEY_FROM_FORWARD = 3,
    READ_DIR_BACKWARD_KEY = 4,
};

// Open modes of a playback.
enum read_open_mode : uint32_t {
    READ_OPEN_FORWARD = 0,
    READ_OPEN_BACKWARD = 1,
    READ_OPEN_FORWARD_KEY = 2,
    READ_OPEN_BACKWARD_KEY = 3,
};

// Answers of OpenPlayback, OpenPlainPlayback and GetPicture.
constexpr int READ_RESULT_DONE = 1;
constexpr int READ_RESULT_FAILED = 2;
constexpr int READ_RESULT_OPENED = 3;

// How many video frames a playback runs ahead of the last acknowledgement.
constexpr uint32_t READ_WINDOW_FRAMES = 15;

typedef std::list<picture_log_item> picture_log_list;

// Every body here is a stub: a class implements what its source can do.
class CReadStreamBase {
public:
    virtual ~CReadStreamBase() = default;

    virtual bool Init(uint32_t kind, uint32_t start, uint32_t end, uint32_t typeMask, const std::string &sourceName,
                      uint8_t storageStream);
    virtual bool InitSearch(uint32_t kind, uint32_t start, uint32_t end, uint32_t typeMask, uint8_t withDataLength);
    virtual void Reset() {}
    virtual void Stop() {}
    virtual bool SetKeyFrameOnly(const FILETIME *time);
    virtual bool SetNormalPlay(const FILETIME *time);
    virtual bool Seek(const FILETIME *time, uint32_t lower);
    virtual bool SeekWithMode(const FILETIME *time, uint32_t upper);
    virtual bool PlayReverseKeyFrames(const FILETIME *time, uint32_t lower);
    virtual void SetChannelSearchParam(uint32_t value);
    virtual void AckFrame(uint32_t sequence);
    // > 0 and *out a frame; -1 try again later; 0 no more data.
    virtual int GetNextFrame(CFrameDataEx **out);
    // The damages the storage met while GetNextFrame read, oldest first.
    virtual std::vector<avp_damage_info> TakeDamage() { return {}; }
    virtual bool PictureInput(const GUID *channel, const FILETIME *time, uint8_t kind, const char *name,
                              const void *bytes, uint32_t length);
    virtual bool DeletePicture(const GUID *channel, const FILETIME *time);
    virtual void SetPictureKey(const uint32_t key[2]);
    virtual uint32_t GetKind() { return 0; }
    // READ_RESULT_DONE (also with no bytes) or READ_RESULT_FAILED; the caller
    // frees *bytes with delete[].
    virtual int GetPicture(const GUID *source, uint8_t **bytes, int *length);
    virtual bool AddRecordTag(const GUID *channel, uint32_t time, const char *name);
    virtual bool DeleteRecordTag(const void *first, const void *second);
    virtual bool ResumePlay(const FILETIME *time);
    virtual int GetRecordDataLength(const GUID *channel, uint32_t *length);
    virtual uint32_t GetLastError() { return 0; }
    virtual void SetWindow(uint32_t start, uint32_t end);
    // An ended playback about to be opened again for normal play: from the
    // second of time when it lies inside the window, else from its start.
    virtual void ReopenFrom(const FILETIME *time);
    virtual bool SearchRecordLog(const GUID *channel, CMarkupSTL *out);
    virtual int OpenPlainPlayback() { return READ_RESULT_FAILED; }
    // READ_RESULT_OPENED or READ_RESULT_FAILED.
    virtual int OpenPlayback(uint32_t channelCount, const GUID *channel, uint32_t mode);
    virtual bool SearchRecordDate(const GUID *channel, CMarkupSTL *out);
    virtual bool SearchRecDate(const GUID *channels, uint32_t count, CMarkupSTL *out);
    virtual bool SearchRecordChannel(CMarkupSTL *out);
    virtual bool SearchPictureLog(picture_log_list *out);
    virtual bool SearchTag(CMarkupSTL *out);
};

// Makes the read streams of one kind of source; the reader owns what it gets.
class CReadStreamFactoryBase {
public:
    virtual ~CReadStreamFactoryBase() = default;
    virtual CReadStreamBase *CreateReadStream(std::string sourceName);
};
