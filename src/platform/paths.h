// Where the program's files live on Linux. The windows and services write
// their paths the Windows way ("./image/close.png", "skin\\sound.png",
// "C:/errLog.txt", "C:\\" as the default folder); every such path goes
// through here:
//  - "\\" is a separator like "/";
//  - the program's data ("image/", "skin/", "language/") is found in the
//    program folder first, then in the installed data folder, whatever the
//    current folder is;
//  - the trace file lives in the user's state folder;
//  - the default folders of snapshots (Pictures) and of exports and clips
//    (Videos) are the user's XDG folders, else the home folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plat {

// The longest path the program's 260-byte path buffers hold (the last byte
// is the terminating zero). A longer path is refused, never cut.
constexpr size_t kMaxPathLength = 259;
bool FitsPathBuffer(const std::string &path);

// "\\" becomes "/", and a run of separators becomes one.
std::string NormalisePath(const std::string &p);

// The installed data folders, each with a trailing '/': $KIVO_DATA_DIR when
// set, then the folder the program was built with. Folders that are not set
// are left out.
std::vector<std::string> DataFolders();

// A data path as the windows name it ("./image/x.png", "skin\\x.png"): the
// existing file in the program folder (plat::ExecutableFolder), else in the
// first data folder that has it; when none has it, the program-folder path,
// so that opening it fails as for any missing file. An absolute path is
// only normalised.
std::string ResolveDataPath(const std::string &partPath);
// The same against given folders (each with a trailing '/').
std::string ResolveDataPathIn(const std::string &partPath, const std::string &programFolder,
                              const std::vector<std::string> &dataFolders);

// ($XDG_STATE_HOME, else ~/.local/state)/kivoplayer/errLog.txt; its folder
// is created when missing so that the trace file can be opened.
std::string TraceFilePath();

// $HOME, else the home folder of the user's account, else "/".
std::string HomeFolder();

// The user's XDG_PICTURES_DIR and XDG_VIDEOS_DIR from user-dirs.dirs under
// $XDG_CONFIG_HOME (else ~/.config), without a trailing '/'. The home
// folder when the file, the entry or the folder it names is missing.
std::string UserPicturesFolder();
std::string UserVideosFolder();

// The export dialogs' check of a chosen folder: any absolute path naming an
// existing folder passes (there are no drives to ask about).
bool IsExistingFolder(const std::string &path);

} // namespace plat
