// Test support for the pane players: a fixture with the hub of the hub
// tests, a fake port, an event sink that records the player's events and an
// observer of its decoded pictures.
#pragma once

#include "fake_port.h"
#include "hub_support.h"
#include "streamctrl/players/playback_stream_play.h"
#include "streamctrl/players/vexa_playback_stream_play.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace streamtest {

// The player's event sink (the display control's part): a plain
// observable whose events a recorder keeps.
class PlayerEvents : public play_event_sink, public CObserver<Event> {
public:
    PlayerEvents() { AddObserver(this); }
    void OnNotify(Event e, CObservable<Event> *) override { m_recorder.OnNotify(e, nullptr); }
    std::vector<Event> OfCode(uint32_t code) { return m_recorder.OfCode(code); }
    // dwParam of every event with that code.
    std::vector<uintptr_t> Params(uint32_t code)
    {
        std::vector<uintptr_t> out;
        for (const Event &e : OfCode(code))
            out.push_back(e.dwParam);
        return out;
    }
    void Clear() { m_recorder.Clear(); }
    EventRecorder &Recorder() { return m_recorder; }

private:
    EventRecorder m_recorder;
};

// What an observer saw of one decoded picture (the bytes copied).
struct SeenPicture {
    std::string bytes;
    const char *address = nullptr;
    uint32_t kind = 0, streamId = 0, frameNumber = 0, format = 0;
    int32_t width = 0, height = 0;
    int64_t time = 0;
};

class PictureRecorder : public CDecodedFrameObserver {
public:
    ~PictureRecorder() override { DetachAll(); }
    void OnNotify(CDecodeFrameData *p, CSyncObservable<CDecodeFrameData *> *) override
    {
        SeenPicture s;
        s.address = p->Bytes();
        s.bytes.assign(p->Bytes(), p->GetLength());
        s.kind = p->kind;
        s.streamId = p->streamId;
        s.frameNumber = p->FrameNumber();
        s.format = p->Format();
        s.width = p->Width();
        s.height = p->Height();
        s.time = p->time;
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.push_back(s);
    }
    std::vector<SeenPicture> Seen()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::vector<SeenPicture> m_seen;
};

inline HWND FakeWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x1000));
}

// Every check a source file of the stream layer reports is expected (the
// tests count them). The file is given from the layer's folder; checks name
// it without its folder.
inline void ExpectChecksOf(AssertionSink &asserts, const std::string &file)
{
    std::ifstream source(KIVO_SOURCE_DIR + "/src/streamctrl/" + file);
    std::string line;
    for (int n = 1; std::getline(source, line); ++n)
        if (line.find("ReportAssert(") != std::string::npos)
            asserts.Expect(file.substr(file.rfind('/') + 1), n);
}

inline void ExpectPlayerChecks(AssertionSink &asserts)
{
    ExpectChecksOf(asserts, "players/playback_stream_play.cpp");
}

class PlayerTest : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        ExpectPlayerChecks(asserts);
        stream = Open(kCh1);
    }
    // Opens p on the fake port with the stream of the fixture.
    void OpenPlayer(CQOZ_PlaybackStreamPlay &p, uint8_t osd = 1)
    {
        ASSERT_EQ(p.Open(FakeWindow(), 77, &playerEvents, osd), 0);
        ASSERT_TRUE(p.SetStreamId(stream));
    }
    // The calls the hub's source got for the fixture's stream, as
    // "name value" with the repositioning time in seconds since 1970.
    std::vector<std::string> SourceCalls()
    {
        std::vector<std::string> out;
        for (const std::string &c : factory.Source(0)->Calls())
            if (c.rfind("Open", 0) != 0 && c.rfind("Start", 0) != 0)
                out.push_back(c);
        return out;
    }

    FakePort port;
    PlayerEvents playerEvents;
    uint32_t stream = 0;
};

} // namespace streamtest
