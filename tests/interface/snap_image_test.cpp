// The snapshot dialog over a stand-in of the players' decoded pictures:
// which picture it takes, the preview of YV12 and YUY2 pictures of
// coloured blocks (checked against the BT.601 colours they were made
// from), the BMP files at the screen's depth, their names, names already
// taken, and OK without a picture, a folder or a writable folder.
#include "interface/channel_nodes.h"
#include "interface/ui_test_support.h"

#include "common/helper.h"
#include "common/time_value.h"
#include "interface/controls/image_button.h"
#include "interface/dialogs/snap_image_dlg.h"
#include "interface/shell/ui_text.h"
#include "interface/shell/ui_shell.h"
#include "platform/win/layer.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace snap_image_test {

using namespace uitest;

namespace {

namespace fs = std::filesystem;

// 2017-05-23 08:09:10 UTC, the tests' zone.
constexpr int64_t kPictureTime = (1495526950LL * 10000000LL) + int64_t(kFileTimeOf1970);
constexpr uint32_t kYv12 = 0x32315659;
constexpr uint32_t kYuy2 = 0x32595559;
constexpr uint32_t kHandle = 7;

struct Rgb {
    int r, g, b;
};
// The four blocks, left to right then top to bottom.
const Rgb kBlocks[4] = {{200, 60, 40}, {40, 180, 70}, {50, 70, 200}, {220, 210, 120}};

// Full-range BT.601, as the recorders' pictures are made.
void ToYuv(Rgb c, int *y, int *u, int *v)
{
    *y = int(0.299 * c.r + 0.587 * c.g + 0.114 * c.b + 0.5);
    *u = int(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b + 0.5);
    *v = int(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b + 0.5);
}

// Gives the index into kBlocks for a pixel. In a 16x16 picture (7, 0) is block 0, (8, 0) block 1,
// (7, 8) block 2 and (8, 8) block 3.
int BlockOf(int x, int y, int w, int h)
{
    return (y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1);
}

// A picture of the four blocks, top row first.
std::vector<char> MakePicture(uint32_t format, int w, int h)
{
    std::vector<char> out;
    if (format == kYv12) {
        // One full plane of Y, then V before U, each with a quarter of the samples. For 16x16 that
        // is 384 bytes: Y from 0, V from 256, U from 320. Width and height must be even.
        out.resize(size_t(w * h * 3 / 2));
        char *vPlane = out.data() + w * h, *uPlane = vPlane + (w / 2) * (h / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int Y, U, V;
                ToYuv(kBlocks[BlockOf(x, y, w, h)], &Y, &U, &V);
                out[size_t(y * w + x)] = char(Y);
                // One U and V sample serves 2x2 pixels and is taken from the top left one. At
                // width 350 the blocks meet at column 175, so that column gets the chroma of the
                // block to its left.
                if (x % 2 == 0 && y % 2 == 0) {
                    uPlane[(y / 2) * (w / 2) + x / 2] = char(U);
                    vPlane[(y / 2) * (w / 2) + x / 2] = char(V);
                }
            }
    } else {
        out.resize(size_t(w * h * 2));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                int Y, U, V;
                ToYuv(kBlocks[BlockOf(x, y, w, h)], &Y, &U, &V);
                char *p = &out[size_t((y * w + x) * 2)];
                // Two neighbouring pixels share four bytes, both with the colour of the left one,
                // so the width must be even.
                p[0] = char(Y), p[1] = char(U), p[2] = char(Y), p[3] = char(V);
            }
    }
    return out;
}

// Logs the dialog's subscriptions and passes them on to a real observable, so that a test can
// check both the order of the calls and who is still registered. The log keeps the handle only, as
// in "add 7".
class FakeSnapLinks : public SnapLinks {
public:
    void AddDecodedFrameObserver(uint32_t handle, CDecodedFrameObserver *observer) override
    {
        log.push_back("add " + std::to_string(handle));
        player.AddObserver(observer);
    }
    void RemoveDecodedFrameObserver(uint32_t handle, CDecodedFrameObserver *observer) override
    {
        log.push_back("remove " + std::to_string(handle));
        player.RemoveObserver(observer);
    }
    // A picture (or sound block) handed over on the player's thread.
    void Deliver(uint32_t kind, uint32_t format, int w, int h, const std::vector<char> &bytes)
    {
        // The join makes the hand-over synchronous: the observers have been called when Deliver
        // returns, and the picture, the bytes and the captured references outlive the thread's use
        // of them.
        std::thread([&] {
            CDecodeFrameData picture(bytes.data(), unsigned(bytes.size()), false);
            picture.kind = kind;
            picture.time = kPictureTime;
            picture.pictureHeader.biWidth = w;
            picture.pictureHeader.biHeight = h;
            picture.pictureHeader.biCompression = format;
            player.NotifyObservers(&picture);
        }).join();
    }

    CSyncObservable<CDecodeFrameData *> player;
    std::vector<std::string> log;
};

// The pixels of a 24- or 32-bit bottom-up BMP file.
struct BmpFile {
    explicit BmpFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Reads a little-endian number. Each byte goes through uint8_t first, since a signed char of
    // 0xF0 would otherwise widen to 0xFFFFFFF0 and spoil the higher bytes.
    uint32_t U32(size_t at) const
    {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    }
    int Width() const { return int(U32(18)); }
    int Height() const { return int(U32(22)); }
    int Bits() const { return uint8_t(bytes[28]); }
    Rgb At(int x, int y) const
    {
        // Rows are padded to whole groups of four bytes: 350 pixels at 24 bits are 1050 bytes,
        // stored as 1052.
        const size_t stride = size_t((Width() * Bits() + 31) / 32 * 4);
        // The bottom row is stored first, so y counts back from the height: in a picture 288 high,
        // y = 0 is the 288th row in the file.
        const size_t at = U32(10) + size_t(Height() - 1 - y) * stride + size_t(x * Bits() / 8);
        // The file holds blue, green, red; the order is turned round here.
        return {uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])};
    }
    std::vector<char> bytes;
};

class UISnapImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWindowClasses();
        main = CreateWindowExA(0, "KIVO", "main", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 800, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(main, nullptr);
        SetMainWindow(main);
        front = nodes.Add({"Front"})[0];
        folder = tmp.Path();
        Open(front);
        plat::win::SetScreenBitsPerPixel(32);
        // Boxes shown so far are dropped, so that BoxKeys reports only those of the test itself.
        TakeShownBoxes();
    }
    void TearDown() override
    {
        // The dialog goes first, while its main window still exists, and what it posted is drained
        // before that window is destroyed.
        dialog.reset();
        DrainPosted();
        // The depth is set outside the fixture and would carry over into the next test.
        plat::win::SetScreenBitsPerPixel(32);
        SetMainWindow(nullptr);
        DestroyWindow(main);
        TakeShownBoxes();
    }
    void Open(uint32_t node)
    {
        dialog.reset();
        // Cleared between the old dialog's end and the new one's start, so the log holds the calls
        // of the new dialog alone.
        links.log.clear();
        dialog = std::make_unique<SnapImageDlg>(main, nullptr, links);
        SetCurrentDialog(dialog.get());
        dialog->InitControls();
        dialog->Observe(kHandle, node);
        dialog->SetFolder(folder);
    }
    // A picture taken and shown.
    void Snap(uint32_t format = kYv12, int w = 16, int h = 16)
    {
        links.Deliver(2, format, w, h, MakePicture(format, w, h));
        // The picture arrives on another thread; the preview is made only when the posted messages
        // are handled here.
        DrainPosted();
    }
    // Returns the texts of the boxes, not their keys, and empties the record: a second call sees
    // only boxes shown since the first.
    std::vector<std::string> BoxKeys()
    {
        std::vector<std::string> out;
        for (const ShownBox &b : TakeShownBoxes())
            out.push_back(b.text);
        return out;
    }
    static std::string Text(const char *key) { return Helper::Instance().GetText(key); }

    ChannelNodes nodes;
    FakeSnapLinks links;
    kivotest::TempDir tmp;
    std::string folder;
    uint32_t front = 0;
    HWND main = nullptr;
    std::unique_ptr<SnapImageDlg> dialog;
};

TEST(UISnapNames, NamesAreMadeSafeForTheFolder)
{
    // Slashes, backslashes and the tab become underscores. Dots are replaced only where they make
    // up the whole name, as in ".."; "a..b" keeps its dots, and an empty name stays empty.
    const struct {
        const char *name, *safe;
    } cases[] = {{"Front", "Front"}, {"a/b", "a_b"}, {"..", "__"},  {".", "_"},
                 {"x\ty", "x_y"},    {"a..b", "a..b"}, {"c\\d", "c_d"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(SnapImageDlg::SafeFileName(c.name), c.safe) << c.name;
}

TEST_F(UISnapImage, TheFileIsNamedAfterChannelAndTime_TakenNamesAreNumbered)
{
    Snap();
    ASSERT_NE(dialog->GetPreview(), nullptr);
    const std::string base = folder + "/Front_20170523080910";
    // The name comes from the picture's time, not the clock, so saving the same picture three
    // times asks for the same name each time.
    for (const std::string &expected : {base + ".bmp", base + "(1).bmp", base + "(2).bmp"}) {
        EXPECT_EQ(dialog->SaveBitmap(), SnapImageDlg::SaveResult::Saved);
        EXPECT_EQ(dialog->GetSavedPath(), expected);
        EXPECT_TRUE(fs::exists(expected));
    }
    EXPECT_TRUE(BoxKeys().empty());
}

TEST_F(UISnapImage, NamesFromTheRecorderStayInTheFolder)
{
    for (const char *name : {"a/b", "..", "x\ty"}) {
        Open(nodes.Add({name})[0]);
        Snap();
        ASSERT_EQ(dialog->SaveBitmap(), SnapImageDlg::SaveResult::Saved) << name;
        EXPECT_EQ(fs::path(dialog->GetSavedPath()).parent_path(), fs::path(folder)) << name;
    }
    // The listing doesn't descend, so three entries mean that each save made a file of its own
    // right in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST_F(UISnapImage, WithEveryNumberTakenNothingIsOverwritten)
{
    Snap();
    const std::string base = folder + "/Front_20170523080910";
    std::vector<std::string> names{base + ".bmp"};
    // Index n of names is the file numbered n, with the plain name at 0; names[500] below is
    // therefore "(500)".
    for (int n = 1; n <= SnapImageDlg::kMaxNumber; ++n)
        names.push_back(base + "(" + std::to_string(n) + ").bmp");
    for (const std::string &n : names)
        std::ofstream(n) << "old";
    const auto before = fs::last_write_time(names.back());
    EXPECT_EQ(dialog->SaveBitmap(), SnapImageDlg::SaveResult::NamesTaken);
    EXPECT_EQ(BoxKeys(), std::vector<std::string>{PathText("IDCS_SNAP_NAMES_TAKEN", folder)});
    EXPECT_EQ(fs::last_write_time(names.back()), before);
    // Three bytes are the "old" written above, so the file's content was left alone.
    EXPECT_EQ(fs::file_size(names.back()), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1000);
    // One name frees: it is taken.
    fs::remove(names[500]);
    // The search has to find a gap in the middle, not just go on after the highest number.
    EXPECT_EQ(dialog->SaveBitmap(), SnapImageDlg::SaveResult::Saved);
    EXPECT_EQ(dialog->GetSavedPath(), names[500]);
}

TEST_F(UISnapImage, ThePreviewAndTheFileShowTheBlocks_AtTheScreensDepth)
{
    // Width 350 needs padded rows at 24 bits, which 352 would not. Screens of 16 and 24 bits both
    // give a 24-bit file.
    const struct {
        uint32_t format;
        int width, screen, fileBits;
    } cases[] = {
        {kYv12, 352, 32, 32}, {kYv12, 350, 32, 32}, {kYuy2, 352, 32, 32},
        {kYuy2, 350, 32, 32}, {kYv12, 350, 16, 24}, {kYuy2, 350, 24, 24},
    };
    const int h = 288;
    for (const auto &c : cases) {
        const std::string what = std::to_string(c.width) + (c.format == kYv12 ? " YV12 at " : " YUY2 at ") +
                                 std::to_string(c.screen);
        plat::win::SetScreenBitsPerPixel(c.screen);
        // A dialog takes one picture only, so each case needs a new one, opened after the depth is
        // set.
        Open(front);
        Snap(c.format, c.width, h);
        ASSERT_EQ(dialog->SaveBitmap(), SnapImageDlg::SaveResult::Saved) << what;
        const std::string path = dialog->GetSavedPath();
        const size_t stride = size_t((c.width * c.fileBits + 31) / 32 * 4);
        // 54 is the file header of 14 bytes plus the info header of 40. At 350 pixels and 24 bits
        // the file has 54 + 1052 * 288 = 303030 bytes.
        EXPECT_EQ(fs::file_size(path), 54 + stride * h) << what;
        // A second reader, independent of BmpFile, has to agree on the size.
        EXPECT_EQ(kivotest::RunCommand("identify -format '%w %h' '" + path + "'"),
                  std::to_string(c.width) + " " + std::to_string(h))
            << what;
        BmpFile bmp(path);
        EXPECT_EQ(bmp.Bits(), c.fileBits) << what;
        for (int b = 0; b < 4; ++b) {
            // The middle of block b, far from the borders where chroma is shared. For b = 3 at
            // width 352 this is x = 176 + 88 = 264 and y = 144 + 72 = 216.
            const int x = (b % 2) * c.width / 2 + c.width / 4, y = (b / 2) * h / 2 + h / 4;
            const Rgb got = bmp.At(x, y);
            EXPECT_NEAR(got.r, kBlocks[b].r, 8) << what << " block " << b;
            EXPECT_NEAR(got.g, kBlocks[b].g, 8) << what << " block " << b;
            EXPECT_NEAR(got.b, kBlocks[b].b, 8) << what << " block " << b;
        }
        // Every row starts in its own block: a sheared row would not.
        for (int y : {0, h / 2 - 1, h / 2, h - 1}) {
            const Rgb left = bmp.At(0, y), right = bmp.At(c.width - 1, y);
            // Red alone tells left from right here: 200 against 40 in the upper blocks, 50 against
            // 220 in the lower ones. Blue does the same for the right edge, all by more than the
            // tolerance of 8.
            EXPECT_NEAR(left.r, kBlocks[BlockOf(0, y, c.width, h)].r, 8) << what << " row " << y;
            EXPECT_NEAR(right.b, kBlocks[BlockOf(c.width - 1, y, c.width, h)].b, 8) << what << " row " << y;
        }
        fs::remove(path);
    }
}

TEST_F(UISnapImage, OnlyTheFirstVideoPictureIsTaken)
{
    const std::vector<char> sound(640, 0);
    // A sound block must neither make a preview nor use up the subscription.
    links.Deliver(3, 1, 0, 0, sound);
    DrainPosted();
    EXPECT_EQ(dialog->GetPreview(), nullptr);
    EXPECT_EQ(links.log, std::vector<std::string>{"add 7"}) << "still observing";
    Snap();
    HBITMAP first = dialog->GetPreview();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(links.log, (std::vector<std::string>{"add 7", "remove 7"}));
    // A picture that was already on its way changes nothing.
    dialog->OnFrame(nullptr);
    // Handed to OnFrame directly, because the dialog has unsubscribed and Deliver would no longer
    // reach it. The other size would show if the preview were replaced.
    std::vector<char> other = MakePicture(kYv12, 32, 32);
    CDecodeFrameData late(other.data(), unsigned(other.size()), false);
    late.kind = 2;
    late.pictureHeader.biWidth = late.pictureHeader.biHeight = 32;
    late.pictureHeader.biCompression = kYv12;
    dialog->OnFrame(&late);
    DrainPosted();
    EXPECT_EQ(dialog->GetPreview(), first);

    // A picture of another format gives no preview.
    Open(front);
    links.Deliver(2, 0x20424752, 16, 16, std::vector<char>(16 * 16 * 3, 0));
    {
        wintest::ExpectReports reports; // the converter names the format
        DrainPosted();
        EXPECT_EQ(reports.Texts().size(), 1u);
    }
    EXPECT_EQ(dialog->GetPreview(), nullptr);
    dialog.reset();
    // One add and one remove, even though the picture gave no preview.
    EXPECT_EQ(links.log, (std::vector<std::string>{"add 7", "remove 7"}));
    EXPECT_EQ(links.player.ObserverCount(), 0u);
}

TEST_F(UISnapImage, OkWithoutPictureOrFolderWritesNothing)
{
    // No picture yet: told, and the dialog stays.
    dialog->OnCommand(nullptr, SnapImageDlg::kOkId, 0);
    EXPECT_EQ(BoxKeys(), std::vector<std::string>{Text("IDCS_SNAP_NO_PICTURE")});
    EXPECT_TRUE(IsWindow(dialog->GetHwnd()));
    EXPECT_FALSE(dialog->IsDone());

    Snap();
    dialog->SetFolder("");
    // The first answer keeps the dialog open and the second gives up, so the same call ends first
    // in NoFolder, then in GiveUp.
    ScriptBoxAnswers({IDOK, IDCANCEL});
    EXPECT_EQ(dialog->SaveBitmap(), SnapImageDlg::SaveResult::NoFolder);
    EXPECT_FALSE(dialog->IsDone());
    EXPECT_EQ(dialog->SaveBitmap(), SnapImageDlg::SaveResult::GiveUp);
    EXPECT_TRUE(dialog->IsDone());
    EXPECT_EQ(BoxKeys(), (std::vector<std::string>{Text("IDCS_RESELECTPATH"), Text("IDCS_RESELECTPATH")}));

    // A folder that cannot take the file: told, nothing written, and the
    // chooser comes up for another folder.
    const std::string unwritable = folder + "/locked";
    fs::create_directories(unwritable);
    ::chmod(unwritable.c_str(), 0555);
    // Root may write despite the folder's mode, so for root the target is a folder whose parent
    // doesn't exist.
    const std::string target = ::geteuid() == 0 ? folder + "/missing/below" : unwritable;
    dialog->SetFolder(target);
    const std::string chosen = folder + "/chosen";
    fs::create_directories(chosen);
    // Set up before the command, since the chooser is modal and OnCommand returns only once it has
    // been answered.
    wintest::WhenShown answer([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); },
                              [&](QWidget *widget) {
                                  auto *chooser = static_cast<QFileDialog *>(widget);
                                  chooser->findChild<QLineEdit *>("fileNameEdit")->setText(QString::fromStdString(chosen));
                                  // QFileDialog makes accept protected; through QDialog it is
                                  // public, and the virtual call still runs the chooser's own
                                  // version.
                                  static_cast<QDialog *>(chooser)->accept();
                              });
    dialog->OnCommand(nullptr, SnapImageDlg::kOkId, 0);
    EXPECT_EQ(BoxKeys(), std::vector<std::string>{PathText("IDCS_SNAP_SAVE_FAILED", target)});
    EXPECT_EQ(dialog->GetFolder(), chosen);
    EXPECT_TRUE(fs::is_empty(unwritable));
    // The failed save must not have created the missing folders either.
    EXPECT_FALSE(fs::exists(folder + "/missing"));
    ::chmod(unwritable.c_str(), 0755);
}

} // namespace

} // namespace snap_image_test
