// Damage between readable parts costs the damaged part only: a disk with one
// section's header or data zeroed, a backup folder with one section file cut
// or zeroed over the block a frame runs into, a disk image cut inside a data
// block. No frame comes out with bytes the recorder did not write into it,
// every frame of the readable parts comes out, and the trace names the place.
// The playback itself hands its reader the damage it met, where its frames
// stop. The frames are checked against the format tool's own list.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "avpstore/base/damage_report.h"
#include "avpstore/format/section_format.h"
#include "avpstore/record/backup_path.h"
#include "read_fixture.h"
#include "report_sink.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace damaged_sections_test {

namespace {

using avptest::Delivered;
using avptest::FlatDump;
using avptest::Num;
using avptest::Str;
using avptest::TruthFrame;

const uint32_t kBlock = 524288;
const uint32_t kPayload = kBlock - 36;

std::string HashOf(const std::string &path)
{
    return kivotest::RunCommand("sha256sum '" + path + "' | cut -c1-64");
}

bool Zero(const std::string &path, uint64_t offset, uint64_t len)
{
    std::vector<char> zeros(len, 0);
    return avptest::PatchFile(path, offset, zeros.data(), zeros.size());
}

// The frame as the recorder wrote it: one handed out to decode only carries
// the media kind 4 in place of video's 0.
std::string WrittenSha(const Delivered &d)
{
    std::string bytes = d.bytes;
    if (bytes.size() > SHFL_HEAD_SIZE && uint8_t(bytes[SHFL_HEAD_SIZE]) == SHFL_MEDIA_VIDEO_NO_SHOW)
        bytes[SHFL_HEAD_SIZE] = char(SHFL_MEDIA_VIDEO);
    return avptest::Sha256(bytes);
}

struct Damaged {
    std::string path;                                 // the damaged copy
    std::function<bool(const TruthFrame &)> readable; // frames that must come out
    std::vector<std::string> trace;                   // parts of the trace line naming the damage
    // Whether a channel that lost frames hears of it from its playback: a
    // section whose header is lost is left out of the plan when the source
    // opens, its owners unknown, so no reading meets it.
    bool toldToReader = true;
    std::vector<std::string> told; // parts of the first damage line a channel hears of, when given
    std::set<uint32_t> kinds;      // what that damage may be called, when given
    std::string cutChannel;        // its damage is called a cut, the others' not
    // Or: a line holding every part of one of these (the damage shows at
    // whichever of the places around it the reading meets it first).
    std::vector<std::vector<std::string>> traceOneOf;
    bool byKeys = false; // played by key frames too
};

typedef std::vector<const TruthFrame *> ChannelFrames;

// Opens the store on path and hands each channel of the truth, bound to
// itself, with its frames and the first and last second they span.
void ForEachChannel(const std::string &path, const avptest::Truth &truth,
                    const std::function<void(const GUID &, const ChannelFrames &, uint32_t, uint32_t)> &play)
{
    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(path.c_str(), nullptr);
    EXPECT_NE(dir, 0u);
    std::map<std::string, ChannelFrames> byChannel;
    for (const TruthFrame &f : truth.frames)
        byChannel[f.channel].push_back(&f);
    for (const auto &[channel, frames] : byChannel) {
        GUID g = StringToGuid(channel.c_str());
        EXPECT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g));
        uint32_t from = ~0u, to = 0;
        for (const TruthFrame *f : frames) {
            from = std::min(from, f->seconds);
            to = std::max(to, f->seconds);
        }
        SCOPED_TRACE(channel);
        play(g, frames, from, to);
    }
    AVPSTORE_Quit();
}

// Every frame of a playback of the channel over [from, to], from its start
// by key frames when asked.
std::vector<Delivered> Play(const GUID &channel, uint32_t from, uint32_t to, bool byKeys = false,
                            std::vector<avptest::TakenDamage> *damages = nullptr)
{
    record_log_item record{};
    record.channel = channel;
    avp_task_handle play = AVPSTORE_CreatePlayback(&record, 1, from, to + 1);
    std::vector<Delivered> got;
    FILETIME start = U64ToFileTime(FileTimeOfSeconds(from));
    if (play != 0 && (!byKeys || AVPSTORE_Keyframe(play, &start)))
        got = avptest::PullTask(play, ~size_t(0), nullptr, damages);
    AVPSTORE_DestroyTask(play);
    return got;
}

// What every playback of a channel holds to, damaged or not: each frame
// handed out is the channel's own as written (its bytes, channel and kind;
// a video frame decoded only carries kind 4), and the frames shown never
// come twice nor go back in time.
void ExpectOwnFramesInOrder(const GUID &g, const std::vector<Delivered> &got, const std::multiset<std::string> &written)
{
    size_t stray = 0, foreign = 0, again = 0;
    std::map<std::string, size_t> shown;
    uint64_t last[2] = {0, 0};
    for (size_t i = 0; i < got.size(); ++i) {
        const Delivered &d = got[i];
        if (!written.count(WrittenSha(d)) && stray++ == 0)
            ADD_FAILURE() << "frame " << i << " of " << got.size() << " (" << d.Head().lengthAfterHead
                          << " bytes after its head) was never written so";
        foreign += d.Head().channel != g;
        uint8_t kind = d.Media().mediaKind;
        if (kind != SHFL_MEDIA_VIDEO && kind != SHFL_MEDIA_AUDIO)
            continue;
        // The recording's own copies (a writer's fillers) come as often as
        // they were written.
        const std::string sha = avptest::Sha256(d.bytes);
        bool twice = ++shown[sha] > written.count(sha);
        const uint64_t time = d.Head().frameTime; // a copy: the head is packed
        if ((twice || time < last[kind]) && again++ == 0)
            ADD_FAILURE() << "frame " << i << " of " << got.size() << (twice ? " came again" : " went back");
        last[kind] = std::max(last[kind], time);
    }
    EXPECT_EQ(stray, 0u) << "frames with bytes of another place";
    EXPECT_EQ(foreign, 0u) << "frames of another channel";
    EXPECT_EQ(again, 0u) << "frames shown twice or going back";
}

// Opens the damaged copy, plays every channel over its whole recording and
// holds what comes out to the tool's frames.
void PlayAndCompare(const Damaged &d, const avptest::Truth &truth)
{
    avptest::ReportSink sink;
    ForEachChannel(d.path, truth, [&](const GUID &g, const ChannelFrames &frames, uint32_t from, uint32_t to) {
        std::multiset<std::string> written, wanted;
        for (const TruthFrame *f : frames) {
            written.insert(f->sha);
            if (d.readable(*f))
                wanted.insert(f->sha);
        }
        std::vector<avptest::TakenDamage> damages;
        std::vector<Delivered> got = Play(g, from, to, false, &damages);
        ExpectOwnFramesInOrder(g, got, written);
        if (d.byKeys) {
            SCOPED_TRACE("by key frames");
            ExpectOwnFramesInOrder(g, Play(g, from, to, true), written);
        }
        std::multiset<std::string> delivered;
        std::set<std::string> shown;
        for (size_t i = 0; i < got.size(); ++i) {
            std::string sha = WrittenSha(got[i]);
            delivered.insert(sha);
            if (got[i].Media().mediaKind == SHFL_MEDIA_VIDEO)
                shown.insert(sha);
        }
        size_t missing = 0;
        std::string firstMissing;
        for (const TruthFrame *f : frames)
            if (d.readable(*f) && delivered.count(f->sha) < wanted.count(f->sha) && firstMissing.empty())
                firstMissing = " (the first: block " + std::to_string(f->block) + " at " + std::to_string(f->offset) +
                        ", kind " + std::to_string(f->kind) + (f->key ? ", key" : "") + ")";
        for (const std::string &sha : wanted)
            missing += delivered.count(sha) < wanted.count(sha);
        EXPECT_EQ(missing, 0u) << "of " << wanted.size() << " frames of the readable parts" << firstMissing;
        // A channel that lost frames hears of it from its playback, where
        // its frames stop: after the frames before the first loss, within a
        // second of it, and named as the trace names it.
        const TruthFrame *firstLost = nullptr;
        for (const TruthFrame *f : frames)
            if (!d.readable(*f) && (!firstLost || f->seconds < firstLost->seconds))
                firstLost = f;
        if (firstLost && d.toldToReader) {
            ASSERT_FALSE(damages.empty()) << "the playback told its reader of no damage";
            const avp_damage_info &first = damages.front().info;
            EXPECT_LE(first.from, firstLost->seconds);
            EXPECT_GE(first.from + 1, firstLost->seconds) << "told before its frames stop";
            EXPECT_GE(first.to, first.from);
            if (!d.kinds.empty()) {
                EXPECT_TRUE(d.kinds.count(first.kind)) << first.kind;
            }
            if (!d.cutChannel.empty()) {
                EXPECT_EQ(first.kind == AVPSTORE_DAMAGE_CUT, firstLost->channel == d.cutChannel) << first.what;
            }
            std::string line = std::string(first.where) + ": " + first.what;
            for (const std::string &part : d.told.empty() ? d.trace : d.told)
                EXPECT_NE(line.find(part), std::string::npos) << part << " not in " << line;
            size_t before = 0;
            for (const Delivered &f : got)
                before += SecondsOfFileTime(f.Head().frameTime) < firstLost->seconds;
            EXPECT_GE(damages.front().after, before) << "told before the frames ahead of the loss came out";
        }
        // A video frame is shown only when every frame since its group's key
        // frame came out: one that needs a lost frame is decoded only.
        bool chainLost = false;
        size_t shownWithoutReference = 0;
        for (const TruthFrame *f : frames) {
            if (f->kind != 0)
                continue;
            if (f->key)
                chainLost = false;
            else if (chainLost && shown.count(f->sha))
                ++shownWithoutReference;
            chainLost = chainLost || !delivered.count(f->sha);
        }
        EXPECT_EQ(shownWithoutReference, 0u) << "frames shown after a frame they need was lost";
        // Each damage is traced once for the opened source, however often
        // it is read.
        const size_t traced = sink.CountHolding(AVP_DAMAGE_PREFIX);
        Play(g, from, to);
        EXPECT_EQ(sink.CountHolding(AVP_DAMAGE_PREFIX), traced) << "a second reading traced its damage again";
    });
    bool named = !d.trace.empty() && sink.Holds(d.trace);
    for (const std::vector<std::string> &parts : d.traceOneOf)
        named = named || sink.Holds(parts);
    EXPECT_TRUE(named) << "no trace line names the damage ("
                       << ::testing::PrintToString(d.trace.empty() ? d.traceOneOf : decltype(d.traceOneOf){d.trace})
                       << "):\n"
                       << sink.Text();
    // What was traced of a source goes with it.
    EXPECT_EQ(DamageSourcesKept(), 0u) << "damages kept of sources closed";
}

class DamagedSections : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAVPParameter::ResetDefaults();
        KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock", "sha256sum");
    }
    // The fixture with its truth and its dump.
    std::string Make(const char *scenario)
    {
        std::string fixture = avptest::MakeTruthFixture(scenario, m_truth);
        if (!fixture.empty())
            m_dump = avptest::FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) +
                                            "' && python3 -m tools.avpfmt dump --no-frames '" + fixture + "'");
        return fixture;
    }

    avptest::Truth m_truth;
    FlatDump m_dump;
};

// Undamaged, the same image hands out every frame, and shows each one from
// the window's start on, forward and by key frames: a continuation that
// agrees is taken, and nothing is decoded only for a loss that did not
// happen.
TEST_F(DamagedSections, UndamagedEveryFrameIsShown)
{
    std::string fixture = Make("scenarios/cut_frames_disk.json");
    ASSERT_FALSE(fixture.empty());
    kivotest::TempDir tmp;
    ForEachChannel(avptest::CopyFixture(fixture, tmp), m_truth,
                   [&](const GUID &g, const ChannelFrames &frames, uint32_t from, uint32_t to) {
                       std::multiset<std::string> all, keys;
                       for (const TruthFrame *f : frames) {
                           all.insert(f->sha);
                           if (f->kind == 0 && (f->key || f->special))
                               keys.insert(f->sha);
                       }
                       for (bool byKeys : {false, true}) {
                           SCOPED_TRACE(byKeys ? "key frames" : "every frame");
                           std::multiset<std::string> shas;
                           size_t notShown = 0;
                           std::vector<avptest::TakenDamage> damages;
                           for (const Delivered &d : Play(g, from, to, byKeys, &damages)) {
                               shas.insert(avptest::Sha256(d.bytes));
                               notShown += d.Media().mediaKind != SHFL_MEDIA_VIDEO &&
                                           d.Media().mediaKind != SHFL_MEDIA_AUDIO;
                           }
                           EXPECT_EQ(shas, byKeys ? keys : all);
                           EXPECT_EQ(notShown, 0u);
                           EXPECT_TRUE(damages.empty()) << damages.front().info.what;
                       }
                   });
}

TEST_F(DamagedSections, ADiskSectionZeroedLendsNoBytesToTheNext)
{
    std::string fixture = Make("scenarios/cut_frames_disk.json");
    ASSERT_FALSE(fixture.empty());
    struct Place {
        uint64_t base, firstData, length;
    };
    std::map<uint32_t, Place> sections; // index -> place, for sections holding frames
    uint32_t last = 0, cutEnds = 0;
    for (const TruthFrame &f : m_truth.frames) {
        last = std::max(last, f.section);
        cutEnds += f.continuedIn >= 0;
    }
    ASSERT_GE(cutEnds, 4u) << "frames cut at section ends";
    for (uint64_t n = 0; n < Num(m_dump, "partitions.0.sections.count"); ++n) {
        const std::string at = "partitions.0.sections." + std::to_string(n) + ".";
        sections[uint32_t(Num(m_dump, at + "record.index"))] = {Num(m_dump, at + "base"),
                                                                 Num(m_dump, at + "header.first_data_block"),
                                                                 Num(m_dump, "partitions.0.database.info.section_length")};
    }
    for (uint32_t k = 1; k < last; ++k) {
        ASSERT_TRUE(sections.count(k)) << k;
        const Place &p = sections[k];
        for (bool body : {false, true}) {
            SCOPED_TRACE("section " + std::to_string(k) + (body ? ", its data zeroed" : ", its header zeroed"));
            kivotest::TempDir tmp;
            Damaged d;
            d.path = avptest::CopyFixture(fixture, tmp);
            uint64_t from = body ? p.base + p.firstData * kBlock : p.base;
            ASSERT_TRUE(Zero(d.path, from, body ? p.base + p.length - from : kBlock));
            d.readable = [k](const TruthFrame &f) { return f.section != k && f.continuedIn != int32_t(k); };
            d.trace = {"section " + std::to_string(k), d.path};
            d.toldToReader = body;
            d.kinds = {AVPSTORE_DAMAGE_INVALID};
            PlayAndCompare(d, m_truth);
        }
    }
}

TEST_F(DamagedSections, AFolderFileCutOrZeroedLendsNoBytesToTheNext)
{
    std::string fixture = Make("scenarios/cut_frames_folder.json");
    ASSERT_FALSE(fixture.empty());
    const uint64_t files = Num(m_dump, "sections.count");
    ASSERT_GE(files, 4u);
    for (uint64_t n = 0; n < files; ++n) {
        const std::string at = "sections." + std::to_string(n) + ".";
        const std::string file = Str(m_dump, at + "file");
        const uint64_t firstData = Num(m_dump, at + "header.first_data_block");
        // A frame that runs from its block into the next.
        const TruthFrame *runs = nullptr;
        for (const TruthFrame &f : m_truth.frames)
            if (f.file == file && f.blocks == 2 && f.block >= 1 && !runs)
                runs = &f;
        ASSERT_TRUE(runs) << file;
        const uint32_t into = runs->block + 1;
        const uint64_t blockAt = (firstData + into) * kBlock;
        const uint64_t rest = runs->length - (kPayload - runs->offset);
        for (bool cut : {true, false}) {
            SCOPED_TRACE(file + (cut ? ": cut inside" : ": zeroed over") + " data block " + std::to_string(into));
            kivotest::TempDir tmp;
            Damaged d;
            d.path = avptest::CopyFixture(fixture, tmp);
            std::string damaged = d.path + "/" + file;
            if (cut)
                std::filesystem::resize_file(damaged, blockAt + rest / 2);
            else
                ASSERT_TRUE(Zero(damaged, blockAt, kBlock));
            d.readable = [&](const TruthFrame &f) { return f.file != file || f.block + f.blocks - 1 < into; };
            d.trace = {file, "data block " + std::to_string(into)};
            PlayAndCompare(d, m_truth);
        }
    }
}

// The section a cut frame goes on in is readable, but the head right after
// the frame's continuation is zeroed: the continuation does not agree, so the
// cut frame is dropped, and the frames after it in that section that need it
// are not shown before the next key frame.
TEST_F(DamagedSections, AContinuationThatDisagreesDropsTheFrameAndShowsNothingThatNeedsIt)
{
    std::string fixture = Make("scenarios/cut_frames_disk.json");
    ASSERT_FALSE(fixture.empty());
    size_t cases = 0;
    for (const TruthFrame &cut : m_truth.frames) {
        if (cut.continuedIn < 0)
            continue;
        ++cases;
        // The channel's first frame in the section the cut frame goes on in.
        const TruthFrame *next = nullptr;
        for (const TruthFrame &f : m_truth.frames)
            if (f.channel == cut.channel && f.section == uint32_t(cut.continuedIn) &&
                (!next || f.byteOffset < next->byteOffset))
                next = &f;
        ASSERT_TRUE(next) << cut.channel;
        ASSERT_GT(cut.headInBlock, 0u);
        ASSERT_EQ(next->offset, cut.length - cut.headInBlock) << "a frame right after the continuation";
        const std::string section = "section " + std::to_string(cut.continuedIn);
        SCOPED_TRACE(cut.channel + ": " + section + ", the head after a continuation of " +
                     std::to_string(next->offset) + " bytes zeroed");
        kivotest::TempDir tmp;
        Damaged d;
        d.path = avptest::CopyFixture(fixture, tmp);
        ASSERT_TRUE(Zero(d.path, next->byteOffset, SHFL_HEAD_SIZE));
        d.readable = [&](const TruthFrame &f) { return &f != &cut && &f != next; };
        d.trace = {section, d.path, "do not go on with the frame cut"};
        PlayAndCompare(d, m_truth);
    }
    EXPECT_GE(cases, 4u) << "frames cut at section ends";
}

// A frame cut at a folder file's end goes on only in the next file of its
// stream: the name before the file's first-frame time "_YYYYMMDDhhmmss", and
// before the "(NNN)" the writer adds when that name is taken.
TEST(DamagedSectionsStreams, AFilesStreamIsItsNameBeforeItsTimeAndNumber)
{
    const struct {
        const char *file, *stream;
    } cases[] = {
        {"Gate_20240603080000", "Gate"},
        {"Gate_20240603080000(001)", "Gate"},
        {"Gate_Yard_20240603080000(999)", "Gate_Yard"},
        {"_20240603080000", ""},
        {"Gate_20240603080000(01)", "Gate_20240603080000(01)"},
        {"Gate_20240603080000(0001)", "Gate_20240603080000(0001)"},
        {"Gate_20240603080000(0a1)", "Gate_20240603080000(0a1)"},
        {"Gate_20240603080000[001]", "Gate_20240603080000[001]"},
        {"Gate_2024060308000", "Gate_2024060308000"},
        {"Gate_2024060308000a", "Gate_2024060308000a"},
        {"Gate-20240603080000", "Gate-20240603080000"},
        {"20240603080000", "20240603080000"},
        {"(001)", "(001)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CBackupPath::StreamOfFile(c.file), c.stream) << c.file;
}

TEST_F(DamagedSections, AnImageCutInsideADataBlockGivesItsWholeFramesBeforeTheCut)
{
    std::string fixture = Make("scenarios/cut_frames_disk.json");
    ASSERT_FALSE(fixture.empty());
    uint32_t last = 0;
    for (const TruthFrame &f : m_truth.frames)
        last = std::max(last, f.section);
    // The cut goes after the third whole frame of a data block of the last
    // section: the frames before it in that block must come out.
    std::map<uint32_t, std::vector<const TruthFrame *>> inBlock;
    for (const TruthFrame &f : m_truth.frames)
        if (f.section == last && f.blocks == 1)
            inBlock[f.block].push_back(&f);
    ASSERT_FALSE(inBlock.empty());
    auto &[block, frames] = *inBlock.begin();
    ASSERT_GE(frames.size(), 4u);
    std::sort(frames.begin(), frames.end(), [](auto *a, auto *b) { return a->offset < b->offset; });
    const uint32_t cutInPayload = frames[2]->offset + frames[2]->length + 10;
    const std::string at =
        avptest::FindSection(m_dump, [&](const std::string &s) { return Num(m_dump, s + "record.index") == last; });
    ASSERT_FALSE(at.empty());
    const uint64_t base = Num(m_dump, at + "base"), firstData = Num(m_dump, at + "header.first_data_block");
    kivotest::TempDir tmp;
    Damaged d;
    d.path = avptest::CopyFixture(fixture, tmp);
    std::filesystem::resize_file(d.path, base + (firstData + block) * kBlock + cutInPayload);
    const std::string before = HashOf(d.path);
    const uint32_t cutBlock = block;
    d.readable = [&](const TruthFrame &f) {
        if (f.section != last)
            return f.continuedIn != int32_t(last);
        return f.blocks == 1 && (f.block < cutBlock || (f.block == cutBlock && f.offset + f.length <= cutInPayload));
    };
    d.trace = {"section " + std::to_string(last), "data block " + std::to_string(block), "cut"};
    // The channel whose block is cut hears of the cut; the others of their
    // blocks past the image's end.
    d.told = {"section " + std::to_string(last), d.path};
    d.kinds = {AVPSTORE_DAMAGE_CUT, AVPSTORE_DAMAGE_UNREADABLE};
    d.cutChannel = frames[2]->channel;
    PlayAndCompare(d, m_truth);
    EXPECT_EQ(HashOf(d.path), before) << "the image was written";
}

// The route of a damage to whoever reads: the innermost scope's listener
// hears every report made on its thread, the trace only the first of each
// open source; a scope of none keeps reports to the trace; a reader's notes
// are bounded. A repair is kept for the window, taken once, in order.
TEST(DamageReport, ListenersHearEveryReportAndRepairsAreTakenOnce)
{
    avptest::ReportSink sink;
    const GUID source = StringToGuid("{D4000000-0000-4000-8000-00000000000A}");
    CDamageNotes outer, inner;
    {
        CDamageScope a(&outer);
        ReportDamageOnce(source, "section 1 of disk /x", "data block 2 is cut short", AVPSTORE_DAMAGE_CUT);
        {
            CDamageScope b(&inner);
            ReportDamageOnce(source, "section 1 of disk /x", "data block 2 is cut short", AVPSTORE_DAMAGE_CUT);
            CDamageScope quiet(nullptr);
            ReportDamage("section 2 of disk /x", "its header is zeroed");
        }
        ReportDamage("section 3 of disk /x", "data block 0 cannot be read", AVPSTORE_DAMAGE_UNREADABLE);
    }
    ReportDamage("section 4 of disk /x", "nobody reads it");
    const std::vector<damage_note> heard = outer.TakeAll(), innerHeard = inner.TakeAll();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].kind, uint32_t(AVPSTORE_DAMAGE_CUT));
    EXPECT_EQ(heard[0].where, "section 1 of disk /x");
    EXPECT_EQ(heard[1].kind, uint32_t(AVPSTORE_DAMAGE_UNREADABLE));
    ASSERT_EQ(innerHeard.size(), 1u) << "the inner scope hears the report traced once already";
    EXPECT_EQ(innerHeard[0].what, "data block 2 is cut short");
    EXPECT_TRUE(outer.TakeAll().empty()) << "taken once";
    EXPECT_EQ(sink.CountHolding("data block 2 is cut short"), 1u);
    EXPECT_EQ(sink.CountHolding(AVP_DAMAGE_PREFIX), 4u);
    ForgetDamage(source);
    // A reading that meets the same damage on and on keeps the first few.
    CDamageNotes many;
    {
        CDamageScope scope(&many);
        for (size_t i = 0; i < CDamageNotes::kMax + 5; ++i)
            ReportDamageOnce(source, "section 1 of disk /x", "block " + std::to_string(i));
    }
    const std::vector<damage_note> kept = many.TakeAll();
    ASSERT_EQ(kept.size(), CDamageNotes::kMax);
    EXPECT_EQ(kept.back().what, "block " + std::to_string(CDamageNotes::kMax - 1));
    ForgetDamage(source);
    EXPECT_EQ(DamageSourcesKept(), 0u);

    // Repairs: in order, once, cut to the room given.
    char text[64];
    while (AVPSTORE_TakeRepair(text, sizeof text)) {
    }
    ReportRepair("disk /dev/sdz", "it was left open by a power loss; section 3 was closed on the disk");
    ReportRepair("disk /dev/sdy", "repaired in memory only");
    EXPECT_EQ(sink.CountHolding(AVP_REPAIR_PREFIX), 2u);
    char small[20];
    ASSERT_TRUE(AVPSTORE_TakeRepair(small, sizeof small));
    EXPECT_EQ(std::string(small), std::string("Repair: disk /dev/sdz: it").substr(0, sizeof small - 1));
    ASSERT_TRUE(AVPSTORE_TakeRepair(text, sizeof text));
    EXPECT_EQ(std::string(text), "Repair: disk /dev/sdy: repaired in memory only");
    EXPECT_FALSE(AVPSTORE_TakeRepair(text, sizeof text));
    EXPECT_FALSE(AVPSTORE_TakeRepair(nullptr, 10));
}

// One damage per row inside a section where three channels' blocks
// interleave and each block's last frame runs on into the channel's next
// block: a block zeroed, replaced by another channel's or an older copy of
// its own, owner entries that lie, frame heads that lie. Whatever the row,
// only frames the recorder wrote for the channel come out, none is shown
// that needs a lost frame, none comes twice or goes back, every frame of the
// undamaged blocks comes out, and the trace names the place.
TEST_F(DamagedSections, ABlockOrHeadThatIsNotTheChannelsCostsOnlyItsOwnFrames)
{
    std::string fixture = Make("scenarios/damaged_blocks_disk.json");
    ASSERT_FALSE(fixture.empty());
    const std::string at = avptest::FindSection(m_dump, [&](const std::string &s) {
        return Num(m_dump, s + "header.used_blocks") == 24;
    });
    ASSERT_FALSE(at.empty());
    const uint64_t base = Num(m_dump, at + "base"), firstData = Num(m_dump, at + "header.first_data_block");
    const uint64_t owners = base + Num(m_dump, at + "header.owner_first") * kBlock;
    const std::string section = "section " + Str(m_dump, at + "record.index") + " of disk";
    auto blockAt = [&](uint32_t n) { return base + (firstData + n) * kBlock; };

    // The channel with sound: its block 9 has blocks of its own before and
    // after it (6 and 12), a frame running into it and one out of it.
    const std::string self = "{DD000000-0000-4000-8000-000000000001}";
    const GUID selfGuid = StringToGuid(self.c_str());
    const std::string other = "{DD000000-0000-4000-8000-000000000002}";
    const GUID otherGuid = StringToGuid(other.c_str());
    const uint32_t hit = 9, before = 6, after = 12, otherBlock = 10, olderBlock = 3;
    bool into = false, outOf = false;
    const TruthFrame *head = nullptr; // a video frame inside the block, not a key frame
    std::vector<const TruthFrame *> inBlock;
    for (const TruthFrame &f : m_truth.frames) {
        if (f.channel != self)
            continue;
        into = into || (f.block == before && f.blocks == 2);
        outOf = outOf || (f.block == hit && f.blocks == 2);
        if (f.block == hit && f.blocks == 1)
            inBlock.push_back(&f);
    }
    ASSERT_TRUE(into && outOf) << "frames across the damaged block's ends";
    std::sort(inBlock.begin(), inBlock.end(), [](auto *a, auto *b) { return a->offset < b->offset; });
    for (size_t i = 3; i + 3 < inBlock.size() && !head; ++i)
        if (inBlock[i]->kind == 0 && !inBlock[i]->key)
            head = inBlock[i];
    ASSERT_TRUE(head);
    // A frame's blocks are counted in its channel's blocks: blocks of the
    // three channels take turns.
    for (uint32_t b = 0; b < 24; ++b)
        ASSERT_EQ(Str(m_dump, at + "owners." + std::to_string(b)),
                  "{DD000000-0000-4000-8000-00000000000" + std::to_string(b % 3 + 1) + "}")
            << b;
    auto touches = [](const TruthFrame &f, const std::string &channel, uint32_t block) {
        return f.channel == channel && f.block <= block && f.block + 3 * (f.blocks - 1) >= block;
    };
    auto copyBlock = [&](const std::string &path, uint32_t from, uint32_t to) {
        std::vector<char> bytes(kBlock);
        return avptest::ReadFile(path, blockAt(from), bytes.data(), bytes.size()) &&
               avptest::PatchFile(path, blockAt(to), bytes.data(), bytes.size());
    };
    auto put = [](const std::string &path, uint64_t offset, const auto &value) {
        return avptest::PatchFile(path, offset, &value, sizeof(value));
    };
    const uint64_t trailer = blockAt(hit) + kBlock - 36;
    const uint64_t media = head->byteOffset + SHFL_HEAD_SIZE;

    enum Lost { Block, Frame };
    struct Row {
        const char *name;
        Lost lost;
        std::function<bool(const std::string &)> damage;
    };
    const Row rows[] = {
        {"the block zeroed", Block, [&](const std::string &p) { return Zero(p, blockAt(hit), kBlock); }},
        {"its trailer zeroed", Block, [&](const std::string &p) { return Zero(p, trailer, 36); }},
        {"its payload zeroed under a good trailer", Block,
         [&](const std::string &p) { return Zero(p, blockAt(hit), kPayload); }},
        {"another channel's block in its place", Block,
         [&](const std::string &p) { return copyBlock(p, otherBlock, hit); }},
        {"another channel's block under a trailer naming the channel", Block,
         [&](const std::string &p) { return copyBlock(p, otherBlock, hit) && put(p, trailer, selfGuid); }},
        {"an older copy of the channel's own block", Block,
         [&](const std::string &p) { return copyBlock(p, olderBlock, hit); }},
        {"its owner entry naming another channel", Block,
         [&](const std::string &p) { return put(p, owners + 16 * hit, otherGuid); }},
        {"its owner entry holding the bad-block mark", Block,
         [&](const std::string &p) { return put(p, owners + 16 * hit, BAD_BLOCK_GUID); }},
        {"another channel's owner entry naming the channel", Frame,
         [&](const std::string &p) { return put(p, owners + 16 * otherBlock, selfGuid); }},
        {"a frame head naming another channel", Frame,
         [&](const std::string &p) { return put(p, head->byteOffset + 8, otherGuid); }},
        {"a frame head's mark", Frame,
         [&](const std::string &p) { return put(p, head->byteOffset, uint8_t('X')); }},
        {"a length after the head longer than the frame's parts", Frame,
         [&](const std::string &p) { return put(p, head->byteOffset + 24, uint32_t(head->length - 44 + 4)); }},
        {"a payload running past the frame", Frame,
         [&](const std::string &p) { return put(p, media + 4, uint32_t(head->payloadLength + 100)); }},
        {"an extension length of 5", Frame, [&](const std::string &p) { return put(p, media + 1, uint8_t(5)); }},
        {"the media kind end of stream", Frame, [&](const std::string &p) { return put(p, media, uint8_t(2)); }},
        {"the media kind 9", Frame, [&](const std::string &p) { return put(p, media, uint8_t(9)); }},
        {"the media kind 0xFF", Frame, [&](const std::string &p) { return put(p, media, uint8_t(0xFF)); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kivotest::TempDir tmp;
        Damaged d;
        d.path = avptest::CopyFixture(fixture, tmp);
        ASSERT_TRUE(row.damage(d.path));
        d.byKeys = true;
        if (row.lost == Block) {
            d.readable = [&](const TruthFrame &f) { return !touches(f, self, hit); };
            for (uint32_t b : {before, hit, after})
                d.traceOneOf.push_back({section, "data block " + std::to_string(b) + " "});
        } else if (std::string(row.name).find("owner entry") != std::string::npos) {
            // The other channel's block is read for the channel too (only
            // its trailer tells it is not), and no longer for its own.
            d.readable = [&](const TruthFrame &f) { return !touches(f, other, otherBlock); };
            d.trace = {section, "data block " + std::to_string(otherBlock) + " "};
            // The other channel hears of the block it lost where its frame
            // cut before it does not go on.
            d.told = {section, "the channel's data block " + std::to_string(otherBlock - 3) + ";"};
        } else {
            d.readable = [&](const TruthFrame &f) { return &f != head; };
            d.trace = {section, "data block " + std::to_string(hit) + " "};
        }
        PlayAndCompare(d, m_truth);
    }
}

// One data block of a channel zeroed whole, or only its trailer, in the
// middle of a backup file: the reading goes on after it, and only that
// block's frames are lost (the frames after it up to the next key frame are
// decoded, not shown).
TEST_F(DamagedSections, AFolderFileReadsOnAfterAnUnreadableBlock)
{
    std::string fixture = Make("scenarios/cut_frames_folder.json");
    ASSERT_FALSE(fixture.empty());
    const uint64_t files = Num(m_dump, "sections.count");
    size_t cases = 0;
    for (uint64_t n = 0; n < files; ++n) {
        const std::string at = "sections." + std::to_string(n) + ".";
        const std::string file = Str(m_dump, at + "file");
        const uint64_t firstData = Num(m_dump, at + "header.first_data_block");
        const uint32_t used = uint32_t(Num(m_dump, at + "header.used_blocks"));
        if (used < 3)
            continue;
        const uint32_t hit = used / 2;
        ++cases;
        for (bool whole : {true, false}) {
            SCOPED_TRACE(file + (whole ? ": data block zeroed " : ": trailer zeroed of data block ") +
                         std::to_string(hit));
            kivotest::TempDir tmp;
            Damaged d;
            d.path = avptest::CopyFixture(fixture, tmp);
            const uint64_t blockAt = (firstData + hit) * kBlock;
            ASSERT_TRUE(whole ? Zero(d.path + "/" + file, blockAt, kBlock)
                              : Zero(d.path + "/" + file, blockAt + kPayload, 36));
            d.readable = [&](const TruthFrame &f) {
                return f.file != file || f.block > hit || f.block + f.blocks - 1 < hit;
            };
            d.trace = {file, "data block " + std::to_string(hit) + " "};
            PlayAndCompare(d, m_truth);
        }
    }
    EXPECT_GE(cases, 2u) << "backup files of three or more blocks";
}

// Where bit flips go in one section (a disk's or a backup file): its header,
// owner entries, index entries and block trailers, and its payloads.
struct FlipPlaces {
    std::string path;
    uint64_t base = 0, firstData = 0, owners = 0, index = 0;
    uint32_t used = 0, entries = 0;
};

FlipPlaces PlacesOf(const FlatDump &dump, const std::string &at, const std::string &path, uint64_t base)
{
    FlipPlaces p;
    p.path = path;
    p.base = base;
    p.firstData = base + Num(dump, at + "header.first_data_block") * kBlock;
    p.owners = base + Num(dump, at + "header.owner_first") * kBlock;
    p.index = base + Num(dump, at + "header.index_first") * kBlock;
    p.used = uint32_t(Num(dump, at + "header.used_blocks"));
    p.entries = uint32_t(Num(dump, at + "header.index_entries"));
    return p;
}

// Flips one bit: half of the flips land in the tables and trailers, half
// in payloads.
bool FlipOne(const std::vector<FlipPlaces> &places, std::mt19937 &random, bool inTables)
{
    const FlipPlaces &p = places[random() % places.size()];
    uint64_t at;
    if (!inTables) {
        at = p.firstData + uint64_t(random() % p.used) * kBlock + random() % kPayload;
    } else {
        switch (random() % 4) {
        case 0:
            at = p.base + random() % sizeof(rec_file_header);
            break;
        case 1:
            at = p.owners + random() % (16 * p.used);
            break;
        case 2:
            at = p.index + random() % (INDEX_ENTRY_SIZE * std::max<uint32_t>(p.entries, 1));
            break;
        default:
            at = p.firstData + uint64_t(random() % p.used) * kBlock + kPayload + random() % 36;
            break;
        }
    }
    uint8_t byte = 0;
    if (!avptest::ReadFile(p.path, at, &byte, 1))
        return false;
    byte ^= uint8_t(1u << (random() % 8));
    return avptest::PatchFile(p.path, at, &byte, 1);
}

// Plays every channel of the damaged copy forward and by key frames: no
// crash, and nothing of another channel comes out.
void PlayOnlyOwnChannel(const std::string &path, const avptest::Truth &truth)
{
    ForEachChannel(path, truth, [&](const GUID &g, const ChannelFrames &, uint32_t from, uint32_t to) {
        for (bool byKeys : {false, true}) {
            size_t foreign = 0;
            for (const Delivered &d : Play(g, from, to, byKeys))
                foreign += d.bytes.size() < SHFL_MIN_FRAME || d.Head().channel != g;
            EXPECT_EQ(foreign, 0u) << (byKeys ? "by key frames" : "every frame");
        }
    });
}

// Seeded bit flips, twenty per seed, over a disk and over a backup folder:
// nothing crashes, no frame of another channel comes out, and nothing is
// written on the damaged input.
TEST_F(DamagedSections, SeededBitFlipsShowNoOtherChannelAndWriteNothing)
{
    for (const char *scenario : {"scenarios/damaged_blocks_disk.json", "scenarios/cut_frames_folder.json"}) {
        m_truth = avptest::Truth();
        std::string fixture = Make(scenario);
        ASSERT_FALSE(fixture.empty());
        const bool folder = m_dump.count("sections.count") != 0;
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(scenario) + ", seed " + std::to_string(seed));
            kivotest::TempDir tmp;
            const std::string path = avptest::CopyFixture(fixture, tmp);
            std::vector<FlipPlaces> places;
            if (folder) {
                for (uint64_t n = 0; n < Num(m_dump, "sections.count"); ++n) {
                    const std::string at = "sections." + std::to_string(n) + ".";
                    places.push_back(PlacesOf(m_dump, at, path + "/" + Str(m_dump, at + "file"), 0));
                }
            } else {
                const std::string at = avptest::FindSection(
                    m_dump, [&](const std::string &s) { return Num(m_dump, s + "header.used_blocks") > 0; });
                ASSERT_FALSE(at.empty());
                places.push_back(PlacesOf(m_dump, at, path, Num(m_dump, at + "base")));
            }
            std::mt19937 random(seed);
            for (int i = 0; i < 20; ++i)
                ASSERT_TRUE(FlipOne(places, random, i % 2 == 0));
            const std::string hash = kivotest::RunCommand("cd '" + path + "/..' && find . -type f | sort | xargs sha256sum");
            PlayOnlyOwnChannel(path, m_truth);
            EXPECT_EQ(kivotest::RunCommand("cd '" + path + "/..' && find . -type f | sort | xargs sha256sum"), hash)
                << "the damaged input was written";
        }
    }
}

// A backup folder whose database is missing, emptied or zeroed, or where a
// section file became a folder, opens, and the trace names what is wrong;
// a folder for a file costs only that file's frames.
TEST_F(DamagedSections, AFolderWithoutItsDatabaseOrWithAFolderForAFileIsTraced)
{
    std::string fixture = Make("scenarios/cut_frames_folder.json");
    ASSERT_FALSE(fixture.empty());
    const std::string file = Str(m_dump, "sections.0.file");
    const struct {
        const char *name;
        std::function<void(const std::string &)> damage;
        std::vector<std::string> trace;
        bool plays; // the rest of the folder plays whole
    } cases[] = {
        {"RecordDB.dat missing", [](const std::string &p) { std::filesystem::remove(p + "/RecordDB.dat"); },
         {"RecordDB.dat is missing"}, false},
        {"RecordDB.dat emptied", [](const std::string &p) { std::filesystem::resize_file(p + "/RecordDB.dat", 0); },
         {"RecordDB.dat cannot be read"}, false},
        {"RecordDB.dat zeroed",
         [](const std::string &p) {
             auto size = std::filesystem::file_size(p + "/RecordDB.dat");
             std::filesystem::resize_file(p + "/RecordDB.dat", 0);
             std::filesystem::resize_file(p + "/RecordDB.dat", size);
         },
         {"RecordDB.dat cannot be read"}, false},
        {"a section file that is a folder",
         [&](const std::string &p) {
             std::filesystem::remove(p + "/" + file);
             std::filesystem::create_directory(p + "/" + file);
         },
         {file, "is a folder where a section file"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kivotest::TempDir tmp;
        Damaged d;
        d.path = avptest::CopyFixture(fixture, tmp);
        c.damage(d.path);
        d.readable = [&](const TruthFrame &f) { return f.file != file; };
        d.trace = c.trace;
        d.toldToReader = false; // found when the folder opens, before any reading
        if (c.plays) {
            PlayAndCompare(d, m_truth);
            continue;
        }
        avptest::ReportSink sink;
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        EXPECT_NE(AVPSTORE_AddPlayBackDir(d.path.c_str(), nullptr), 0u);
        AVPSTORE_Quit();
        EXPECT_TRUE(sink.Holds(d.trace)) << sink.Text();
    }
}

} // namespace

} // namespace damaged_sections_test
