// Test support for the stream layer: an assertion sink that fails the test
// on any failed check it was not told to expect, a recorder of events and a
// recorder of the frames handed to a frame sink. Header-only, so other test
// areas include it as "streamctrl/stream_test_support.h".
#pragma once

#include "common/event_notify.h"
#include "common/mem_block.h"
#include "common/observer.h"
#include "common/share_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// The one lock of every support object. Never destroyed, so its address is
// never reused by another lock (a reused address would show the thread
// sanitizer lock orders that never happen).
inline std::mutex &SupportLock()
{
    static std::mutex *lock = new std::mutex;
    return *lock;
}

// Fails the running test on every ReportAssert whose (source, line) was not
// expected; counts them all. Reports may come from any thread.
class AssertionSink : public CShareLogSink {
public:
    AssertionSink() { CShareManager::Instance().AddLogSink(this); }
    ~AssertionSink() override { CShareManager::Instance().RemoveLogSink(this); }

    // Source is the file text given to ReportAssert; its tail is enough.
    void Expect(const std::string &source, int line)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_expected.emplace_back(source, line);
    }
    int Count(const std::string &source, int line)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const auto &seen : m_seen)
            n += Matches(seen, source, line) ? 1 : 0;
        return n;
    }
    int Total()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return int(m_seen.size());
    }

    void OnAssert(const char *text, const char *, const char *file, int line) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.emplace_back(file ? file : "", line);
        for (const auto &e : m_expected)
            if (Matches(m_seen.back(), e.first, e.second))
                return;
        ADD_FAILURE() << "unexpected failed check " << (file ? file : "") << ":" << line << " " << (text ? text : "");
    }
    void OnMessage(const char *, const char *, const char *, int) override {}
    void OnError(const char *, const char *, const char *, int) override {}

private:
    static bool Matches(const std::pair<std::string, int> &seen, const std::string &source, int line)
    {
        const std::string &file = seen.first;
        return seen.second == line && file.size() >= source.size() &&
               file.compare(file.size() - source.size(), source.size(), source) == 0;
    }

    std::mutex &m_lock = SupportLock();
    std::vector<std::pair<std::string, int>> m_expected;
    std::vector<std::pair<std::string, int>> m_seen;
};

typedef MV_INTERACTION_DEF::event_notify_param Event;

// Waits on a condition with a limit; false when the limit passed.
template <class Pred> bool WaitUntil(std::mutex &lock, std::condition_variable &cv, Pred pred, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return cv.wait_for(guard, std::chrono::milliseconds(timeoutMs), pred);
}

// Records every event of the observables it is attached to. The text a
// pointer word carries during the call can be kept with KeepText.
class EventRecorder : public CSyncObserver<Event> {
public:
    ~EventRecorder() override { DetachAll(); }

    // When set, called during each notification (pointers still valid).
    std::function<void(const Event &)> onEvent;

    void OnNotify(Event e, CSyncObservable<Event> *) override
    {
        if (onEvent)
            onEvent(e);
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(e);
        m_cv.notify_all();
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    std::vector<Event> OfCode(uint32_t code)
    {
        std::vector<Event> out;
        for (const Event &e : Events())
            if (e.dwCode == code)
                out.push_back(e);
        return out;
    }
    std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> out;
        for (const Event &e : Events())
            out.push_back(e.dwCode);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }
    // Waits until an event of that code (and id, when not 0) arrived.
    bool WaitFor(uint32_t code, uint32_t id = 0, int timeoutMs = 10000)
    {
        return WaitUntil(
            m_lock, m_cv,
            [&] {
                for (const Event &e : m_events)
                    if (e.dwCode == code && (id == 0 || e.dwId == id))
                        return true;
                return false;
            },
            timeoutMs);
    }

private:
    std::mutex &m_lock = SupportLock();
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

// Records the events of a plain (unlocked) observable, such as the backup
// job manager's.
class TaskEvents : public CObserver<Event> {
public:
    void OnNotify(Event e, CObservable<Event> *) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(e);
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    std::vector<Event> OfCode(uint32_t code, uint32_t task = 0)
    {
        std::vector<Event> out;
        for (const Event &e : Events())
            if (e.dwCode == code && (task == 0 || e.dwId == task))
                out.push_back(e);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }

private:
    std::mutex m_lock;
    std::vector<Event> m_events;
};

// One frame as a sink received it: its bytes copied during the call, or an
// end mark (no data, length 0).
struct SunkFrame {
    int streamId = 0;
    std::string bytes;
    unsigned length = 0;
    int flag = 0;
    bool endMark = false;

    uint32_t FrameNumber() const { return Word(36); }
    uint8_t FrameType() const { return bytes.size() > 6 ? uint8_t(bytes[6]) : 0; }
    uint8_t MediaKind() const { return bytes.size() > 44 ? uint8_t(bytes[44]) : 0xFF; }
    uint64_t FrameTime() const { return uint64_t(Word(28)) | uint64_t(Word(32)) << 32; }
    // The bytes as stored: the read task stamps the frame type and number.
    std::string Stored() const
    {
        std::string out = bytes;
        if (out.size() >= 40) {
            out[6] = 0;
            std::fill(out.begin() + 36, out.begin() + 40, '\0');
        }
        return out;
    }
    uint32_t Word(size_t at) const
    {
        uint32_t v = 0;
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
            v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        return v;
    }
};

// A frame sink that keeps a copy of every frame it is given.
class FrameSinkRecorder : public CStreamCaptureObserver {
public:
    void OnFrame(int streamId, const char *data, unsigned len, int flag) override
    {
        SunkFrame f;
        f.streamId = streamId;
        f.length = len;
        f.flag = flag;
        f.endMark = data == nullptr && len == 0;
        if (data && len == 0xFFFFFFFFu) {
            auto *block = reinterpret_cast<CMemBlock *>(const_cast<char *>(data));
            CMemPoolManager *pool = CMemPoolManager::Instance();
            f.bytes.resize(size_t(pool->GetMemBlockLength(block)));
            pool->CopyMemBlock(block, 0, f.bytes.data(), uint32_t(f.bytes.size()));
        } else if (data) {
            f.bytes.assign(data, len);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(std::move(f));
        m_cv.notify_all();
    }
    std::vector<SunkFrame> Frames()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }
    std::vector<SunkFrame> Of(int streamId)
    {
        std::vector<SunkFrame> out;
        for (const SunkFrame &f : Frames())
            if (f.streamId == streamId)
                out.push_back(f);
        return out;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames.size();
    }
    bool WaitForCount(size_t n, int timeoutMs = 10000)
    {
        return WaitUntil(m_lock, m_cv, [&] { return m_frames.size() >= n; }, timeoutMs);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.clear();
    }

private:
    std::mutex &m_lock = SupportLock();
    std::condition_variable m_cv;
    std::vector<SunkFrame> m_frames;
};

} // namespace streamtest
