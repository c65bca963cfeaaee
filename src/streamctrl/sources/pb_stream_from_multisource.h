// A stream source that plays a channel from a list of inner stream sources.
// Each request first asks every inner source for the records of its window,
// turns the answers into time segments (which source to read for which
// span) and plays them one after the other, each as a request of its own on
// its inner source. The consumer sees one stream id throughout.
#pragma once

#include "streamctrl/sources/playback_stream_base.h"

#include <utility>
#include <vector>

// The record-log search of one inner source for one request.
struct ms_subrequest {
    uint32_t subRequestId = 0; // 0 once its search is closed
    uint32_t requestId = 0;
    uint32_t sourceIndex = 0;
    CPlaybackStreamBase *source = nullptr;
    bool answered = false; // records holds the answer
    record_list records;
};

struct ms_segment {
    uint32_t requestId = 0;
    uint32_t sourceIndex = 0;
    uint32_t start = 0;
    uint32_t end = 0; // 0 = open
    CPlaybackStreamBase *source = nullptr;
};

constexpr uint32_t kFirstMultiSourceId = 101;

class CPbStream_From_MultiSource : public CPlaybackStreamBase,
                                   public CStreamCaptureObserver,
                                   public CPlaybackEventSyncObservable,
                                   public CSyncObserver<MV_INTERACTION_DEF::event_notify_param> {
public:
    // sources: in source-index order; not owned (their owner deletes them
    // before this object).
    explicit CPbStream_From_MultiSource(std::vector<CPlaybackStreamBase *> sources);
    ~CPbStream_From_MultiSource() override;

    int Attach(CStreamCaptureObserver *sink, CPlaybackEventSyncObservable *observer) override;
    void Detach() override;
    bool SearchRecordLog(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask,
                         uint8_t withDataLength) override;
    bool OpenPlainPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask) override;
    bool OpenPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask,
                      uint8_t storageStream, uint32_t option) override;
    bool SetKeyFrameOnly(uint32_t id, const FILETIME *time) override;
    bool SetNormalPlay(uint32_t id, const FILETIME *time) override;
    bool AckFrame(uint32_t id, uint32_t sequence) override;
    bool ResumePlay(uint32_t id, const FILETIME *time) override;
    bool Seek(uint32_t id, const FILETIME *time, uint32_t lower) override;
    bool SeekWithMode(uint32_t id, const FILETIME *time, uint32_t upper) override;
    bool PlayReverseKeyFrames(uint32_t id, const FILETIME *time, uint32_t lower) override;
    void Start(uint32_t id) override;
    void Close(uint32_t id) override;
    bool SetFrameSink(CStreamCaptureObserver *sink) override;

    // Frames and events of the inner sources (the reader's threads).
    void OnFrame(int requestId, const char *data, unsigned len, int flag) override;
    void OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                  CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *sender) override;

    // The segments of a request of kind kind over [start, end] from the
    // record lists of its inner sources (index = source index).
    static std::vector<ms_segment> BuildSegments(uint32_t requestId,
                                                 const std::vector<std::pair<CPlaybackStreamBase *, record_list>> &lists,
                                                 uint32_t kind, uint32_t start, uint32_t end);

    // The inner sources, in source-index order.
    const std::vector<CPlaybackStreamBase *> &Sources() const { return m_sources; }

    // For tests: the segments of a stream's request and its current index.
    bool GetSegments(uint32_t streamId, std::vector<ms_segment> *out, int *current);

private:
    struct request_segments {
        std::vector<ms_segment> segments;
        int current = -1;
        bool built = false;   // every search answered, segments made
        bool started = false; // first segment opened (or 771 raised)
    };
    typedef std::vector<std::pair<uint32_t, CPlaybackStreamBase *>> id_list;

    bool OpenRequest(const GUID *channel, uint32_t streamId, uint32_t start, uint32_t end, uint32_t mask,
                     uint32_t kind, uint8_t storageStream, uint8_t withDataLength, uint32_t option);
    bool Reopen(uint32_t streamId, const FILETIME *time, uint32_t bound, uint32_t kind);
    void SearchAnswered(uint32_t subRequestId, const record_list *records);
    void StartFirstSegments();
    void OpenSegment(const pb_stream_info &info, const ms_segment &segment);
    void NextSegment(uint32_t requestId);
    template <class Call> bool OnCurrentSegment(uint32_t streamId, int keyFrameOnly, Call call);
    void Relay(MV_INTERACTION_DEF::event_notify_param e, const pb_stream_info &info, bool keepParam);

    std::vector<CPlaybackStreamBase *> m_sources;
    CCriticalSection m_segmentLock;                    // after m_opLock, before m_mapLock
    std::map<uint32_t, ms_subrequest> m_subrequests GUARDED_BY(m_segmentLock);
    std::map<uint32_t, request_segments> m_segments GUARDED_BY(m_segmentLock);
    uint32_t m_counter GUARDED_BY(m_segmentLock) = kFirstMultiSourceId - 1;
};
