// The time bar on a real X server: the UITimeBarOnX test runs in a second
// copy of this program on an X server of its own (Xvfb, 1024x768, no window
// manager), started by UITimeBar.OnAnXServer; there it lays the panels out
// in a main window at the screen's corner, and an `import` of the screen
// must show the bars, the clip band and the cursor where the scale puts
// them. On Qt's offscreen platform it skips.
#include "interface/controls/ctl_color.h"
#include "interface/windows/play_time_ctrl_dialog.h"
#include "interface/windows/play_zoom_bar.h"
#include "interface/windows/scaled_time_viewer.h"
#include "interface/time_bar_support.h"
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace time_bar_on_x_test {

using namespace uitest;
using wintest::PixelAt;

namespace {

constexpr COLORREF kBlue = 0xFF0000, kRow = 0x787878, kStrip = 0x323232, kBand = 0xD2BA40;

int Blend(int top, int bottom)
{
    return (top * 150 + bottom * (255 - 150)) / 255;
}

// The band (alpha 150) over what lies beneath, within 2 per channel.
bool BandOver(COLORREF c, COLORREF beneath)
{
    const int want[3] = {Blend(GetRValue(kBand), GetRValue(beneath)), Blend(GetGValue(kBand), GetGValue(beneath)),
                         Blend(GetBValue(kBand), GetBValue(beneath))};
    const int got[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(want[i] - got[i]) > 2)
            return false;
    return true;
}

bool BandOverRow(COLORREF c)
{
    return BandOver(c, kRow);
}

QImage Screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

class UITimeBarOnX : public TimeBarTest {};

} // namespace

TEST(UITimeBar, OnAnXServer)
{
    if (QGuiApplication::platformName() == "xcb")
        GTEST_SKIP() << "this is the copy on the X server";
    KIVO_REQUIRE_COMMANDS("Xvfb", "import");
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    kivotest::TempDir dir;
    int status = -1;
    const std::string text = kivotest::RunCommand("env QT_QPA_PLATFORM=xcb KIVO_SHOT_DIR='" + dir.Path() + "' " +
                                                      kivotest::OnXServer("1024x768x24") + "'" + self +
                                                      "' --gtest_filter='UITimeBarOnX.*' 2>&1",
                                                  &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    EXPECT_EQ(text.find("[  SKIPPED ]"), std::string::npos) << text;
}

TEST_F(UITimeBarOnX, AnImportShowsBarsBandAndCursorWhereTheScalePutsThem)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "runs on an X server, from UITimeBar.OnAnXServer";
    const char *shotDir = std::getenv("KIVO_SHOT_DIR");
    ASSERT_NE(shotDir, nullptr);
    HBRUSH strip = CreateSolidBrush(kStrip);
    SetCtlColorBrushes({{kStrip, strip}});
    FakePlayList list;
    FakeCtrlBar ctrl;
    list.SetSize(280, 690);
    play.SetSize(742, 488);
    ctrl.SetSize(742, 40);
    auto panel = std::make_unique<PlayTimeCtrlDialog>(frame, main, nullptr, 282, 570, 742);
    panel->Create();
    auto zoom = std::make_unique<PlayZoomBar>(frame, main, nullptr, 282, 692, 742, 35);
    zoom->Create();
    ScaledTimeViewer *viewer = panel->GetTimeViewer();
    zoom->SetTimeViewer(viewer);
    frame.SetPanels(&list, &play, &ctrl, panel.get(), zoom.get());
    UIObserver::LayoutObservers();

    // Channel 1 on row 0 recorded 10:00 to 12:00; a clip marked from 13:00
    // to 15:00, the cursor at its end.
    viewer->SetDay(TheDay());
    viewer->AssignRow(0, 1);
    viewer->SetRecordList(1, {Record(At(10), At(12), 0x2)});
    viewer->SetCursor(At(13));
    viewer->SetClipMode(true);
    viewer->SetCursor(At(15));
    const double spp = 86400.0 / 682;
    const int left = 282 + 40;
    // The bar's last column: its start's and its length's whole pixels.
    const int barFrom = left + int(36000 / spp), barTo = barFrom + int(7200 / spp);
    const int bandFrom = left + int(46800 / spp), cursor = left + int(54000 / spp);
    const int rowY = 570 + 31 + 10, row2Y = 570 + 31 + 22 + 10, lineY = 570 + 60;
    QWidget *widget = plat::win::WidgetOf(main);
    ASSERT_TRUE(wintest::PumpUntil([&] { return widget->windowHandle()->isExposed(); }, 10000));
    ASSERT_TRUE(wintest::PumpUntil(
        [&] {
            viewer->Refresh();
            const QImage s = Screen();
            return PixelAt(s, barFrom + 2, rowY) == kBlue && BandOverRow(PixelAt(s, bandFrom + 5, row2Y)) &&
                   PixelAt(s, cursor, lineY) == kStrip;
        },
        10000))
        << "the screen never showed the time bar: " << std::hex << PixelAt(Screen(), barFrom + 2, rowY) << " "
        << PixelAt(Screen(), bandFrom + 5, row2Y) << " " << PixelAt(Screen(), cursor, lineY)
        << (Screen().save(QString(shotDir) + "/seen.png") ? "" : " (not saved)");

    const std::string file = std::string(shotDir) + "/root.png";
    int status = -1;
    const std::string out = kivotest::RunCommand("import -window root '" + file + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const QImage shot = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(1024, 768));
    // The bar from 10:00 to 12:00 on row 0, and nothing just outside it.
    EXPECT_EQ(PixelAt(shot, barFrom, rowY), kBlue);
    EXPECT_EQ(PixelAt(shot, barTo, rowY), kBlue);
    EXPECT_EQ(PixelAt(shot, barFrom - 1, rowY), kRow);
    EXPECT_EQ(PixelAt(shot, barTo + 1, rowY), kRow);
    // The band from 13:00 to the cursor over the rows, under the ruler.
    EXPECT_TRUE(BandOverRow(PixelAt(shot, bandFrom, row2Y)));
    EXPECT_TRUE(BandOverRow(PixelAt(shot, cursor - 1, row2Y)));
    EXPECT_EQ(PixelAt(shot, bandFrom - 1, row2Y), kRow);
    EXPECT_TRUE(BandOver(PixelAt(shot, bandFrom + 5, 570 + 30), 0x5A5A5A));
    EXPECT_EQ(PixelAt(shot, bandFrom + 5, 570 + 29), 0xFFFFFFu);
    EXPECT_TRUE(BandOver(PixelAt(shot, bandFrom + 5, 570 + 119), kStrip));
    // The cursor line, 2 pixels wide, from under its text to the bar's foot.
    EXPECT_EQ(PixelAt(shot, cursor, lineY), kStrip);
    EXPECT_EQ(PixelAt(shot, cursor + 1, 570 + 119), kStrip);
    EXPECT_NE(PixelAt(shot, cursor + 2, lineY), kStrip);
    // The zoom bar under the panel.
    EXPECT_EQ(PixelAt(shot, 282 + 5, 692 + 5), 0x5A5A5Au);

    frame.SetPanels(nullptr, &play, nullptr, nullptr, nullptr);
    zoom.reset();
    panel.reset();
    SetCtlColorBrushes({});
    DeleteObject(strip);
}

} // namespace time_bar_on_x_test
