// The stream table of tools/hevc_streams.py: small x265 streams made at test
// time, kept in the build tree, each with the NAL units ffmpeg traces in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hevctest {

struct TracedNal {
    int32_t type, layer, tid;
    bool operator==(const TracedNal &) const = default;
};

// Makes the rows that are missing or out of date (once per process) and
// returns their names; fails the test when the generator fails.
const std::vector<std::string> &StreamTableRows();
// Path of a row's file with the given extension (".hevc", ".yuv", ".csv", ".nals").
std::string StreamTableFile(const std::string &row, const char *ext);
std::vector<uint8_t> ReadBytes(const std::string &path);
std::vector<TracedNal> ReadTrace(const std::string &row);

// One parameter set as ffmpeg traced it: "VPS", "SPS" or "PPS" and its fields.
struct TracedSet {
    std::string kind;
    std::map<std::string, int64_t> fields; // the last value of each name
    std::vector<std::pair<std::string, int64_t>> ordered; // every field as read
    // The field's value; fails the test when ffmpeg did not trace it.
    int64_t operator[](const std::string &name) const;
    bool Has(const std::string &name) const { return fields.count(name) != 0; }
};
std::vector<TracedSet> ReadTracedSets(const std::string &row, const std::string &kind);
// The parameter sets of a stream made by a test (parameter sets only) as
// ffmpeg reads them.
std::vector<TracedSet> TraceSets(const std::vector<uint8_t> &stream, const std::string &kind);

} // namespace hevctest
