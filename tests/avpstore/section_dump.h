// Sections as the format tool's dumper reads them: dumping any image or
// folder, and the key-frame index it lists next to the one the frames it
// found call for.
#pragma once

#include "avpstore/base/avp_parameter.h"
#include "common/guid_text.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace avptest {

// The channels of the tool's two-channel scenarios.
inline const GUID kFrontDoor = StringToGuid("{3F2504E0-4F89-41D3-9A0C-0305E82C3301}");
inline const GUID kYardCamera = StringToGuid("{A1B2C3D4-0001-4002-8003-000000000002}");

// Tests on copies of the tool's images and folders, with their dumps.
class ToolCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
    }
    // A copy of the scenario's image or folder; twin, when asked for, gets
    // the tool's repaired twin of a power-loss image.
    std::string Copy(const char *scenario, std::string *twin = nullptr)
    {
        std::string fixture = MakeFixture(scenario);
        EXPECT_FALSE(fixture.empty());
        m_dumps[scenario] = LoadDump(fixture);
        if (twin) {
            *twin = fixture + ".repaired";
            EXPECT_TRUE(std::filesystem::exists(*twin)) << *twin;
        }
        return CopyFixture(fixture, m_tmp);
    }
    const FlatDump &Dump(const char *scenario) { return m_dumps[scenario]; }

    kivotest::TempDir m_tmp;
    std::map<std::string, FlatDump> m_dumps;
};

// Dumps an image or folder (frames included). The dump is read as it is
// printed: tests running at once dump the same shared twin.
inline FlatDump DumpPath(const std::string &path)
{
    return FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) + "' && python3 -m tools.avpfmt dump '" + path + "'");
}

// An index entry as text that sorts by block, then offset.
inline std::string IndexKey(uint64_t block, uint64_t offset, const std::string &channel, uint64_t blocks,
                            uint64_t flag, uint64_t time)
{
    char key[160];
    std::snprintf(key, sizeof key, "%05llu %08llu %s %llu %llu %llu", (unsigned long long)block,
                  (unsigned long long)offset, channel.c_str(), (unsigned long long)blocks, (unsigned long long)flag,
                  (unsigned long long)time);
    return key;
}

// The index of the section at `at` ("sections.0", "partitions.0.sections.1").
inline std::vector<std::string> DumpedIndex(const FlatDump &d, const std::string &at)
{
    std::vector<std::string> out;
    for (uint64_t i = 0; i < Num(d, at + ".keyframe_index.count"); ++i) {
        const std::string e = at + ".keyframe_index." + std::to_string(i) + ".";
        out.push_back(IndexKey(Num(d, e + "block"), Num(d, e + "offset"), Str(d, e + "channel"), Num(d, e + "blocks"),
                               Num(d, e + "flag"), Num(d, e + "time")));
    }
    return out;
}

// The entries the section's video key frames (flag 0) and special frames
// (flag 1) call for, in block and offset order.
inline std::vector<std::string> IndexOfFrames(const FlatDump &d, const std::string &at,
                                              const std::vector<std::string> &channels)
{
    std::vector<std::string> out;
    for (const std::string &ch : channels) {
        const std::string fr = at + ".frames." + ch + ".";
        for (uint64_t i = 0; i < Num(d, fr + "count"); ++i) {
            const std::string f = fr + std::to_string(i) + ".";
            bool key = Str(d, f + "key") == "true", special = Str(d, f + "special") == "true";
            if (Num(d, f + "kind") != 0 || (!key && !special))
                continue;
            out.push_back(IndexKey(Num(d, f + "block"), Num(d, f + "offset"), ch, Num(d, f + "blocks"),
                                   special ? 1 : 0, Num(d, f + "seconds")));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace avptest
