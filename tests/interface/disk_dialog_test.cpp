// The disk chooser over fake machines: the rows of the disks discovery
// offers, what OK, Close and the title's close button do while the
// dialog's loop runs, rows that stay put while the machine changes, and
// refreshes on discovery's thread while the dialog reads the rows.
#include "interface/dialog_script.h"
#include "interface/ui_test_support.h"

#include "common/helper.h"
#include "interface/controls/custom_list_view.h"
#include "interface/dialogs/disk_dialog.h"
#include "interface/controls/image_button.h"
#include "interface/windows/main_frame.h"
#include "streamctrl/disks/disk_manager.h"
#include "support/test_support.h"
#include "win/item_view_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace disk_dialog_test {

using namespace uitest;

namespace {

namespace fs = std::filesystem;

// The parent directories come first because an ofstream does not create them and would fail
// silently. The stream is a temporary, so the file is flushed and closed by the end of the
// statement and a following Refresh() reads the whole text. An existing file is overwritten.
void Write(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

class UIDiskChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetWindowClasses();
        main = CreateWindowExA(0, "KIVO", "main", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(main, nullptr);
        SetMainWindow(main);
        frame.SetHwnd(main);
        SetMainFrame(&frame);
        // The disk manager is one instance for the whole process, so it is pointed at this
        // fixture's own temporary tree. TearDown has to undo that, or a later test would look for
        // disks in a directory that is gone.
        CDiskManager::Instance()->SetRoot(Root());
        CustomListView::SetDoubleClickFlag(false);
        // The result is dropped on purpose: boxes left by an earlier test must not count in the
        // checks of this one.
        TakeShownBoxes();
    }
    void TearDown() override
    {
        // Queued messages are delivered while the main window and the frame are still registered;
        // after the lines below, their handlers would find neither.
        DrainPosted();
        CDiskManager::Instance()->SetRoot("");
        CDiskManager::Instance()->Clear();
        SetMainFrame(nullptr);
        SetMainWindow(nullptr);
        DestroyWindow(main);
        TakeShownBoxes();
    }

    // A whole disk of sectors x 512 bytes with its device node; kNoModel:
    // the system names no model (a loop device, a virtual disk).
    static constexpr const char *kNoModel = nullptr;
    // Lays out files in the shape of Linux sysfs and nothing more: the manager knows of the disk
    // only after the test calls Refresh(). The size is in sectors, so 2097152 stands for 2097152 x
    // 512 bytes, which is 1 GiB.
    void AddDisk(const std::string &name, uint64_t sectors, const char *model, int partitions = 0)
    {
        const std::string block = Root() + "/sys/block/" + name;
        Write(block + "/size", std::to_string(sectors) + "\n");
        Write(block + "/queue/logical_block_size", "512\n");
        Write(block + "/dev", "8:0\n");
        fs::create_directories(block + "/holders");
        if (model)
            Write(block + "/device/model", std::string(model) + "\n");
        // Partitions are numbered from 1 and lie inside the disk's directory: AddDisk("sdd", n, m,
        // 1) writes sdd/sdd1/partition holding "1".
        for (int p = 1; p <= partitions; ++p)
            Write(block + "/" + name + std::to_string(p) + "/partition", std::to_string(p) + "\n");
        Write(Root() + "/dev/" + name, "");
    }
    static std::string RowText(const DiskRow &r) { return r.name + "|" + std::to_string(r.size) + "|" + r.path; }
    // Reads the control's text back, not the rows it was filled from, and joins three columns with
    // "|". HighestRow() is -1 for an empty list, so the loop does not run and the result is empty.
    static std::vector<std::string> Cells(CustomListView &list)
    {
        std::vector<std::string> out;
        for (int row = 0; row <= list.HighestRow(); ++row) {
            std::string line;
            for (int column = 0; column < 3; ++column) {
                char text[CustomListView::kTextCapacity];
                list.GetItemText(row, column, text);
                line += (column ? "|" : "") + std::string(text);
            }
            out.push_back(line);
        }
        return out;
    }

    const std::string &Root() const { return m_dir.Path(); }

    MainFrame frame;
    HWND main = nullptr;

private:
    kivotest::TempDir m_dir;
};

TEST_F(UIDiskChooser, RowsNameTheDiskByNumberAndModel_SizesInWholeGiB)
{
    const std::string disk = Helper::Instance().GetText("IDCS_DISK");
    AddDisk("sda", 2097151, "TINY");        // 1 GiB less one sector
    AddDisk("sdb", 1953525168, "ST1000");   // 1,000,204,886,016 bytes
    AddDisk("sdc", 2097152, "ONE GIB X");   // 1 GiB exactly
    AddDisk("sdd", 2097152, "PARTED", 1);   // not offered
    AddDisk("sde", 2097152, kNoModel);      // no model known: no brackets
    AddDisk("sdf", 2097152, "  ");          // a blank model alike
    CDiskManager::Instance()->Refresh();
    DiskWnd rows;
    std::vector<std::string> seen;
    for (const DiskRow &r : rows.Rows())
        seen.push_back(RowText(r));
    // Sizes are cut to whole GiB: 1,000,204,886,016 / 1,073,741,824 is about 931.5 and gives 931,
    // and one sector short of 1 GiB gives 0. The names skip from 2 to 4 where the partitioned sdd
    // is left out, so the number in a name is not the row's index.
    EXPECT_EQ(seen, (std::vector<std::string>{disk + "0(TINY)|0|/dev/sda", disk + "1(ST1000)|931|/dev/sdb",
                                              disk + "2(ONEGIB)|1|/dev/sdc", disk + "4|1|/dev/sde",
                                              disk + "5|1|/dev/sdf"}));
}

// Small disks (images of a few MiB) in MB, and one decimal up to 10 GB.
TEST_F(UIDiskChooser, SizesBelowAGigabyteInMegabytes_OneDecimalUpToTen)
{
    constexpr uint64_t kMiB = uint64_t(1) << 20, kGiB = uint64_t(1) << 30;
    // The cases sit on both sides of each step and show that values are cut, not rounded. A tenth
    // of a GiB is 107,374,182.4 bytes: with 107,374,181 on top of 1 GiB the text is still 1.0GB,
    // with 107,374,183 it is 1.1GB. One byte short of 10 GiB reads 9.9GB, not 10.0GB.
    const struct {
        uint64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0MB"},
        {79 * kMiB, "79MB"},
        {79 * kMiB + kMiB - 1, "79MB"},
        {kGiB - 512, "1023MB"},
        {kGiB, "1.0GB"},
        {kGiB + kGiB / 10 - 1, "1.0GB"},
        {kGiB + kGiB / 10 + 1, "1.1GB"},
        {15 * kGiB / 2, "7.5GB"},
        {10 * kGiB - 1, "9.9GB"},
        {10 * kGiB, "10GB"},
        {1000204886016, "931GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiskSizeText(c.bytes), c.text) << c.bytes;
    // The chooser's rows keep the bytes for their text.
    AddDisk("sda", 79 * 2048, "SMALL");
    CDiskManager::Instance()->Refresh();
    DiskWnd rows;
    ASSERT_EQ(rows.Rows().size(), 1u);
    // 2048 sectors make 1 MiB, so the disk has 79 MiB. Its size in whole GiB would be 0, which is
    // why the row has to carry the bytes as well.
    EXPECT_EQ(rows.Rows()[0].bytes, 79 * kMiB);
}

TEST_F(UIDiskChooser, OkWithoutARowAsks_OkKeepsTheDialog_CancelClosesIt)
{
    // One answer for each expected box, in order: OK on the first leaves the chooser open, Cancel
    // on the second closes it.
    ScriptBoxAnswers({IDOK, IDCANCEL});
    SlotLog log({UIMSG_OPEN_DISK});
    Script script;
    // Set by the first step and used by the second. Both capture it by reference, so it has to
    // outlive the loop that OpenDiskChooser() runs.
    DiskDialog *dialog = nullptr;
    script.Then("the chooser shown", [] { return GetCurrentDialog() && Shown(GetCurrentDialog()->GetHwnd()); },
                [&] {
                    dialog = static_cast<DiskDialog *>(GetCurrentDialog());
                    EXPECT_EQ(dialog->GetList()->HighestRow(), -1) << "no disk";
                    Click(dialog->GetOkButton()->GetHwnd(), Centre(dialog->GetOkButton()->GetHwnd()));
                });
    // The condition can be constant because Script itself holds this step back: the first act
    // leaves the same dialogs open, so the next step starts only after that act has returned.
    script.Then("asked once and still open", [] { return true; }, [&] {
        EXPECT_TRUE(IsWindow(dialog->GetHwnd()));
        Click(dialog->GetOkButton()->GetHwnd(), Centre(dialog->GetOkButton()->GetHwnd()));
    });
    EXPECT_TRUE(OpenDiskChooser());
    const std::vector<ShownBox> boxes = TakeShownBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const ShownBox &b : boxes) {
        EXPECT_EQ(b.text, Helper::Instance().GetText("IDCS_PLEASE_CHOOSE_DISK"));
        EXPECT_EQ(b.type, unsigned(MB_OKCANCEL));
    }
    // Delivers what is still queued, so that an open message posted by mistake would show in the
    // log instead of going unnoticed.
    DrainPosted();
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(UIDiskChooser, OkWithARowPostsItsNameAndPath_TheTitleCloseButtonPostsNothing)
{
    AddDisk("sda", 2097152, "ONE");
    AddDisk("sdb", 1953525168, "ST1000");
    CDiskManager::Instance()->Refresh();
    SlotLog log({UIMSG_OPEN_DISK});
    const std::string disk = Helper::Instance().GetText("IDCS_DISK");
    for (bool ok : {true, false}) {
        Script script;
        script.Then("the chooser shown", [] { return GetCurrentDialog() && Shown(GetCurrentDialog()->GetHwnd()); },
                    [&] {
                        auto *dialog = static_cast<DiskDialog *>(GetCurrentDialog());
                        CustomListView &list = *dialog->GetList();
                        EXPECT_EQ(Cells(list), (std::vector<std::string>{
                                                   disk + "0(ONE)|" + Helper::Instance().GetText("IDCS_TOTAL_SIZE") +
                                                       " :   1.0GB |/dev/sda",
                                                   disk + "1(ST1000)|" +
                                                       Helper::Instance().GetText("IDCS_TOTAL_SIZE") +
                                                       " :   931GB |/dev/sdb"}));
                        wintest::ViewClick(list.GetHwnd(), wintest::ListCellCentre(list.GetHwnd(), 1));
                        EXPECT_EQ(CustomListView::SelectedRow(), 1);
                        // The qualified call picks the base class's button in the title.
                        // DiskDialog has a GetCloseButton() of its own, which returns the Close
                        // button beside OK.
                        HWND button = ok ? dialog->GetOkButton()->GetHwnd() : dialog->ModelDialog::GetCloseButton()->GetHwnd();
                        Click(button, Centre(button));
                    });
        EXPECT_TRUE(OpenDiskChooser());
        DrainPosted();
        if (ok) {
            // The message carries the addresses of two static buffers, not the text. Their
            // contents are therefore compared separately, after the chooser has closed.
            EXPECT_EQ(log.Take(), std::vector<std::string>{"1125 " + std::to_string(uintptr_t(DiskDialog::NameBuffer())) +
                                                           " " + std::to_string(uintptr_t(DiskDialog::PathBuffer()))});
            EXPECT_EQ(std::string(DiskDialog::NameBuffer()), disk + "1(ST1000)");
            EXPECT_STREQ(DiskDialog::PathBuffer(), "/dev/sdb");
        } else {
            EXPECT_TRUE(log.Take().empty()) << "the title's close button";
        }
    }
    EXPECT_TRUE(TakeShownBoxes().empty());
}

TEST_F(UIDiskChooser, RowsAreFilledOnce_RefreshesOnDiscoverysThreadSwapThemWhole)
{
    AddDisk("sda", 2097152, "ONE");
    AddDisk("sdb", 4194304, "TWO");
    CDiskManager::Instance()->Refresh();
    DiskDialog dialog;
    // No loop runs here: the dialog is registered and its controls are built by hand. The
    // registration must be taken back before this local object dies.
    SetCurrentDialog(&dialog);
    dialog.InitControls();
    ASSERT_EQ(dialog.GetList()->HighestRow(), 1);
    const std::vector<std::string> shown = Cells(*dialog.GetList());
    EXPECT_EQ(PlaceInParent(dialog.GetList()->GetHwnd()), "1,40,498,220");
    EXPECT_EQ(PlaceInParent(dialog.GetOkButton()->GetHwnd()), "300,270,80,35");
    EXPECT_EQ(PlaceInParent(dialog.GetCloseButton()->GetHwnd()), "400,270,80,35");

    // A disk comes: the next rows have it, the shown list does not.
    AddDisk("sdc", 2097152, "THREE");
    CDiskManager::Instance()->Refresh();
    ASSERT_EQ(dialog.GetDiskWnd().Rows().size(), 3u);
    EXPECT_EQ(Cells(*dialog.GetList()), shown);

    // Discovery notifies on its own thread while the rows are read here.
    std::atomic<bool> done{false};
    // The tree does not change during these 200 notifications, so three rows are the right answer
    // at any moment. Any other count would mean a reader saw a list half filled.
    std::thread refresher([&] {
        for (int i = 0; i < 200; ++i)
            CDiskManager::Instance()->NotifyObservers(DISK_NOTIFY_DISKS);
        done = true;
    });
    size_t reads = 0;
    // The second condition forces at least one read even when the thread finishes before the loop
    // begins.
    while (!done || reads == 0) {
        // The rows are held in a local vector, so both checks look at the same list even if a
        // refresh swaps in a new one between them.
        const std::vector<DiskRow> rows = dialog.GetDiskWnd().Rows();
        EXPECT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows.empty() ? "" : rows.back().path, "/dev/sdc");
        ++reads;
    }
    refresher.join();
    SetCurrentDialog(nullptr);
}

} // namespace

} // namespace disk_dialog_test
