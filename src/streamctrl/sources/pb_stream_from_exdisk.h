// The stream sources over the local-disk reader: each request becomes a read
// task of the reader; the reader's frames and events for those tasks come
// back here and go on to the consumer under the caller's stream ids.
#pragma once

#include "streamctrl/reader/local_disk_stream_in_manager.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <string>

class CPbStream_From_ExDisk : public CPlaybackStreamBase,
                              public CSyncObserver<MV_INTERACTION_DEF::event_notify_param>,
                              public CStreamCaptureObserver {
public:
    // reader: the process's reader when null (tests give their own).
    explicit CPbStream_From_ExDisk(const std::string &sourceName, CLocalDiskStreamInManager *reader = nullptr);
    ~CPbStream_From_ExDisk() override;

    int Attach(CStreamCaptureObserver *sink, CPlaybackEventSyncObservable *observer) override;
    void Detach() override;
    bool SearchRecordLog(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask,
                         uint8_t withDataLength) override;
    bool OpenPlainPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask) override;
    bool OpenPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask,
                      uint8_t storageStream, uint32_t option) override;
    bool SearchRecDate(const GUID *channels, uint32_t count, uint32_t id) override;
    bool SearchRecordDate(const GUID *channel, uint32_t id) override;
    bool SearchChannels(uint32_t id, uint32_t parameter) override;
    bool SearchPictureLog(uint32_t id, uint32_t start, uint32_t end) override;
    bool GetPicture(const GUID *source, uint32_t id, const uint32_t key[2]) override;
    bool OpenPictureEdit(const GUID *channel, uint32_t id) override;
    bool PictureInput(uint32_t id, const FILETIME *time, uint8_t kind, const char *name, const void *bytes,
                      uint32_t length) override;
    bool DeletePicture(uint32_t id, const FILETIME *time) override;
    bool SearchTag(uint32_t id, uint32_t start, uint32_t end) override;
    bool OpenTagEdit(const GUID *channel, uint32_t id) override;
    bool AddRecordTag(uint32_t id, uint32_t time, const char *name) override;
    bool DeleteRecordTag(uint32_t id, const void *value) override;
    bool SetKeyFrameOnly(uint32_t id, const FILETIME *time) override;
    bool SetNormalPlay(uint32_t id, const FILETIME *time) override;
    bool Seek(uint32_t id, const FILETIME *time, uint32_t lower) override;
    bool SeekWithMode(uint32_t id, const FILETIME *time, uint32_t upper) override;
    bool PlayReverseKeyFrames(uint32_t id, const FILETIME *time, uint32_t lower) override;
    bool AckFrame(uint32_t id, uint32_t sequence) override;
    void Start(uint32_t id) override;
    void Close(uint32_t id) override;
    bool ResumePlay(uint32_t id, const FILETIME *time) override;
    bool QueryRecordDataLength(const GUID *channel, uint32_t id, uint32_t start, uint32_t end,
                               uint32_t mask) override;

    // The reader's events and frames (its threads).
    void OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;
    void OnFrame(int taskId, const char *data, unsigned len, int flag) override;

    // The record-log XML of a search answer as a list clipped to [start, end]
    // and sorted by start; empty when the text does not parse.
    static record_list ParseRecordLog(const char *text, size_t length, uint32_t start, uint32_t end);

private:
    bool Opened(uint32_t taskId, uint32_t streamId, const GUID *channel, uint32_t kind, uint32_t start = 0,
                uint32_t end = 0, uint32_t mask = 0);
    // Runs call(task id) on the stream's task under the operation lock.
    template <class Call> bool OnTask(uint32_t streamId, Call call);
    void Answer(const pb_stream_info &info, const MV_INTERACTION_DEF::event_notify_param &e);

    CLocalDiskStreamInManager *m_reader;
    std::string m_sourceName;
};

// Source kind 257: the reader as it is.
class CPbStream_From_File : public CPbStream_From_ExDisk {
public:
    using CPbStream_From_ExDisk::CPbStream_From_ExDisk;
};

// Source kind 259, the one the program uses.
class CPbStream_From_RecbyLocal : public CPbStream_From_ExDisk {
public:
    explicit CPbStream_From_RecbyLocal(const std::string &sourceName, CLocalDiskStreamInManager *reader = nullptr);
    ~CPbStream_From_RecbyLocal() override;
};
