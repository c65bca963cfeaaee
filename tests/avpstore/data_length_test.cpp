// Data lengths of records and ranges against the bytes of the frames the
// format tool wrote: records of a 10 s group of pictures over many sections
// and a midnight, and a small channel with sound beside them.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/engine/avp_store_manager.h"
#include "avpstore/search/search_tasks.h"
#include "common/guid_text.h"
#include "read_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace data_length_test {

namespace {

using avptest::TruthFrame;

const char *const kChannels[] = {"{F1000000-0000-4000-8000-000000000001}", "{F1000000-0000-4000-8000-000000000002}"};

class DataLength : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        std::string fixture = avptest::MakeTruthFixture("scenarios/long_gop_midnight.json", m_truth);
        ASSERT_FALSE(fixture.empty());
        m_image = avptest::CopyFixture(fixture, m_tmp);
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        avp_dir_handle dir = AVPSTORE_AddPlayBackDir(m_image.c_str(), nullptr);
        ASSERT_NE(dir, 0u);
        for (int i = 0; i < 2; ++i) {
            m_node[i] = StringToGuid(kChannels[i]);
            ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &m_node[i], &m_node[i]));
        }
    }
    void TearDown() override { AVPSTORE_Quit(); }

    // Bytes of the channel's frames stamped in [from, to) seconds.
    uint64_t Truth(int channel, uint32_t from, uint32_t to) const
    {
        uint64_t sum = 0;
        for (const TruthFrame &f : m_truth.frames)
            if (f.channel == kChannels[channel] && f.seconds >= from && f.seconds < to)
                sum += f.length;
        return sum;
    }
    // The channel's first and last second with frames.
    std::pair<uint32_t, uint32_t> Recorded(int channel) const
    {
        uint32_t first = ~0u, last = 0;
        for (const TruthFrame &f : m_truth.frames)
            if (f.channel == kChannels[channel]) {
                first = std::min(first, f.seconds);
                last = std::max(last, f.seconds);
            }
        return {first, last};
    }

    kivotest::TempDir m_tmp;
    avptest::Truth m_truth;
    std::string m_image;
    GUID m_node[2]{};
};

::testing::AssertionResult Near(uint64_t got, uint64_t want)
{
    if (want > 0 && std::fabs(double(got) - double(want)) <= 0.1 * double(want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " bytes against " << want << " written";
}

// Ranges of 5, 20 and 80 s from several starts: the bytes of their frames,
// a shorter range never more than the longer one it lies in; the export
// gives them in MiB rounded up.
TEST_F(DataLength, RangesCountTheirFramesAndGrowWithTheRange)
{
    auto [first, last] = Recorded(0);
    ASSERT_GE(last - first, 85u);
    auto store = CAVPStoreManager::Enter();
    for (uint32_t start = first; start + 80 <= last + 1; start += 3) {
        uint64_t shorter = 0;
        for (uint32_t seconds : {5u, 20u, 80u}) {
            SCOPED_TRACE(std::to_string(start - first) + " s in, " + std::to_string(seconds) + " s");
            uint32_t end = start + seconds;
            period_list periods = RecordedEventPeriods(*store, m_node[0], 0xFFFFFFFF, start, end);
            uint64_t bytes = MeasurePeriods(store->Context(), m_node[0], start, end, periods);
            EXPECT_TRUE(Near(bytes, Truth(0, start, end)));
            EXPECT_GE(bytes, shorter);
            shorter = bytes;
            EXPECT_EQ(AVPSTORE_GetChRecordDataLen(&m_node[0], 0xFFFFFFFF, start, end), (bytes + 0xFFFFF) >> 20);
        }
    }
}

// Whatever range a record search asks for, each record's length is the
// bytes of its own frames, measured over its seconds.
TEST_F(DataLength, EveryRecordOfASearchHasTheBytesOfItsFrames)
{
    auto [first, last] = Recorded(0);
    auto store = CAVPStoreManager::Enter();
    for (uint32_t seconds : {5u, 20u, 80u}) {
        for (uint32_t start : {first, first + 27, last - seconds}) {
            SCOPED_TRACE(std::to_string(start - first) + " s in, " + std::to_string(seconds) + " s");
            CSearchRECLogTask task(m_node, 2, 0xFFFFFFFF, start, start + seconds, true, store->Context());
            ASSERT_TRUE(task.Start());
            for (const log_period &p : task.Results()) {
                int channel = p.channel == m_node[0] ? 0 : 1;
                auto [from, to] = Recorded(channel);
                EXPECT_EQ(std::make_pair(p.start, p.end), std::make_pair(from, to + 1));
                EXPECT_TRUE(Near(p.dataLength, Truth(channel, from, to + 1))) << kChannels[channel];
            }
        }
    }
}

} // namespace

} // namespace data_length_test
