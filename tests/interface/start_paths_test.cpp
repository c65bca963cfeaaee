// kivoplayer [PATH...]: which road each path takes (the buffers' limits
// pinned on both sides), and the paths opened one after the other through
// the main window, with the play list's messages for those that take none.
#include "common/helper.h"
#include "interface/shell/err_log_stream.h"
#include "interface/shell/start_paths.h"
#include "interface/ui_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace start_paths_test {

using namespace uitest;

namespace {

namespace fs = std::filesystem;
typedef std::vector<std::string> Lines;

// A name that makes dir + "/" + name exactly length characters long.
std::string PathOfLength(const std::string &dir, size_t length)
{
    return dir + "/" + std::string(length - dir.size() - 1, 'p');
}

// The first existing block device of the machine, or "".
std::string SomeBlockDevice()
{
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/dev", error)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            return entry.path().string();
    }
    return "";
}

const char *Name(StartPathRoad road)
{
    static const char *const names[] = {"Folder", "Disk", "Missing", "TooLong", "Unusable"};
    return names[int(road)];
}

} // namespace

TEST(UIStartPaths, EachPathTakesTheRoadOfItsKindWhileItFitsTheRoadsBuffer)
{
    kivotest::TempDir dir;
    const std::string &d = dir.Path();
    fs::create_directories(d + "/sub");
    std::ofstream(d + "/image.img") << "x";
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
    const std::string folder259 = PathOfLength(d, 259), folder260 = PathOfLength(d, 260);
    const std::string file255 = PathOfLength(d, 255), file256 = PathOfLength(d, 256);
    fs::create_directories(folder259);
    fs::create_directories(folder260);
    std::ofstream(file255) << "x";
    std::ofstream(file256) << "x";
    // Deeper than the system lets a path name: a path that cannot even be
    // looked up.
    std::string deep = d;
    while (deep.size() < 5000)
        deep += "/" + std::string(200, 'q');
    const std::string relative = fs::relative(d + "/sub", fs::current_path()).string();

    struct Case {
        std::string argument, path;
        StartPathRoad road;
    };
    const Case cases[] = {
        {d + "/sub", d + "/sub", StartPathRoad::Folder},
        {d + "/sub/../sub/./", d + "/sub", StartPathRoad::Folder},
        {relative, d + "/sub", StartPathRoad::Folder},
        {d + "/image.img", d + "/image.img", StartPathRoad::Disk},
        {d + "/missing", d + "/missing", StartPathRoad::Missing},
        {"", "", StartPathRoad::Missing},
        {d + "/fifo", d + "/fifo", StartPathRoad::Unusable},
        {folder259, folder259, StartPathRoad::Folder},
        {folder260, folder260, StartPathRoad::TooLong},
        {file255, file255, StartPathRoad::Disk},
        {file256, file256, StartPathRoad::TooLong},
        {deep, deep, StartPathRoad::TooLong},
        {"/", "/", StartPathRoad::Folder},
        {"/dev/null", "/dev/null", StartPathRoad::Unusable},
    };
    for (const Case &c : cases) {
        const StartPath s = ClassifyStartPath(c.argument);
        EXPECT_EQ(s.path, c.path) << c.argument;
        EXPECT_STREQ(Name(s.road), Name(c.road)) << c.argument;
    }
    const std::string device = SomeBlockDevice();
    if (!device.empty()) {
        EXPECT_STREQ(Name(ClassifyStartPath(device).road), "Disk") << device;
    }
}

// The paths go one after the other: each road is over (its slot returned,
// its boxes answered) before the next path is looked at.
TEST(UIStartPaths, PathsAreOpenedInOrderAndThoseWithoutARoadGetTheirMessage)
{
    kivotest::TempDir dir;
    const std::string &d = dir.Path();
    fs::create_directories(d + "/backup");
    fs::create_directories(d + "/other");
    std::ofstream(d + "/disk.img") << "x";
    ASSERT_TRUE(ErrLogStream::Open(d + "/errLog.txt"));
    TakeShownBoxes();
    const long payloads = LiveUIPayloadCount();

    DispatchWindow main;
    Lines seen;
    const auto boxes = [&seen] {
        for (const ShownBox &b : TakeShownBoxes())
            seen.push_back("box " + b.text + " [" + b.caption + "] " + std::to_string(b.type));
    };
    // A play list's two slots: "other" is refused with its own message.
    std::vector<UIBinding> bindings;
    bindings.push_back(BindUISlot(UIMSG_OPEN_FOLDER, UISlot(std::function<void(UIFolderPathPtr)>(
                                                          [&](UIFolderPathPtr folder) {
                                                              boxes();
                                                              seen.push_back(std::string("folder ") + folder->path);
                                                              if (fs::path(folder->path).filename() == "other")
                                                                  Helper::CenterMessageBox(0, "refused", "", 1);
                                                          }))));
    bindings.push_back(BindUISlot(UIMSG_OPEN_DISK, UISlot(std::function<void(WPARAM, LPARAM)>(
                                                        [&](WPARAM name, LPARAM path) {
                                                            boxes();
                                                            seen.push_back(
                                                                std::string("disk ") +
                                                                reinterpret_cast<const char *>(name) + " " +
                                                                reinterpret_cast<const char *>(path));
                                                        }))));

    OpenStartPaths(main.Handle(), {d + "/backup", d + "/missing", d + "/disk.img", PathOfLength(d, 300),
                                   d + "/other", "/dev/null", d + "/backup/"});
    boxes();
    const Helper &texts = Helper::Instance();
    // Each message names its path.
    const auto box = [&](const char *key, const std::string &path) {
        return "box " + texts.GetText(key) + "\n" + path + " [] 1";
    };
    EXPECT_EQ(seen, Lines({"folder " + d + "/backup", box("IDCS_SELECT_PATH_ERROR", d + "/missing"),
                           "disk disk.img " + d + "/disk.img", box("IDCS_FOLDER_PATH_TOO_LONG", PathOfLength(d, 300)),
                           "folder " + d + "/other", "box refused [] 1",
                           box("IDCS_OPEN_FOLDER_FAILED_TIPS", "/dev/null"),
                           // Given twice: the play list finds it again by its text.
                           "folder " + d + "/backup"}));
    EXPECT_EQ(texts.GetText("IDCS_SELECT_PATH_ERROR"), "The chosen path does not exist.");

    // Without a play list nothing takes the roads, and the buffers are
    // freed all the same.
    bindings.clear();
    OpenStartPaths(main.Handle(), {d + "/backup", d + "/disk.img"});
    EXPECT_TRUE(TakeShownBoxes().empty());
    EXPECT_EQ(LiveUIPayloadCount(), payloads);

    ErrLogStream::Open(d + "/other.txt");
    EXPECT_EQ(kivotest::ReadFile(d + "/errLog.txt"),
              "open folder " + d + "/backup\nopen missing " + d + "/missing\nopen disk " + d + "/disk.img\n" +
                  "open too long " + PathOfLength(d, 300) + "\nopen folder " + d + "/other\n" +
                  "open unusable /dev/null\nopen folder " + d + "/backup\nopen folder " + d +
                  "/backup\nopen disk " + d + "/disk.img\n");
}

} // namespace start_paths_test
