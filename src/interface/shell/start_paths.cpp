/*
 * Turns command line arguments into the messages the choosers send. Each argument is made
 * absolute, sorted by what the file system says it is and how long it is, traced, and then sent to
 * the main window or answered with a message box. The length check in ClassifyStartPath is what
 * lets the senders copy into fixed buffers without checking again, so only its results should
 * reach them.
 */
#include "interface/shell/start_paths.h"
#include "interface/shell/ui_text.h"

#include "common/helper.h"
#include "interface/shell/err_log_stream.h"
#include "interface/windows/main_frame.h"
#include "interface/windows/play_list_dialog.h"
#include "interface/shell/ui_payload.h"
#include "interface/shell/ui_shell.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::vector<std::string> &Arguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

// Falls back to the argument as given when it cannot be made absolute. Normalising keeps a
// trailing slash, so "/data/x/../disk1/" becomes "/data/disk1/" and the loop then makes it
// "/data/disk1"; the size test keeps a bare "/" whole.
std::string AbsolutePath(const std::string &argument)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(argument, error);
    if (error)
        path = argument;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

const char *RoadName(StartPathRoad road)
{
    switch (road) {
    case StartPathRoad::Folder:
        return "folder";
    case StartPathRoad::Disk:
        return "disk";
    case StartPathRoad::Missing:
        return "missing";
    case StartPathRoad::TooLong:
        return "too long";
    case StartPathRoad::Unusable:
        break;
    }
    return "unusable";
}

// The chooser's process-wide buffers: the play list reads them while it
// handles the message.
char g_diskName[kDiskTextBytes];
char g_diskPath[kDiskTextBytes];

// The copy takes the terminating NUL too and relies on the Folder road having been given only to
// paths shorter than the buffer.
void SendFolder(HWND main, const std::string &path)
{
    UIFolderPathPtr buffer(NewUIPayload<UIFolderPath>());
    std::memcpy(buffer->path, path.c_str(), path.size() + 1);
    // The dispatcher owns the buffer from here, taken or not.
    SendMessageA(main, UIMSG_OPEN_FOLDER, reinterpret_cast<WPARAM>(buffer.release()), 0);
}

// The path must fit with its NUL, which the Disk road guarantees; the name is cut to 255 bytes if
// longer. Clearing both buffers first leaves nothing of the previous disk behind a shorter text.
void SendDisk(HWND main, const std::string &path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    std::memset(g_diskName, 0, sizeof g_diskName);
    std::memset(g_diskPath, 0, sizeof g_diskPath);
    name.copy(g_diskName, sizeof g_diskName - 1);
    std::memcpy(g_diskPath, path.c_str(), path.size() + 1);
    SendMessageA(main, UIMSG_OPEN_DISK, reinterpret_cast<WPARAM>(g_diskName), reinterpret_cast<LPARAM>(g_diskPath));
}

// The play list's message for a path it cannot take, naming the path: of
// several on the command line, the user must know which one it was.
void ShowMessage(HWND main, const StartPath &start)
{
    MainFrame *frame = GetMainFrame();
    PlayListDialog *list = frame ? frame->GetPlayList() : nullptr;
    const HWND owner = list && list->GetHwnd() ? list->GetHwnd() : main;
    const std::string text = StartPathMessage(start);
    Helper::CenterMessageBox(UiWindowId(owner), text.c_str(), "", MB_OKCANCEL);
}

} // namespace

// stat follows symbolic links, so a link takes the road of its target. An empty argument is
// answered as Missing without asking the file system.
StartPath ClassifyStartPath(const std::string &argument)
{
    StartPath out{AbsolutePath(argument), StartPathRoad::Missing};
    struct stat st {};
    if (argument.empty())
        return out;
    if (::stat(out.path.c_str(), &st) != 0) {
        // Only this error means the path is too long; other failures, a denied directory among
        // them, stay Missing.
        if (errno == ENAMETOOLONG)
            out.road = StartPathRoad::TooLong;
        return out;
    }
    // The comparisons are strict to leave a byte for the NUL: a disk path of 255 bytes is taken,
    // one of 256 is TooLong.
    if (S_ISDIR(st.st_mode))
        out.road = out.path.size() < sizeof(UIFolderPath::path) ? StartPathRoad::Folder : StartPathRoad::TooLong;
    else if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        out.road = out.path.size() < kDiskTextBytes ? StartPathRoad::Disk : StartPathRoad::TooLong;
    else
        out.road = StartPathRoad::Unusable;
    return out;
}

const char *StartPathMessageKey(StartPathRoad road)
{
    switch (road) {
    case StartPathRoad::Missing:
        return "IDCS_SELECT_PATH_ERROR";
    case StartPathRoad::TooLong:
        return "IDCS_FOLDER_PATH_TOO_LONG";
    case StartPathRoad::Unusable:
        return "IDCS_OPEN_FOLDER_FAILED_TIPS";
    case StartPathRoad::Folder:
    case StartPathRoad::Disk:
        break;
    }
    return nullptr;
}

std::string StartPathMessage(const StartPath &start)
{
    const char *key = StartPathMessageKey(start.road);
    return key ? PathText(key, start.path) : std::string();
}

void SetStartPaths(std::vector<std::string> arguments)
{
    Arguments() = std::move(arguments);
}

const std::vector<std::string> &GetStartPaths()
{
    return Arguments();
}

void OpenStartPaths(HWND main, const std::vector<std::string> &arguments)
{
    for (const std::string &argument : arguments) {
        const StartPath start = ClassifyStartPath(argument);
        ErrLog() << "open " << RoadName(start.road) << " " << start.path;
        // The default case takes Missing, TooLong and Unusable, the three roads that have a
        // message key.
        switch (start.road) {
        case StartPathRoad::Folder:
            SendFolder(main, start.path);
            break;
        case StartPathRoad::Disk:
            SendDisk(main, start.path);
            break;
        default:
            ShowMessage(main, start);
            break;
        }
    }
}
