// The real program on a disk with an H.265 channel (libx265, three
// references, B pictures) beside an H.264 channel, both of numbered colour
// clips: its day played in the panes, read back from screen grabs taken at
// 50 a second by ffmpeg's X11 grabber. Both panes show a new picture for
// every frame time over three seconds, and each shows its recording's last
// picture at the end.
#include "avpstore/tool_fixture.h"
#include "program_rig.h"
#include "support/frame_code.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace program_hevc_test {

namespace {

// The image: channel 1 in H.264, channel 2 in H.265, in the format tool's
// first two colours, both recorded on 2024-07-01 from 08:00:00 for 8 s at
// 25 frames a second; a frame's number counts the frames since midnight.
constexpr std::array<const char *, 2> kColours = {"#C82828", "#28A028"};
constexpr std::array<const char *, 2> kCodecs = {"H.264", "H.265"};
constexpr uint32_t kRate = 25;
constexpr uint32_t kFirstFrame = 8 * 3600 * kRate;
constexpr uint32_t kLastFrame = kFirstFrame + 8 * kRate - 1;
// The grabs: the top row of the 2 x 2 grid (the two channels' panes), 50 a
// second, from the double click to past the recording's end.
constexpr int kGrabWidth = e2e::kPlayWidth / 2 * 2, kGrabHeight = e2e::kPlayHeight / 2;
constexpr int kGrabRate = 50, kGrabSeconds = 14;
// Three seconds of grabs, and the fewest new pictures a pane shows in them:
// every frame time's (75), or on a loaded machine somewhat fewer (the group
// waits for its slowest pane, as the other drives allow, down to 60 % of
// the pace), never the few of a pane that holds a picture for many frames.
constexpr int kWindow = 3 * kGrabRate;
constexpr int kLeastNewPictures = 3 * kRate * 6 / 10;

class UIProgramHevcOnX : public e2e::ProgramOnX {};

} // namespace

TEST(UIProgramHevc, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "python3");
    const std::string image = avptest::MakeFixture("scenarios/hevc_beside_h264.json");
    ASSERT_FALSE(image.empty());
    kivotest::TempDir dir;
    const std::string copy = avptest::CopyFixture(image, dir);
    e2e::RunOnXServer("UIProgramHevcOnX.*", std::string(e2e::kDemoVariable) + "=" + e2e::Quoted(copy), 1);
}

// The day, double-clicked, plays both channels; the grabs show each pane's
// picture number at 50 a second until past the end.
TEST_F(UIProgramHevcOnX, BothChannelsShowEveryPictureToTheLast)
{
    ASSERT_NO_FATAL_FAILURE(Start(e2e::Quoted(m_demo)));
    ASSERT_TRUE(WaitForTrace("insert channel Channel 2")) << "the channels never reached the play list\n" << Trace() << Out();
    const char *display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    Click(e2e::kDayRowX, e2e::kDayRowY, 2);
    FILE *grabber = popen(("ffmpeg -nostdin -loglevel error -f x11grab -framerate " + std::to_string(kGrabRate) +
                           " -video_size " + std::to_string(kGrabWidth) + "x" + std::to_string(kGrabHeight) + " -i " +
                           display + "+" + std::to_string(e2e::kPlayLeft) + "," + std::to_string(e2e::kPlayTop) +
                           " -t " + std::to_string(kGrabSeconds) + " -f rawvideo -pix_fmt bgra -")
                              .c_str(),
                          "r");
    ASSERT_NE(grabber, nullptr);
    // Each grab's number in each pane; 0 where the pane shows no picture of its clip.
    std::vector<std::array<uint32_t, 2>> grabs;
    std::array<std::string, 2> why;
    std::vector<uchar> bytes(size_t(kGrabWidth) * kGrabHeight * 4);
    while (std::fread(bytes.data(), 1, bytes.size(), grabber) == bytes.size()) {
        const QImage shot(bytes.data(), kGrabWidth, kGrabHeight, QImage::Format_RGB32);
        std::array<uint32_t, 2> numbers{};
        for (int pane = 0; pane < 2; ++pane) {
            const QPoint at = e2e::PanePoint(pane, 2) - QPoint(e2e::kPlayLeft, e2e::kPlayTop);
            const framecode::Reading r = framecode::ReadAt(shot, at);
            if (r.ok && framecode::Near(r.colour, framecode::ParseColour(kColours[size_t(pane)])) &&
                r.number >= kFirstFrame && r.number <= kLastFrame)
                numbers[size_t(pane)] = r.number;
            else
                why[size_t(pane)] = r.ok ? "frame " + std::to_string(r.number) : r.why;
        }
        grabs.push_back(numbers);
    }
    pclose(grabber);
    ASSERT_GE(grabs.size(), size_t(kGrabRate * (kGrabSeconds - 1))) << "the grabber stopped early";

    // The first grab from which both panes show their clips.
    size_t start = 0;
    while (start < grabs.size() && (grabs[start][0] == 0 || grabs[start][1] == 0))
        ++start;
    ASSERT_LT(start + kWindow, grabs.size()) << "the panes never showed both channels for three seconds: " << why[0]
                                             << "; " << why[1] << "\n"
                                             << KeptScreen("hevc-panes");
    for (int pane = 0; pane < 2; ++pane) {
        SCOPED_TRACE(kCodecs[size_t(pane)]);
        // Three seconds from half a second in: a new picture each frame time,
        // never an older one.
        std::set<uint32_t> seen;
        uint32_t last = 0;
        for (size_t i = start + kGrabRate / 2; i < start + kGrabRate / 2 + kWindow && i < grabs.size(); ++i) {
            const uint32_t n = grabs[i][size_t(pane)];
            if (n == 0)
                continue;
            EXPECT_GE(n, last) << "grab " << i << " went back";
            last = n;
            seen.insert(n);
        }
        EXPECT_GE(int(seen.size()), kLeastNewPictures) << "pictures shown over three seconds";
        // The recording's last picture shows at its end.
        uint32_t highest = 0;
        for (const auto &g : grabs)
            highest = std::max(highest, g[size_t(pane)]);
        EXPECT_EQ(highest, kLastFrame) << "the last picture shown";
    }
    CloseByButton();
}

} // namespace program_hevc_test
