// The checks of the slice segment header on table streams whose headers (and
// parameter sets) are rewritten from ffmpeg's reading of their bits: each
// failure names its value, drops the NAL unit and its picture, and the
// decoder goes on with the next picture.
#include "slice_trace.h"
#include "stream_table.h"

#include "hevcdec/hevc_decoder.h"

#include <gtest/gtest.h>

#include <functional>

namespace slice_checks_test {

using namespace hevctest;

namespace {

// Writes the low n bits of v with the highest first, as the u(n) elements of a header are coded:
// U(5, 28) gives "11100". Bits above the n lowest are dropped without notice, so the caller picks
// n wide enough for the value.
std::string U(int n, uint64_t v)
{
    std::string bits;
    for (int i = n - 1; i >= 0; --i)
        bits += char('0' + ((v >> i) & 1));
    return bits;
}

// Unsigned Exp-Golomb code: v + 1 in binary, led by as many zeros as there are digits behind its
// first one. Ue(0) is "1"; for Ue(3) the loop stops at len 2, since 4 >> 2 is 1, and the result is
// "00" + "100".
std::string Ue(uint64_t v)
{
    int len = 0;
    while (((v + 1) >> len) > 1)
        ++len;
    return std::string(size_t(len), '0') + U(len + 1, v + 1);
}

// Signed Exp-Golomb code: positive values take the odd code numbers and the others the even ones,
// so Se(26) is Ue(51), Se(-27) is Ue(54) and Se(0) is Ue(0).
std::string Se(int64_t v)
{
    return Ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v));
}

// One change to the bit string of a traced unit. Bits are the characters '0' and '1', and they may
// carry more than the named field: a replacement can write a whole run of syntax elements in the
// place of one, as the cases do with num_entry_point_offsets and its offsets.
struct Edit {
    enum Op { kReplace, kAfter, kDrop } op;
    std::string field; // kDrop: every field beginning so; kAfter "": at the end
    std::string bits;
};

Edit Replace(std::string f, std::string bits) { return {Edit::kReplace, std::move(f), std::move(bits)}; }
Edit After(std::string f, std::string bits) { return {Edit::kAfter, std::move(f), std::move(bits)}; }
Edit Drop(std::string f) { return {Edit::kDrop, std::move(f), ""}; }

// The payload of a traced unit, field by field, with the edits applied.
Bytes Rebuild(const TracedUnit &t, const std::vector<Edit> &edits)
{
    // The payload is put together as text and packed into bytes last, since edits may change the
    // length of a field and shift everything behind it off its old byte position.
    std::string bits;
    for (const TracedField &f : t.fields) {
        // The temporal id is traced with the unit but is not part of the payload. The stop bit and
        // the alignment zeros are left out because their place depends on the edited length; they
        // are written anew below.
        if (f.name == "nuh_temporal_id_plus1" || f.name == "rbsp_stop_one_bit" || f.name == "rbsp_alignment_zero_bit")
            continue;
        std::string these = f.bits;
        // The edits run in list order on the same copy, so an After that follows a Replace of the
        // same field adds to the replaced bits; the other way round, the Replace would wipe out
        // what was added. twoTiles relies on this for entropy_coding_sync_enabled_flag. An edit
        // whose name matches no traced field changes nothing and reports nothing, so names must be
        // spelled as the trace spells them.
        for (const Edit &e : edits) {
            if (e.op == Edit::kReplace && e.field == f.name)
                these = e.bits;
            // Matches by prefix, unlike the other two operations, so that one edit removes indexed
            // fields however many the row has: "delta_poc_s" takes out all entries whose names
            // start that way.
            if (e.op == Edit::kDrop && f.name.rfind(e.field, 0) == 0)
                these.clear();
            if (e.op == Edit::kAfter && e.field == f.name)
                these += e.bits;
        }
        bits += these;
    }
    // An After with an empty name goes behind the last traced field but still ahead of the stop
    // bit. The header extension cases use it, because the extension ends the slice segment header.
    for (const Edit &e : edits)
        if (e.op == Edit::kAfter && e.field.empty())
            bits += e.bits;
    // The stop bit comes even when the fields already end on a byte boundary; then it opens a byte
    // of its own, 0x80. The zeros make the length a multiple of 8, which the packing loop below
    // needs for its last substring.
    bits += '1';
    while (bits.size() % 8)
        bits += '0';
    Bytes out;
    for (size_t i = 0; i < bits.size(); i += 8)
        out.push_back(uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2)));
    return out;
}

// One rewritten header and what the decoder must make of it. The cases fill the members by
// position, so a case that sets a late member has to spell out those before it, as in "nullptr, 0,
// true". With code 0 the message is not compared, and check runs only for an accepted header.
struct CheckCase {
    const char *name;
    const char *row;
    int picture; // whose first slice is rewritten
    // Rewritten before it and restored right behind it (behind its picture
    // with wholePicture).
    std::vector<std::pair<std::string, std::vector<Edit>>> sets;
    std::vector<Edit> slice;
    HEVCD_ERROR code; // 0: accepted
    std::string message;
    std::function<void(const HevcSliceHeader &)> check = nullptr;
    int segment = 0; // the picture's slice that is rewritten
    bool wholePicture = false; // every slice of the picture rewritten alike
};

const std::string kNoPoc = "HEVCD_Decode : the first slice segment in pic is not valid, can't get the poc!\n";

// Builds a new stream from the row and steps a decoder through it. The sets are edited just before
// the target slice and put back behind it, so that what follows is decoded as in the untouched
// row. Each unit's result is then held against the case, and the number of shown pictures tells
// whether a picture was lost.
void RunCase(const CheckCase &c)
{
    const std::string path = StreamTableFile(c.row, ".hevc");
    std::vector<SeenNal> units = SplitAnnexB(ReadBytes(path));
    std::vector<TracedUnit> traced = TraceSlices(path);
    // Pair each parameter set and slice with its trace.
    std::vector<const TracedUnit *> traceOf(units.size(), nullptr);
    size_t next = 0;
    int pictures = 0;
    size_t first = SIZE_MAX, behind = units.size();
    std::vector<size_t> segments; // of the picture
    for (size_t i = 0; i < units.size(); ++i) {
        const SeenNal &u = units[i];
        // Types 32 to 34 are the VPS, SPS and PPS. They and the slices are paired with the trace
        // purely by order, so both lists must run through the same units. Other units keep a null
        // trace and must not be rebuilt.
        if (IsSlice(u) || (u.type >= 32 && u.type <= 34)) {
            ASSERT_LT(next, traced.size());
            traceOf[i] = &traced[next++];
        }
        // The bounds are set before the slice is collected: the target picture's first slice thus
        // gets into segments, while the first slice of the next picture closes the range and stays
        // out. When the target is the last picture, behind keeps the value units.size().
        if (IsFirstSlice(u)) {
            if (pictures == c.picture)
                first = i;
            else if (first != SIZE_MAX && behind == units.size())
                behind = i;
            ++pictures;
        }
        if (IsSlice(u) && first != SIZE_MAX && behind == units.size())
            segments.push_back(i);
    }
    // Also stops a case whose picture number the row doesn't reach, since segments is then empty.
    ASSERT_LT(size_t(c.segment), segments.size());
    const size_t target = segments[size_t(c.segment)];
    std::vector<SeenNal> edited, restore;
    // The set to edit is the last one of its type ahead of the target slice. The edits start from
    // its original trace each time, so two entries of the same kind in one case would not add up;
    // all edits of one set belong in one entry.
    for (const auto &[kind, edits] : c.sets) {
        const int type = kind == "VPS" ? 32 : kind == "SPS" ? 33 : 34;
        size_t last = SIZE_MAX;
        for (size_t i = 0; i < target; ++i)
            if (units[i].type == type)
                last = i;
        ASSERT_NE(last, SIZE_MAX) << kind;
        // Without edits the rebuilt set must equal the original byte for byte. This shows that the
        // trace covers the whole set before an edited version of it is used. Slices are not
        // compared, as a rebuilt slice ends behind its header.
        ASSERT_EQ(Rebuild(*traceOf[last], {}), units[last].payload) << kind << " rebuilt as it was";
        SeenNal set = units[last];
        set.payload = Rebuild(*traceOf[last], edits);
        edited.push_back(set);
        restore.push_back(units[last]);
    }
    // With wholePicture the later slices need the edited sets too, so the originals return only
    // ahead of the next picture. If no picture follows, the loop below ends before restoreAt and
    // nothing is put back, which is enough since no slice comes after.
    const size_t restoreAt = c.wholePicture ? behind : target + 1;
    std::vector<SeenNal> stream(units.begin(), units.begin() + ptrdiff_t(target));
    stream.insert(stream.end(), edited.begin(), edited.end());
    // The edited sets push the target back: with two of them it stands at target + 2 in the new
    // stream. The checks of the step loop count from this index, not from target.
    const size_t targetAt = stream.size();
    for (size_t i = target; i < units.size(); ++i) {
        if (i == restoreAt)
            stream.insert(stream.end(), restore.begin(), restore.end());
        SeenNal u = units[i];
        // Each slice is rebuilt from its own trace with the shared edits, so fields that no edit
        // names, such as the segment address, keep their own values.
        if (i == target || (c.wholePicture && IsSlice(u) && i < behind))
            u.payload = Rebuild(*traceOf[i], c.slice);
        stream.push_back(u);
    }

    Stepper s;
    // The rewritten slices are headers without their data.
    s.dec->bCompleteWithoutData = 1;
    for (size_t i = 0; i < stream.size(); ++i) {
        HEVCD_ERROR r = s.Step(stream[i]);
        // Only the newest log line is compared, so the message of a refused header has to be the
        // last thing logged in that step.
        const std::string last = s.h.logs.empty() ? "" : s.h.logs.back().text;
        if (i == targetAt) {
            EXPECT_EQ(r, c.code);
            if (c.code) {
                EXPECT_EQ(last, c.message);
            } else if (c.check) {
                // Read right behind the target's step, before a later slice is parsed into the
                // same header.
                c.check(s.dec->stSliceHeader);
            }
        } else if (r != HEVCD_OK) {
            // Only the later segments of a picture whose first one failed.
            EXPECT_TRUE(c.code && c.segment == 0 && i > targetAt && i <= targetAt + (behind - target) &&
                        r == HEVCD_ERR_SLICE_HEADER && last == kNoPoc)
                << "unit " << i << " type " << stream[i].type << ": " << std::hex << r << " " << last;
        }
    }
    s.Flush();
    // Only a failure of the first segment costs the picture. When segment 1 or 2 is refused the
    // picture is still shown, so the count must then equal that of the row.
    const int dropped = c.code && c.segment == 0 ? 1 : 0;
    EXPECT_EQ(int(s.shown.size()), pictures - dropped) << "the failed picture only is missing";
}

const std::string kMsg = "HEVCD_Decode : ";

// Limits are tried from both sides where the row allows it: the last accepted value and the first
// refused one, as SliceQpY 51 and 52. The helpers only write bits; whether the decoder reads them
// as meant depends on the flags of the parameter sets in force, so a helper and its set edits go
// together in a case. twoTiles writes two columns, one row, uniform spacing and the loop filter
// across tiles.
std::vector<CheckCase> Cases()
{
    const char *intra = "b2_slices3"; // IDR pictures of three slices, WPP, 4 CTB rows
    const char *inter = "c2_slices3"; // P pictures of three slices, weighted
    // Rewrites the explicit reference set of a P slice as count pictures
    // before it, used or not.
    auto ownSet = [](int count, bool used) {
        // The leading "0" is short_term_ref_pic_set_sps_flag itself and says that the set follows
        // in the slice header. Then come count negative pictures, no positive ones, and for each
        // picture a delta of one and its used flag. No inter prediction flag is written, which
        // HEVC leaves out only for set index 0, so this suits an SPS without sets of its own.
        std::string bits = "0" + Ue(uint64_t(count)) + Ue(0);
        for (int i = 0; i < count; ++i)
            bits += Ue(0) + (used ? "1" : "0");
        return std::vector<Edit>{Replace("short_term_ref_pic_set_sps_flag", bits), Drop("num_negative_pics"),
                                 Drop("num_positive_pics"), Drop("delta_poc_s"), Drop("used_by_curr_pic_s")};
    };
    // HEVC bounds the pictures of a reference set by sps_max_dec_pic_buffering_minus1. Raised to
    // 15, it leaves room for the 15-picture set, so that the checks named in the expected messages
    // decide. The VPS is raised along with the SPS to keep the two alike.
    auto bigBuffers = std::vector<std::pair<std::string, std::vector<Edit>>>{
        {"VPS", {Replace("vps_max_dec_pic_buffering_minus1[0]", Ue(15))}},
        {"SPS", {Replace("sps_max_dec_pic_buffering_minus1[0]", Ue(15))}}};
    // Three SPS sets of one picture before the current one.
    std::string threeSets = Ue(3) + Ue(1) + Ue(0) + Ue(0) + "1";
    // From the second set on, each set starts with inter_ref_pic_set_prediction_flag, here "0";
    // the first has no such flag. This is why set 0 is written ahead of the loop.
    for (int i = 0; i < 2; ++i)
        threeSets += "0" + Ue(1) + Ue(0) + Ue(0) + "1";
    auto spsSetSlice = [](int idx) {
        // With three sets in the SPS the index takes 2 bits, Ceil(Log2(3)). That leaves the code 3
        // free to name a set that doesn't exist. The fields of the set coded in the slice are
        // dropped, since they are absent once the flag is 1.
        return std::vector<Edit>{Replace("short_term_ref_pic_set_sps_flag", "1" + U(2, uint64_t(idx))),
                                 Drop("num_negative_pics"), Drop("num_positive_pics"), Drop("delta_poc_s"),
                                 Drop("used_by_curr_pic_s")};
    };
    // Both offsets directly follow slice_qp_delta in the header. They are read only with
    // pps_slice_chroma_qp_offsets_present_flag set; without that edit of the PPS their bits would
    // be taken for the next fields.
    auto chroma = [](int64_t cb, int64_t cr) { return std::vector<Edit>{After("slice_qp_delta", Se(cb) + Se(cr))}; };
    // The flag turns on the control fields, which then follow it: overriding allowed, deblocking
    // not disabled, and both offsets 0. Without the second "1" a slice could not carry the
    // override flag that deblock writes.
    auto deblockPps = std::vector<std::pair<std::string, std::vector<Edit>>>{
        {"PPS", {Replace("deblocking_filter_control_present_flag", "1" + std::string("1") + "0" + Se(0) + Se(0))}}};
    auto deblock = [](int64_t beta, int64_t tc) {
        // Writes the override flag 1, the disabled flag 0 and the two offsets. The offsets are
        // coded in halves: 7 stands for 14, just past the limit of 12, and 6 for 12.
        return std::vector<Edit>{After("slice_qp_delta", "1" + std::string("0") + Se(beta) + Se(tc))};
    };
    // Two tile columns, one row; WPP off.
    const std::vector<Edit> twoTiles = {Replace("tiles_enabled_flag", "1"), Replace("entropy_coding_sync_enabled_flag", "0"),
                                        After("entropy_coding_sync_enabled_flag", Ue(1) + Ue(0) + "1" + "1")};
    auto weights = [](std::string luma, std::string chromaBits) {
        // The flags of all references come before the first weight, so the values go behind the
        // last chroma flag, that of reference 2. They belong to reference 0, whose two flags are
        // set here. Luma weight and offset come first, then weight and offset for Cb and for Cr.
        // The refused luma cases leave the chroma bits empty, because parsing ends before it gets
        // there.
        return std::vector<Edit>{Replace("luma_weight_l0_flag[0]", "1"), Replace("chroma_weight_l0_flag[0]", "1"),
                                 After("chroma_weight_l0_flag[2]", luma + chromaBits)};
    };
    // The numbers follow from the rows. The intra picture has 28 CTBs in 4 rows, so an address
    // takes 5 bits and 27 is the last valid one. Its PPS gives a base QP of 26, so a delta of 25
    // yields 51 and one of -27 yields -1. With WPP there may be one entry point less than CTB
    // rows: 3 pass and 4 fail.
    return {
        {"PPS id above 63", intra, 1, {}, {Replace("slice_pic_parameter_set_id", Ue(64))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_pic_parameter_set_id is 64, it should be in the range of 0~63!\n"},
        {"PPS missing", intra, 1, {}, {Replace("slice_pic_parameter_set_id", Ue(7))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "The ID of PPS that current SliceHeader refered is 7, which is not exist!\n"},
        {"dependent segment first", intra, 0, {{"PPS", {Replace("dependent_slice_segments_enabled_flag", "1")}}},
         {Replace("first_slice_segment_in_pic_flag", "0"), After("slice_pic_parameter_set_id", "1" + U(5, 7))},
         HEVCD_ERR_SLICE_HEADER, kMsg + "the independent slice segment header is invalid !\n"},
        {"segment address beyond the picture", intra, 1, {}, {Replace("slice_segment_address", U(5, 28))},
         HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_segment_address is 28, it should be less than PicSizeInCtbsY,whose value is 28 !\n",
         nullptr, 1},
        {"last segment address", intra, 1, {}, {Replace("slice_segment_address", U(5, 27))}, 0, "",
         [](const HevcSliceHeader &sh) { EXPECT_EQ(sh.slice_segment_address, 27); }, 2},
        // The segments of a picture share its PPS and the layout it gives.
        {"later segment names another PPS", intra, 1, {{"PPS", {Replace("pps_pic_parameter_set_id", Ue(1))}}},
         {Replace("slice_pic_parameter_set_id", Ue(1))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the slice segment refers to PPS 1, whose picture layout differs from that of the first slice "
                "segment!\n",
         nullptr, 1},
        {"PPS tiled between segments", intra, 1, {{"PPS", twoTiles}}, {}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the slice segment refers to PPS 0, whose picture layout differs from that of the first slice "
                "segment!\n",
         nullptr, 1},
        {"P slice at an IDR", intra, 1, {}, {Replace("slice_type", Ue(1))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_type is 1, it should be equal to 2!\n"},
        {"slice type 3", intra, 1, {}, {Replace("slice_type", Ue(3))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_type is 3, it should be in the range of 0~2!\n"},
        {"SliceQpY 52", intra, 1, {}, {Replace("slice_qp_delta", Se(26))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of SliceQpY is 52, it should be in the range of 0~51!\n"},
        {"SliceQpY -1", intra, 1, {}, {Replace("slice_qp_delta", Se(-27))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of SliceQpY is -1, it should be in the range of 0~51!\n"},
        {"SliceQpY 51", intra, 1, {}, {Replace("slice_qp_delta", Se(25))}, 0, "",
         [](const HevcSliceHeader &sh) { EXPECT_EQ(sh.SliceQpY, 51); }},
        {"SliceQpY 0", intra, 1, {}, {Replace("slice_qp_delta", Se(-26))}, 0, "",
         [](const HevcSliceHeader &sh) { EXPECT_EQ(sh.SliceQpY, 0); }},
        {"Cb offset 13", intra, 1, {{"PPS", {Replace("pps_slice_chroma_qp_offsets_present_flag", "1")}}},
         chroma(13, 0), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_cb_qp_offset is 13, it should be in the range of -12~12!\n"},
        {"Cr offset -13", intra, 1, {{"PPS", {Replace("pps_slice_chroma_qp_offsets_present_flag", "1")}}},
         chroma(0, -13), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_cr_qp_offset is -13, it should be in the range of -12~12!\n"},
        {"chroma offsets at the bounds", intra, 1, {{"PPS", {Replace("pps_slice_chroma_qp_offsets_present_flag", "1")}}},
         chroma(-12, 12), 0, "",
         [](const HevcSliceHeader &sh) {
             EXPECT_EQ(sh.slice_cb_qp_offset, -12);
             EXPECT_EQ(sh.slice_cr_qp_offset, 12);
         }},
        {"beta offset 14", intra, 1, deblockPps, deblock(7, 0), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_beta_offset is 14, it should be in the range of -12~12!\n"},
        {"tc offset -14", intra, 1, deblockPps, deblock(0, -7), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_tc_offset is -14, it should be in the range of -12~12!\n"},
        {"deblocking offsets at the bounds", intra, 1, deblockPps, deblock(6, -6), 0, "",
         [](const HevcSliceHeader &sh) {
             EXPECT_EQ(sh.deblocking_filter_override_flag, 1);
             // Stored doubled: the coded 6 and -6 come back as 12 and -12.
             EXPECT_EQ(sh.slice_beta_offset, 12);
             EXPECT_EQ(sh.slice_tc_offset, -12);
         }},
        {"entry points beyond the CTB rows", intra, 1, {}, {Replace("num_entry_point_offsets", Ue(4))},
         HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of num_entry_point_offsets is error,it is bigger than pstCurSPS->pic_height_in_ctbs-1\n"},
        {"one entry point per CTB row", intra, 1, {},
         {Replace("num_entry_point_offsets", Ue(3) + Ue(31) + U(32, 7) + U(32, 9) + U(32, 0xFFFFFFFE))}, 0, "",
         [](const HevcSliceHeader &sh) {
             EXPECT_EQ(sh.num_entry_point_offsets, 3);
             // Coded as offset_len_minus1, hence 31 in the stream.
             EXPECT_EQ(sh.offset_len, 32);
             // Holds the last offset read, plus one, as the stream codes offsets minus 1.
             // 0xFFFFFFFE is the largest code whose result still fits into 32 bits.
             EXPECT_EQ(sh.entry_point_offset, 0xFFFFFFFFu);
         }},
        {"entry points beyond the tiles", intra, 1, {{"PPS", twoTiles}}, {Replace("num_entry_point_offsets", Ue(2))},
         HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of num_entry_point_offsets is error,it is bigger than pstCurPPS->num_tile_columns * "
                "pstCurPPS->num_tile_rows-1\n"},
        {"one entry point per tile", intra, 1, {{"PPS", twoTiles}},
         {Replace("num_entry_point_offsets", Ue(1) + Ue(7) + U(8, 200))}, 0, "",
         [](const HevcSliceHeader &sh) { EXPECT_EQ(sh.entry_point_offset, 201u); }, 0, true},
        {"header cut short", intra, 1, {}, {Replace("num_entry_point_offsets", Ue(3) + Ue(31))},
         HEVCD_ERR_SLICE_HEADER, kMsg + "the slice segment header is longer than its NAL unit!\n"},
        {"offset length 33", intra, 1, {}, {Replace("num_entry_point_offsets", Ue(1) + Ue(32))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of offset_len is 33, it should be in the range of 1~32!\n"},
        {"extension of 257 bytes", intra, 1, {{"PPS", {Replace("slice_segment_header_extension_present_flag", "1")}}},
         {After("", Ue(257) + std::string(257 * 8, '0'))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of slice_segment_header_extension_length is 257, it should be in the range of 0~256!\n"},
        {"extension of 256 bytes", intra, 1, {{"PPS", {Replace("slice_segment_header_extension_present_flag", "1")}}},
         {After("", Ue(256) + std::string(256 * 8, '1'))}, 0, ""},
        {"merge count 0", inter, 3, {}, {Replace("five_minus_max_num_merge_cand", Ue(5))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of max_num_merge_cand is 0, it should be in the range of 1~5!\n"},
        {"merge count 5", inter, 3, {}, {Replace("five_minus_max_num_merge_cand", Ue(0))}, 0, "",
         [](const HevcSliceHeader &sh) { EXPECT_EQ(sh.MaxNumMergeCand, 5); }},
        {"collocated picture beyond its list", inter, 3, {}, {Replace("collocated_ref_idx", Ue(3))},
         HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of collocated_ref_idx is 3, it should be less than the 3 active references of its list!\n"},
        {"collocated index 15", inter, 3, {}, {Replace("collocated_ref_idx", Ue(15))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of collocated_ref_idx is 15, it should be in the range of 0~14!\n"},
        {"last collocated picture of its list", inter, 3, {}, {Replace("collocated_ref_idx", Ue(2))}, 0, "",
         [](const HevcSliceHeader &sh) { EXPECT_EQ(sh.collocated_ref_idx, 2); }},
        {"16 references", inter, 3, {}, {Replace("num_ref_idx_l0_active_minus1", Ue(15))}, HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of num_ref_idx_l0_active is 16, it should be in the range of 1~15!\n"},
        {"15 references", inter, 3, {},
         {Replace("num_ref_idx_l0_active_minus1", Ue(14)), After("luma_weight_l0_flag[2]", std::string(12, '0')),
          After("chroma_weight_l0_flag[2]", std::string(12, '0'))},
         0, "",
         [](const HevcSliceHeader &sh) {
             // The weight table has one luma and one chroma flag per reference. The row codes
             // three of each, so the case adds twelve zeros to both groups to reach 15; otherwise
             // the fields behind would be read as flags.
             EXPECT_EQ(sh.num_ref_idx_l0_active, 15);
             // The list is filled by going through the three reference pictures again and again,
             // so entry 14 is the same picture as entry 14 % 3 = 2.
             EXPECT_EQ(sh.astRefPicList[0][14].iPoc, sh.astRefPicList[0][2].iPoc) << "the three repeat";
         }},
        {"no reference in a P slice", inter, 3, {}, ownSet(1, false), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of NumPocTotalCurr is 0, it should be greater than or equal to 1!\n"},
        {"15 pictures kept", inter, 3, bigBuffers, ownSet(15, false), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of NumPocTotalCurr is 0, it should be greater than or equal to 1!\n"},
        {"16 pictures kept overflow a list", inter, 3, bigBuffers, ownSet(16, false), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the reference picture set lists more than 15 pictures in one list!\n"},
        {"SPS set named beyond the SPS's sets", inter, 2, {{"SPS", {Replace("num_short_term_ref_pic_sets", threeSets)}}},
         spsSetSlice(3), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of short_term_ref_pic_set_idx is 3, it should be in the range of "
                "0~num_short_term_ref_pic_sets-1!\n",
         nullptr, 0, true},
        {"last SPS set", inter, 2, {{"SPS", {Replace("num_short_term_ref_pic_sets", threeSets)}}}, spsSetSlice(2), 0,
         "",
         [](const HevcSliceHeader &sh) {
             EXPECT_EQ(sh.short_term_ref_pic_set_idx, 2);
             // Each of the three SPS sets holds a single earlier picture marked as used, which
             // makes the total 1.
             EXPECT_EQ(sh.NumPocTotalCurr, 1);
         },
         0, true},
        {"luma weight delta -129", inter, 3, {}, weights(Se(-129) + Se(0), ""), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of delta_luma_weight_l0 is -129, when luma_weight_l0_flag is 1, delta_luma_weight_l0 should "
                "be in the range of -128~127!\n"},
        {"luma offset 128", inter, 3, {}, weights(Se(0) + Se(128), ""), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of asLumaOffsetL0 is 128, when luma_weight_l0_flag is 1, asLumaOffsetL0 should be in the "
                "range of -128~127!\n"},
        {"luma offset -129", inter, 3, {}, weights(Se(0) + Se(-129), ""), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of asLumaOffsetL0 is -129, when luma_weight_l0_flag is 1, asLumaOffsetL0 should be in the "
                "range of -128~127!\n"},
        {"luma weight and offset at their upper bounds", inter, 3, {}, weights(Se(127) + Se(127), Se(0) + Se(0) + Se(0) + Se(0)), 0, "",
         [](const HevcSliceHeader &sh) {
             // The delta is added to 1 << 7, the weight that stands for a factor of one at
             // denominator 7.
             EXPECT_EQ(sh.stWeights.aLumaWeight[0][0], 128 + 127);
             EXPECT_EQ(sh.stWeights.aLumaOffset[0][0], 127);
         }},
        {"luma offset at its lower bound", inter, 3, {}, weights(Se(0) + Se(-128), Se(0) + Se(0) + Se(0) + Se(0)), 0, "",
         [](const HevcSliceHeader &sh) { EXPECT_EQ(sh.stWeights.aLumaOffset[0][0], -128); }},
        {"chroma offset delta 512", inter, 3, {}, weights(Se(0) + Se(0), Se(0) + Se(512)), HEVCD_ERR_SLICE_HEADER,
         kMsg + "the value of delta_chroma_offset_l0 is 512, delta_chroma_offset_l0 should be in the range of "
                "-512~511!\n"},
        // Denominators 7 and 6 (the row's delta -1): weights 128 - 128 and 64 + 127.
        {"weights at the bounds", inter, 3, {},
         weights(Se(-128) + Se(127), Se(127) + Se(-512) + Se(-64) + Se(511)), 0, "",
         [](const HevcSliceHeader &sh) {
             // The first index is the list, the second the reference, and for chroma the third
             // tells Cb (0) from Cr (1).
             const HevcPredWeights &w = sh.stWeights;
             EXPECT_EQ(w.aLumaWeight[0][0], 0);
             EXPECT_EQ(w.aLumaOffset[0][0], 127);
             EXPECT_EQ(w.aChromaWeight[0][0][0], 64 + 127);
             EXPECT_EQ(w.aChromaOffset[0][0][0], -128) << "clipped: 128 - 512 - 191";
             // The delta of -64 cancels the base of 1 << 6. With a weight of 0 nothing is taken
             // off the Cr offset below, so 128 + 511 = 639 is what gets clipped to 127.
             EXPECT_EQ(w.aChromaWeight[0][0][1], 0);
             EXPECT_EQ(w.aChromaOffset[0][0][1], 127) << "clipped: 128 + 511";
             EXPECT_EQ(w.aLumaWeight[0][1], 128) << "no flag: 1 << 7";
             EXPECT_EQ(w.aChromaWeight[0][1][1], 64);
             EXPECT_EQ(w.aChromaOffset[0][1][1], 0);
         }},
    };
}

TEST(SliceChecks, RewrittenHeadersFailWithTheirMessageAndTheDecoderGoesOn)
{
    for (const CheckCase &c : Cases()) {
        // Names the case in every failure. A failed ASSERT leaves only RunCase, so the remaining
        // cases still run.
        SCOPED_TRACE(c.name);
        RunCase(c);
    }
}

} // namespace

} // namespace slice_checks_test
