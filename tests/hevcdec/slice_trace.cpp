/*
 * Gives the slice tests their reference data and a way to drive the decoder one NAL unit at a
 * time. An external script's trace of a stream is parsed into units of named fields, and the
 * encoder's CSV log into pictures with their reference lists. Stepper owns a decoder and feeds it
 * units rebuilt from their parsed form, collecting output pictures as it goes. Tests read the
 * decoder's internal state through dec between steps, so that pointer is good only while the
 * Stepper lives.
 */
#include "slice_trace.h"

#include "stream_table.h"
#include "support/test_support.h"

#include "hevcdec/hevc_decoder.h"
#include "hevcdec/hevc_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hevctest {

bool TracedUnit::Has(const std::string &name) const
{
    for (const TracedField &f : fields)
        if (f.name == name)
            return true;
    return false;
}

// If a name occurs more than once in a unit, the last value wins.
int64_t TracedUnit::Get(const std::string &name, int64_t absent) const
{
    int64_t v = absent;
    for (const TracedField &f : fields)
        if (f.name == name)
            v = f.value;
    return v;
}

// For fields that must be present: a missing one fails the test, but execution goes on with -1.
int64_t TracedUnit::operator[](const std::string &name) const
{
    EXPECT_TRUE(Has(name)) << kind << " field " << name << " not traced";
    return Get(name, -1);
}

namespace {

// The trace of a stream file, kept beside it until the file changes.
std::string TraceText(const std::string &path)
{
    namespace fs = std::filesystem;
    const std::string kept = path + ".slices2";
    std::error_code ec;
    // A kept trace counts as current when it is at least as new as the stream.
    if (fs::exists(kept, ec) && fs::last_write_time(kept, ec) >= fs::last_write_time(path, ec)) {
        std::ifstream f(kept);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    int status = -1;
    std::string text =
        kivotest::RunCommand(std::string("python3 ") + KIVO_SOURCE_DIR + "/tools/hevc_slice_trace.py " + path, &status);
    EXPECT_EQ(status, 0) << path;
    // Only a successful trace is kept, so a failed run is tried again next time.
    if (status == 0) {
        // Written under a name of this process and then renamed, so that a test process running
        // alongside does not read a half-written trace.
        const std::string tmp = kept + "." + std::to_string(getpid());
        std::ofstream(tmp) << text;
        fs::rename(tmp, kept, ec);
    }
    return text;
}

} // namespace

std::vector<TracedUnit> TraceSlices(const std::string &path)
{
    std::istringstream out(TraceText(path));
    std::vector<TracedUnit> units;
    for (std::string line; std::getline(out, line);) {
        // A line such as "# PPS" opens a unit; the lines after it hold a field's name, value and
        // bits. Lines that do not parse, or that precede the first unit, are dropped.
        if (line.rfind("# ", 0) == 0) {
            units.push_back({line.substr(2), {}});
            continue;
        }
        std::istringstream words(line);
        TracedField f;
        if (!units.empty() && words >> f.name >> f.value >> f.bits)
            units.back().fields.push_back(f);
    }
    return units;
}

namespace {

// Reads numbers up to the first word that is not one: "8 4 0" gives three entries, an empty cell
// or a lone dash none.
std::vector<int> Pocs(const std::string &text)
{
    std::vector<int> pocs;
    std::istringstream words(text);
    for (int v; words >> v;)
        pocs.push_back(v);
    return pocs;
}

std::vector<std::string> Cells(const std::string &line)
{
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell.substr(cell.find_first_not_of(' ') == std::string::npos ? cell.size()
                                                                                       : cell.find_first_not_of(' ')));
    return cells;
}

} // namespace

std::vector<CsvPicture> ReadCsv(const std::string &row)
{
    std::ifstream f(StreamTableFile(row, ".csv"));
    std::vector<CsvPicture> pics;
    std::string line;
    if (!std::getline(f, line))
        return pics; // no log
    // Rate-control settings add columns: the lists are found by name.
    const std::vector<std::string> head = Cells(line);
    // If the column is missing, list0 equals head.size() and the check below fails. List 1 is
    // taken from the column after it.
    const size_t list0 = size_t(std::find(head.begin(), head.end(), "List 0") - head.begin());
    EXPECT_LT(list0 + 1, head.size()) << row;
    while (std::getline(f, line) && !line.empty()) {
        std::vector<std::string> cells = Cells(line);
        // A blank or short line ends the table, and what follows it is not read.
        if (cells.size() <= list0 + 1)
            break;
        CsvPicture p;
        p.type = char(toupper(cells[1].empty() ? '?' : cells[1][0]));
        p.poc = std::stoi(cells[2]);
        p.l0 = Pocs(cells[list0]);
        p.l1 = Pocs(cells[list0 + 1]);
        pics.push_back(p);
    }
    return pics;
}

bool IsSlice(const SeenNal &u)
{
    // Types 0 to 9 and 16 to 21 are the slice types HEVC defines; the reserved ones between and
    // above them do not count.
    return (u.type >= 0 && u.type <= 9) || (u.type >= 16 && u.type <= 21);
}

bool IsFirstSlice(const SeenNal &u)
{
    // The payload starts after the two-byte NAL header, so its top bit is
    // first_slice_segment_in_pic_flag.
    return IsSlice(u) && !u.payload.empty() && (u.payload[0] & 0x80);
}

Bytes NalBytes(const SeenNal &u)
{
    // The header packs type, layer and tid + 1 into 6, 6 and 3 bits, the layer straddling both
    // bytes. Type 33 with layer 0 and tid 0 gives 0x42 0x01.
    Bytes b = {uint8_t(u.type << 1 | u.layer >> 5), uint8_t((u.layer & 31) << 3 | (u.tid + 1))};
    Bytes escaped = Escape(u.payload);
    b.insert(b.end(), escaped.begin(), escaped.end());
    return b;
}

std::vector<Bytes> AccessUnits(const std::vector<SeenNal> &units)
{
    std::vector<Bytes> aus;
    bool sliceSeen = false;
    for (const SeenNal &u : units) {
        // Parameter sets, delimiters and prefix SEI open the next access unit
        // once the current one has a slice; so does a first slice segment.
        const bool opener = (u.type >= 32 && u.type <= 35) || u.type == 39 || IsFirstSlice(u);
        // VPS, SPS, PPS and a first slice share one unit because no slice has been seen before
        // them; a prefix SEI after that slice starts the second.
        if (aus.empty() || (opener && sliceSeen)) {
            aus.emplace_back();
            sliceSeen = false;
        }
        AppendNal(aus.back(), u, true);
        sliceSeen |= IsSlice(u);
    }
    return aus;
}

Stepper::Stepper(int32_t maxRefNum, int32_t order, int32_t maxWidth, int32_t maxHeight)
{
    HEVCD_INIT_PARAM p = h.Param(maxWidth, maxHeight, maxRefNum);
    p.eOutputOrder = order;
    EXPECT_EQ(HEVCD_Create(&m_handle, &p), HEVCD_OK);
    dec = static_cast<HevcDecoder *>(m_handle);
    // What HEVCD_Decode's first call does before it feeds the dispatcher.
    HevcTrackerClearLater(&dec->stAllocTracker);
}

Stepper::~Stepper()
{
    EXPECT_EQ(HEVCD_Delete(m_handle), HEVCD_OK);
}

void Stepper::Output(int force)
{
    HEVCD_OUTARGS out{};
    if (HevcOutputPicture(dec, force, &out) != 0)
        return;
    outs.push_back(out);
    // The output carries only plane pointers, so the order count is found through the picture slot
    // that owns the same luma plane.
    for (int i = 0; i < dec->iMaxRefNum + 2; ++i)
        if (dec->astPics[i].pOutY == out.pY)
            shown.push_back(dec->astPics[i].iPoc);
}

// On a picture boundary the unit has not been decoded yet: a picture is offered for output first,
// then the same unit is fed again and that second result is returned.
HEVCD_ERROR Stepper::Step(const SeenNal &unit)
{
    // The slice-data decoder may read a few bytes past a unit, as it may in
    // the decoder's own stream buffer.
    auto decode = [&] {
        Bytes b = NalBytes(unit);
        // The length is taken before padding, so the added zero bytes are not passed off as data.
        const auto len = int32_t(b.size());
        b.resize(b.size() + kHevcCabacPadding);
        return HevcDecodeNalUnit(dec, b.data(), len);
    };
    HEVCD_ERROR r = decode();
    if (r != kHevcPictureBoundary)
        return r;
    Output(dec->eOutputOrder == HEVCD_DECODE_ORDER ? 1 : 0);
    return decode();
}

void Stepper::Flush()
{
    // Forces out one picture per round until a round adds none. Starting from SIZE_MAX lets the
    // loop run even when outs is empty.
    for (size_t before = SIZE_MAX; before != outs.size();) {
        before = outs.size();
        Output(1);
    }
}

} // namespace hevctest
