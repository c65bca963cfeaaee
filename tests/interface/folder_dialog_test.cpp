// The folder chooser as the dialogs and panels run it: the chosen path,
// the start folder, cancelling, a path too long for the program's buffers,
// and the chosen folder posted for opening.
#include "interface/folder_answer.h"
#include "interface/ui_test_support.h"

#include "common/helper.h"
#include "interface/dialogs/folder_dialog.h"
#include "interface/shell/ui_dispatcher.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace folder_dialog_test {

namespace {

using uitest::Answer;
using uitest::Seen;

// Each test gets a fresh temporary folder tree and a visible owner window. Answer objects act as
// the user: one is made before the modal chooser is run, since the call under test does not return
// until the chooser has been accepted or rejected.
class UIFolderDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_owner = wintest::Make(m_window, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
        // The cleaned form is kept because the tests compare paths as text with what the chooser
        // reports.
        m_base = QDir::cleanPath(QString::fromStdString(m_dir.Path())).toStdString();
        // Boxes left by an earlier test are dropped, so that a later count covers this test alone.
        uitest::TakeShownBoxes();
    }
    void TearDown() override { DestroyWindow(m_owner); }

    std::string Folder(const std::string &name)
    {
        const std::string path = m_base + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }
    // A folder whose path is `length` bytes long.
    std::string FolderOfLength(size_t length)
    {
        std::string path = m_base;
        // Each round adds a slash and at most 100 letters, so no single folder name gets near the
        // file system's limit. From a 20-byte base, a length of 300 grows 20, 121, 222, 300, the
        // last step being a slash and 77 letters. A base already long enough comes back unchanged.
        while (path.size() < length)
            path += "/" + std::string(std::min<size_t>(100, length - path.size() - 1), 'd');
        std::filesystem::create_directories(path);
        return path;
    }

    kivotest::TempDir m_dir;
    std::string m_base;
    wintest::TestWindow m_window;
    HWND m_owner = nullptr;
};

} // namespace

TEST_F(UIFolderDialog, BrowseAnswersTheFolderAndStartsAtTheStartFolder)
{
    const std::string start = Folder("exports");
    // The chosen folder lies below the start folder, so the two checks further down cannot pass on
    // the same path.
    const std::string chosen = Folder("exports/day one");
    CFolderDialog chooser("Choose", m_owner);
    EXPECT_STREQ(chooser.GetPath(), "");
    EXPECT_TRUE(chooser.SetStartFolder(start));
    Seen seen;
    {
        Answer answer(chosen, &seen);
        EXPECT_EQ(chooser.Browse(), 1);
    }
    EXPECT_STREQ(chooser.GetPath(), chosen.c_str());
    EXPECT_EQ(seen.title, "Choose");
    EXPECT_EQ(seen.directory, start) << "the start folder is preselected";

    // Cancel keeps the path; a path of 260 bytes or more has no room.
    for (const std::string &next : {std::string(), FolderOfLength(260), FolderOfLength(300)}) {
        SCOPED_TRACE(next.size());
        Answer answer(next, &seen);
        // Browse tells three outcomes apart: 1 for a path taken, -1 for a cancel, 2 for a path
        // that does not fit.
        EXPECT_EQ(chooser.Browse(), next.empty() ? -1 : 2);
        EXPECT_STREQ(chooser.GetPath(), chosen.c_str());
    }
    // 259 bytes and the terminating zero fill a 260-byte buffer exactly, so this is the longest
    // path accepted.
    const std::string longest = FolderOfLength(259);
    {
        Answer answer(longest, &seen);
        EXPECT_EQ(chooser.Browse(), 1);
    }
    EXPECT_STREQ(chooser.GetPath(), longest.c_str());

    // The shortest start folder there is.
    EXPECT_TRUE(chooser.SetStartFolder("/"));
    {
        Answer answer("", &seen);
        EXPECT_EQ(chooser.Browse(), -1);
    }
    EXPECT_EQ(seen.directory, "/");
    EXPECT_FALSE(chooser.SetStartFolder(std::string(260, 's'))) << "no room for it";
    // Neither of these names was created as a folder, so the answer turns on the length alone: 259
    // passes, 260 does not.
    EXPECT_TRUE(chooser.SetStartFolder(std::string(259, 's')));
}

TEST_F(UIFolderDialog, TheChoiceIsPostedForOpeningOrHandedBack)
{
    // Taken before anything is posted, as the baseline for the leak check near the end.
    const long live = LiveUIPayloadCount();
    const std::string chosen = Folder("backup");
    uitest::DispatchWindow target;
    std::vector<std::string> opened;
    std::vector<bool> zeroFilled;
    UIBinding binding = BindUISlot(UIMSG_OPEN_FOLDER, UISlot(std::function<void(UIFolderPathPtr)>(
                                                          [&](UIFolderPathPtr folder) {
                                                              opened.push_back(folder->path);
                                                              const size_t n = opened.back().size();
                                                              // Looks at the buffer from the end of the text to
                                                              // its last byte, so stale bytes behind the path
                                                              // would show. For a 20-byte path that is bytes 20 to
                                                              // 259.
                                                              zeroFilled.push_back(std::all_of(
                                                                  folder->path + n, folder->path + MAX_PATH,
                                                                  [](char c) { return c == 0; }));
                                                          })));
    const std::string title = Helper::Instance().GetText("IDCS_PLEASE_CHOOSE_FOLDER");
    Seen seen;
    {
        Answer answer(chosen, &seen);
        EXPECT_TRUE(ChooseFolderToOpen(m_owner, target.Handle()));
    }
    EXPECT_EQ(seen.title, title);
    // The folder travels as a posted message, so the slot runs when the queue is drained, not
    // inside ChooseFolderToOpen.
    uitest::DrainPosted();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], chosen);
    EXPECT_TRUE(zeroFilled[0]);

    // Cancelled, or too long: nothing is posted; only the long path is told.
    const std::string tooLong = FolderOfLength(300);
    for (const std::string &next : {std::string(), tooLong}) {
        Answer answer(next, &seen);
        EXPECT_FALSE(ChooseFolderToOpen(m_owner, target.Handle()));
    }
    // Drained again so that a message posted by mistake would reach the slot and raise the count.
    uitest::DrainPosted();
    EXPECT_EQ(opened.size(), 1u);
    // Back at the baseline: the delivered payload was freed and the failed rounds left none
    // behind.
    EXPECT_EQ(LiveUIPayloadCount(), live);
    const std::vector<uitest::ShownBox> boxes = uitest::TakeShownBoxes();
    // Two rounds failed but one box came up, as a cancel is silent.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Helper::Instance().GetText("IDCS_FOLDER_PATH_TOO_LONG"));
    EXPECT_NE(boxes[0].text, Helper::Instance().GetText("IDCS_NO_SUCH_KEY")) << "the key is in the table";

    // Handed back to the caller: the path, or empty.
    std::string path = "old";
    {
        Answer answer(chosen, &seen);
        EXPECT_EQ(ChooseFolder(m_owner, &path), 1);
    }
    EXPECT_EQ(path, chosen);
    for (const std::string &next : {std::string(), tooLong}) {
        Answer answer(next, &seen);
        ChooseFolder(m_owner, &path);
        EXPECT_EQ(path, "");
    }
    uitest::TakeShownBoxes();
}

} // namespace folder_dialog_test
