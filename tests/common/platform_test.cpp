#include "common/event.h"
#include "platform/last_error.h"
#include "platform/system.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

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
    std::thread t([&] { e.Set(); });
    EXPECT_TRUE(e.Wait());
    t.join();
}

TEST(Platform, LastErrorBelongsToTheThread)
{
    plat::SetLastError(112);
    std::thread([] {
        EXPECT_EQ(plat::GetLastError(), 0u);
        plat::SetLastError(55);
    }).join();
    EXPECT_EQ(plat::GetLastError(), 112u);
}

TEST(Platform, ThreadNamesKeptInFullKernelPrefixCutAtCharacters)
{
    EXPECT_EQ(plat::KernelThreadName("Timer Thread!"), "Timer Thread!");
    EXPECT_EQ(plat::KernelThreadName("Read Write Control Thread"), "Read Write Cont");
    // Five three-byte characters fill 15 bytes; a sixth would be cut inside.
    EXPECT_EQ(plat::KernelThreadName("解码线程一二三"), "解码线程一");
    EXPECT_EQ(plat::KernelThreadName("ab解码线程一二"), "ab解码线程");

    std::string seen;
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
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(plat::SystemLanguageId(), c.id) << (c.lang ? c.lang : "-");
    }
    plat::OverrideSystemLanguageId(2052);
    EXPECT_EQ(plat::SystemLanguageId(), 2052);
    plat::OverrideSystemLanguageId(0);
    setenv("LC_ALL", "C.UTF-8", 1);
}
