// Shared by the device-tree tests: a recorder of reported assertions and a
// fixture that proves every node a test made was freed again.
#pragma once

#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/share_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Listens to the share manager for its whole lifetime and keeps file and line of each reported
// assertion until Clear. Messages and errors are ignored.
class AssertRecorder : public CShareLogSink {
public:
    AssertRecorder() { CShareManager::Instance().AddLogSink(this); }
    ~AssertRecorder() override { CShareManager::Instance().RemoveLogSink(this); }

    void OnAssert(const char *, const char *, const char *file, int line) override
    {
        m_asserts.emplace_back(file, line);
    }
    void OnMessage(const char *, const char *, const char *, int) override {}
    void OnError(const char *, const char *, const char *, int) override {}

    bool Saw(const std::string &file, int line) const
    {
        for (const auto &a : m_asserts) {
            if (a.first == file && a.second == line)
                return true;
        }
        return false;
    }
    size_t Count() const { return m_asserts.size(); }
    void Clear() { m_asserts.clear(); }

private:
    std::vector<std::pair<std::string, int>> m_asserts;
};

// Base of the tests: asserts records from construction on and is still alive during TearDown.
class CfgTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tree holds references to its nodes, so it must go before the count; what is left
        // then is a reference some test kept.
        CDeviceManager::DestroyInstance();
        EXPECT_EQ(CLocalNodeBase::LiveNodeCount(), 0u) << "a node outlived its test";
    }

    AssertRecorder asserts;
};

// The default data4 is seven written zeros plus the string's terminator, exactly the eight bytes
// the loop reads. A caller's own data4 must be at least as long.
inline GUID MakeGuid(uint32_t data1, uint16_t data2 = 0, uint16_t data3 = 0, const char *data4 = "\0\0\0\0\0\0\0")
{
    GUID g{data1, data2, data3, {}};
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = uint8_t(data4[i]);
    return g;
}
