// What is drawn over a port through the player's C interface: the state
// pictures the user interface registers (each id shown in slot id >> 8,
// the slots in a row from the window's right edge) and the overlays that
// a shared-window port does not have.
#include "mediaplayview/view_fixture.h"

#include <QColor>

namespace overlay_exports_test {

using namespace viewtest;

namespace {

class OverlayExports : public ViewFixture {
protected:
    // A square PNG of one colour.
    std::string Png(const std::string &name, QRgb colour)
    {
        QImage image(kSide, kSide, QImage::Format_ARGB32);
        image.fill(colour);
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    static constexpr int kSide = 32;
};

// The pictures stand kGap apart from the right edge, slot after slot,
// kTop below the window's top.
constexpr int kGap = 25, kTop = 30;

// The centre of the n-th picture of the row (0: the rightmost).
QPoint SlotCentre(int windowWidth, int n, int side)
{
    const int left = windowWidth - (n + 1) * (side + kGap);
    return QPoint(left + side / 2, kTop + side / 2);
}

} // namespace

TEST_F(OverlayExports, TheInterfacesStatePicturesShowInSlotsOneTwoAndThree)
{
    std::vector<int> ids{256};
    for (int id = 513; id <= 519; ++id)
        ids.push_back(id);
    for (int id = 768; id <= 777; ++id)
        ids.push_back(id);
    std::map<int, QRgb> colours;
    for (size_t i = 0; i < ids.size(); ++i) {
        // Distinct, opaque and far from black, the picture below.
        colours[ids[i]] = QColor::fromHsv(int(i * 359 / ids.size()), 255, 255).rgb();
        ASSERT_TRUE(MEDIA_PLAY_SetStatePicture(ids[i], Png(std::to_string(ids[i]) + ".png", colours[ids[i]]).c_str()));
    }
    const int port = NewPort();
    const int width = 320;
    HWND wnd = Window(width, 240);
    ASSERT_TRUE(MEDIA_PLAY_Play(port, wnd));
    ASSERT_TRUE(Give(port, MakePicture(64, 48, kYuy2, FlatYuy2(64, 48, 16, 128, 128))));
    {
        wintest::ExpectReports reports;
        EXPECT_FALSE(MEDIA_PLAY_ShowStatePicture(port, 1000)) << "never registered";
    }

    std::map<int, int> shownInSlot; // slot -> id
    for (int id : ids) {
        ASSERT_TRUE(MEDIA_PLAY_ShowStatePicture(port, id)) << id;
        shownInSlot[id >> 8] = id;
        const QImage shown = Shown(wnd);
        int n = 0;
        for (const auto &[slot, shownId] : shownInSlot) {
            const QPoint centre = SlotCentre(width, n++, kSide);
            EXPECT_EQ(shown.pixel(centre), colours[shownId] | 0xFF000000u)
                << "slot " << slot << " after showing " << id;
        }
    }
    EXPECT_EQ(shownInSlot.size(), 3u);
    ASSERT_TRUE(MEDIA_PLAY_HideStatePicture(port, 777));
    const QImage hidden = Shown(wnd);
    EXPECT_NE(hidden.pixel(SlotCentre(width, 2, kSide)), colours[777] | 0xFF000000u) << "slot 3 is empty";
    EXPECT_EQ(hidden.pixel(SlotCentre(width, 1, kSide)), colours[519] | 0xFF000000u) << "slot 2 stays";
}

TEST_F(OverlayExports, WideTextsAreReadAsUtf16AndNoRegionsAreNoCall)
{
    const int port = NewPort();
    ASSERT_TRUE(MEDIA_PLAY_Play(port, Window(320, 240)));
    // U+0100 starts with a zero byte: read narrow, the text would be empty
    // and remove the overlay instead.
    const char16_t wide[] = u"\u0100bc";
    const char *bytes = reinterpret_cast<const char *>(wide);
    EXPECT_TRUE(MEDIA_PLAY_ShowTopLeftText(port, bytes, TRUE));
    EXPECT_TRUE(MEDIA_PLAY_ShowBottomLeftText(port, bytes, TRUE));
    EXPECT_FALSE(MEDIA_PLAY_ShowBottomLeftText(port, bytes, FALSE)) << "an empty narrow text removes it";
    EXPECT_FALSE(MEDIA_PLAY_ShowROIRect(port, nullptr));
    const int rects[33] = {10, 10, 50, 50};
    EXPECT_TRUE(MEDIA_PLAY_ShowROIRect(port, rects));
}

TEST_F(OverlayExports, ASharedWindowPortHasNoBottomLeftTextRegionsOrCoordinates)
{
    HWND wnd = Window(320, 240);
    ASSERT_TRUE(MEDIA_PLAY_RegisterDisplayWnd(wnd));
    const int port = NewPort();
    ASSERT_TRUE(MEDIA_PLAY_PlayEx(port, wnd, 0));
    const int rects[33] = {};
    EXPECT_FALSE(MEDIA_PLAY_ShowBottomLeftText(port, "text", FALSE));
    EXPECT_FALSE(MEDIA_PLAY_ShowROIRect(port, rects));
    EXPECT_FALSE(MEDIA_PLAY_ShowOSDInfoByCoord(port, 1, 2, 3, 4));
    EXPECT_FALSE(MEDIA_PLAY_Resize(port, 100, 100)) << "the shared window is laid out by itself";
    EXPECT_TRUE(MEDIA_PLAY_ShowTopLeftText(port, "text", FALSE)) << "queued";
    EXPECT_TRUE(MEDIA_PLAY_ShowMiddleText(port, "text")) << "queued";
    EXPECT_TRUE(MEDIA_PLAY_Stop(port));
    EXPECT_TRUE(MEDIA_PLAY_ReleaseDisplayWnd(wnd));
}

} // namespace overlay_exports_test
