#include "common/event.h"
#include "platform/last_error.h"
#include "platform/sysload.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace platform_test {

TEST(Platform, EventIsAutoReset)
{
    CEvent e;
    EXPECT_FALSE(e.Wait(0));
    EXPECT_TRUE(e.Set());
    EXPECT_TRUE(e.Set()); // a second Set leaves one signal
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(10)) << "the wait consumed the signal";
    e.Set();
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
    // Either order works: if Set comes before Wait, the signal stays until the wait consumes it.
    std::thread t([&] { e.Set(); });
    EXPECT_TRUE(e.Wait());
    t.join();
}

TEST(Platform, LastErrorBelongsToTheThread)
{
    plat::SetLastError(112);
    std::thread([] {
        // A new thread starts with error 0 although its creator has already set 112, and its own
        // 55 must not reach the creator.
        EXPECT_EQ(plat::GetLastError(), 0u);
        plat::SetLastError(55);
    }).join();
    EXPECT_EQ(plat::GetLastError(), 112u);
}

TEST(Platform, ThreadNamesKeptInFullKernelPrefixCutAtCharacters)
{
    EXPECT_EQ(plat::KernelThreadName("Timer Thread!"), "Timer Thread!");
    // Linux keeps at most 15 bytes of a thread name plus the terminating zero, and this text is
    // cut after exactly 15.
    EXPECT_EQ(plat::KernelThreadName("Read Write Control Thread"), "Read Write Cont");
    // Five three-byte characters fill 15 bytes; a sixth would be cut inside.
    EXPECT_EQ(plat::KernelThreadName("解码线程一二三"), "解码线程一");
    // Two letters and four three-byte characters make 14 bytes. A fifth character would need 17,
    // so the name ends one byte short of the limit.
    EXPECT_EQ(plat::KernelThreadName("ab解码线程一二"), "ab解码线程");

    std::string seen;
    // The thread writes seen through a reference, so it may be read only after JoinThread. The
    // handle is closed after the join.
    plat::ThreadHandle h = plat::StartThread([&] { seen = plat::CurrentThreadName(); }, "##Local Disk Record Data Read##");
    ASSERT_NE(h, nullptr);
    EXPECT_NE(plat::ThreadId(h), 0u);
    plat::JoinThread(h);
    plat::CloseThread(h);
    EXPECT_EQ(seen, "##Local Disk Record Data Read##");
}

TEST(Platform, SystemLanguageFromEnvironment)
{
    struct Case {
        const char *lcAll, *lcMessages, *lang;
        uint16_t id;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG: en_GB in LC_ALL gives 1033 even with
    // zh_CN in LANG. The encoding suffix does not matter, but the region does, as zh_TW is not
    // 2052.
    const Case cases[] = {
        {"zh_CN.UTF-8", "en_US.UTF-8", nullptr, 2052},
        {nullptr, "zh_CN.GBK", "en_US.UTF-8", 2052},
        {nullptr, nullptr, "zh_CN", 2052},
        {"", "", "zh_TW.UTF-8", 1033},
        {"en_GB.UTF-8", nullptr, "zh_CN", 1033},
        {nullptr, nullptr, nullptr, 1033},
    };
    const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const Case &c : cases) {
        const char *values[] = {c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 3; ++i) {
            // A null entry removes the variable, which is not the same as setting it to empty
            // text; otherwise the previous case would leak into this one.
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(plat::SystemLanguageId(), c.id) << (c.lang ? c.lang : "-");
    }
    // The last case left all three variables unset, which gives 1033, so 2052 can only come from
    // the override.
    plat::OverrideSystemLanguageId(2052);
    EXPECT_EQ(plat::SystemLanguageId(), 2052);
    plat::OverrideSystemLanguageId(0);
    setenv("LC_ALL", "C.UTF-8", 1);
}

namespace {

// A /proc/meminfo as the kernel writes it, with the fields given (kB).
std::string Meminfo(const std::string &fields)
{
    // The given fields must end in a newline. SwapCached contains the word Cached, so a parser
    // that searched for it anywhere in a line could pick up 999999.
    return fields + "SwapCached:      999999 kB\n"
                    "Active:          123456 kB\n"
                    "SwapTotal:      2097148 kB\n"
                    "SwapFree:       2097148 kB\n";
}

} // namespace

TEST(Platform, MemoryLoadFromMeminfo)
{
    kivotest::TempDir dir;
    // The load is (total - available) * 100 / total, cut to a whole number: 701 of 1000 available
    // gives 29.9 and so 29. Without MemAvailable, free, buffers and cached are added instead: 1000
    // - 700 leaves 30%. In the damaged case the used part is about 9.2e18, which times 100 does
    // not fit 64 bits, yet half must still read as 50.
    const struct {
        const char *name;
        std::string text;
        int percent;
    } cases[] = {
        {"nothing used", Meminfo("MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 1000 kB\n"), 0},
        {"30%", Meminfo("MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 700 kB\n"), 30},
        {"29.9%", Meminfo("MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 701 kB\n"), 29},
        {"30.1%", Meminfo("MemTotal: 1000 kB\nMemFree: 10 kB\nMemAvailable: 699 kB\n"), 30},
        {"99.6% is cut", Meminfo("MemTotal: 1000 kB\nMemFree: 1 kB\nMemAvailable: 4 kB\n"), 99},
        {"all used", Meminfo("MemTotal: 1000 kB\nMemFree: 0 kB\nMemAvailable: 0 kB\n"), 100},
        {"a real machine's figures",
         Meminfo("MemTotal:       16318436 kB\nMemFree:         1215404 kB\nMemAvailable:    9820116 kB\n"
                 "Buffers:          612004 kB\nCached:          8231368 kB\n"),
         39}, // 6498320 * 100 / 16318436 = 39.8
        {"older kernels: free + buffers + cached",
         Meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 200 kB\nCached: 400 kB\n"), 30},
        {"older kernels, buffers missing", Meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nCached: 400 kB\n"), 50},
        {"more available than there is", Meminfo("MemTotal: 1000 kB\nMemAvailable: 1001 kB\n"), 0},
        {"no total", Meminfo("MemFree: 10 kB\nMemAvailable: 700 kB\n"), 0},
        {"a zero total", Meminfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n"), 0},
        {"a total without a number", Meminfo("MemTotal: kB\nMemAvailable: 0 kB\n"), 0},
        {"a damaged total", "MemTotal: 18446744073709551000 kB\nMemAvailable: 9223372036854775500 kB\n", 50},
        {"empty", "", 0},
    };
    const std::string path = dir.File("meminfo");
    for (const auto &c : cases) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before it is read.
        std::ofstream(path, std::ios::trunc) << c.text;
        EXPECT_EQ(plat::MemoryLoadPercent(path.c_str()), c.percent) << c.name;
    }
    // Unreadable: gone, a folder, no permission (unless run as root).
    EXPECT_EQ(plat::MemoryLoadPercent(dir.File("gone").c_str()), 0);
    EXPECT_EQ(plat::MemoryLoadPercent(dir.Path().c_str()), 0);
    // Readable, this text would give 30, so the 0 below shows that the failed open was noticed.
    std::ofstream(path, std::ios::trunc) << Meminfo("MemTotal: 1000 kB\nMemAvailable: 700 kB\n");
    chmod(path.c_str(), 0);
    if (access(path.c_str(), R_OK) != 0) {
        EXPECT_EQ(plat::MemoryLoadPercent(path.c_str()), 0);
    }
    // This machine's own file has a total and some memory in use.
    const int load = plat::MemoryLoadPercent();
    EXPECT_GT(load, 0);
    EXPECT_LE(load, 100);
}

TEST(Platform, EndProcessHookSeesTheCodeOnce)
{
    std::vector<int> codes;
    // With a hook set, EndProcess returns to its caller, which lets the test go on. The hook
    // refers to a local vector and must be cleared before that goes out of scope.
    plat::SetEndProcessHook([&](int code) { codes.push_back(code); });
    plat::EndProcess(0);
    plat::EndProcess(3);
    plat::SetEndProcessHook({});
    EXPECT_EQ(codes, (std::vector<int>{0, 3}));
}

TEST(Platform, EndProcessEndsAtOnce)
{
    // In a child: the code comes out, no atexit handler runs on the way,
    // and the call does not return.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern demands empty stderr, so the text of either fputs would fail the test. If the
    // call did return, abort would also end the child by a signal instead of with code 7.
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("atexit ran\n", stderr); });
            plat::EndProcess(7);
            std::fputs("returned\n", stderr);
            std::fflush(stderr);
            std::abort();
        },
        ::testing::ExitedWithCode(7), "^$");
}

} // namespace platform_test
