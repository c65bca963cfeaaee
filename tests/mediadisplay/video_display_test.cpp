// Pictures into windows: scaling and letterboxing against ffmpeg, the
// format changes a unit sees, zoom rectangles, RGB pictures, DrawFun and
// the pictures that must not be drawn.
#include "mediadisplay/display_fixture.h"

#include "support/test_support.h"

#include <QWidget>

#include <cstring>
#include <fstream>
#include <sstream>

namespace video_display_test {

using namespace displaytest;

namespace {

// The aspect rule's answer for a 704 x 576 picture in a 400 x 300 place.
void Letterbox(port_unit *unit)
{
    // At a height of 300 the width is 704 * 300 / 576 = 366 after rounding down. That leaves (400
    // - 366) / 2 = 17 on each side, so the right edge is 17 + 366 = 383.
    unit->rect = RECT{17, 0, 383, 300};
}

// A file that cannot be opened gives an empty string, so callers check the size before they use
// the bytes.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LetterboxTest : public DisplayFixture {};

} // namespace

TEST_F(LetterboxTest, ZoomedAndWholePicturesMatchFfmpegAndTheBarsStayBackground)
{
    KIVO_REQUIRE_COMMANDS("ffmpeg", "compare");
    kivotest::TempDir dir;
    const std::string raw = dir.File("pattern.yuv");
    int status = -1;
    // The blur softens hard edges, where two scalers differ most; this test asks for closeness and
    // not for equal pixels. yuyv422 takes two bytes a pixel, hence the size checked below.
    kivotest::RunCommand("ffmpeg -v error -f lavfi -i 'testsrc2=size=704x576,gblur=sigma=1.5' -frames:v 1 "
                         "-pix_fmt yuyv422 -f rawvideo -y " + raw, &status);
    ASSERT_EQ(status, 0);
    const std::string bytes = ReadFile(raw);
    ASSERT_EQ(bytes.size(), 704u * 576 * 2);

    Open(400, 300, &Letterbox);
    struct Case {
        const char *name;
        RECT zoom; // empty: the whole picture
    };
    for (const Case &c : {Case{"whole", RECT{}}, Case{"zoomed", RECT{100, 64, 500, 392}}}) {
        SCOPED_TRACE(c.name);
        Give(MakePicture(704, 576, kYuy2, bytes));
        Draw(); // takes the format
        const bool zoomed = c.zoom.right > 0;
        // Set only after the first Draw: taking a new format resets the source rectangle, so a
        // zoom set earlier would be lost.
        m_display->SetUnitSourceRect(zoomed ? &c.zoom : nullptr, &m_unit);
        const QImage drawn = Draw();
        ASSERT_FALSE(drawn.isNull());

        // What the window shows is the buffer that was presented.
        QImage shown;
        // The presented buffer reaches the widget through the event loop, so events are pumped
        // until the grab equals it.
        ASSERT_TRUE(wintest::PumpUntil([&] {
            shown = plat::win::WidgetOf(m_hwnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return shown == drawn;
        }, 5000));
        EXPECT_TRUE(AllOf(shown, QRect(0, 0, 17, 300), kBackgroundPixel));
        EXPECT_TRUE(AllOf(shown, QRect(383, 0, 17, 300), kBackgroundPixel));

        const std::string ours = dir.File(std::string(c.name) + ".png");
        const std::string oracle = dir.File(std::string(c.name) + "-ffmpeg.png");
        ASSERT_TRUE(shown.save(QString::fromStdString(ours)));
        // The same rectangle in ffmpeg's order of width, height, x and y: 500 - 100 = 400 and 392
        // - 64 = 328, from (100, 64).
        const std::string crop = zoomed ? "crop=400:328:100:64," : "";
        // Scales to the letterbox's 366 x 300 and pads to the window's size with the picture at x
        // = 17, so whole windows can be compared, bars included.
        kivotest::RunCommand("ffmpeg -v error -f rawvideo -pix_fmt yuyv422 -s 704x576 -i " + raw + " -vf " + crop +
                                 "scale=366:300,pad=400:300:17:0:color=0x1E1914 -frames:v 1 -y " + oracle,
                             &status);
        ASSERT_EQ(status, 0);
        // ImageMagick's compare prints the metric on stderr, which is why it is redirected into
        // the output that stod reads.
        const std::string psnr =
            kivotest::RunCommand("compare -metric PSNR " + ours + " " + oracle + " null: 2>&1");
        // 30 dB is a mean squared error of 255 * 255 / 1000, about 65, or roughly 8 levels a
        // channel.
        EXPECT_GE(std::stod(psnr), 30.0) << psnr;
    }
}

namespace {

// The picture rectangle of a 704 x 576 picture kept at 366 x 300, placed 7
// pixels into a place that ends 20 pixels before the window's edge.
void InnerLetterbox(port_unit *unit)
{
    // The same 366 wide picture in a place of 380: (380 - 366) / 2 = 7 on each side, so it ends at
    // 373.
    unit->rect = RECT{7, 0, 373, 300};
}

} // namespace

// A picture decoded into planes is scaled from them straight into the
// window's buffer, or aside when the scaler's few extra pixels would fall
// on a neighbour: both give exactly ffmpeg's bilinear scaling of the
// planes, never pack the picture, and leave the unit's place around it to
// the background.
TEST_F(LetterboxTest, PlanesAreScaledAsFfmpegScalesThemStraightOrAside)
{
    KIVO_REQUIRE_COMMANDS("ffmpeg");
    kivotest::TempDir dir;
    const std::string raw = dir.File("pattern.yuv");
    int status = -1;
    kivotest::RunCommand("ffmpeg -v error -f lavfi -i 'testsrc2=size=704x576' -frames:v 1 -pix_fmt yuv420p "
                         "-f rawvideo -y " + raw, &status);
    ASSERT_EQ(status, 0);
    const std::string planes = ReadFile(raw);
    ASSERT_EQ(planes.size(), PlanesBytes(704, 576));
    auto planar = [&] {
        // Only the planes are filled. The format still announces YUY2 with its packed length, so a
        // path that needed packed pixels would have to convert first, and the packed flag checked
        // below would show it.
        _decoded_picture *p = NewPlanarPicture(704 * 576 * 2, 704, 576);
        std::memcpy(p->planes, planes.data(), planes.size());
        p->planeWidth = 704;
        p->planeHeight = 576;
        p->format.video = picture_video_format{704, 576, kYuy2, 704 * 576 * 2};
        return p;
    };
    struct Case {
        const char *name;
        CVideoDisplay::LayoutRule layout;
        int placeWidth; // of the 400 x 300 window
        int left;       // of the picture in the window
        RECT zoom;      // empty: the whole picture
    };
    const Case cases[] = {
        {"straight, whole", &Letterbox, 400, 17, RECT{}},
        {"straight, zoomed", &Letterbox, 400, 17, RECT{100, 64, 500, 392}},
        {"aside, whole", &InnerLetterbox, 380, 7, RECT{}},
        {"aside, zoomed", &InnerLetterbox, 380, 7, RECT{100, 64, 500, 392}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(400, 300, c.layout);
        // In the aside cases the place is narrower than the window, so the unit's right edge has
        // window beside it that is not its own.
        m_display->SetUnitRect(&m_unit, 0, 0, c.placeWidth, 300);
        _decoded_picture *picture = planar();
        Give(picture);
        Draw(); // takes the format
        const bool zoomed = c.zoom.right > 0;
        m_display->SetUnitSourceRect(zoomed ? &c.zoom : nullptr, &m_unit);
        const QImage drawn = Draw();
        ASSERT_FALSE(drawn.isNull());
        EXPECT_FALSE(picture->packed.load()) << "drawing does not pack";

        const std::string oracle = dir.File("oracle.bgra");
        const std::string crop = zoomed ? "crop=400:328:100:64," : "";
        // No blur and no PSNR here: the flags name the bilinear scaler, and raw BGRA can be
        // compared byte for byte. The crop comes before the scaling, as the zoom does in the
        // display.
        kivotest::RunCommand("ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s 704x576 -i " + raw + " -vf " + crop +
                                 "scale=366:300:flags=bilinear -pix_fmt bgra -f rawvideo -y " + oracle,
                             &status);
        ASSERT_EQ(status, 0);
        const std::string scaled = ReadFile(oracle);
        ASSERT_EQ(scaled.size(), 366u * 300 * 4);
        int wrong = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 366; ++x) {
                // Rows are tightly packed at 366 pixels of four bytes, so pixel (x, y) starts at
                // (y * 366 + x) * 4, blue first.
                const auto *bgra = reinterpret_cast<const uint8_t *>(scaled.data()) + (size_t(y) * 366 + x) * 4;
                // qRgb sets alpha to 0xFF; the subtraction takes it off again to match the masked
                // pixel. Differences are counted, since a check for each of the 109800 pixels
                // could flood the log.
                wrong += (drawn.pixel(c.left + x, y) & 0xFFFFFF) != qRgb(bgra[2], bgra[1], bgra[0]) - 0xFF000000u;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(AllOf(drawn, QRect(0, 0, c.left, 300), kBackgroundPixel));
        // The bar right of the picture ends with the unit's place: 400 - 17 - 366 = 17 columns
        // straight, 380 - 7 - 366 = 7 aside.
        EXPECT_TRUE(AllOf(drawn, QRect(c.left + 366, 0, c.placeWidth - c.left - 366, 300), kBackgroundPixel));
        // Each case opens a window of its own, so the fixture is taken down by hand. The unit and
        // handle are then cleared, so that neither the next Open nor the final TearDown meets the
        // old ones.
        TearDown();
        m_unit = port_unit{};
        m_hwnd = nullptr;
    }
}

namespace {

// A global, since a layout rule is given the unit and no user pointer to count through.
// CountLayouts leaves the rectangle alone, so the picture fills the unit's place.
int g_layouts = 0;
void CountLayouts(port_unit *)
{
    ++g_layouts;
}

struct Calls {
    int count = 0;
    int port = -1;
};
// Keeps the port of the latest call and the number of calls, so a test can tell one callback from
// several.
void OnResolution(int nPort, void *user)
{
    auto *calls = static_cast<Calls *>(user);
    ++calls->count;
    calls->port = nPort;
}

class FormatTest : public DisplayFixture {};

bool SameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

TEST_F(FormatTest, ANewSizeOrFourccCallsBackOnceAndDropsTheZoom)
{
    Open(160, 120, &CountLayouts);
    Calls calls;
    m_unit.resolutionChange = &OnResolution;
    m_unit.resolutionUser = &calls;
    const RECT zoom{8, 8, 40, 40};

    Give(FlatYuy2(64, 48, 120, 128, 128));
    // Reset after Open, so that only the layouts caused by drawing are counted.
    g_layouts = 0;
    Draw();
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.port, 7);
    EXPECT_EQ(g_layouts, 1) << "laid out again";
    m_display->SetUnitSourceRect(&zoom, &m_unit);

    // Another brightness at the same size and FOURCC: new pixels alone must not count as a new
    // format.
    Give(FlatYuy2(64, 48, 90, 128, 128));
    Draw();
    EXPECT_EQ(calls.count, 1) << "the same size";
    EXPECT_EQ(g_layouts, 1);
    EXPECT_TRUE(SameRect(m_unit.surface->SourceRect(), zoom)) << "the zoom stays";

    Give(FlatYuy2(80, 48, 90, 128, 128));
    Draw();
    EXPECT_EQ(calls.count, 2);
    // The old zoom would still fit into 80 x 48, yet it is dropped: a new format starts from the
    // whole picture.
    EXPECT_TRUE(SameRect(m_unit.surface->SourceRect(), RECT{0, 0, 80, 48})) << "the zoom is dropped";

    // The size stays 80 x 48 and only the FOURCC changes, to 0 for RGB at three bytes a pixel.
    Give(MakePicture(80, 48, 0, std::string(80 * 48 * 3, '\x40')));
    Draw();
    EXPECT_EQ(calls.count, 3) << "another FOURCC";
}

TEST_F(FormatTest, SourceRectanglesOutsideThePictureOrEmptyChangeNothing)
{
    Open(64, 48, &CountLayouts);
    Give(FlatYuy2(64, 48, 120, 128, 128));
    Draw();
    // A valid zoom is set first, so the checks can tell a rectangle that was ignored from one that
    // reset the source to the whole picture.
    const RECT zoom{8, 6, 40, 30};
    m_display->SetUnitSourceRect(&zoom, &m_unit);
    // In pairs: one pixel past the right or bottom edge, a negative left or top, no width or no
    // height, and sides the wrong way round.
    for (const RECT &bad : {RECT{0, 0, 65, 48}, RECT{0, 0, 64, 49}, RECT{-1, 0, 10, 10}, RECT{0, -1, 10, 10},
                            RECT{10, 10, 10, 20}, RECT{10, 10, 20, 10}, RECT{20, 10, 10, 20}, RECT{10, 20, 20, 10}}) {
        SCOPED_TRACE(testing::Message() << bad.left << "," << bad.top << "," << bad.right << "," << bad.bottom);
        wintest::ExpectReports reports;
        // The call answers true even for a rejected rectangle; only the report and the unchanged
        // source rectangle show the refusal.
        EXPECT_TRUE(m_display->SetUnitSourceRect(&bad, &m_unit));
        EXPECT_EQ(reports.Texts().size(), 1u);
        EXPECT_TRUE(SameRect(m_unit.surface->SourceRect(), zoom));
    }
    // The edges themselves are part of the picture.
    const RECT whole{0, 0, 64, 48};
    m_display->SetUnitSourceRect(&whole, &m_unit);
    EXPECT_TRUE(SameRect(m_unit.surface->SourceRect(), whole));
    m_display->SetUnitSourceRect(&zoom, &m_unit);
    // Null goes back to the whole picture.
    m_display->SetUnitSourceRect(nullptr, &m_unit);
    EXPECT_TRUE(SameRect(m_unit.surface->SourceRect(), whole));
}

TEST_F(FormatTest, BottomUpRgbPicturesShowTheirLastRowOnTop)
{
    Open(40, 20, &CountLayouts);
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        // Rows are stored bottom first: blue below, red on top. The sizes
        // differ, since a new bit count alone does not remake the surface.
        const int bytes = bits / 8, width = bits == 24 ? 4 : 8;
        // Bytes are in blue, green, red order, and substr drops the fourth at 24 bits. The braced
        // list keeps the zero bytes, which a string literal would end at.
        std::string data;
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < width; ++x)
                data += row == 0 ? std::string{'\xFF', 0, 0, 0}.substr(0, bytes)
                                 : std::string{0, 0, '\xFF', 0}.substr(0, bytes);
        Give(MakePicture(width, 2, 0, data));
        const QImage drawn = Draw();
        // The outermost rows are read, away from the middle where scaling blends the two colours.
        EXPECT_EQ(drawn.pixel(20, 0), qRgb(255, 0, 0));
        EXPECT_EQ(drawn.pixel(20, 19), qRgb(0, 0, 255));
    }
}

TEST_F(FormatTest, PicturesWithoutTheirPixelsAreReportedAndNotDrawn)
{
    Open(32, 16, &CountLayouts);
    Calls calls;
    m_unit.resolutionChange = &OnResolution;
    m_unit.resolutionUser = &calls;
    struct Case {
        const char *name;
        int width, height;
        uint32_t fourcc;
        size_t bytes;
    };
    // Each falls short in its own way: 1022 bytes of 1024; 1280 bytes, which is 20 bits a pixel;
    // and 18 bytes where rows of 9 padded to 12 need 24.
    for (const Case &c : {Case{"short YUY2", 32, 16, kYuy2, 32 * 16 * 2 - 2}, Case{"20-bit RGB", 32, 16, 0, 32 * 16 * 20 / 8},
                          Case{"short padded RGB rows", 3, 2, 0, 3 * 2 * 3}}) {
        SCOPED_TRACE(c.name);
        wintest::ExpectReports reports;
        const int before = calls.count;
        Give(MakePicture(c.width, c.height, c.fourcc, std::string(c.bytes, '\x7F')));
        const QImage drawn = Draw();
        EXPECT_FALSE(reports.Texts().empty());
        // Every case brings a new format, so the callback comes once even though no pixels are
        // drawn.
        EXPECT_EQ(calls.count, before + 1) << "the surface is made all the same";
        EXPECT_TRUE(AllOf(drawn, drawn.rect(), kBackgroundPixel));
    }
    // A picture of another length than its format announced.
    Give(FlatYuy2(32, 16, 120, 128, 128));
    Draw();
    _decoded_picture *odd = FlatYuy2(32, 16, 120, 128, 128);
    // Four bytes fewer than the 32 * 16 * 2 = 1024 of the format. The window must show background
    // then, and not the good picture drawn before.
    odd->dataLength -= 4;
    Give(odd);
    const QImage drawn = Draw();
    EXPECT_TRUE(AllOf(drawn, drawn.rect(), kBackgroundPixel));
}

namespace {

struct DrawCall {
    int port = -1;
    void *user = nullptr;
};
// Draws through the device context it is given and notes its arguments, so the test can check that
// the port and user pointer arrive unchanged.
void DrawGreen(int nPort, HDC dc, void *user)
{
    auto *call = static_cast<DrawCall *>(user);
    call->port = nPort;
    call->user = user;
    // FillRect leaves out the right and bottom edges, so this covers x 10 to 29 and y 20 to 39.
    // The test reads (30, 40) and (9, 19), just outside, to see the picture untouched.
    RECT r{10, 20, 30, 40};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &r, green);
    // The brush belongs to this function and has to be deleted here, or each draw would leak a GDI
    // object.
    DeleteObject(green);
}

} // namespace

TEST_F(FormatTest, DrawFunDrawsOnTheBackBufferOverThePicture)
{
    Open(64, 48, &CountLayouts);
    DrawCall call;
    m_unit.drawFun = &DrawGreen;
    m_unit.drawUser = &call;
    Give(FlatYuy2(64, 48, 200, 128, 128));
    const QImage drawn = Draw();
    EXPECT_EQ(call.port, 7);
    EXPECT_EQ(call.user, &call);
    EXPECT_TRUE(AllOf(drawn, QRect(10, 20, 20, 20), qRgb(0, 255, 0)));
    EXPECT_EQ(drawn.pixel(30, 40), Bt601(200, 128, 128));
    EXPECT_EQ(drawn.pixel(9, 19), Bt601(200, 128, 128));
}

TEST_F(FormatTest, AFormatWithoutSurfaceIsReportedOnceTheUnitHadOneAndShowsNothing)
{
    Open(64, 48);
    // The letters are stored lowest byte first, 0x48 being 'H'. In decimal this is 875967048, the
    // biCompression in the message expected below.
    const uint32_t unknown = 0x34363248; // 'H264': never a picture format here
    Calls calls;
    m_unit.resolutionChange = &OnResolution;
    m_unit.resolutionUser = &calls;
    // At the first picture the failure is silent.
    Give(MakePicture(64, 48, unknown, std::string(64 * 48 * 2, '\x40')));
    EXPECT_TRUE(AllOf(Draw(), QRect(0, 0, 64, 48), kBackgroundPixel));
    {
        wintest::ExpectReports reports; // FOURCCs 1 to 3 are no formats at all
        Give(MakePicture(64, 48, 2, std::string(64 * 48 * 2, '\x40')));
        EXPECT_TRUE(AllOf(Draw(), QRect(0, 0, 64, 48), kBackgroundPixel));
        EXPECT_EQ(reports.Texts().size(), 1u);
    }
    // No surface was made for either picture, so no resolution change was announced.
    EXPECT_EQ(calls.count, 0);

    // A format that works gives the unit its first surface; from here on a failure to make one is
    // reported.
    Give(FlatYuy2(64, 48, 200, 128, 128));
    EXPECT_EQ(Draw().pixel(32, 24), Bt601(200, 128, 128));
    {
        wintest::ExpectReports reports;
        Give(MakePicture(64, 48, unknown, std::string(64 * 48 * 2, '\x40')));
        EXPECT_TRUE(AllOf(Draw(), QRect(0, 0, 64, 48), kBackgroundPixel));
        ASSERT_EQ(reports.Texts().size(), 1u);
        EXPECT_EQ(reports.Texts()[0], "MediaPlay创建视频表面失败: hResult = 2289434769, BmpInfo.biCompression = "
                                      "875967048, BmpInfo.biWidth = 64, BmpInfo.biHeight = 48\n");
    }
    // The failed format must not leave the unit stuck: the next good picture gets a new surface.
    Give(FlatYuy2(64, 48, 200, 128, 128));
    EXPECT_EQ(Draw().pixel(32, 24), Bt601(200, 128, 128)) << "a workable picture shows again";
}

TEST(StatePictureRegistry, AnIdKeepsItsFirstPath)
{
    CVideoDisplay display;
    EXPECT_TRUE(display.SetStatePicture(0x100, "first.png"));
    {
        wintest::ExpectReports reports;
        // Registering an id again answers true but keeps the first path; the report is the only
        // sign that the new path was ignored.
        EXPECT_TRUE(display.SetStatePicture(0x100, "second.png"));
        EXPECT_FALSE(display.HasStatePicture(0x200));
        std::string path = "untouched";
        // On an unknown id the output string is left as it was.
        EXPECT_FALSE(display.GetStatePicturePath(0x200, &path));
        EXPECT_EQ(path, "untouched");
        // One report each for the repeated id, the failed HasStatePicture and the failed
        // GetStatePicturePath.
        EXPECT_EQ(reports.Texts().size(), 3u);
    }
    EXPECT_TRUE(display.HasStatePicture(0x100));
    std::string path;
    EXPECT_TRUE(display.GetStatePicturePath(0x100, &path));
    EXPECT_EQ(path, "first.png");
}

TEST_F(FormatTest, AResizedWindowGetsABackBufferOfItsNewSize)
{
    Open(64, 48);
    Give(FlatYuy2(64, 48, 200, 128, 128));
    const QRgb video = Bt601(200, 128, 128);
    // The steps change nothing, then both sides, then only the height, then only the width, so a
    // buffer kept because one side still matched would be noticed.
    for (QSize size : {QSize(64, 48), QSize(100, 50), QSize(100, 30), QSize(40, 30)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        MoveWindow(m_hwnd, 0, 0, size.width(), size.height(), TRUE);
        // The window record must take the new size before the unit's place is set from it;
        // otherwise the unit would keep the old area.
        ASSERT_TRUE(m_display->GetWindowSize(&m_window));
        m_display->SetUnitRect(&m_unit, 0, 0, m_window.width, m_window.height);
        Draw(); // the buffer presented before comes back next
        const QImage drawn = Draw();
        ASSERT_EQ(drawn.size(), size);
        const QRgb centre = drawn.pixel(size.width() / 2, size.height() / 2);
        // The scaler's vertical filter rounds a little differently.
        EXPECT_LE(std::abs(qRed(centre) - qRed(video)) + std::abs(qGreen(centre) - qGreen(video)) +
                      std::abs(qBlue(centre) - qBlue(video)),
                  6);
        // The default layout here keeps no bars, so a single background pixel would mean a part of
        // the new window was left undrawn.
        EXPECT_FALSE(AnyOf(drawn, drawn.rect(), kBackgroundPixel)) << "the picture fills the window";
    }
    // Records without a window are refused.
    wintest::ExpectReports reports;
    // An empty record has no window handle; each of the two calls refuses it with one report.
    window_record none{};
    EXPECT_FALSE(m_display->GetWindowSize(&none));
    EXPECT_FALSE(m_display->BeginDraw(none));
    EXPECT_EQ(reports.Texts().size(), 2u);
}

} // namespace video_display_test
