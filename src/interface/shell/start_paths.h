// kivoplayer [PATH...]: the backup folders, disks and disk images named on
// the command line, opened once the services run, each through the road a
// user's own choice takes: a folder as the folder chooser hands it over
// (UIMSG_OPEN_FOLDER), a regular file or block device as the disk chooser
// does (UIMSG_OPEN_DISK, named after the file). UI thread only.
#pragma once

#include "platform/win/win32.h"

#include <string>
#include <vector>

// How a path is opened, or why it cannot be.
enum class StartPathRoad { Folder, Disk, Missing, TooLong, Unusable };

struct StartPath {
    // Absolute and without "." or ".." parts: the text the play list shows
    // and compares, so a path given twice is found again.
    std::string path;
    StartPathRoad road;
};

// The disk chooser's name and path buffers, NUL included (a folder path
// fits UIFolderPath's buffer).
constexpr size_t kDiskTextBytes = 256;

StartPath ClassifyStartPath(const std::string &argument);

// The language key of the message a path gets when it takes no road
// (Missing, TooLong, Unusable); null for a road.
const char *StartPathMessageKey(StartPathRoad road);
// That message with the path (as made absolute) on a line of its own;
// empty for a road.
std::string StartPathMessage(const StartPath &start);

// The arguments after the program's name, as main found them; WinMain
// opens them once the services run.
void SetStartPaths(std::vector<std::string> arguments);
const std::vector<std::string> &GetStartPaths();

// Opens each argument in order. Each is sent, not posted, to the main
// window, so that its road, message boxes included, is over before the
// next is tried. A path that takes no road gets its message (owner the
// play list's window, else the main window) and the next is tried. Each
// argument leaves a trace line.
void OpenStartPaths(HWND main, const std::vector<std::string> &arguments);
