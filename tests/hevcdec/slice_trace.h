// Slice-level views of the stream table for tests: ffmpeg's reading of every
// slice segment header (tools/hevc_slice_trace.py), x265's frame log, and a
// decoder driven one NAL unit at a time that notes what it hands out.
#pragma once

#include "annexb.h"

#include <map>
#include <string>
#include <vector>

namespace hevctest {

struct TracedField {
    std::string name;
    int64_t value;
    std::string bits; // as coded
};

// A "PPS" or "SLICE" as ffmpeg read it.
struct TracedUnit {
    std::string kind;
    std::vector<TracedField> fields;
    bool Has(const std::string &name) const;
    int64_t Get(const std::string &name, int64_t absent) const;
    int64_t operator[](const std::string &name) const; // fails the test when absent
};

// The parameter sets and slice headers of a stream file, in stream order.
std::vector<TracedUnit> TraceSlices(const std::string &path);

// One picture of x265's CSV, in encode order.
struct CsvPicture {
    char type; // 'I', 'P' or 'B'
    int poc;
    std::vector<int> l0, l1;
};
// Empty when the row has no log (rows edited from other rows).
std::vector<CsvPicture> ReadCsv(const std::string &row);

// Builds the escaped NAL unit (with its two header bytes) of a unit.
Bytes NalBytes(const SeenNal &unit);
// Groups NAL units into access units, each an Annex B chunk.
std::vector<Bytes> AccessUnits(const std::vector<SeenNal> &units);
bool IsSlice(const SeenNal &unit);
bool IsFirstSlice(const SeenNal &unit);

// A decoder fed one NAL unit at a time through the dispatcher, with the
// hand-out of HEVCD_Decode at each picture boundary.
class Stepper {
public:
    explicit Stepper(int32_t maxRefNum = HEVCD_MAX_REF_NUM, int32_t order = HEVCD_DECODE_ORDER,
                     int32_t maxWidth = 416, int32_t maxHeight = 240);
    ~Stepper();
    HEVCD_ERROR Step(const SeenNal &unit);
    void Flush(); // hands out every picture left
    Harness h;
    HevcDecoder *dec;
    std::vector<int32_t> shown; // POCs handed out, in order
    std::vector<HEVCD_OUTARGS> outs;

private:
    void Output(int force);
    HEVCD_HANDLE m_handle = nullptr;
};

} // namespace hevctest
