// Disk images cut short (and zero-filled back to their size): the sections
// wholly before the cut play every frame the format tool wrote, every record
// stays listed, and the image is never written.
#include "avpstore.h"
#include "avpstore/base/avp_parameter.h"
#include "common/guid_text.h"
#include "avpstore/format/info_block_format.h"
#include "avpstore/format/item_area_format.h"
#include "read_fixture.h"
#include "report_sink.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>

namespace damaged_source_test {

namespace {

using avptest::TruthFrame;

// Each text is used two ways: StringToGuid turns it into the id the store is asked for, and it is
// compared as it stands with the channel of a truth frame. It must therefore keep the braces and
// upper case of the truth data, or no frame would match.
const char *const kChannels[] = {"{F1000000-0000-4000-8000-000000000001}", "{F1000000-0000-4000-8000-000000000002}"};
// The end of a section is reckoned as its base plus this length. A value too small would let a
// section that the cut runs through pass as intact.
const uint64_t kSectionLength = 4194304; // of long_gop_midnight.json

// Hashes the whole file, so two equal results before and after a run show that no byte of it
// changed. The path goes into the shell command between single quotes and so must not hold one
// itself.
std::string HashOf(const std::string &path)
{
    return kivotest::RunCommand("sha256sum '" + path + "' | cut -c1-64");
}

TEST(DamagedSource, ACutImageListsEveryRecordAndPlaysTheSectionsBeforeTheCut)
{
    CAVPParameter::ResetDefaults();
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock", "sha256sum");
    avptest::Truth truth;
    std::string fixture = avptest::MakeTruthFixture("scenarios/long_gop_midnight.json", truth);
    ASSERT_FALSE(fixture.empty());
    // Where each section lies in the image, from the tool's dump.
    avptest::FlatDump d = avptest::FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) +
                                                 "' && python3 -m tools.avpfmt dump --no-frames '" + fixture + "'");
    // Filled from the whole fixture, before a copy is cut, since the places cannot depend on what
    // a cut leaves.
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> places; // section -> [base, end)
    for (uint64_t n = 0; n < avptest::Num(d, "partitions.0.sections.count"); ++n) {
        const std::string at = "partitions.0.sections." + std::to_string(n) + ".";
        uint64_t base = avptest::Num(d, at + "base");
        // The key is the index in the section's own record, not its position n in the dump,
        // because the frames' section numbers are looked up here.
        places[uint32_t(avptest::Num(d, at + "record.index"))] = {base, base + kSectionLength};
    }
    ASSERT_FALSE(places.empty());
    const uint64_t size = std::filesystem::file_size(fixture);
    // For an image of 41943040 bytes the cuts fall at 10485760, 20971520, 37748736 and 41843040.
    struct Cut {
        const char *name;
        uint64_t at;
    } cuts[] = {{"25 %", size / 4}, {"50 %", size / 2}, {"90 %", size / 10 * 9}, {"in the last block", size - 100000}};
    for (const Cut &c : cuts) {
        // Both forms lose the same bytes. The shortened file shows the loss by its length, while
        // the refilled one has its full length again and holds zeros after the cut.
        for (bool zeroFilled : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (zeroFilled ? ", zero-filled back" : ", cut"));
            kivotest::TempDir tmp;
            std::string image = avptest::CopyFixture(fixture, tmp);
            std::filesystem::resize_file(image, c.at);
            if (zeroFilled)
                std::filesystem::resize_file(image, size);
            // Taken after the cutting and refilling, so that only what the store does to the image
            // can change it.
            const std::string before = HashOf(image);
            ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
            avp_dir_handle dir = AVPSTORE_AddPlayBackDir(image.c_str(), nullptr);
            ASSERT_NE(dir, 0u);
            for (const char *channel : kChannels) {
                GUID g = StringToGuid(channel);
                ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g));
                // Every record stays listed, the cut section's too.
                std::map<uint32_t, uint32_t> seconds; // first second of each section's frames -> its last
                std::set<uint32_t> intact;
                uint32_t first = ~0u, last = 0;
                for (const TruthFrame &f : truth.frames) {
                    if (f.channel != channel)
                        continue;
                    first = std::min(first, f.seconds);
                    last = std::max(last, f.seconds);
                    // A section ending exactly at the cut is intact: base 33554432 gives end
                    // 37748736, which passes for a cut at 37748736. The count comes first because
                    // operator[] would add a missing section with end 0, and that would pass for
                    // each cut.
                    if (places.count(f.section) && places[f.section].second <= c.at)
                        intact.insert(f.section);
                }
                // The range reaches 10 s beyond the frames on both sides, so the start and end
                // checked below cannot simply be the bounds that were asked for.
                avp_task_handle logs = AVPSTORE_CreateSearchRecordLog(&g, first - 10, last + 10, false);
                ASSERT_NE(logs, 0u) << channel;
                void *out = nullptr;
                // The result is a size in bytes. Being equal to one item, it also proves that the
                // channel has a single record, not one broken up at the cut.
                ASSERT_EQ(AVPSTORE_GetTaskNext(logs, &out), int(sizeof(record_log_item))) << channel;
                EXPECT_EQ(static_cast<record_log_item *>(out)->start, first);
                // A record's end is exclusive: frames in seconds 100 to 159 give start 100 and end
                // 160.
                EXPECT_EQ(static_cast<record_log_item *>(out)->end, last + 1);
                AVPSTORE_DestroyTask(logs);
                // The sections wholly before the cut play every frame.
                for (uint32_t section : intact) {
                    std::vector<std::string> want;
                    uint32_t from = ~0u, to = 0;
                    for (const TruthFrame &f : truth.Of(channel, section)) {
                        want.push_back(f.sha);
                        from = std::min(from, f.seconds);
                        to = std::max(to, f.seconds);
                    }
                    record_log_item record{};
                    record.channel = g;
                    // The range is at least one second long: if the section's frames all lie in
                    // second 500, it is 500 to 501 and not empty.
                    avp_task_handle play = AVPSTORE_CreatePlayback(&record, 1, from, std::max(to, from + 1));
                    ASSERT_NE(play, 0u) << channel << " section " << section;
                    std::vector<std::string> got = avptest::Sha256Of(avptest::PullTask(play));
                    AVPSTORE_DestroyTask(play);
                    // Only absence counts. The range may also bring frames of a neighbouring
                    // section that shares its seconds, so extra frames and their order are not
                    // judged.
                    std::set<std::string> delivered(got.begin(), got.end());
                    size_t missing = 0;
                    for (const std::string &sha : want)
                        missing += !delivered.count(sha);
                    EXPECT_EQ(missing, 0u) << channel << " section " << section << " of " << want.size();
                }
            }
            // The store is shut down before the image is hashed, so a write made while closing
            // would show too.
            AVPSTORE_Quit();
            EXPECT_EQ(HashOf(image), before) << "the image was written";
        }
    }
}

// A number of the record database that lies (an item area header with the
// right magic and a huge bitmap word count or slot-0 offset, an area
// descriptor with a huge size) is damage, not a refusal: the disk opens,
// every recording is listed and plays whole, the trace names the area and
// the field, and nothing is written.
TEST(DamagedSource, ALyingAreaNumberOpensTheDiskAndEveryRecordingPlaysWhole)
{
    CAVPParameter::ResetDefaults();
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock", "sha256sum");
    avptest::Truth truth;
    const std::string fixture = avptest::MakeTruthFixture("scenarios/disk_2ch_small.json", truth);
    ASSERT_FALSE(fixture.empty());
    const avptest::FlatDump d = avptest::FlattenOutput("cd '" + std::string(KIVO_SOURCE_DIR) +
                                                       "' && python3 -m tools.avpfmt dump --no-frames '" + fixture + "'");
    const std::string db = "partitions.0.database.";
    const std::string items = db + "items.record_logs.items.";
    struct Record {
        std::string channel;
        uint32_t start, end;
    };
    // Read from the dump of the undamaged fixture, so the expected records owe nothing to the
    // numbers patched later.
    std::vector<Record> records;
    for (uint64_t i = 0; i < avptest::Num(d, items + "count"); ++i) {
        const std::string at = items + std::to_string(i) + ".";
        records.push_back({avptest::Str(d, at + "channel"), uint32_t(avptest::Num(d, at + "start")),
                           uint32_t(avptest::Num(d, at + "end"))});
    }
    // A fixed count keeps the comparisons below from passing on empty lists.
    ASSERT_EQ(records.size(), 4u);
    const uint64_t base = avptest::Num(d, db + "base");
    // The dump gives area offsets relative to the database, so its base is added to get a place in
    // the image.
    auto areaAt = [&](int area) { return base + avptest::Num(d, db + "info.areas." + std::to_string(area) + ".offset"); };
    // One lie per case: value overwrites the four bytes at image offset at, and traced is the text
    // that the report must hold about it.
    struct Case {
        const char *name;
        uint64_t at;
        uint32_t value;
        const char *traced;
    };
    // Place of the size in the first area descriptor, counted from the database base. Adding n
    // descriptor sizes gives the one of area n, so 2 reaches the record logs and 3 the tags.
    const uint64_t sizeField = offsetof(info_block_header, areas) + offsetof(info_area_desc, size);
    const Case cases[] = {
        {"record logs' bitmap word count", areaAt(2) + offsetof(item_area_header, bitmapWords), 0x7FFFFFFF,
         "area 2 (record logs): its header's bitmap word count"},
        {"detail logs' slot-0 offset", areaAt(1) + offsetof(item_area_header, slotOffset), 0x7FFFFFF0,
         "area 1 (detail logs): its header's slot-0 offset"},
        {"record logs' area size", base + sizeField + 2 * sizeof(info_area_desc), 0xFFFFFFF0,
         "area 2 (record logs): the size in its descriptor"},
        {"tags' area size", base + sizeField + 3 * sizeof(info_area_desc), 0xFFFFFFF0,
         "area 3 (tags): the size in its descriptor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kivotest::TempDir tmp;
        const std::string image = avptest::CopyFixture(fixture, tmp);
        ASSERT_TRUE(avptest::PatchFile(image, c.at, &c.value, sizeof c.value));
        const std::string before = HashOf(image);
        // Created before the disk is added, so that what is reported while it opens is caught, and
        // kept until after the shutdown.
        avptest::ReportSink sink;
        ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
        avp_dir_handle dir = AVPSTORE_AddPlayBackDir(image.c_str(), nullptr);
        ASSERT_NE(dir, 0u) << "the disk was refused";
        for (const char *channel : {"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}", "{A1B2C3D4-0001-4002-8003-000000000002}"}) {
            GUID g = StringToGuid(channel);
            ASSERT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &g, &g));
            std::vector<std::pair<uint32_t, uint32_t>> listed, want;
            avp_task_handle logs = AVPSTORE_CreateSearchRecordLog(&g, 0, 0xFFFFFFF0, false);
            void *out = nullptr;
            int n = AVPSTORE_GetTaskNext(logs, &out);
            // n is in bytes, so two records arrive as twice the item size. The check for n above 0
            // keeps a failed call from reading out.
            for (int i = 0; n > 0 && i < n / int(sizeof(record_log_item)); ++i)
                listed.push_back({static_cast<record_log_item *>(out)[i].start, static_cast<record_log_item *>(out)[i].end});
            AVPSTORE_DestroyTask(logs);
            for (const Record &r : records)
                if (r.channel == channel)
                    want.push_back({r.start, r.end});
            // Compared as lists, so a record listed twice or out of the dump's order fails as
            // well.
            EXPECT_EQ(listed, want) << channel;
            // Each recording plays whole.
            for (const auto &[from, to] : want) {
                record_log_item record{};
                record.channel = g;
                avp_task_handle play = AVPSTORE_CreatePlayback(&record, 1, from, to);
                ASSERT_NE(play, 0u);
                std::vector<std::string> got = avptest::Sha256Of(avptest::PullTask(play));
                AVPSTORE_DestroyTask(play);
                std::set<std::string> delivered(got.begin(), got.end());
                size_t frames = 0, missing = 0;
                for (const TruthFrame &f : truth.frames) {
                    // The same half-open range as the record: a frame stamped in second to belongs
                    // to no part of it.
                    if (f.channel != channel || f.seconds < from || f.seconds >= to)
                        continue;
                    ++frames;
                    missing += !delivered.count(f.sha);
                }
                // Without at least one expected frame, the check for none missing would prove
                // nothing.
                EXPECT_GT(frames, 0u);
                EXPECT_EQ(missing, 0u) << channel << " " << from << "-" << to << " of " << frames;
            }
        }
        AVPSTORE_Quit();
        // The image path ties the report to this case's copy, and the traced text to the area and
        // field that were patched.
        EXPECT_TRUE(sink.Holds({"Damage: ", image, c.traced})) << sink.Text();
        EXPECT_EQ(HashOf(image), before) << "the image was written";
    }
}

} // namespace

} // namespace damaged_source_test
