/*
 * Checks the path functions of plat, mostly against real files in a temporary folder. Tests that
 * need files lay them out with Touch, WriteText or create_directories, and set environment
 * variables or the current folder for a scope where the outcome depends on them. Both are state of
 * the whole process, so these tests cannot run side by side on threads. TempDir is declared first
 * and so destroyed last, after the current folder has been put back.
 */
#include "platform/paths.h"
#include "platform/system.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace paths_test {

namespace fs = std::filesystem;
using kivotest::ScopedEnv;
using kivotest::TempDir;

namespace {

// The stream is a temporary that closes at the end of its statement, so the file is complete when
// the function returns.
void Touch(const std::string &path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

void WriteText(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Runs the scope in another current folder.
class ScopedCurrentFolder {
public:
    // m_old is set before the body changes the folder. If the change throws, the destructor does
    // not run, and the old folder is still the current one.
    explicit ScopedCurrentFolder(const std::string &folder) : m_old(fs::current_path()) { fs::current_path(folder); }
    // The old folder must still exist: this form of current_path throws on failure, and an
    // exception leaving a destructor ends the program.
    ~ScopedCurrentFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

} // namespace

TEST(Paths, BackslashesAreSeparators)
{
    // Backslashes become slashes and runs shrink to one, so the two backslashes before Front_1.bmp
    // leave a single slash. A leading dot and a trailing slash stay.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"skin\\pause.png", "skin/pause.png"},
        {".\\image\\close.png", "./image/close.png"},
        {"C:\\", "C:/"},
        {"/home/u/Pictures\\\\Front_1.bmp", "/home/u/Pictures/Front_1.bmp"}, // folder + "\\" + name
        {"/a//b///c/", "/a/b/c/"},
        {"/", "/"},
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plat::NormalisePath(c.in), c.out) << c.in;
}

TEST(Paths, DataFilesComeFromTheProgramFolderThenTheDataFolders)
{
    TempDir root;
    const std::string program = root.File("program/"), data1 = root.File("data1/"), data2 = root.File("data2/");
    const std::string elsewhere = root.File("elsewhere");
    Touch(program + "image/close.png");
    Touch(program + "skin/pause.png");
    Touch(program + "image/both.png");
    Touch(data1 + "image/both.png");
    Touch(data1 + "image/data.png");
    Touch(data1 + "image/twice.png");
    Touch(data2 + "image/twice.png");
    Touch(data2 + "language/English (United States).ini");
    // The current folder has pictures of its own: they never answer.
    Touch(elsewhere + "/image/close.png");
    Touch(elsewhere + "/image/cwd-only.png");
    ScopedCurrentFolder cwd(elsewhere);

    // The program folder wins over data1 and data1 over data2, as both.png and twice.png show. A
    // part found nowhere still gets a path, in the program folder; cwd-only.png is such a case, as
    // the current folder does not count. The leading dot and slash are dropped before joining. An
    // absolute path is only normalised, and an empty one stays empty.
    const struct {
        const char *part;
        std::string expected;
    } cases[] = {
        {"./image/close.png", program + "image/close.png"},
        {"skin\\pause.png", program + "skin/pause.png"},
        {".\\image\\data.png", data1 + "image/data.png"},
        {"image/both.png", program + "image/both.png"},
        {"image/twice.png", data1 + "image/twice.png"},
        {"language/English (United States).ini", data2 + "language/English (United States).ini"},
        {"./image/cwd-only.png", program + "image/cwd-only.png"},
        {"./image/missing.png", program + "image/missing.png"},
        {"/abs\\x.png", "/abs/x.png"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plat::ResolveDataPathIn(c.part, program, {data1, data2}), c.expected) << c.part;
}

TEST(Paths, DataFoldersFromTheEnvironmentBeforeTheBuiltIn)
{
    TempDir root;
    Touch(root.File("image/k.png"));
    {
        // The variable holds the folder without a trailing slash; DataFolders adds one, so that a
        // file name can be joined straight on.
        ScopedEnv data("KIVO_DATA_DIR", root.Path().c_str());
        const std::vector<std::string> folders = plat::DataFolders();
        ASSERT_GE(folders.size(), 1u);
        EXPECT_EQ(folders.front(), root.Path() + "/");
        EXPECT_EQ(plat::ResolveDataPath("./image/k.png"), root.File("image/k.png"));
        EXPECT_EQ(plat::ResolveDataPath("skin\\none.png"), plat::ExecutableFolder() + "skin/none.png");
    }
    ScopedEnv unset("KIVO_DATA_DIR", nullptr);
    for (const std::string &folder : plat::DataFolders())
        EXPECT_NE(folder, root.Path() + "/");
    EXPECT_EQ(plat::ResolveDataPath("./image/k.png"), plat::ExecutableFolder() + "image/k.png");
}

TEST(Paths, PathBuffersHold259Bytes)
{
    EXPECT_EQ(plat::kMaxPathLength, 259u);
    EXPECT_TRUE(plat::FitsPathBuffer(""));
    EXPECT_TRUE(plat::FitsPathBuffer(std::string(259, 'a')));
    EXPECT_FALSE(plat::FitsPathBuffer(std::string(260, 'a')));
}

TEST(Paths, TraceFileInTheStateFolder)
{
    TempDir root;
    ScopedEnv home("HOME", root.File("home").c_str());
    {
        ScopedEnv state("XDG_STATE_HOME", root.File("state").c_str());
        EXPECT_EQ(plat::TraceFilePath(), root.File("state/kivoplayer/errLog.txt"));
        // No other call in this test makes this folder: asking for the path creates it.
        EXPECT_TRUE(fs::is_directory(root.File("state/kivoplayer")));
    }
    // Unset, empty and relative values all give way to .local/state under HOME. The cast gives the
    // list one element type; a bare nullptr beside string literals would not compile.
    for (const char *state : {static_cast<const char *>(nullptr), "", "relative/state"}) {
        ScopedEnv unset("XDG_STATE_HOME", state);
        EXPECT_EQ(plat::TraceFilePath(), root.File("home/.local/state/kivoplayer/errLog.txt")) << (state ? state : "-");
    }
    EXPECT_TRUE(fs::is_directory(root.File("home/.local/state/kivoplayer")));
}

// The default folders of snapshots and exports ("C:\\" on the recorder's
// side): the user's Pictures and Videos, else the home folder.
TEST(Paths, DefaultFoldersAreTheUsersXdgFolders)
{
    TempDir root;
    const std::string home = root.File("home"), config = root.File("config");
    fs::create_directories(home + "/Pictures");
    fs::create_directories(home + "/Filme");
    fs::create_directories(root.File("shots \"A\""));
    const std::string userDirs = "# written by xdg-user-dirs-update\n"
                                 "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                 "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                                 "XDG_VIDEOS_DIR=\"$HOME/Filme/\"\n";
    // An entry counts only if it names an existing absolute folder once $HOME is replaced: Gone is
    // missing and Videos is relative, so both give the home folder. The entry for Filme loses its
    // trailing slash. Backslashes before quotes are taken off, so the shots row finds the folder
    // made above. A commented line or one without a closing quote is passed over, although the
    // folder it names exists.
    struct Case {
        const char *name;
        const char *configHome;    // XDG_CONFIG_HOME, null: unset
        std::string file;          // where user-dirs.dirs is written, empty: nowhere
        std::string text;          // its contents
        std::string pictures, videos;
    } cases[] = {
        {"no file", nullptr, "", "", home, home},
        {"HOME only: ~/.config", nullptr, home + "/.config/user-dirs.dirs", userDirs, home + "/Pictures",
         home + "/Filme"},
        {"XDG_CONFIG_HOME", config.c_str(), config + "/user-dirs.dirs",
         "  XDG_PICTURES_DIR=\"" + root.File("shots \\\"A\\\"") + "\"\nXDG_VIDEOS_DIR=\"$HOME\"\n",
         root.File("shots \"A\""), home},
        {"XDG_CONFIG_HOME without a file", config.c_str(), "", "", home, home},
        {"a relative XDG_CONFIG_HOME is ignored", "config", home + "/.config/user-dirs.dirs", userDirs,
         home + "/Pictures", home + "/Filme"},
        {"entries naming missing or odd folders", config.c_str(), config + "/user-dirs.dirs",
         "XDG_PICTURES_DIR=\"$HOME/Gone\"\nXDG_VIDEOS_DIR=\"Videos\"\n", home, home},
        {"commented and unclosed entries", config.c_str(), config + "/user-dirs.dirs",
         "#XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\n", home, home},
    };
    ScopedEnv homeEnv("HOME", home.c_str());
    for (const Case &c : cases) {
        // A file from an earlier case would otherwise answer for this one; remove_all accepts a
        // path that does not exist. Both functions must look afresh on each call, as a stored
        // result would fail the later cases.
        fs::remove_all(config);
        fs::remove_all(home + "/.config");
        if (!c.file.empty())
            WriteText(c.file, c.text);
        ScopedEnv configEnv("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(plat::UserPicturesFolder(), c.pictures) << c.name;
        EXPECT_EQ(plat::UserVideosFolder(), c.videos) << c.name;
    }
}

TEST(Paths, HomeFolderWithoutHome)
{
    TempDir root;
    {
        ScopedEnv home("HOME", (root.Path() + "/").c_str());
        EXPECT_EQ(plat::HomeFolder(), root.Path());
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(plat::UserPicturesFolder(), root.Path());
    }
    {
        // A trailing slash is cut off HOME, except when it is the whole path.
        ScopedEnv home("HOME", "/");
        EXPECT_EQ(plat::HomeFolder(), "/");
    }
    // Without HOME (or with an empty one) the account's folder answers.
    const passwd *entry = getpwuid(getuid());
    // getpwuid returns null for a user id without an entry; then, or when the account's folder is
    // not absolute, the root folder is expected.
    std::string expected = entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "/";
    if (expected.size() > 1 && expected.back() == '/')
        expected.pop_back();
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        ScopedEnv home("HOME", value);
        EXPECT_EQ(plat::HomeFolder(), expected);
    }
}

TEST(Paths, ExportFolderCheckAcceptsAnyExistingAbsoluteFolder)
{
    TempDir root;
    fs::create_directories(root.File("sub"));
    Touch(root.File("file.txt"));
    // With root as the current folder, a plain existence check would find sub, so that row is
    // refused only for being relative.
    ScopedCurrentFolder cwd(root.Path());
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {root.Path(), true},
        {root.File("sub"), true},
        {root.Path() + "\\sub\\", true},
        {"/", true},
        {root.File("file.txt"), false},
        {root.File("missing"), false},
        {"sub", false}, // relative: the current folder is nobody's choice
        {"C:\\", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plat::IsExistingFolder(c.path), c.ok) << c.path;
}

} // namespace paths_test
