// The real program's export road as a user walks it: a channel's context
// menu in the play list, the export dialog with a typed range, its search,
// the time line, the backup dialog with its format, OK; the files checked
// with ffprobe/ffmpeg and the format tool against the recording's truth,
// and the exported folder opened again and played. Bad paths on the command
// line each get a message and change nothing; a window system's close
// request during an export takes the question and the orderly stop and
// leaves a whole file; so does a disk that fills up under an export.
#include "interface_e2e/program_rig.h"
#include "streamctrl/avi_support.h"
#include "support/frame_code.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace program_export_test {

using namespace e2e;

namespace {

constexpr const char *kLongVariable = "KIVO_E2E_LONG";
constexpr const char *kCorruptVariable = "KIVO_E2E_CORRUPT";
constexpr uint32_t kRate = 25;
// A disk that fills well before the AVI of the long recording's first
// minute (some 150 KB) is written.
constexpr uint64_t kSmallDisk = 64 << 10;
constexpr const char *kFullDiskTest = "UIProgramExportOnX.AnAviExportOntoADiskThatFillsUpEndsAndKeepsAWholeFile";

// The play list with one folder open: its day and first channel.
using e2e::kDayRowX;
using e2e::kDayRowY;
constexpr int kChannelRowX = 90, kChannelRowY = 128;
// The context menu opens at the pointer; its one item "Export".
constexpr int kMenuItemDX = 47, kMenuItemDY = 11;
// The export dialog fills the screen: the time controls (a click on the
// hour), the search button, the "By time" tab, the export button.
constexpr int kHourX = 272, kStartHourY = 95, kEndHourY = 135;
constexpr int kFindX = 512, kFindY = 522;
constexpr int kByTimeTabX = 551, kByTimeTabY = 336;
constexpr int kExportX = 863, kExportY = 735;
// Points that tell the export dialog's lower view: the search view's dark
// panel, a result row of the list, the time line's white ruler.
const QPoint kLowerView(300, 500), kFirstRow(300, 397), kRuler(500, 370);
constexpr QRgb kPanel = 0x323232;
// The time line's first row.
constexpr int kRowLeft = 61, kRowTop = 389, kRowWidth = 900, kRowHeight = 13;
// The backup dialog, from its corner: the size text, the format box's
// arrow and its second item (the list opens over the box, its chosen item
// on it), the progress bar's right end, OK.
const QPoint kSizeText(120, 130), kFormatArrow(448, 172), kPrivateItem(188, 197), kBarEnd(453, 235),
    kBackupOk(350, 275), kBackupCancel(430, 275);
constexpr int kSizeWidth = 100, kSizeHeight = 20;
// A pane's point: inside the first pane of a 2x2 grid and of a single pane.
const QPoint kPanePoint = e2e::PanePoint(0, 2);

std::string Seconds(uint32_t second)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u%02u%02u", second / 3600, second / 60 % 60, second % 60);
    return text;
}

// A python3 program run on the format tool's JSON (truth or dump).
std::string Python(const std::string &program, const std::string &input)
{
    return kivotest::RunCommand(input + " | python3 -c " + Quoted(program) + " 2>&1");
}

// "time payload-sha256" of a channel's video frames whose second of the
// day lies in [from, to], from the recording's truth.
std::string TruthFrames(const std::string &truth, const std::string &channel, uint32_t from, uint32_t to)
{
    return Python("import json,sys\n"
                  "t=json.load(sys.stdin)\n"
                  "g=[c[\"guid\"] for c in t[\"channels\"] if c[\"name\"]==\"" + channel + "\"][0]\n"
                  "for f in t[\"frames\"][g]:\n"
                  "  if f[\"kind\"]==0 and " + std::to_string(from) + "<=f[\"seconds\"]%86400<=" + std::to_string(to) + ":\n"
                  "    print(f[\"time\"],f[\"payload_sha256\"])\n",
                  "cat " + Quoted(truth));
}

// The same of every video frame of a backup folder, as the format tool
// dumps it, after a line with its channels' names.
std::string DumpedFrames(const std::string &folder)
{
    return Python("import json,sys\n"
                  "d=json.load(sys.stdin)\n"
                  "print(\" \".join(i[\"channelName\"] for i in d[\"recinfo\"][\"items\"]), d[\"errors\"])\n"
                  "for s in d[\"sections\"]:\n"
                  "  for frames in s[\"frames\"].values():\n"
                  "    for f in frames:\n"
                  "      if f[\"kind\"]==0: print(f[\"time\"],f[\"payload_sha256\"])\n",
                  "cd \"" + KIVO_SOURCE_DIR + "/tools\" && python3 -m avpfmt dump " + Quoted(folder));
}

// The SHA-256 of each video packet of a file as ffmpeg reads it, one a line.
std::string PacketSums(const std::string &file)
{
    return kivotest::RunCommand("ffmpeg -v error -i " + Quoted(file) +
                                " -map 0:v -c copy -f framehash -hash sha256 - 2>&1 | grep -v '^#' | "
                                "sed 's/.*, //'");
}

// The sums column of "time sum" lines.
std::string SumsOf(const std::string &lines)
{
    std::string sums;
    size_t at = 0;
    while (at < lines.size()) {
        const size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end - at);
        sums += line.substr(line.find(' ') + 1) + "\n";
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    return sums;
}

size_t Lines(const std::string &text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

class UIProgramExportOnX : public ProgramOnX {
protected:
    // Waits until the play list shows the folder's channels.
    void WaitForChannel(const std::string &name)
    {
        ASSERT_TRUE(WaitForTrace("insert channel " + name)) << "the channel " << name << " never reached the play list\n"
                                                           << Trace() << Out();
    }

    // The export dialog of the first channel of the play list, its range
    // typed as hhmmss, searched and shown on the time line.
    void OpenExport(const std::string &from, const std::string &to)
    {
        Click(kChannelRowX, kChannelRowY, 1, 3);
        const std::string menu = WaitForWindow("");
        ASSERT_FALSE(menu.empty()) << "no context menu on the channel";
        Click(kChannelRowX + kMenuItemDX, kChannelRowY + kMenuItemDY);
        ASSERT_TRUE(WaitFor([&] { return WindowName(m_dialog = TopWindow()) == "Dialog"; }, std::chrono::seconds(15)))
            << "no export dialog";
        // A click on the hour selects it; Up and Down leave it as it was and
        // let typing replace the sections one after the other.
        kivotest::RunCommand("xdotool windowfocus --sync " + m_dialog);
        for (const auto &[y, time] : {std::pair(kStartHourY, from), std::pair(kEndHourY, to)})
            kivotest::RunCommand("xdotool mousemove " + std::to_string(kHourX) + " " + std::to_string(y) +
                                 " click 1 key --delay 50 Up Down type --delay 50 " + time);
        // The dialog's range watch puts a search made within 300 ms of an
        // edit back to the search view: search until the result stays.
        ASSERT_TRUE(WaitFor(
            [&] {
                QImage shot = Screen();
                if (shot.pixel(kLowerView) == (0xFF000000 | kPanel)) {
                    Click(kFindX, kFindY);
                    return false;
                }
                if (shot.pixel(kFirstRow) == shot.pixel(kLowerView))
                    return false;
                Click(kByTimeTabX, kByTimeTabY);
                return WaitFor([&] { return Screen().pixel(kRuler) == 0xFFFFFFFF; }, std::chrono::seconds(2));
            },
            std::chrono::seconds(30)))
            << "the search never showed the range on the time line";
    }

    // Export, then the backup dialog (private format when asked) and OK
    // once it knows the size; answers the dialog's corner.
    // OK starts the export; `stay` leaves the pointer resting on it.
    QPoint StartBackup(bool privateFormat, bool stay = false)
    {
        Click(kExportX, kExportY);
        std::string backup;
        EXPECT_TRUE(WaitFor([&] { return WindowName(backup = TopWindow()) == "DialogUpper"; },
                            std::chrono::seconds(15)))
            << "no backup dialog";
        const QPoint at = Corner(backup);
        if (privateFormat) {
            Click(at.x() + kFormatArrow.x(), at.y() + kFormatArrow.y());
            EXPECT_TRUE(WaitFor([&] { return TopWindow() != backup; }, std::chrono::seconds(10))) << "no format list";
            Click(at.x() + kPrivateItem.x(), at.y() + kPrivateItem.y());
            EXPECT_TRUE(WaitFor([&] { return TopWindow() == backup; }, std::chrono::seconds(10)));
        }
        // The size comes from a search: light text on the dialog's grey.
        EXPECT_TRUE(WaitFor(
            [&] {
                const QImage size = Screen().copy(QRect(at + kSizeText, QSize(kSizeWidth, kSizeHeight)));
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        if (framecode::Luma(size.pixel(x, y)) > 180)
                            return true;
                return false;
            },
            std::chrono::seconds(15)))
            << "the backup dialog never showed the size";
        const QPoint ok = at + kBackupOk;
        if (stay)
            kivotest::RunCommand("xdotool mousemove " + std::to_string(ok.x()) + " " + std::to_string(ok.y()) +
                                 " click 1");
        else
            Click(ok.x(), ok.y());
        return at;
    }

    bool BarFull(const QPoint &at) const
    {
        return framecode::Luma(Screen().pixel(at + kBarEnd)) < 110 && qBlue(Screen().pixel(at + kBarEnd)) > 150;
    }

    std::string m_dialog;
};

} // namespace

TEST(UIProgramExport, OnAnXServer)
{
    KIVO_DRIVE_OPENING("Xvfb", "xdotool", "import", "ffmpeg", "ffprobe", "python3");
    std::string demo;
    ASSERT_NO_FATAL_FAILURE(e2e::MakeDemo(&demo));
    int status = -1;
    // Ten minutes of one channel, long enough to close the program while
    // its export runs; and a damaged backup folder.
    kivotest::TempDir fixtures;
    std::ofstream(fixtures.File("long.json"))
        << R"({"format": "backup", "seed": "long",
  "clips": {"long": {"source": "numbered", "size": "352x288", "rate": 25, "seconds": 600, "gop": 25, "qp": 30}},
  "channels": [{"name": "Entrance", "ip": "192.168.1.64", "port": 8000}],
  "recordings": [{"channel": 0, "start": "2024-05-14 10:00:00", "clip": "long", "type": 2}]})";
    const std::string tool = "cd '" + KIVO_SOURCE_DIR + "/tools' && python3 -m avpfmt make --cache '" + KIVO_FIXTURE_CACHE +
                             "/clips' ";
    const std::string longMade =
        kivotest::RunCommand(tool + Quoted(fixtures.File("long.json")) + " " + Quoted(fixtures.File("long")) + " 2>&1",
                             &status);
    ASSERT_EQ(status, 0) << longMade;
    const std::string corruptMade =
        kivotest::RunCommand(tool + "corrupt_backup " + Quoted(fixtures.File("corrupt")) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << corruptMade;
    // The full disk is a small tmpfs: where the machine refuses mounts that
    // drive is left out (and fails in CI).
    const bool mounts = !kivotest::SmallMount(kSmallDisk, false).Path().empty();
    if (!mounts && kivotest::InCI())
        ADD_FAILURE() << "the full disk's drive needs a tmpfs mount";
    RunOnXServer(mounts ? std::string("UIProgramExportOnX.*") : std::string("UIProgramExportOnX.*:-") + kFullDiskTest,
                 std::string(kDemoVariable) + "=" + Quoted(demo) + " " + kLongVariable +
                     "=" + Quoted(fixtures.File("long")) + " " + kCorruptVariable + "=" +
                     Quoted(fixtures.File("corrupt")),
                 mounts ? 5 : 4);
}

// One channel's 20 s exported to AVI holds exactly the recording's frames
// of that range; exported to a backup folder it holds them too, and that
// folder opened again plays the channel's colour and numbers of the range.
TEST_F(UIProgramExportOnX, OneChannelsRangeToAviAndToAFolderThatPlaysAgain)
{
    constexpr uint32_t kFrom = 10 * 3600 + 10, kTo = kFrom + 20;
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(m_demo)));
    ASSERT_NO_FATAL_FAILURE(WaitForChannel("Office"));
    ASSERT_NO_FATAL_FAILURE(OpenExport(Seconds(kFrom), Seconds(kTo)));
    const std::string truth = TruthFrames(m_demo + ".truth.json", "Entrance", kFrom, kTo);
    // Whole seconds at both ends: 21 seconds of 25 frames.
    ASSERT_EQ(Lines(truth), 21 * kRate) << truth;

    // The pointer rests on OK from the click that starts the export: OK is
    // locked under it, and enabled again there when the export ends.
    const QPoint avi = StartBackup(false, true);
    const std::string file = Videos() + "/Entrance_20240514" + Seconds(kFrom) + ".avi";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(file) && BarFull(avi); }, std::chrono::seconds(30)))
        << "no finished " << file << "; the folder holds " << kivotest::RunCommand("ls -l " + Quoted(Videos()));
    EXPECT_EQ(kivotest::RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                                   "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + Quoted(file)),
              "h264,352,288," + std::to_string(21 * kRate) + "\n");
    EXPECT_EQ(PacketSums(file), SumsOf(truth)) << "the AVI's packets are not the recording's frames of the range";
    // OK, enabled again under the resting pointer, takes the click.
    kivotest::RunCommand("xdotool click 1");
    ASSERT_TRUE(WaitFor([&] { return TopWindow() == m_dialog; }, std::chrono::seconds(10)))
        << "the backup dialog stayed after a click on OK without the pointer moving";
    kivotest::RunCommand("xdotool mousemove " + std::to_string(kRestX) + " " + std::to_string(kRestY));

    const QPoint folder = StartBackup(true);
    std::string backup;
    ASSERT_TRUE(WaitFor(
        [&] {
            backup = Line("ls -d " + Quoted(Videos()) + "/{*} 2>/dev/null | head -n 1");
            return !backup.empty() && BarFull(folder);
        },
        std::chrono::seconds(30)))
        << "no backup folder; the folder holds " << kivotest::RunCommand("ls -l " + Quoted(Videos()));
    const std::string dumped = DumpedFrames(backup);
    const std::string head = dumped.substr(0, dumped.find('\n') + 1);
    EXPECT_EQ(head.substr(0, head.find(' ')), "Entrance") << dumped.substr(0, 2000);
    EXPECT_EQ(dumped.substr(head.size()), truth) << "the folder's frames are not the recording's of the range";
    Click(folder.x() + kBackupOk.x(), folder.y() + kBackupOk.y());
    ASSERT_TRUE(WaitFor([&] { return TopWindow() == m_dialog; }, std::chrono::seconds(10)));
    Click(kExportX + 100, kExportY);
    ASSERT_TRUE(WaitFor([&] { return OtherWindows().empty(); }, std::chrono::seconds(10))) << "the export dialog stayed";
    ASSERT_NO_FATAL_FAILURE(CloseByButton());

    // The folder again, on the command line: its day plays the channel's
    // colour and numbers of the range, moving on.
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(backup)));
    ASSERT_NO_FATAL_FAILURE(WaitForChannel("Entrance"));
    Click(kDayRowX, kDayRowY, 2);
    const QRgb colour = framecode::ParseColour("#C82828");
    uint32_t first = 0, later = 0;
    const auto read = [&](uint32_t &number) {
        const framecode::Reading r = framecode::ReadAt(Screen(), kPanePoint);
        m_why = r.ok ? "colour " + std::to_string(r.colour & 0xFFFFFF) + ", frame " + std::to_string(r.number) : r.why;
        number = r.number;
        return r.ok && framecode::Near(r.colour, colour) && r.number >= kFrom * kRate && r.number < (kTo + 1) * kRate;
    };
    ASSERT_TRUE(WaitFor([&] { return read(first); }, std::chrono::seconds(20)))
        << "the exported folder does not play the channel's range: " << m_why << "\n" << Trace();
    ASSERT_TRUE(WaitFor([&] { return read(later) && later > first; }, std::chrono::seconds(15)))
        << "the exported folder's pane stays at frame " << first << ": " << m_why;
    ASSERT_NO_FATAL_FAILURE(CloseByButton());
}

// Each bad path on the command line gets one message box, in the order
// given; the play list keeps the one good folder, which still plays; the
// program then closes with status 0.
TEST_F(UIProgramExportOnX, BadPathsGetAMessageEachAndChangeNothing)
{
    std::filesystem::create_directories(m_dir.File("plain"));
    std::ofstream(m_dir.File("plain/notes.txt")) << "no recording here\n";
    std::ofstream(m_dir.File("zero.img")).close();
    std::filesystem::resize_file(m_dir.File("zero.img"), 64 << 20);
    const std::array<std::string, 5> bad = {m_demo, m_dir.File("missing"), m_dir.File("plain"),
                                            std::getenv(kCorruptVariable), m_dir.File("zero.img")};
    std::string paths = Quoted(m_demo);
    for (const std::string &path : bad)
        paths += " " + Quoted(path);
    ASSERT_NO_FATAL_FAILURE(Start(paths));
    const std::array<const char *, 5> traced = {"open folder ", "open missing ", "open folder ", "open folder ",
                                                "open disk "};
    std::string box;
    for (size_t i = 0; i < bad.size(); ++i) {
        ASSERT_TRUE(WaitForTrace(traced[i] + bad[i])) << "path " << i << " was not tried\n" << Trace();
        const std::string next = WaitForWindow("", std::chrono::seconds(30));
        ASSERT_FALSE(next.empty()) << "no message for " << bad[i] << "\n" << Trace();
        ASSERT_NE(next, box) << "the message before stayed";
        ASSERT_EQ(WindowName(next), "kivoplayer") << "not a message box";
        box = next;
        ASSERT_TRUE(Answer(box, "Return")) << "the message for " << bad[i] << " stayed";
    }
    const std::vector<ListedRow> rows = ListedRows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const ListedRow &row) { return row.parent == "root"; }), 1)
        << "a bad path added a root\n"
        << Trace();
    EXPECT_TRUE(OtherWindows().empty()) << "a window stayed open";

    // The folder still plays.
    Click(kDayRowX, kDayRowY, 2);
    ASSERT_TRUE(WaitFor(
        [&] {
            const framecode::Reading r = framecode::ReadAt(Screen(), kPanePoint);
            m_why = r.why;
            return r.ok && framecode::Near(r.colour, framecode::ParseColour("#C82828"));
        },
        std::chrono::seconds(20)))
        << "the demo does not play after the bad paths: " << m_why;
    ASSERT_NO_FATAL_FAILURE(CloseByButton());
}

// A close request of the window system (what Alt+F4 or a logout sends)
// while an AVI export runs asks first; OK stops in order: status 0 and a
// file ffprobe reads whole, its frames the recording's from the start.
TEST_F(UIProgramExportOnX, WindowSystemsCloseDuringAviExportLeavesAWholeFile)
{
    const std::string recording = std::getenv(kLongVariable);
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(recording)));
    ASSERT_NO_FATAL_FAILURE(WaitForChannel("Entrance"));
    ASSERT_NO_FATAL_FAILURE(OpenExport("100000", "101000"));
    const QPoint avi = StartBackup(false);
    const std::string file = Videos() + "/Entrance_20240514100000.avi";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(file); }, std::chrono::seconds(20)))
        << "the export did not start";
    const std::string sent = kivotest::RunCommand("'" + SEND_CLOSE_REQUEST + "' " + m_main + " 2>&1");
    ASSERT_EQ(sent, "");
    std::string question;
    const bool asked = WaitFor(
        [&] { return WindowName(question = TopWindow()) == "kivoplayer" || Ended(std::chrono::seconds(0)); },
        std::chrono::seconds(15));
    ASSERT_TRUE(kivotest::ReadFile(m_dir.File("status")).empty()) << "the close request ended the program at once";
    ASSERT_TRUE(asked) << "no question after the close request";
    ASSERT_FALSE(BarFull(avi)) << "the export ended before the close request: the drive shows nothing";
    ASSERT_TRUE(Answer(question, "Return")) << "the question stayed after Return";
    ASSERT_TRUE(Ended(std::chrono::seconds(30))) << "still running after OK\n" << Out();
    m_pid.clear();
    EXPECT_EQ(kivotest::ReadFile(m_dir.File("status")), "0\n") << Out();

    // Whole: every frame the header counts is read without an error, and
    // they are the recording's first ones.
    const std::string probe = kivotest::RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                                                   "stream=codec_name,nb_frames,nb_read_frames -of csv=p=0 " +
                                                   Quoted(file) + " 2>&1");
    const size_t comma = probe.find(',', 5);
    ASSERT_EQ(probe.substr(0, 5), "h264,") << probe;
    EXPECT_EQ(probe.substr(5, comma - 5), probe.substr(comma + 1, probe.size() - comma - 2)) << probe;
    const std::string sums = PacketSums(file);
    ASSERT_GT(Lines(sums), 0u);
    const std::string truth = SumsOf(TruthFrames(recording + ".truth.json", "Entrance", 36000, 36600));
    EXPECT_EQ(sums, truth.substr(0, sums.size())) << "the file's packets are not the recording's first frames";
}

// The export dialog's time line shows its bars again once the backup dialog
// opened over them closes.
TEST_F(UIProgramExportOnX, TheTimeLinesBarsShowAgainOnceTheBackupDialogOverThemCloses)
{
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(std::getenv(kLongVariable))));
    ASSERT_NO_FATAL_FAILURE(WaitForChannel("Entrance"));
    ASSERT_NO_FATAL_FAILURE(OpenExport("100000", "101000"));
    // The pixels of the record's bar (a schedule record: blue) on the
    // channel's row, under where the backup dialog opens.
    const auto bar = [&] {
        const QImage shot = Screen();
        int count = 0;
        for (int y = kRowTop; y < kRowTop + kRowHeight; ++y)
            for (int x = kRowLeft; x < kRowLeft + kRowWidth; ++x)
                count += (shot.pixel(x, y) & 0xFFFFFF) == 0x0000FF;
        return count;
    };
    int before = 0;
    ASSERT_TRUE(WaitFor([&] { return (before = bar()) > 0; }, std::chrono::seconds(10))) << "no bar on the time line";
    Click(kExportX, kExportY);
    std::string backup;
    ASSERT_TRUE(WaitFor([&] { return WindowName(backup = TopWindow()) == "DialogUpper"; }, std::chrono::seconds(15)))
        << "no backup dialog";
    const QPoint at = Corner(backup);
    Click(at.x() + kBackupCancel.x(), at.y() + kBackupCancel.y());
    ASSERT_TRUE(WaitFor([&] { return TopWindow() == m_dialog; }, std::chrono::seconds(10)))
        << "Cancel did not close the backup dialog";
    int after = 0;
    const bool shown = WaitFor([&] { return (after = bar()) == before; }, std::chrono::seconds(3));
    EXPECT_TRUE(shown) << after << " pixels of the bar after, " << before << " before";
    Click(kExportX + 100, kExportY);
    ASSERT_TRUE(WaitFor([&] { return OtherWindows().empty(); }, std::chrono::seconds(10))) << "the export dialog stayed";
    ASSERT_NO_FATAL_FAILURE(CloseByButton());
}

// An AVI export onto a disk that fills up on the way ends where the user
// sees it: a box says it failed, OK closes the backup dialog, and the file
// left on the disk is read whole by ffprobe, shorter than asked; the
// program then closes in order.
TEST_F(UIProgramExportOnX, AnAviExportOntoADiskThatFillsUpEndsAndKeepsAWholeFile)
{
    kivotest::SmallMount disk(kSmallDisk, false);
    ASSERT_FALSE(disk.Path().empty()) << disk.Why();
    // The videos folder the backup dialog offers is the small disk.
    std::filesystem::create_symlink(disk.Path(), Videos());
    const std::string recording = std::getenv(kLongVariable);
    ASSERT_NO_FATAL_FAILURE(Start(Quoted(recording)));
    ASSERT_NO_FATAL_FAILURE(WaitForChannel("Entrance"));
    ASSERT_NO_FATAL_FAILURE(OpenExport("100000", "100059"));
    const QPoint avi = StartBackup(false);
    // The disk has less room than the size shown: asked first, the export
    // goes on.
    std::string question;
    ASSERT_TRUE(WaitFor([&] { return WindowName(question = TopWindow()) == "kivoplayer"; }, std::chrono::seconds(15)))
        << "no question about the room of the disk";
    ASSERT_TRUE(Answer(question, "Return")) << "the question stayed";
    std::string box;
    ASSERT_TRUE(WaitFor([&] { return WindowName(box = TopWindow()) == "kivoplayer" && box != question; },
                        std::chrono::seconds(60)))
        << "no box ended the export; the disk holds " << kivotest::RunCommand("ls -l " + Quoted(disk.Path()))
        << Trace();
    ASSERT_TRUE(Answer(box, "Return")) << "the box stayed";
    Click(avi.x() + kBackupOk.x(), avi.y() + kBackupOk.y());
    ASSERT_TRUE(WaitFor([&] { return TopWindow() == m_dialog; }, std::chrono::seconds(10)))
        << "OK did not close the ended backup dialog";
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(disk.Path())) {
        const std::string file = entry.path().string();
        ++files;
        EXPECT_EQ(streamtest::ReadWhole(file), "") << file;
        EXPECT_LT(streamtest::AviPayloads(file).size(), size_t(60 * kRate)) << file << " is shorter than asked";
    }
    EXPECT_LE(files, 1) << "one channel, one file at most";
    Click(kExportX + 100, kExportY);
    ASSERT_TRUE(WaitFor([&] { return OtherWindows().empty(); }, std::chrono::seconds(10))) << "the export dialog stayed";
    ASSERT_NO_FATAL_FAILURE(CloseByButton());
}

} // namespace program_export_test
