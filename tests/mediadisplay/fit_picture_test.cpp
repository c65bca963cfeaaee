// The aspect rule that fits a picture into its place: fill, the picture's
// own proportions (or those of the zoomed part), and given proportions with
// bars left and right or at top and bottom.
#include "mediaplay/display/video_play_manager.h"
#include "mediaplay/display/video_surface.h"
#include "win/win_test_support.h"

#include <gtest/gtest.h>

#include <climits>

namespace fit_picture_test {

namespace {

constexpr uint32_t kYuy2 = 0x32595559;

struct Case {
    const char *name;
    int aspectWidth, aspectHeight;
    int width, height;
    RECT expected;
};

// Fits a w x h place for a 704 x 576 picture, zoomed to source when given.
RECT Fit(int aspectWidth, int aspectHeight, int width, int height, const RECT *source = nullptr)
{
    CVideoSurface surface;
    surface.UpdateFormat(picture_video_format{704, 576, kYuy2, 704 * 576 * 2});
    if (source)
        surface.SetSourceRect(source);
    port_unit unit{};
    unit.surface = &surface;
    unit.aspectWidth = aspectWidth;
    unit.aspectHeight = aspectHeight;
    unit.width = width;
    unit.height = height;
    unit.rect = RECT{0, 0, width, height};
    CVideoPlayManager::FitPicture(&unit);
    return unit.rect;
}

void ExpectRect(const RECT &got, const RECT &want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

} // namespace

TEST(AspectRuleTest, TableOfAspectsAndPlaces)
{
    // Expected values by hand: d = a * H / b; d < W: m = (W - d) / 2 at the
    // sides; d > W: m = (H - b * W / a) / 2 at top and bottom.
    const Case cases[] = {
        {"(0,0) fills", 0, 0, 400, 300, {0, 0, 400, 300}},
        {"(1,1) 704x576 in 400x300", 1, 1, 400, 300, {17, 0, 383, 300}},
        {"(4,3) in 1000x500", 4, 3, 1000, 500, {167, 0, 833, 500}},
        {"(16,9) in 400x400: bars at top and bottom", 16, 9, 400, 400, {0, 87, 400, 313}},
        {"(1,1) 704x576 in 400x600: top and bottom", 1, 1, 400, 600, {0, 136, 400, 464}},
        {"(1,3): d equal to W", 1, 3, 100, 300, {0, 0, 100, 300}},
        {"(1,3): W one below d", 1, 3, 99, 300, {0, 1, 99, 299}},
        {"(1,3): W one above d", 1, 3, 101, 300, {0, 0, 101, 300}},
        {"(1,3): W three above d", 1, 3, 103, 300, {1, 0, 102, 300}},
        {"(3,1): W one above d", 3, 1, 301, 100, {0, 0, 301, 100}},
        {"(3,1): W three above d", 3, 1, 303, 100, {1, 0, 302, 100}},
        {"(4,3) one pixel wide", 4, 3, 1, 300, {0, 150, 1, 150}},
        {"(4,3) one pixel high", 4, 3, 400, 1, {199, 0, 201, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRect(Fit(c.aspectWidth, c.aspectHeight, c.width, c.height), c.expected);
    }
}

TEST(AspectRuleTest, TheLetterboxFollowsTheZoomedPart)
{
    // A square part of the picture in 400 x 300: bars of 50 at the sides,
    // where the whole picture gives 17.
    const RECT square{100, 100, 400, 400};
    ExpectRect(Fit(1, 1, 400, 300, &square), RECT{50, 0, 350, 300});
    // A part twice as wide as high in 400 x 300: bars of 50 at top and bottom.
    const RECT wide{0, 0, 600, 300};
    ExpectRect(Fit(1, 1, 400, 300, &wide), RECT{0, 50, 400, 250});
}

TEST(AspectRuleTest, AspectsWithoutTwoSidesFillAndHugeValuesDoNotOverflow)
{
    {
        wintest::ExpectReports reports;
        for (auto [a, b] : {std::pair{0, 3}, {4, 0}, {-4, 3}, {4, -3}, {-1, -1}}) {
            SCOPED_TRACE(testing::Message() << a << ":" << b);
            ExpectRect(Fit(a, b, 400, 300), RECT{0, 0, 400, 300});
        }
        EXPECT_FALSE(reports.Texts().empty());
    }
    // a * H needs more than 32 bits: d = INT_MAX * 300 / 1 > W, so bars at
    // top and bottom of m = (300 - 1 * 400 / INT_MAX) / 2 = 150.
    ExpectRect(Fit(INT_MAX, 1, 400, 300), RECT{0, 150, 400, 150});
    // d = 1 * 300 / INT_MAX = 0 < W: m = 200.
    ExpectRect(Fit(1, INT_MAX, 400, 300), RECT{200, 0, 200, 300});
    // A place of no size is left alone; no division by its sides.
    ExpectRect(Fit(4, 3, 0, 300), RECT{0, 0, 0, 300});
    ExpectRect(Fit(1, 1, 400, 0), RECT{0, 0, 400, 0});
}

TEST(AspectRuleTest, NoUnitAndAMovedRectangleAreReported)
{
    wintest::ExpectReports reports;
    CVideoPlayManager::FitPicture(nullptr);
    port_unit unit{};
    unit.aspectWidth = 4;
    unit.aspectHeight = 3;
    unit.rect = RECT{1, 0, 400, 300};
    CVideoPlayManager::FitPicture(&unit);
    EXPECT_EQ(reports.Texts().size(), 2u);
}

} // namespace fit_picture_test
