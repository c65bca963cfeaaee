// The recording side end to end on a disk image of the format tool: a host
// opens the engine with its stream provider, starts recording, feeds live
// frames, and stops; the frames end up in a free section of the disk, read
// back by the format tool's dump and by a playback task.
#include "avpstore/base/avp_parameter.h"
#include "avpstore/engine/avp_store_manager.h"
#include "live_fixture.h"
#include "read_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

namespace live_record_test {

namespace {

using avptest::Live;
using avptest::LiveFrame;

const char kOldChannel[] = "{E0000000-0000-4000-8000-000000000001}";

struct Fed {
    uint32_t number;
    Live kind;
    std::string bytes;
};

// One line per frame of the dump's sections other than the first:
// "channel section number kind key special length block offset", then one
// per index entry: "index channel section block offset flag".
const char kDumpScript[] = "import json,sys\n"
                           "d=json.load(sys.stdin)\n"
                           "for s in d['partitions'][0]['sections']:\n"
                           "    if s['index']==0: print('first',len(s.get('frames',{}).get(sys.argv[1],[])),"
                           "s['header']['used_blocks']); continue\n"
                           "    for ch,fr in s.get('frames',{}).items():\n"
                           "        for f in fr: print('frame',ch,s['index'],f['number'],f['kind'],int(f['key']),"
                           "int(f['special']),f['frame_length'],f['block'],f['offset'])\n"
                           "    for e in s['keyframe_index']: print('index',e['channel'],s['index'],e['block'],"
                           "e['offset'],e['flag'])\n"
                           "    print('section',s['index'],s['record']['state'],s['header']['kind'])\n";

class LiveRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock");
        CAVPParameter::ResetDefaults();
        // A pool of two blocks per channel: a packing channel soon waits for
        // the control thread to write a block out.
        CAVPParameter::ChBlockNumber = 2;
        std::string fixture = avptest::MakeFixture("scenarios/live_write.json");
        ASSERT_FALSE(fixture.empty());
        m_image = avptest::CopyFixture(fixture, m_tmp);
        ASSERT_TRUE(AVPSTORE_Initial(&m_provider, nullptr, 0));
        m_dir = AVPSTORE_AddPlayBackDir(m_image.c_str(), nullptr);
        ASSERT_NE(m_dir, 0u);
    }
    void TearDown() override
    {
        AVPSTORE_Quit();
        CAVPParameter::ResetDefaults();
    }

    // Channels recording continuously (mode 2) on their main stream.
    void Record(const std::vector<GUID> &channels)
    {
        channel_record_info info{};
        info.intensiveStream.mainStream = 1;
        for (const GUID &ch : channels)
            ASSERT_TRUE(AVPSTORE_SetChannelRecordInfo(&ch, &info));
        ASSERT_TRUE(AVPSTORE_SetStorageMode(STORAGE_MODE_AUTO_INTENSIVE));
        ASSERT_TRUE(AVPSTORE_Start());
        ASSERT_TRUE(kivotest::WaitUntil(
            [&] {
                auto store = CAVPStoreManager::Enter();
                for (uint32_t h = 1; h <= channels.size(); ++h) {
                    live_stream_snapshot s{};
                    if (!store->Controls().StreamSnapshot(h, s) || !s.recording || !s.bound)
                        return false;
                }
                return true;
            },
            std::chrono::seconds(10), "the recording streams"));
    }
    // Frames as an encoder gives them: two plain frames before the first key
    // frame, a key frame every 25, every 7th a special one, audio between.
    std::vector<Fed> Frames(uint32_t count, uint32_t seed)
    {
        std::vector<Fed> out;
        for (uint32_t i = 0; i < count; ++i) {
            Live kind = i < 2 ? Live::Plain
                        : (i - 2) % 25 == 0 ? Live::Key
                        : i % 2 == 1        ? Live::Audio
                        : i % 7 == 0        ? Live::Special
                                            : Live::Plain;
            uint32_t number = seed * 100000 + i;
            out.push_back({number, kind, LiveFrame(kind, number, 300 + (i * 977 + seed * 131) % 2900)});
        }
        return out;
    }
    void Feed(uint32_t stream, const std::vector<Fed> &frames)
    {
        for (const Fed &f : frames)
            AVPSTORE_LiveStreamInput(stream, f.bytes.data(), uint32_t(f.bytes.size()));
    }
    ::testing::AssertionResult Drained()
    {
        return kivotest::WaitUntil(
            [&] {
                auto store = CAVPStoreManager::Enter();
                return store->Controls().BufferedBytes() == 0 && store->Controls().PendingCount() == 0;
            },
            std::chrono::seconds(30), "every buffered frame packed");
    }
    std::vector<std::string> Dump(const std::string &oldChannel)
    {
        kivotest::TempDir tmp;
        std::string script = tmp.File("lines.py");
        if (FILE *f = std::fopen(script.c_str(), "w")) {
            std::fputs(kDumpScript, f);
            std::fclose(f);
        }
        std::string text = kivotest::RunCommand("cd '" + std::string(KIVO_SOURCE_DIR) +
                                                "' && python3 -m tools.avpfmt dump '" + m_image + "' | python3 '" +
                                                script + "' '" + oldChannel + "'");
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // What the dump must list for one channel's accepted frames.
    static std::string FrameLine(const std::string &channel, uint32_t section, const Fed &f)
    {
        bool key = f.kind == Live::Key;
        int kind = f.kind == Live::Audio ? 1 : 0;
        std::ostringstream out;
        out << "frame " << channel << " " << section << " " << f.number << " " << kind << " " << key << " "
            << (f.kind == Live::Special) << " " << f.bytes.size();
        return out.str();
    }

    kivotest::TempDir m_tmp;
    std::string m_image;
    avp_dir_handle m_dir = 0;
    avptest::FakeProvider m_provider;
};

std::string Lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The GUID as the dump prints it.
std::string HexGuid(const GUID &g)
{
    return GuidToString(g);
}

TEST_F(LiveRecord, AcceptedFramesLandInAFreeSectionInOrder)
{
    avptest::Truth truth;
    const GUID channel = StringToGuid("{E1000000-0000-4000-8000-00000000000A}");
    Record({channel});
    EXPECT_EQ(m_provider.Trace(), "main:1");
    std::vector<Fed> frames = Frames(700, 1);
    Feed(1, frames);
    ASSERT_TRUE(Drained());
    AVPSTORE_Stop();
    EXPECT_EQ(m_provider.Trace(), "main:1 close:1");

    std::vector<Fed> accepted(frames.begin() + 2, frames.end());
    std::vector<std::string> lines = Dump(kOldChannel);
    // The recording made before is untouched; the live one went into the
    // first free section, closed with data, of the single stream's kind.
    std::vector<std::string> want = {"first 25 1"};
    for (const Fed &f : accepted)
        want.push_back(FrameLine(HexGuid(channel), 1, f));
    std::vector<std::string> got, index;
    std::map<std::pair<int, int>, int> keyPlaces; // block, offset -> special
    for (const std::string &line : lines) {
        if (line.rfind("first", 0) == 0 || line.rfind("frame", 0) == 0) {
            std::istringstream in(line);
            std::string word;
            std::vector<std::string> w;
            while (in >> word)
                w.push_back(word);
            if (w[0] == "frame") {
                if (w[5] == "1" || w[6] == "1")
                    keyPlaces[{std::stoi(w[8]), std::stoi(w[9])}] = std::stoi(w[6]);
                w.resize(8);
            }
            std::string joined;
            for (const std::string &x : w)
                joined += (joined.empty() ? "" : " ") + x;
            got.push_back(joined);
        } else if (line.rfind("index", 0) == 0) {
            index.push_back(line);
        }
    }
    EXPECT_EQ(Lower(testing::PrintToString(got)), Lower(testing::PrintToString(want)));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "section 1 2 3"), lines.end());
    // One index entry per key or special video frame, where its head lies.
    std::vector<std::string> wantIndex;
    for (auto [place, special] : keyPlaces)
        wantIndex.push_back(Lower("index " + HexGuid(channel) + " 1 " + std::to_string(place.first) + " " +
                                  std::to_string(place.second) + " " + std::to_string(special)));
    std::sort(index.begin(), index.end());
    for (std::string &l : index)
        l = Lower(l);
    std::sort(wantIndex.begin(), wantIndex.end());
    EXPECT_EQ(index, wantIndex);
    EXPECT_GT(keyPlaces.size(), 20u);

    // The playback task plays them back once a record log covers them.
    uint32_t now = uint32_t(CTimeValue::Now().Seconds());
    {
        auto store = CAVPStoreManager::Enter();
        auto *sources = store->Paths().Sources(m_dir);
        ASSERT_TRUE(sources && !sources->empty());
        ASSERT_TRUE(sources->front()->Database()->AddRecordLog({channel, now - 3600, now + 3600}));
    }
    ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(m_dir, &channel, &channel));
    record_log_item record{};
    record.channel = channel;
    avp_task_handle task = AVPSTORE_CreatePlayback(&record, 0, now - 3600, now + 3600);
    ASSERT_NE(task, 0u);
    std::vector<avptest::Delivered> played = avptest::PullTask(task);
    AVPSTORE_DestroyTask(task);
    ASSERT_EQ(played.size(), accepted.size());
    for (size_t i = 0; i < played.size(); ++i) {
        const std::string &in = accepted[i].bytes;
        const std::string &out = played[i].bytes;
        ASSERT_EQ(out.size(), in.size()) << "frame " << i;
        EXPECT_EQ(out.substr(SHFL_HEAD_SIZE), in.substr(SHFL_HEAD_SIZE)) << "frame " << i;
        EXPECT_EQ(played[i].Head().frameNumber, accepted[i].number);
        EXPECT_EQ(played[i].Head().channel, channel);
        EXPECT_EQ(played[i].Head().lengthAfterHead, in.size() - SHFL_HEAD_SIZE);
    }
}

TEST_F(LiveRecord, FourHostThreadsRecordTogether)
{
    std::vector<GUID> channels;
    for (int i = 0; i < 4; ++i)
        channels.push_back(StringToGuid(("{E200000" + std::to_string(i) + "-0000-4000-8000-00000000000B}").c_str()));
    Record(channels);
    std::map<uint32_t, GUID> byHandle;
    for (const auto &call : m_provider.Calls())
        byHandle[call.handle] = call.channel;
    std::vector<std::vector<Fed>> frames;
    for (uint32_t h = 1; h <= 4; ++h)
        frames.push_back(Frames(240, h));
    std::vector<std::thread> hosts;
    for (uint32_t h = 1; h <= 4; ++h)
        hosts.emplace_back([&, h] { Feed(h, frames[h - 1]); });
    for (std::thread &t : hosts)
        t.join();
    ASSERT_TRUE(Drained());
    AVPSTORE_Stop();

    std::map<std::string, std::vector<std::string>> got;
    for (const std::string &line : Dump(kOldChannel)) {
        if (line.rfind("frame", 0) != 0)
            continue;
        std::istringstream in(line);
        std::string word, channel, section;
        in >> word >> channel >> section;
        std::string number;
        in >> number;
        got[Lower(channel)].push_back(number);
    }
    for (uint32_t h = 1; h <= 4; ++h) {
        std::vector<std::string> want;
        for (size_t i = 2; i < frames[h - 1].size(); ++i)
            want.push_back(std::to_string(frames[h - 1][i].number));
        EXPECT_EQ(got[Lower(HexGuid(byHandle[h]))], want) << "stream " << h;
    }
}

} // namespace

} // namespace live_record_test
