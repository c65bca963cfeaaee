// A port's display through the player's C interface: what each call does
// without a display (and whether it reports), the callbacks that need one,
// the zoom index, the picture's size and time, and the display's life.
#include "mediaplayview/view_fixture.h"

#include <functional>

namespace display_exports_test {

using namespace viewtest;

namespace {

class DisplayExports : public ViewFixture {};

// Do nothing; they only give the setters a callback that is not null.
void NoDraw(int, HDC, void *) {}
void NoChange(int, void *) {}

// One row of the table: the name labels a failure, and the call is made with the port under test.
struct display_call {
    const char *name;
    std::function<bool(int nPort)> call;
    bool reports; // a missing display is a fault the call reports
};

std::vector<display_call> DisplayCalls(HWND other)
{
    // Static, because the lambdas run after this function has returned, and a lambda can use
    // static locals without capturing them. The calls share these variables, so their values mean
    // nothing afterwards.
    static int64_t time;
    static int width, height;
    static RECT region{0, 0, 8, 8};
    static const DWORD bits[1] = {1};
    static const int rects[33] = {};
    // The calls that report stand first, the silent ones follow from Stop on. The window handle is
    // captured by value, so the table does not depend on the parameter's lifetime.
    return {
        {"Resize", [](int p) { return MEDIA_PLAY_Resize(p, 100, 100); }, true},
        {"SetAspectRatio", [](int p) { return MEDIA_PLAY_SetAspectRatio(p, 1, 1); }, true},
        {"SetDisplayRegion", [](int p) { return MEDIA_PLAY_SetDisplayRegion(p, 0, &region, nullptr, TRUE); }, true},
        {"GetPictureSize", [](int p) { return MEDIA_PLAY_GetPictureSize(p, &width, &height); }, true},
        {"RefreshPlay", [](int p) { return MEDIA_PLAY_RefreshPlay(p); }, true},
        {"SetDrawFun", [](int p) { return MEDIA_PLAY_SetDrawFun(p, &NoDraw, nullptr); }, true},
        {"SetResolutionChangeCBFun", [](int p) { return MEDIA_PLAY_SetResolutionChangeCBFun(p, &NoChange, nullptr); },
         true},
        {"ShowStatePicture", [](int p) { return MEDIA_PLAY_ShowStatePicture(p, 256); }, true},
        {"HideStatePicture", [](int p) { return MEDIA_PLAY_HideStatePicture(p, 256); }, true},
        {"ShowText", [](int p) { return MEDIA_PLAY_ShowText(p, "text"); }, true},
        {"Stop", [](int p) { return MEDIA_PLAY_Stop(p); }, false},
        {"GetPlayFrameTime", [](int p) { return MEDIA_PLAY_GetPlayFrameTime(p, &time); }, false},
        {"AddRenderWndToPort", [other](int p) { return MEDIA_PLAY_AddRenderWndToPort(p, other); }, false},
        {"RemoveRenderWndToPort", [other](int p) { return MEDIA_PLAY_RemoveRenderWndToPort(p, other); }, false},
        {"ShowMiddleText", [](int p) { return MEDIA_PLAY_ShowMiddleText(p, "text"); }, false},
        {"ShowPicture", [](int p) { return MEDIA_PLAY_ShowPicture(p, "/nonexistent.png"); }, false},
        {"ShowTopLeftText", [](int p) { return MEDIA_PLAY_ShowTopLeftText(p, "text", FALSE); }, false},
        {"ShowBottomLeftText", [](int p) { return MEDIA_PLAY_ShowBottomLeftText(p, "text", FALSE); }, false},
        {"ShowBottomRightText", [](int p) { return MEDIA_PLAY_ShowBottomRightText(p, "text"); }, false},
        {"ShowMotionRect", [](int p) { return MEDIA_PLAY_ShowMotionRect(p, 1, 1, bits); }, false},
        {"ShowROIRect", [](int p) { return MEDIA_PLAY_ShowROIRect(p, rects); }, false},
        {"ShowOSDInfoByCoord", [](int p) { return MEDIA_PLAY_ShowOSDInfoByCoord(p, 1, 2, 3, 4); }, false},
    };
}

} // namespace

TEST_F(DisplayExports, WithoutADisplayEveryCallFailsAndTheFaultsAreReported)
{
    // Never played, so it has no display. One port serves the whole table, since a refused call
    // must not create one either.
    const int port = NewPort();
    for (const display_call &c : DisplayCalls(Window(64, 48))) {
        // A new collector for each call, so the count below belongs to that call alone.
        wintest::ExpectReports reports;
        EXPECT_FALSE(c.call(port)) << c.name;
        EXPECT_EQ(reports.Texts().size(), c.reports ? 1u : 0u) << c.name;
    }
}

TEST_F(DisplayExports, ADisplayTakesTheCallbacksAndSizeCallsOncePlayed)
{
    const int port = NewPort();
    HWND wnd = Window(160, 120);
    // Both callbacks get its address as their user pointer and append the port number. It is read
    // right after each call without waiting or locking, so the test relies on the callbacks having
    // run by the time the call returns.
    struct log {
        std::vector<int> draws, changes;
    } seen;
    auto drawn = [](int nPort, HDC dc, void *user) {
        EXPECT_TRUE(dc);
        static_cast<log *>(user)->draws.push_back(nPort);
    };
    auto changed = [](int nPort, void *user) { static_cast<log *>(user)->changes.push_back(nPort); };
    {
        // The block confines the collector to this one refused call.
        wintest::ExpectReports reports;
        EXPECT_FALSE(MEDIA_PLAY_SetDrawFun(port, drawn, &seen)) << "before MEDIA_PLAY_Play";
    }
    // A refused null window must leave the port without a display, or the next call would fail as
    // the one after it does.
    EXPECT_FALSE(MEDIA_PLAY_Play(port, nullptr));
    ASSERT_TRUE(MEDIA_PLAY_Play(port, wnd));
    EXPECT_FALSE(MEDIA_PLAY_Play(port, wnd)) << "the port has a display";
    EXPECT_TRUE(MEDIA_PLAY_SetDrawFun(port, drawn, &seen));
    EXPECT_TRUE(MEDIA_PLAY_SetResolutionChangeCBFun(port, changed, &seen));

    int64_t time = -1;
    EXPECT_FALSE(MEDIA_PLAY_GetPlayFrameTime(port, &time)) << "no picture yet";
    // Far from the schedule time of 77 given with it, so the check below tells which of the two is
    // returned.
    const uint64_t reported = 133'000'000'000'000'000ULL;
    ASSERT_TRUE(Give(port, MakePicture(64, 48, kYuy2, FlatYuy2(64, 48, 120, 128, 128), reported, 77)));
    // The first picture already counts as a change of resolution, and it is drawn once.
    EXPECT_EQ(seen.changes, std::vector<int>{port});
    EXPECT_EQ(seen.draws, std::vector<int>{port});
    EXPECT_TRUE(MEDIA_PLAY_GetPlayFrameTime(port, &time));
    EXPECT_EQ(time, int64_t(reported)) << "the reported time, not the schedule time";
    int width = 0, height = 0;
    EXPECT_TRUE(MEDIA_PLAY_GetPictureSize(port, &width, &height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_TRUE(MEDIA_PLAY_RefreshPlay(port));
    // The refresh drew the same picture again, which adds a second entry without a new picture.
    EXPECT_EQ(seen.draws, (std::vector<int>{port, port}));
    EXPECT_TRUE(MEDIA_PLAY_Resize(port, 80, 60));
    EXPECT_TRUE(MEDIA_PLAY_SetAspectRatio(port, 4, 3));
    EXPECT_FALSE(MEDIA_PLAY_AddRenderWndToPort(port, Window(32, 32))) << "only a port in a shared window";
    EXPECT_FALSE(MEDIA_PLAY_GetPlayFrameTime(port, nullptr));

    // The first stop removes the display, so the second finds none and answers false.
    EXPECT_TRUE(MEDIA_PLAY_Stop(port));
    EXPECT_FALSE(MEDIA_PLAY_Stop(port));
    EXPECT_FALSE(MEDIA_PLAY_GetPlayFrameTime(port, &time)) << "the picture went with the display";
    EXPECT_TRUE(MEDIA_PLAY_Play(port, wnd)) << "a stopped port plays again";
}

TEST_F(DisplayExports, TheZoomIndexIsBelowFour)
{
    const int port = NewPort();
    ASSERT_TRUE(MEDIA_PLAY_Play(port, Window(160, 120)));
    ASSERT_TRUE(Give(port, MakePicture(64, 48, kYuy2, FlatYuy2(64, 48, 120, 128, 128))));
    // The 32x24 part lies inside the 64x48 picture, so only the index can be the reason for a
    // refusal.
    RECT part{8, 8, 40, 32};
    // Three is the highest index taken; index 0 with no part at all is accepted too.
    EXPECT_TRUE(MEDIA_PLAY_SetDisplayRegion(port, 3, &part, nullptr, TRUE));
    EXPECT_TRUE(MEDIA_PLAY_SetDisplayRegion(port, 0, nullptr, nullptr, FALSE));
    // The first value past the range, and -1 as an unsigned number, which a signed comparison with
    // 4 would let through.
    for (unsigned index : {4u, 0xFFFFFFFFu}) {
        wintest::ExpectReports reports;
        EXPECT_FALSE(MEDIA_PLAY_SetDisplayRegion(port, index, &part, nullptr, TRUE)) << index;
        EXPECT_EQ(reports.Texts().size(), 1u) << index;
    }
}

TEST_F(DisplayExports, TextIsNotShownAndSaysSoEvenWithADisplay)
{
    const int port = NewPort();
    ASSERT_TRUE(MEDIA_PLAY_Play(port, Window(64, 48)));
    // Opened after the play call, so the count covers the text call and nothing before it.
    wintest::ExpectReports reports;
    EXPECT_FALSE(MEDIA_PLAY_ShowText(port, "text"));
    EXPECT_EQ(reports.Texts().size(), 1u);
    // These two answer false on a port without a display, as the table above has it; with one they
    // succeed although no text appears.
    EXPECT_TRUE(MEDIA_PLAY_ShowMiddleText(port, "text")) << "a redraw only";
    EXPECT_TRUE(MEDIA_PLAY_ShowOSDInfoByCoord(port, 1, 2, 3, 4)) << "a redraw only";
}

} // namespace display_exports_test
