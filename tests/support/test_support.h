// Small helpers shared by the test areas: running a command, temporary
// folders, switching the environment and the time zone, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "support/test_paths.h"

namespace kivotest {

// Runs a shell command and returns its standard output; status gets the exit code.
inline std::string RunCommand(const std::string &cmd, int *status = nullptr)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The MD5 sums of ffmpeg's -f framemd5 text: the last field of each line
// that is not a comment.
inline std::vector<std::string> FrameMd5Fields(const std::string &text)
{
    std::vector<std::string> md5s;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (!line.empty() && line[0] != '#')
            md5s.push_back(line.substr(line.rfind(' ') + 1));
        at = end + 1;
    }
    return md5s;
}

// A whole file as text; empty when it cannot be read.
inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool HaveCommand(const std::string &name)
{
    int status = 0;
    RunCommand("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// Waits until done() holds, looking every millisecond, for at most limit.
// Every wait in a test is bounded: use it as
//   ASSERT_TRUE(kivotest::WaitUntil([&] { return ...; }, 5s, "the first frame"));
// and a wait that runs out fails with what it waited for and how long.
template <class Done>
::testing::AssertionResult WaitUntil(Done done, std::chrono::milliseconds limit, const char *what)
{
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > limit)
            return ::testing::AssertionFailure() << "waited " << limit.count() << " ms for " << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionSuccess();
}

// CI runs with CI=true (as test.sh documents).
inline bool InCI()
{
    const char *ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// The commands of names that are not installed, space-separated.
inline std::string MissingCommands(std::initializer_list<const char *> names)
{
    std::string missing;
    for (const char *name : names)
        if (!HaveCommand(name))
            missing += (missing.empty() ? "" : " ") + std::string(name);
    return missing;
}

// A test skipped for missing commands says so in the file that
// KIVO_MISSING_LOG names (test.sh lists them at its end), so that a run
// without CI=true does not leave tests out silently.
inline void NoteMissingCommands(const std::string &missing)
{
    const char *log = std::getenv("KIVO_MISSING_LOG");
    if (log == nullptr || *log == '\0')
        return;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "?";
    std::ofstream(log, std::ios::app) << name << ": " << missing << "\n";
}

// The start of a shell command that runs the rest on an X server of its
// own (Xvfb without a window manager, screen "WxHxD"), which picks a free
// display itself: parallel runs never collide. See on_xserver.sh.
inline std::string OnXServer(const std::string &screen = "1024x768x24")
{
    return "sh '" + KIVO_SOURCE_DIR + "/tests/support/on_xserver.sh' " + screen + " ";
}

} // namespace kivotest

// Skips the test when a command it needs is missing, on a developer's
// machine; in CI a skip would hide a missing install step, so it fails.
#define KIVO_REQUIRE_COMMANDS(...)                                                                 \
    do {                                                                                           \
        std::string kivoMissing_ = kivotest::MissingCommands({__VA_ARGS__});                       \
        if (!kivoMissing_.empty()) {                                                               \
            if (kivotest::InCI())                                                                  \
                GTEST_FAIL() << "not installed: " << kivoMissing_ << " (tools/install-deps.sh)";   \
            kivotest::NoteMissingCommands(kivoMissing_);                                           \
            GTEST_SKIP() << "not installed: " << kivoMissing_;                                     \
        }                                                                                          \
    } while (0)

namespace kivotest {

// A fresh folder under base (default: the system temp folder), removed at scope end.
class TempDir {
public:
    explicit TempDir(const std::string &base = std::filesystem::temp_directory_path().string())
    {
        std::string tmpl = base + "/kivotest-XXXXXX";
        if (char *p = mkdtemp(tmpl.data()))
            m_path = p;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return m_path; }
    std::string File(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets an environment variable for the scope (null: unsets it) and
// restores the previous value.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : m_name(name)
    {
        if (const char *old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// Sets TZ for the scope and restores the previous value.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *tz)
    {
        if (const char *old = std::getenv("TZ")) {
            m_had = true;
            m_old = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// A loop device over a file, attached with losetup (read-only when asked)
// and detached at scope end. Path() is empty where the machine refuses loop
// devices (not root, no loop driver); Why() then gives losetup's answer.
class LoopDevice {
public:
    LoopDevice(const std::string &file, bool readOnly)
    {
        int status = 0;
        std::string out = RunCommand(std::string("losetup ") + (readOnly ? "-r " : "") + "-f --show '" + file +
                                         "' 2>&1",
                                     &status);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        if (status == 0 && out.rfind("/dev/", 0) == 0)
            m_path = out;
        else
            m_why = "losetup refused: " + out;
    }
    ~LoopDevice()
    {
        if (!m_path.empty())
            RunCommand("losetup -d '" + m_path + "' 2>&1");
    }
    LoopDevice(const LoopDevice &) = delete;
    LoopDevice &operator=(const LoopDevice &) = delete;
    const std::string &Path() const { return m_path; }
    const std::string &Why() const { return m_why; }

private:
    std::string m_path;
    std::string m_why;
};

// A small tmpfs mounted over a fresh folder (read-only when asked), of
// bytes bytes, unmounted at scope end. Path() is empty where the machine
// refuses the mount (not root, no mounts in the sandbox); Why() then gives
// mount's answer.
class SmallMount {
public:
    SmallMount(uint64_t bytes, bool readOnly)
    {
        if (m_dir.Path().empty())
            return;
        int status = 0;
        const std::string out = RunCommand("mount -t tmpfs -o size=" + std::to_string(bytes) +
                                               (readOnly ? ",ro" : "") + " kivotest '" + m_dir.Path() + "' 2>&1",
                                           &status);
        if (status == 0)
            m_path = m_dir.Path();
        else
            m_why = "mount refused: " + out;
    }
    ~SmallMount()
    {
        if (!m_path.empty())
            RunCommand("umount '" + m_path + "' 2>&1 || umount -l '" + m_path + "' 2>&1");
    }
    SmallMount(const SmallMount &) = delete;
    SmallMount &operator=(const SmallMount &) = delete;
    const std::string &Path() const { return m_path; }
    const std::string &Why() const { return m_why; }

private:
    TempDir m_dir;
    std::string m_path;
    std::string m_why;
};

} // namespace kivotest

// Skips a test whose setup the machine refuses (a loop device, a mount),
// saying why; in CI the machine must allow it, so the test fails there.
#define KIVO_REQUIRE_SETUP(ok, why)                                                                \
    do {                                                                                           \
        if (!(ok)) {                                                                               \
            if (kivotest::InCI())                                                                  \
                GTEST_FAIL() << (why);                                                             \
            GTEST_SKIP() << (why);                                                                 \
        }                                                                                          \
    } while (0)
