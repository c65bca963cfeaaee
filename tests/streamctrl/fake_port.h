// A fake port of the player interface for the player tests: it stands in
// every entry of the players' call table while it lives, logs the calls,
// refuses input on demand, reports a picture size, a shown time and a
// picture, and calls the display callbacks on a thread of its own while
// holding a lock of its own, as the player SDK does.
#pragma once

#include "streamctrl/players/play_calls.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace streamtest {

// Takes over the player call table while an object lives, so the code under test talks to recorded
// answers. The constructor installs lambdas that capture nothing and find the object through
// Current(), so just one object may live at a time. Calls come in through the table and are read
// back with Calls and Inputs; Show, EndOfFile, WaterMark, Draw and ResolutionChanged go the other
// way, into the callbacks that were registered. One mutex guards both directions and stays held
// while a callback runs.
class FakePort {
public:
    // CreatePort hands out this number each time and the callbacks receive it, but only Input
    // checks it: a frame for another port is refused.
    static constexpr int kPort = 7;

    // Under the fake's lock.
    std::atomic<bool> refuse{false};
    // A length equal to the limit still passes: with 100, a frame of 100 bytes is taken and one of
    // 101 is refused.
    std::atomic<int> refuseLongerThan{0}; // 0: any length is taken
    std::atomic<bool> stepBackOk{true};
    std::atomic<bool> createOk{true};
    // Unlike the atomics above, the fields from here on are plain and the entries read them under
    // m_lock, so change them through Set once another thread may be calling.
    int pictureWidth = 0, pictureHeight = 0; // 0: no size known
    int clientWidth = 0, clientHeight = 0;   // 0: no window size
    int64_t shownTime = 0;                     // 0: no picture shown
    std::string picture;                     // the picture on the display
    _media_picture_info pictureInfo{};
    std::string growPictureTo; // the picture after the first size query

    FakePort()
    {
        // The copy has to be taken before any entry is overwritten, as the destructor puts it back
        // whole. Current is set before the entries go in because they all depend on it.
        m_saved = PlayerCalls();
        Current() = this;
        player_call_table &t = PlayerCalls();
        // A refused call is still logged, and *port stays as the caller left it.
        t.CreatePort = [](int *port) {
            if (!Current()->createOk)
                return Log("CreatePort"), false;
            *port = kPort;
            return Log("CreatePort"), true;
        };
        // Destroying the port forgets nothing: the callbacks, the log and the inputs stay, so a
        // test can still fire a callback afterwards.
        t.DestroyPort = [](int port) { return Log("DestroyPort " + std::to_string(port)), true; };
        t.SetStreamOpenMode = [](int port, STREAM_OPEN_MODE mode) {
            return Log("SetStreamOpenMode " + std::to_string(port) + " " + std::to_string(int(mode))), true;
        };
        t.OpenStream = [](int port, int size) {
            return Log("OpenStream " + std::to_string(port) + " " + std::to_string(size)), true;
        };
        t.OpenSyncStream = [](int, int, int) { return Log("OpenSyncStream"), true; };
        t.CloseStream = [](int port) { return Log("CloseStream " + std::to_string(port)), true; };
        // Frames don't show up in Calls: a taken one goes to Inputs, and a refused one leaves no
        // trace.
        t.InputData = [](int port, const BYTE *frame, int len) { return Current()->Input(port, frame, len); };
        t.ClearBufferData = [](int port) { return Log("ClearBufferData " + std::to_string(port)), true; };
        t.OneByOneBackward = [](int port) {
            return Log("OneByOneBackward " + std::to_string(port)), Current()->stepBackOk.load();
        };
        t.Pause = [](int id) { return Log("Pause " + std::to_string(id)), true; };
        t.Fast = [](int id) { return Log("Fast " + std::to_string(id)), true; };
        t.Slow = [](int id) { return Log("Slow " + std::to_string(id)), true; };
        t.OneByOneForward = [](int id) { return Log("OneByOneForward " + std::to_string(id)), true; };
        t.ReversePlay = [](int id) { return Log("ReversePlay " + std::to_string(id)), true; };
        t.RefreshPlay = [](int port) { return Log("RefreshPlay " + std::to_string(port)), true; };
        t.GetPlayFrameTime = [](int, int64_t *time) {
            std::lock_guard<std::mutex> guard(Current()->m_lock);
            // Without a picture the time written is no time.
            *time = Current()->shownTime ? Current()->shownTime : 0x7777;
            return Current()->shownTime != 0;
        };
        // Pushes to m_calls directly, as do the entries below that already hold m_lock; Log would
        // lock the same non-recursive mutex a second time on this thread.
        t.SetDisplayCBFun = [](int, DisplayCBFun fn, void *user) {
            std::lock_guard<std::mutex> guard(Current()->m_lock);
            Current()->m_display = fn;
            Current()->m_user = user;
            Current()->m_calls.push_back("SetDisplayCBFun");
            return true;
        };
        t.SetFileEndCBFun = [](int, FileEndCBFun fn, void *user) {
            std::lock_guard<std::mutex> guard(Current()->m_lock);
            Current()->m_fileEnd = fn;
            Current()->m_fileEndUser = user;
            Current()->m_calls.push_back("SetFileEndCBFun");
            return true;
        };
        t.SetDisplayWaterMarkCBFun = [](int, DisplayWaterMarkCBFun fn, void *user) {
            std::lock_guard<std::mutex> guard(Current()->m_lock);
            Current()->m_waterMark = fn;
            Current()->m_waterMarkUser = user;
            Current()->m_calls.push_back("SetDisplayWaterMarkCBFun");
            return true;
        };
        t.SetDrawFun = [](int, DrawFun fn, void *user) {
            std::lock_guard<std::mutex> guard(Current()->m_lock);
            Current()->m_draw = fn;
            Current()->m_drawUser = user;
            Current()->m_calls.push_back(fn ? "SetDrawFun" : "SetDrawFun off");
            return true;
        };
        t.SetResolutionChangeCBFun = [](int, ResolutionChangeCBFun fn, void *user) {
            std::lock_guard<std::mutex> guard(Current()->m_lock);
            Current()->m_resolution = fn;
            Current()->m_resolutionUser = user;
            Current()->m_calls.push_back(fn ? "SetResolutionChangeCBFun" : "SetResolutionChangeCBFun off");
            return true;
        };
        t.Play = [](int port, HWND) { return Log("Play " + std::to_string(port)), true; };
        t.PlayEx = [](int port, HWND, int cell) {
            return Log("PlayEx " + std::to_string(port) + " " + std::to_string(cell)), true;
        };
        t.Resize = [](int, int w, int h) { return Log("Resize " + std::to_string(w) + "x" + std::to_string(h)), true; };
        t.SetAspectRatio = [](int, int w, int h) {
            return Log("SetAspectRatio " + std::to_string(w) + ":" + std::to_string(h)), true;
        };
        // Logs left, top, right and bottom, then the enable flag: region 1 with {0, 0, 10, 20}
        // enabled gives "SetDisplayRegion 1 0,0,10,20 1", and without a rectangle "null" stands in
        // its place.
        t.SetDisplayRegion = [](int, unsigned index, RECT *src, HWND, BOOL enable) {
            std::string text = "SetDisplayRegion " + std::to_string(index) + " ";
            text += src ? std::to_string(src->left) + "," + std::to_string(src->top) + "," +
                              std::to_string(src->right) + "," + std::to_string(src->bottom)
                        : std::string("null");
            return Log(text + " " + std::to_string(enable)), true;
        };
        t.GetPictureSize = [](int, int *w, int *h) {
            std::lock_guard<std::mutex> guard(Current()->m_lock);
            *w = Current()->pictureWidth;
            *h = Current()->pictureHeight;
            return *w != 0;
        };
        t.AddRenderWndToPort = [](int, HWND) { return Log("AddRenderWndToPort"), false; };
        t.RemoveRenderWndToPort = [](int, HWND) { return Log("RemoveRenderWndToPort"), false; };
        t.ShowStatePicture = [](int, int id) { return Log("ShowStatePicture " + Hex(id)), true; };
        t.HideStatePicture = [](int, int id) { return Log("HideStatePicture " + Hex(id)), true; };
        t.ShowText = [](int, const char *text) { return Log(std::string("ShowText ") + (text ? text : "")), false; };
        t.ShowMiddleText = [](int, const char *) { return Log("ShowMiddleText"), true; };
        t.ShowPicture = [](int, const char *) { return Log("ShowPicture"), true; };
        t.ShowTopLeftText = [](int, const char *, BOOL) { return Log("ShowTopLeftText"), true; };
        t.ShowBottomLeftText = [](int, const char *, BOOL) { return Log("ShowBottomLeftText"), true; };
        t.ShowBottomRightText = [](int, const char *) { return Log("ShowBottomRightText"), true; };
        t.PlaySound = [](int port) { return Log("PlaySound " + std::to_string(port)), true; };
        t.StopSound = []() { return Log("StopSound"), true; };
        t.ConvertToBMPFile = [](const BYTE *, int len, _media_picture_info *info, const char *path) {
            return Log("ConvertToBMPFile " + std::to_string(len) + " " + std::to_string(info->nWidth) + "x" +
                       std::to_string(info->nHeight) + " " + Hex(int(info->nFormat)) + " " + path),
                   true;
        };
        t.GetPortPicture = [](int, BYTE *buf, int size, int *len, _media_picture_info *info) {
            return Current()->PortPicture(buf, size, len, info);
        };
        t.GetClientRect = [](HWND, RECT *rect) {
            std::lock_guard<std::mutex> guard(Current()->m_lock);
            *rect = RECT{0, 0, Current()->clientWidth, Current()->clientHeight};
            return BOOL(Current()->clientWidth != 0);
        };
    }
    ~FakePort()
    {
        // The table goes back before Current is cleared, so a call looked up afterwards reaches
        // the saved entries and not a lambda with a null pointer. Threads still inside an entry
        // must be done before this, as the mutex dies with the object.
        PlayerCalls() = m_saved;
        Current() = nullptr;
    }

    // Hands one entry to the display callback from the fake's own thread,
    // under its lock; waits for it.
    void Show(uint32_t frameNumber, const std::string *data, int width, int height, int64_t time, bool audio = false,
              uint32_t format = 0x32595559)
    {
        // The join keeps the captured references and the bytes behind data alive for the whole
        // callback. It also means the caller must not hold a lock the callback waits for, and the
        // callback must not call a logging entry, since its own thread already holds m_lock.
        std::thread clock([&] {
            std::lock_guard<std::mutex> guard(m_lock);
            _media_frame_info frame{};
            frame.pData = data ? reinterpret_cast<BYTE *>(const_cast<char *>(data->data())) : nullptr;
            frame.nDataLen = data ? int(data->size()) : 0;
            frame.nFrameNum = frameNumber;
            frame.bAudio = audio ? 1 : 0;
            _media_picture_info picture{width, height, time, format};
            if (m_display)
                m_display(kPort, &frame, &picture, m_user);
        });
        clock.join();
    }
    void EndOfFile()
    {
        std::thread clock([&] {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_fileEnd)
                m_fileEnd(kPort, m_fileEndUser);
        });
        clock.join();
    }
    void WaterMark(const char *text, int len)
    {
        std::thread clock([&] {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_waterMark)
                m_waterMark(kPort, text, len, m_waterMarkUser);
        });
        clock.join();
    }
    void Draw(HDC dc)
    {
        // Unlike Show, this runs the callback on the caller's thread, still with m_lock held, so
        // the callback can't call a logging entry.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_draw)
            m_draw(kPort, dc, m_drawUser);
    }
    void ResolutionChanged()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_resolution)
            m_resolution(kPort, m_resolutionUser);
    }
    void *DisplayUser()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_user;
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    // The calls that begin with prefix.
    std::vector<std::string> Calls(const std::string &prefix)
    {
        // The match is on text, not on whole names: "Play" also finds "PlayEx 7 1" and "PlaySound
        // 7", while "Play " with the space finds the calls of that one entry.
        std::vector<std::string> out;
        for (const std::string &c : Calls())
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.clear();
    }
    // The frames the port took, in order.
    std::vector<std::string> Inputs()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_inputs;
    }
    // Logs a call of an entry a test put in the table itself.
    static void Note(const std::string &call) { Log(call); }
    // The change runs with m_lock held, so it may set fields but must not call Calls, Inputs or
    // Set, which lock it again.
    void Set(const std::function<void(FakePort &)> &change)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        change(*this);
    }

private:
    // Null outside the fake's lifetime. The pointer has no lock of its own, so build and destroy
    // the fake while no other thread uses the table.
    static FakePort *&Current()
    {
        static FakePort *current = nullptr;
        return current;
    }
    static void Log(const std::string &call)
    {
        std::lock_guard<std::mutex> guard(Current()->m_lock);
        Current()->m_calls.push_back(call);
    }
    static std::string Hex(int v)
    {
        // Holds the longest result, 0x with eight digits and the terminator. Zero comes out as
        // plain "0", since # adds no prefix to it.
        char text[16];
        std::snprintf(text, sizeof text, "%#x", unsigned(v));
        return text;
    }
    bool Input(int port, const BYTE *frame, int len)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (port != kPort || refuse || (refuseLongerThan && len > refuseLongerThan))
            return false;
        // Copied by length, so zero bytes inside a frame are kept and the caller may reuse its
        // buffer at once.
        m_inputs.emplace_back(reinterpret_cast<const char *>(frame), size_t(len));
        return true;
    }
    // Length and info are written whenever there is a picture, the bytes only into a buffer that
    // is large enough. With a picture of 10 bytes and growPictureTo of 20, a query with size 0
    // fails and reports 10, a retry with 10 fails and reports 20, and a retry with 20 succeeds.
    bool PortPicture(BYTE *buf, int size, int *len, _media_picture_info *info)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (picture.empty())
            return false;
        *len = int(picture.size());
        *info = pictureInfo;
        // Settled before the picture is swapped below, so the result speaks of the bytes just
        // copied and not of their replacement.
        const bool fits = size >= *len;
        if (fits && buf)
            std::memcpy(buf, picture.data(), picture.size());
        if (!growPictureTo.empty())
            picture = growPictureTo;
        return fits && buf;
    }

    player_call_table m_saved;
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_inputs;
    DisplayCBFun m_display = nullptr;
    void *m_user = nullptr;
    FileEndCBFun m_fileEnd = nullptr;
    void *m_fileEndUser = nullptr;
    DisplayWaterMarkCBFun m_waterMark = nullptr;
    void *m_waterMarkUser = nullptr;
    DrawFun m_draw = nullptr;
    void *m_drawUser = nullptr;
    ResolutionChangeCBFun m_resolution = nullptr;
    void *m_resolutionUser = nullptr;
};

} // namespace streamtest
