// A stream source scripted by the test, for the multi-source stream's inner
// sources: the records each record-log search answers, searches it refuses
// and playbacks that fail. Every call is logged as a line of text; searches
// answer when started, playbacks open (770) or fail (771) when started and
// play when the test says so.
#pragma once

#include "streamctrl/hub/event_notify_code.h"
#include "streamctrl/sources/playback_stream_base.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace streamtest {

// Acts as a stream source with no reader behind it, raising its events from within the calls made
// on it. The search and open calls enter a stream in the base's map under its id, Start looks it
// up and raises the answer, Play sends frames and the end, and Close drops it. The log has its own
// lock beside the base's map lock. Neither is held here while an event or onCall goes out, so a
// listener may call back into the source.
inline record_list_item ListItem(uint32_t start, uint32_t end)
{
    record_list_item r{};
    r.start = start;
    r.end = end;
    r.tag = NOTIFY_TAG_PLAYBACK;
    return r;
}

class ScriptedSource : public CPlaybackStreamBase {
public:
    record_list records;          // answer of every record-log search
    bool refuseSearch = false;    // SearchRecordLog answers false
    bool answerAtStart = true;    // else AnswerSearches() answers
    std::vector<uint32_t> failingStarts; // playbacks opened at these starts fail
    std::function<void(const std::string &)> onCall; // sees each call as it is made

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.clear();
    }

    bool SearchRecordLog(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask,
                         uint8_t) override
    {
        Log("SearchRecordLog " + std::to_string(id) + " " + Span(start, end));
        // A refused search is logged but not entered in the map, so a later Start of its id finds
        // nothing.
        if (refuseSearch)
            return false;
        Insert(channel, id, PB_OPEN_RECORD_LOG, start, end, mask);
        return true;
    }
    bool OpenPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask, uint8_t,
                      uint32_t) override
    {
        Log("OpenPlayback " + std::to_string(id) + " " + Span(start, end));
        // Entered before the event goes out, so that an observer reacting to it already finds the
        // stream. The event carries id + 1000, the same value Insert puts in the entry: 1005 for
        // stream 5.
        Insert(channel, id, PB_OPEN_PLAYBACK, start, end, mask);
        Raise(NOTIFY_STREAM_OPENED, id, id + 1000);
        return true;
    }
    bool OpenPlainPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end, uint32_t mask) override
    {
        Log("OpenPlainPlayback " + std::to_string(id) + " " + Span(start, end));
        Insert(channel, id, PB_OPEN_PLAIN_PLAYBACK, start, end, mask);
        return true;
    }
    void Start(uint32_t id) override
    {
        Log("Start " + std::to_string(id));
        pb_stream_info info;
        if (!FindByStream(id, &info))
            return;
        if (info.openKind == PB_OPEN_RECORD_LOG) {
            // With answerAtStart false the search just stays in the map for AnswerSearches to
            // find.
            if (answerAtStart)
                Answer(info);
            return;
        }
        bool fails = false;
        // Matched by start time alone, so each playback opened at a listed start fails, whatever
        // its id.
        for (uint32_t s : failingStarts)
            fails = fails || s == info.start;
        // The event carries the address of this local, which is good only until Raise returns; an
        // observer that keeps the channel must copy it.
        GUID channel = info.channel;
        Raise(fails ? NOTIFY_TASK_FAILED : NOTIFY_TASK_DONE, id, reinterpret_cast<uintptr_t>(&channel),
              fails ? 0x20000049 : 0, NOTIFY_TAG_PLAYBACK);
    }
    // Answers every record-log search in the map, started or not. An answered search stays there
    // until Close, so a second call answers it again.
    void AnswerSearches()
    {
        std::vector<pb_stream_info> searches;
        {
            // The entries are copied under the lock and answered after it, since an observer may
            // call Close, which erases from the map this loop walks.
            CAutoLock map(&m_mapLock);
            for (const auto &[id, info] : m_streams)
                if (info.openKind == PB_OPEN_RECORD_LOG)
                    searches.push_back(info);
        }
        for (const pb_stream_info &info : searches)
            Answer(info);
    }
    // n frames of an open playback to the frame sink, then (end) its end as
    // a reader-backed source raises it: twice, the second only while the
    // playback is still open.
    void Play(uint32_t id, int n, bool end)
    {
        for (int i = 0; i < n; ++i) {
            // Byte 0 is the low byte of the stream id and byte 1 the index of the frame: frame 2
            // of stream 5 begins with 5, 2.
            char frame[4] = {char(id), char(i), 0, 0};
            DeliverFrame(int(id), frame, sizeof frame, 0);
        }
        if (end)
            for (int i = 0; i < 2; ++i) {
                pb_stream_info info;
                if (i == 0 || FindByStream(id, &info))
                    Raise(NOTIFY_STREAM_END, id);
            }
    }
    void Close(uint32_t id) override
    {
        Log("Close " + std::to_string(id));
        bool known;
        {
            CAutoLock map(&m_mapLock);
            // The result of the erase decides about the event: a second Close of the same id is
            // logged but raises nothing.
            known = m_streams.erase(id) != 0;
        }
        if (known)
            Raise(NOTIFY_STREAM_CLOSED, id);
    }
    bool Seek(uint32_t id, const FILETIME *, uint32_t lower) override { return Logged("Seek", id, lower); }
    bool PlayReverseKeyFrames(uint32_t id, const FILETIME *, uint32_t lower) override
    {
        return Logged("PlayReverseKeyFrames", id, lower);
    }
    bool SetKeyFrameOnly(uint32_t id, const FILETIME *) override { return Logged("SetKeyFrameOnly", id, 0); }
    bool SetNormalPlay(uint32_t id, const FILETIME *) override { return Logged("SetNormalPlay", id, 0); }
    bool AckFrame(uint32_t id, uint32_t sequence) override { return Logged("AckFrame", id, sequence); }
    bool ResumePlay(uint32_t id, const FILETIME *) override { return Logged("ResumePlay", id, 0); }

protected:
    static std::string Span(uint32_t start, uint32_t end) { return std::to_string(start) + "-" + std::to_string(end); }
    void Log(const std::string &line)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_calls.push_back(line);
        }
        // Runs after the log's lock is released, so the callback can read Calls() without blocking
        // itself.
        if (onCall)
            onCall(line);
    }
    // The control calls leave a line such as "Seek 5 200" and change nothing in the playback. An
    // unknown id is logged as well, then answered with false.
    bool Logged(const char *name, uint32_t id, uint32_t value)
    {
        Log(std::string(name) + " " + std::to_string(id) + " " + std::to_string(value));
        pb_stream_info info;
        return FindByStream(id, &info);
    }
    void Insert(const GUID *channel, uint32_t id, uint32_t kind, uint32_t start, uint32_t end, uint32_t mask)
    {
        InsertInfo(pb_stream_info::Make(id + 1000, id, channel, kind, start, end, mask));
    }
    void Answer(const pb_stream_info &info)
    {
        // The event gets pointers to this copy and to the local channel, both gone once Answer
        // returns. The copy also keeps records as scripted if an observer alters the list.
        record_list list = records;
        GUID channel = info.channel;
        if (list.empty())
            Raise(NOTIFY_RECORD_LIST_EMPTY, info.streamId, reinterpret_cast<uintptr_t>(&channel));
        else
            Raise(NOTIFY_RECORD_LIST, info.streamId, reinterpret_cast<uintptr_t>(&channel),
                  reinterpret_cast<uintptr_t>(&list));
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

} // namespace streamtest
