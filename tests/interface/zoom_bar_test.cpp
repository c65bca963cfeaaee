// The zoom bar over a stand-in time bar: which buttons it offers at each
// zoom, what its commands ask of the time bar, its legend and its two
// layouts.
#include "interface/controls/image_button.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/controls/record_type.h"
#include "interface/time_bar_support.h"
#include "common/helper.h"
#include "win/win_test_support.h"

#include <memory>

namespace zoom_bar_test {

using namespace uitest;

namespace {

class UIZoomBar : public TimeBarTest {
protected:
    // The layout is chosen before Create, which builds the child windows. The caller owns the bar,
    // and as a local of the test it is destroyed before the fixture's control that it points to.
    std::unique_ptr<PlayZoomBar> Make(bool fourButtons, int width = 742)
    {
        auto bar = std::make_unique<PlayZoomBar>(frame, main, nullptr, 282, 692, width, 35);
        bar->SetFourButtonLayout(fourButtons);
        bar->Create();
        TakeRoutes(); // the frame's layout on the new window's size
        return bar;
    }
    // One sign for each button in the order zoom in, zoom out, whole day: "+--" means that only
    // zooming in is offered.
    static std::string Enabled(PlayZoomBar &bar)
    {
        std::string s;
        for (int id : {PlayZoomBar::kZoomInId, PlayZoomBar::kZoomOutId, PlayZoomBar::kWholeDayId})
            s += bar.GetButton(id)->IsEnabled() ? "+" : "-";
        return s;
    }
    RoutingTimeBarControl control;
};

TEST_F(UIZoomBar, ButtonsOfferOnlyTheZoomsThereAre)
{
    auto bar = Make(false);
    EXPECT_EQ(Enabled(*bar), "+--") << "zoom out and 24 hours start disabled";
    bar->SetTimeViewer(&control);
    // In below 40; out and the whole day above 1.
    const struct {
        float zoom;
        const char *enabled;
    } cases[] = {{1, "+--"}, {2, "+++"}, {24, "+++"}, {40, "-++"}};
    for (const auto &c : cases) {
        control.zoom = c.zoom;
        // Setting the control's zoom does not notify the bar, so its buttons change only when it
        // is asked to read the zoom again.
        bar->UpdateButtons();
        EXPECT_EQ(Enabled(*bar), c.enabled) << c.zoom;
    }
}

TEST_F(UIZoomBar, CommandsGoToTheTimeBarOnceThereIsOne)
{
    auto bar = Make(true);
    // The range runs past the bar's commands on purpose: of these six ids, only four lead to a
    // request in the second pass below. Without a time bar none does, and the clip flag stays off.
    for (int id = 7099; id <= 7104; ++id)
        bar->OnCommand(WPARAM(id));
    EXPECT_TRUE(TakeRoutes().empty());
    EXPECT_FALSE(bar->GetClipFlag());

    bar->SetTimeViewer(&control);
    HWND clip = bar->GetButton(PlayZoomBar::kClipId)->GetHwnd();
    const QImage unmarked = wintest::GrabWindow(clip);
    for (int id = 7099; id <= 7104; ++id)
        bar->OnCommand(WPARAM(id));
    EXPECT_EQ(TakeRoutes(), (std::vector<std::string>{"bar.Zoom in", "bar.Zoom out", "bar.ResetZoom",
                                                      "bar.SetClipMode 1"}));
    EXPECT_TRUE(bar->GetClipFlag());
    const QImage marked = wintest::GrabWindow(clip);
    EXPECT_NE(marked, unmarked) << "the clip button shows the mark";
    // The low word is the button's id and the high word 0 is BN_CLICKED, as a real click sends it.
    // A second clip command turns the mode off again.
    bar->OnCommand(MAKEWPARAM(PlayZoomBar::kClipId, 0));
    EXPECT_EQ(TakeRoutes(), std::vector<std::string>{"bar.SetClipMode 0"});
    EXPECT_FALSE(bar->GetClipFlag());
    EXPECT_EQ(wintest::GrabWindow(clip), unmarked);
}

TEST_F(UIZoomBar, TheLegendNamesTheFiveTypesInTheirColours)
{
    const char *keys[] = {"IDCS_MANUAL_VIDEO", "IDCS_SCHEDULE_VIDEO", "IDCS_SENSOR_VIDEO", "IDCS_MOTION_DETECT",
                          "IDCS_INTELIGENCE_DETECTION"};
    for (bool four : {false, true}) {
        auto bar = Make(four);
        // The legend starts further left when there are four buttons. The third swatch (i = 2)
        // stands at 10 + 170 = 180 there and at 150 + 170 = 320 otherwise.
        const int x0 = four ? 10 : 150;
        for (int i = 0; i < PlayZoomBar::kLegendEntries; ++i) {
            const int x = x0 + 85 * i;
            EXPECT_EQ(PlaceInParent(bar->GetSwatch(i)), std::to_string(x) + ",12,10,10") << i;
            EXPECT_EQ(GetWindowLongA(bar->GetSwatch(i), GWL_ID), 7001 + i);
            // The first name begins right at the edge of its 10 pixel swatch, the others 5 pixels
            // further on: with x0 = 150 the first is at 160, the second at 235 + 15 = 250.
            EXPECT_EQ(PlaceInParent(bar->GetName(i)), std::to_string(x + (i == 0 ? 10 : 15)) + ",7,75,20") << i;
            EXPECT_EQ(GetWindowLongA(bar->GetName(i), GWL_ID), 7031 + i);
            char text[64] = {};
            GetWindowTextA(bar->GetName(i), text, sizeof text);
            EXPECT_EQ(std::string(text), Helper::Instance().GetText(keys[i])) << i;
        }
    }
}

TEST_F(UIZoomBar, TheFourButtonBarShowsItsClipButtonAndPlacesNothingItself)
{
    auto bar = Make(true, 603);
    // The buttons are placed from the right edge, 40 pixels apart: at a width of 603 they stand at
    // 443, 483, 523 and 563, the last ending 20 pixels before the edge.
    const struct {
        int id, x;
    } places[] = {{PlayZoomBar::kZoomInId, 603 - 160},
                  {PlayZoomBar::kZoomOutId, 603 - 120},
                  {PlayZoomBar::kWholeDayId, 603 - 80},
                  {PlayZoomBar::kClipId, 603 - 40}};
    for (const auto &p : places) {
        HWND button = bar->GetButton(p.id)->GetHwnd();
        EXPECT_EQ(PlaceInParent(button), std::to_string(p.x) + ",7,20,20") << p.id;
        EXPECT_TRUE(IsWindowVisible(button)) << p.id;
    }
    // The main window's layout passes it by.
    UIObserver::LayoutObservers();
    // These are still the position and size given to Make, so the layout round left the bar where
    // its creator put it.
    EXPECT_EQ(PlaceInParent(bar->GetHwnd()), "282,692,603,35");
}

} // namespace

} // namespace zoom_bar_test
