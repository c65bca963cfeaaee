// Numbered colour clips, round trip: the format tool encodes them, ffmpeg
// decodes frames of them into BMP and PNG files (also scaled and placed on
// a larger canvas, as a pane on the screen), and the reader of
// support/frame_code.h gets back the colour and the number a hand-made
// table expects.
#include "support/frame_code.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <map>
#include <optional>
#include <utility>
#include <sstream>
#include <string>

namespace frame_code_test {

namespace {

using kivotest::RunCommand;

// The clip file of every recording of the scenario, by recording index.
class NumberedClips : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new kivotest::TempDir();
        const std::string out = s_dir->File("numbered");
        int status = 0;
        const std::string log = RunCommand("cd '" + KIVO_SOURCE_DIR + "' && python3 -m tools.avpfmt make --cache '" +
                                               std::string(KIVO_FIXTURE_CACHE) + "/clips' '" + KIVO_TEST_DATA +
                                               "/scenarios/numbered.json' '" +
                                               out + "' 2>&1",
                                           &status);
        ASSERT_EQ(status, 0) << log;
        const std::string list =
            RunCommand("python3 -c 'import json,sys\nt=json.load(open(sys.argv[1]))\n"
                       "for rs in t[\"records\"].values():\n"
                       "  for r in rs: print(r[\"recording\"], t[\"clips\"][r[\"clip\"]][\"path\"])' '" +
                       out + ".truth.json'");
        std::istringstream in(list);
        int index;
        std::string path;
        while (in >> index >> path)
            s_clips[index] = path;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        KIVO_REQUIRE_COMMANDS("ffmpeg", "python3");
        ASSERT_EQ(s_clips.size(), 3u) << "the scenario's three recordings";
    }

    // Frame n of a recording's clip through ffmpeg's filter (after picking
    // the frame) into a file of that name.
    QImage Frame(int recording, int n, const std::string &filter, const std::string &file)
    {
        const std::string path = s_dir->File(file);
        const std::string vf = "select=eq(n\\," + std::to_string(n) + ")" + (filter.empty() ? "" : "," + filter);
        int status = 0;
        const std::string log = RunCommand("ffmpeg -nostdin -loglevel error -y -i '" + s_clips[recording] +
                                               "' -vf '" + vf + "' -frames:v 1 '" + path + "' 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << log;
        return QImage(QString::fromStdString(path));
    }

    static kivotest::TempDir *s_dir;
    static std::map<int, std::string> s_clips;
};

kivotest::TempDir *NumberedClips::s_dir = nullptr;
std::map<int, std::string> NumberedClips::s_clips;

struct Case {
    const char *name;
    int recording, frame;
    uint32_t number;
    const char *colour;
    const char *filter; // after the frame is picked
    const char *file;   // its extension chooses the format
    QPoint inside;      // a point of the picture's colour on the canvas
};

// Numbers by hand: recording 0 starts at 4194279 (given), so its frame 24
// is 2^22 - 1, every block white; recording 1 starts at 23:59:59 UTC, the
// 86399th second of its day (86399 x 25 = 2159975), and numbers on past
// midnight; recording 2 starts at 00:00:00, number 0 is every block black.
// Colours: given by the clip (0), by the channel (1), the palette's first
// for channel 0 (2).
const Case kCases[] = {
    {"given_first_number", 0, 0, 4194279, "#2850C8", "", "r0f0.bmp", {88, 80}},
    {"largest_number", 0, 24, 4194303, "#2850C8", "", "r0f24.png", {88, 80}},
    {"day_number", 1, 0, 2159975, "#32A064", "", "r1f0.png", {176, 150}},
    {"past_midnight", 1, 37, 2160012, "#32A064", "format=bgra", "r1f37.bmp", {176, 150}},
    {"zero", 2, 0, 0, "#C82828", "", "r2f0.bmp", {176, 150}},
    {"pane_of_sixteen", 2, 5, 5, "#C82828", "scale=235:170,pad=400:300:37:21:color=0x323232", "pane16.png",
     {37 + 117, 21 + 85}},
    {"full_screen", 1, 49, 2160024, "#32A064", "scale=1019:763,pad=1024:768:5:0:color=0x323232", "full.png",
     {5 + 509, 400}},
    {"small_pane_of_small_clip", 0, 13, 4194292, "#2850C8", "scale=120:90,pad=200:150:40:30:color=0x5A5A5A",
     "small.bmp", {40 + 60, 30 + 45}},
};

TEST_F(NumberedClips, ColourAndNumberReadBack)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const QImage image = Frame(c.recording, c.frame, c.filter, c.file);
        ASSERT_FALSE(image.isNull());
        const framecode::Reading r = framecode::ReadAt(image, c.inside);
        ASSERT_TRUE(r.ok) << r.why;
        EXPECT_EQ(r.number, c.number);
        EXPECT_TRUE(framecode::Near(r.colour, framecode::ParseColour(c.colour)))
            << std::hex << r.colour << " against " << c.colour;
        if (c.filter[0] == 0 || c.filter[0] == 'f') {
            // A whole frame: the picture is the image.
            EXPECT_EQ(framecode::Locate(image, c.inside), std::optional<QRect>(image.rect()));
            const framecode::Reading whole = framecode::Read(image, image.rect());
            EXPECT_TRUE(whole.ok) << whole.why;
            EXPECT_EQ(whole.number, c.number);
        }
    }
}

// The blocks sit on the row the rule gives: a picture read one row lower,
// or a picture without a code, gives no number.
TEST_F(NumberedClips, NoCodeNoNumber)
{
    const QImage frame = Frame(1, 10, "", "r1f10.png");
    ASSERT_FALSE(frame.isNull());
    const int row = frame.height() / framecode::kRowDivisor;
    const framecode::Reading shifted = framecode::Read(frame, frame.rect().adjusted(0, row, 0, 0));
    EXPECT_FALSE(shifted.ok);
    EXPECT_NE(shifted.why.find("neither black nor white"), std::string::npos) << shifted.why;

    QImage grey(352, 288, QImage::Format_RGB32);
    grey.fill(qRgb(0x5A, 0x5A, 0x5A));
    EXPECT_FALSE(framecode::Read(grey, grey.rect()).ok);
    EXPECT_FALSE(framecode::ReadAt(grey, {176, 144}).ok) << "the colour reaches the top: no room for a row";
}

// A clip picture drawn by the documented rule, not by the reader's code:
// the top height / 18 rows hold 22 blocks, block i over the columns
// i * width / 22 up to (i + 1) * width / 22, the most significant bit
// first, `one` for 1 and `zero` for 0; below, the colour.
QImage Drawn(QSize canvas, QRect picture, uint32_t number, QRgb colour, QRgb zero = qRgb(0, 0, 0),
             QRgb one = qRgb(255, 255, 255))
{
    QImage image(canvas, QImage::Format_RGB32);
    image.fill(qRgb(0x32, 0x32, 0x32));
    const int w = picture.width(), row = picture.height() / 18;
    for (int i = 0; i < 22; ++i) {
        const QRgb c = (number >> (21 - i)) & 1 ? one : zero;
        for (int y = 0; y < row; ++y)
            for (int x = i * w / 22; x < (i + 1) * w / 22; ++x)
                image.setPixel(picture.x() + x, picture.y() + y, c);
    }
    for (int y = row; y < picture.height(); ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(picture.x() + x, picture.y() + y, colour);
    return image;
}

TEST(FrameCode, ReadsTheDocumentedLayout)
{
    const QRgb red = qRgb(200, 40, 40);
    struct Placed {
        const char *name;
        QSize canvas;
        QRect picture;
        uint32_t number;
    };
    const Placed cases[] = {
        {"frame", {352, 288}, {0, 0, 352, 288}, 0x2AAAAA},
        {"pane", {500, 400}, {37, 21, 235, 170}, 0x155555},
        {"smallest", {60, 40}, {5, 7, 22, 18}, 0x3FFFFE},
        {"odd_size", {400, 300}, {3, 4, 301, 229}, 2160012},
    };
    for (const Placed &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Drawn(c.canvas, c.picture, c.number, red);
        const framecode::Reading r = framecode::Read(image, c.picture);
        ASSERT_TRUE(r.ok) << r.why;
        EXPECT_EQ(r.number, c.number);
        EXPECT_EQ(r.colour, red);
        EXPECT_EQ(framecode::Locate(image, c.picture.center()), std::optional<QRect>(c.picture));
    }
}

// A noisy grey picture on a background 20 per component darker (the pane
// grid's grey): the plain search takes the background for the picture,
// the search by the known colour finds the picture exactly. The noise is
// up to +-25 in a fixed pattern, as a noisy clip shows it in a pane.
TEST(FrameCode, LocatesANoisyPictureByItsColour)
{
    const QRgb grey = qRgb(0x6E, 0x6E, 0x6E), grid = qRgb(0x5A, 0x5A, 0x5A);
    const QRect picture(37, 21, 180, 118);
    QImage image = Drawn({300, 200}, picture, 0x155555, grey);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inColour = picture.contains(x, y) && y >= picture.y() + picture.height() / 18;
            if (!inColour && picture.contains(x, y))
                continue;
            const int v = inColour ? qRed(grey) + ((x * 7 + y * 13) % 51) - 25 : qRed(grid);
            image.setPixel(x, y, qRgb(v, v, v));
        }
    // A point where the noise is -25, whose colour the plain search takes.
    const QPoint inside(126, 42);
    EXPECT_NE(framecode::Locate(image, inside), std::optional<QRect>(picture));
    ASSERT_EQ(framecode::LocateColour(image, inside, grey), std::optional<QRect>(picture));
    const framecode::Reading r = framecode::Read(image, picture);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.number, 0x155555u);
    EXPECT_TRUE(framecode::Near(r.colour, grey, 2));
    // A tolerance the grid's grey passes runs into the background.
    EXPECT_NE(framecode::LocateColour(image, inside, grey, 20), std::optional<QRect>(picture));
}

// A grain the search by colour refuses, as wide as the noise of a picture
// scaled up to a whole pane (two pixels): a stripe of three columns or rows
// is crossed, one of four is the picture's edge.
TEST(FrameCode, TheSearchByColourCrossesANoiseGrainButNotAWiderStripe)
{
    const QRgb red = qRgb(200, 40, 40), off = qRgb(230, 70, 70);
    const QRect picture(37, 21, 180, 118);
    const QPoint inside(126, 90);
    struct Case {
        const char *name;
        QRect stripe;
        QRect found;
    };
    const Case cases[] = {
        {"three columns", QRect(60, 30, 3, 100), picture},
        {"four columns", QRect(60, 30, 4, 100), QRect(64, 21, 153, 118)},
        {"three rows", QRect(40, 110, 170, 3), picture},
        // The colour part then ends above the stripe, at row 109.
        {"four rows", QRect(40, 110, 170, 4), QRect(37, 23, 180, 87)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = Drawn({300, 200}, picture, 0x155555, red);
        for (int y = c.stripe.top(); y <= c.stripe.bottom(); ++y)
            for (int x = c.stripe.left(); x <= c.stripe.right(); ++x)
                image.setPixel(x, y, off);
        EXPECT_EQ(framecode::LocateColour(image, inside, red), std::optional<QRect>(c.found));
    }
}

TEST(FrameCode, RefusesPicturesItCannotRead)
{
    const QImage image = Drawn({60, 40}, {5, 7, 22, 18}, 5, qRgb(200, 40, 40));
    for (const QRect &r : {QRect(5, 7, 21, 18), QRect(5, 7, 22, 17), QRect(40, 7, 22, 18), QRect(5, 30, 22, 18)}) {
        const framecode::Reading reading = framecode::Read(image, r);
        EXPECT_FALSE(reading.ok);
        EXPECT_NE(reading.why.find("too small or leaves"), std::string::npos) << reading.why;
    }
    EXPECT_FALSE(framecode::ReadAt(image, {-1, 10}).ok);
}

// Blocks at the thresholds: luma 60 is still black and 195 already white;
// one step inside is no code.
TEST(FrameCode, BlackAndWhiteThresholds)
{
    struct Level {
        int zero, one;
        bool ok;
    };
    for (const Level &l : {Level{60, 195, true}, Level{61, 195, false}, Level{60, 194, false}}) {
        SCOPED_TRACE(::testing::Message() << l.zero << " " << l.one);
        const QImage image = Drawn({352, 288}, {0, 0, 352, 288}, 0x2AAAAA, qRgb(200, 40, 40),
                                   qRgb(l.zero, l.zero, l.zero), qRgb(l.one, l.one, l.one));
        const framecode::Reading r = framecode::Read(image, image.rect());
        EXPECT_EQ(r.ok, l.ok) << r.why;
        if (l.ok) {
            EXPECT_EQ(r.number, 0x2AAAAAu);
        }
    }
}

TEST(FrameCode, ColourHelpers)
{
    EXPECT_EQ(framecode::ParseColour("#C82828"), qRgb(200, 40, 40));
    EXPECT_EQ(framecode::ParseColour("28A028"), qRgb(40, 160, 40));
    for (const auto &[colour, luma] : {std::pair{qRgb(0, 0, 0), 0}, std::pair{qRgb(255, 255, 255), 255},
                                       std::pair{qRgb(0, 200, 0), 117}, std::pair{qRgb(200, 0, 0), 60},
                                       std::pair{qRgb(0, 0, 200), 23}})
        EXPECT_EQ(framecode::Luma(colour), luma) << std::hex << colour;
    const QRgb c = qRgb(100, 100, 100);
    for (const QRgb other : {qRgb(108, 100, 100), qRgb(100, 92, 100), qRgb(100, 100, 108)})
        EXPECT_TRUE(framecode::Near(c, other));
    for (const QRgb other : {qRgb(109, 100, 100), qRgb(100, 91, 100), qRgb(100, 100, 109)})
        EXPECT_FALSE(framecode::Near(c, other));
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(10, 20, 30));
    image.setPixel(1, 0, qRgb(20, 41, 50));
    image.setPixel(0, 1, qRgb(0, 0, 0));
    image.setPixel(1, 1, qRgb(30, 60, 90));
    EXPECT_EQ(framecode::Mean(image, QRect(0, 0, 1, 1)), qRgb(10, 20, 30));
    EXPECT_EQ(framecode::Mean(image, QRect(0, 0, 2, 1)), qRgb(15, 30, 40));
    EXPECT_EQ(framecode::Mean(image, QRect(0, 0, 2, 2)), qRgb(15, 30, 42));
    EXPECT_EQ(framecode::Mean(image, QRect(5, 5, 2, 2)), qRgb(0, 0, 0));
}

} // namespace

} // namespace frame_code_test
