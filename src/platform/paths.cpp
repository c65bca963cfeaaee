/*
 * Turns the paths the program uses into Linux paths and finds its data, trace and user folders.
 * NormalisePath underlies nearly all of it, and the other functions build on its single slashes.
 * Data paths are tried against the program folder and then the data folders, while user folders
 * come from environment variables and user-dirs.dirs, with the home folder as the last resort. No
 * result is cached, so a changed environment or file shows at the next call.
 */
#include "platform/paths.h"

#include "platform/system.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef KIVO_BUILT_DATA_DIR
#define KIVO_BUILT_DATA_DIR ""
#endif

namespace plat {

namespace {

bool Exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// An XDG base folder from its variable, which only counts when absolute.
std::string BaseFolder(const char *variable, const char *underHome)
{
    const char *v = std::getenv(variable);
    if (v && v[0] == '/')
        return NormalisePath(v);
    return NormalisePath(HomeFolder() + "/" + underHome);
}

// The value of one entry of user-dirs.dirs ("$HOME/Pictures" or an absolute
// path, in double quotes, backslash escapes); empty when absent.
std::string UserDirEntry(const std::string &key)
{
    std::ifstream file(BaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        size_t at = line.find_first_not_of(" \t");
        // This only compares a prefix; the check for =" right after the key rejects longer names
        // that begin the same way, and also entries with spaces around the equals sign.
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
            continue;
        at += key.size();
        if (line.compare(at, 2, "=\"") != 0)
            continue;
        std::string value;
        bool closed = false;
        for (size_t i = at + 2; i < line.size() && !closed; ++i) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the value.
            if (line[i] == '\\' && i + 1 < line.size())
                value += line[++i];
            else if (line[i] == '"')
                closed = true;
            else
                value += line[i];
        }
        if (!closed)
            continue;
        // substr(5) drops "$HOME" and keeps the rest: "$HOME/Pictures" with home /home/u becomes
        // /home/u//Pictures, which normalising reduces to /home/u/Pictures. A bare "$HOME" leaves
        // a trailing slash that UserFolder removes.
        if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0)
            return NormalisePath(HomeFolder() + "/" + value.substr(5));
        // Any other relative value is ignored and the search goes on, so a later usable entry for
        // the same key can still count.
        if (!value.empty() && value[0] == '/')
            return NormalisePath(value);
    }
    return {};
}

std::string UserFolder(const char *key)
{
    std::string folder = UserDirEntry(key);
    // The size check keeps the root folder "/" from becoming an empty string.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || !IsFolder(folder))
        return HomeFolder();
    return folder;
}

} // namespace

bool FitsPathBuffer(const std::string &path)
{
    return path.size() <= kMaxPathLength;
}

std::string NormalisePath(const std::string &p)
{
    std::string out;
    out.reserve(p.size());
    for (char c : p) {
        if (c == '\\')
            c = '/';
        // Looking at the output and not the input makes mixed runs collapse too: "a\/b" becomes
        // "a/b". A trailing separator is kept.
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return out;
}

std::vector<std::string> DataFolders()
{
    std::vector<std::string> folders;
    // The order is the search order: the environment's folder comes before the built-in one.
    const char *const dirs[] = {std::getenv("KIVO_DATA_DIR"), KIVO_BUILT_DATA_DIR};
    for (const char *dir : dirs)
        if (dir && *dir)
            folders.push_back(WithSlash(NormalisePath(dir)));
    return folders;
}

std::string ResolveDataPathIn(const std::string &partPath, const std::string &programFolder,
                              const std::vector<std::string> &dataFolders)
{
    std::string relative = NormalisePath(partPath);
    if (relative.empty() || relative[0] == '/')
        return relative;
    // Runs after normalising, so ".//image/x.png" has already become "./image/x.png" and is cut to
    // "image/x.png" before a folder is put in front.
    while (relative.compare(0, 2, "./") == 0)
        relative.erase(0, 2);
    const std::string inProgram = programFolder + relative;
    if (Exists(inProgram))
        return inProgram;
    for (const std::string &folder : dataFolders)
        if (Exists(folder + relative))
            return folder + relative;
    return inProgram;
}

std::string ResolveDataPath(const std::string &partPath)
{
    return ResolveDataPathIn(partPath, ExecutableFolder(), DataFolders());
}

std::string TraceFilePath()
{
    const std::string folder = BaseFolder("XDG_STATE_HOME", ".local/state") + "/kivoplayer";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec); // a failure shows when the file is opened
    return folder + "/errLog.txt";
}

std::string HomeFolder()
{
    auto trimmed = [](std::string folder) {
        folder = NormalisePath(folder);
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    };
    // An empty HOME counts as unset.
    if (const char *home = std::getenv("HOME"); home && *home)
        return trimmed(home);
    struct passwd entry;
    struct passwd *found = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 also when the user has no entry, so found has to be tested as well.
    if (::getpwuid_r(::getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return trimmed(found->pw_dir);
    return "/";
}

std::string UserPicturesFolder()
{
    return UserFolder("XDG_PICTURES_DIR");
}

std::string UserVideosFolder()
{
    return UserFolder("XDG_VIDEOS_DIR");
}

bool IsExistingFolder(const std::string &path)
{
    const std::string p = NormalisePath(path);
    return !p.empty() && p[0] == '/' && IsFolder(p);
}

} // namespace plat
