// The folder chooser driven in its own loop: the chosen path, the start
// folder the callback sets, cancelling, and paths at the buffer's limit.
#include "support/test_support.h"
#include "win/win_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace folder_chooser_test {

using namespace wintest;

namespace {

// Acts on the folder dialog once it is up.
struct WhenUp : WhenShown {
    explicit WhenUp(std::function<void(QFileDialog *)> act)
        : WhenShown([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); },
                    [act](QWidget *dialog) { act(static_cast<QFileDialog *>(dialog)); })
    {
    }
};

struct Seen {
    HWND browse = nullptr;
    int initialized = 0;
    std::string start;
};

int Callback(HWND hwnd, UINT message, LPARAM, LPARAM data)
{
    auto *seen = reinterpret_cast<Seen *>(data);
    if (message == BFFM_INITIALIZED) {
        seen->browse = hwnd;
        ++seen->initialized;
        if (!seen->start.empty())
            SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(seen->start.c_str()));
    }
    return 0;
}

// Chooses `folder` (or cancels when empty) and answers what
// SHGetPathFromIDListA makes of the result; `ok` tells whether it did.
std::string Choose(HWND owner, Seen &seen, const std::string &folder, bool *ok, std::string *startShown = nullptr,
                   char *name = nullptr)
{
    char display[MAX_PATH] = {};
    BROWSEINFOA info{owner, nullptr, name ? name : display, "Choose a folder", 1233, Callback,
                     reinterpret_cast<LPARAM>(&seen), 0};
    WhenUp act([&](QFileDialog *dialog) {
        if (startShown)
            *startShown = dialog->directory().absolutePath().toStdString();
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Choose a folder");
        EXPECT_TRUE(dialog->isModal());
        if (folder.empty()) {
            dialog->reject();
            return;
        }
        // selectFile leaves the name field alone once that field has the
        // focus, which it gets whenever the dialog's window turns active;
        // type the path into it as a user would.
        const QString want = QString::fromStdString(folder);
        dialog->selectFile(want);
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(want);
        EXPECT_EQ(dialog->selectedFiles().value(0), want);
        static_cast<QDialog *>(dialog)->accept(); // as its own button does
    });
    LPITEMIDLIST list = SHBrowseForFolderA(&info);
    char path[MAX_PATH];
    std::memset(path, '#', sizeof path);
    path[MAX_PATH - 1] = '\0';
    *ok = SHGetPathFromIDListA(list, path);
    const std::string answer = list ? (*ok ? path : std::string(path, 3)) : "(none)";
    if (list) {
        IMalloc *shell = nullptr;
        EXPECT_EQ(SHGetMalloc(&shell), S_OK);
        shell->Free(list);
        shell->Release();
    }
    return answer;
}

// A folder below base whose path is exactly `length` bytes long.
std::string FolderOfLength(const std::string &base, size_t length)
{
    std::string path = base;
    while (path.size() < length) {
        const size_t room = length - path.size() - 1; // less the separator
        const size_t part = room > 200 ? 100 : room;
        path += "/" + std::string(part, 'd');
    }
    std::filesystem::create_directories(path);
    return path;
}

} // namespace

TEST(WinFolderChooser, ThePathTheStartFolderAndCancel)
{
    RegisterTestClasses();
    kivotest::TempDir dir;
    const std::string start = dir.File("exports");
    const std::string chosen = dir.File("exports/day one");
    std::filesystem::create_directories(chosen);
    TestWindow tw;
    HWND owner = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);

    Seen seen;
    seen.start = start;
    bool ok = false;
    std::string shownAtStart;
    char name[MAX_PATH] = {};
    EXPECT_EQ(Choose(owner, seen, chosen, &ok, &shownAtStart, name), chosen);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(name, "day one");
    EXPECT_EQ(seen.initialized, 1);
    EXPECT_EQ(shownAtStart, start) << "BFFM_SETSELECTIONA moved the dialog";
    EXPECT_FALSE(IsWindow(seen.browse)) << "the callback's window goes with the dialog";

    Seen cancelled;
    EXPECT_EQ(Choose(owner, cancelled, "", &ok), "(none)");
    EXPECT_FALSE(ok);
    EXPECT_EQ(cancelled.initialized, 1);
    DestroyWindow(owner);
}

TEST(WinFolderChooser, PathsOfUpTo259BytesComeBackLongerOnesFail)
{
    RegisterTestClasses();
    kivotest::TempDir dir;
    TestWindow tw;
    HWND owner = Make(tw, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    const std::string base = QDir::cleanPath(QString::fromStdString(dir.File("x"))).toStdString();
    const std::string fits = FolderOfLength(base, 259);
    const std::string over = FolderOfLength(base + "y", 260);
    ASSERT_EQ(fits.size(), 259u);
    ASSERT_EQ(over.size(), 260u);
    Seen seen;
    bool ok = false;
    EXPECT_EQ(Choose(owner, seen, fits, &ok), fits);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Choose(owner, seen, over, &ok), "###") << "nothing written, never a cut path";
    EXPECT_FALSE(ok);
    DestroyWindow(owner);
}

} // namespace folder_chooser_test
