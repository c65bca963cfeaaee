/*
 * Has a Python tool make the test streams and reads back what it left: row names, file bytes, NAL
 * unit triples and traced parameter sets. The tool's run for the table hangs on a static in
 * StreamTableRows, and StreamTableFile calls that before it returns a path, so readers that go
 * through it need no set-up of their own. Traces kept with a row and traces made on the spot share
 * one parser.
 */
#include "stream_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace hevctest {

namespace {

std::string TableDir()
{
    return std::string(KIVO_FIXTURE_CACHE) + "/hevc_streams";
}

} // namespace

const std::vector<std::string> &StreamTableRows()
{
    // The static is initialised once per process, even with several threads asking. A failed run
    // is remembered as an empty list: later calls do not start the tool again but fail their test
    // too.
    static const std::vector<std::string> rows = [] {
        std::vector<std::string> names;
        int status = -1;
        std::string out = kivotest::RunCommand(std::string("python3 ") + KIVO_SOURCE_DIR +
                                                   "/tools/hevc_streams.py --out " + TableDir(),
                                               &status);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                names.push_back(line);
        // Lines printed before a failure are dropped, so that a partial table is not taken for the
        // whole one.
        if (status != 0)
            names.clear();
        return names;
    }();
    EXPECT_FALSE(rows.empty()) << "tools/hevc_streams.py failed (x265 and ffmpeg installed?)";
    return rows;
}

std::string StreamTableFile(const std::string &row, const char *ext)
{
    // A fresh build tree has no table yet: whoever asks first makes it.
    StreamTableRows();
    return TableDir() + "/" + row + ext;
}

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<TracedNal> ReadTrace(const std::string &row)
{
    std::ifstream f(StreamTableFile(row, ".nals"));
    EXPECT_TRUE(f.good()) << row;
    std::vector<TracedNal> nals;
    TracedNal n;
    // Reading ends at the first entry that is not three integers.
    while (f >> n.type >> n.layer >> n.tid)
        nals.push_back(n);
    return nals;
}

int64_t TracedSet::operator[](const std::string &name) const
{
    auto it = fields.find(name);
    // A missing field fails the test but does not stop it; the -1 returned lets the caller's
    // comparison go on.
    EXPECT_NE(it, fields.end()) << kind << " field " << name << " not traced";
    return it == fields.end() ? -1 : it->second;
}

namespace {

std::vector<TracedSet> ParseTracedSets(std::istream &f, const std::string &kind)
{
    std::vector<TracedSet> sets;
    bool wanted = false;
    for (std::string line; std::getline(f, line);) {
        // A line such as "# SPS" opens a set, and the lines behind it hold a name and a value. A
        // heading of another kind switches collecting off until the next wanted one.
        if (line.rfind("# ", 0) == 0) {
            wanted = line.substr(2) == kind;
            if (wanted)
                sets.push_back({kind, {}, {}});
            continue;
        }
        std::istringstream words(line);
        std::string name;
        int64_t value = 0;
        // Lines that do not read as a name and an integer are skipped. A repeated name overwrites
        // its entry in fields but adds another one to ordered.
        if (wanted && words >> name >> value) {
            sets.back().fields[name] = value;
            sets.back().ordered.emplace_back(name, value);
        }
    }
    return sets;
}

} // namespace

std::vector<TracedSet> ReadTracedSets(const std::string &row, const std::string &kind)
{
    std::ifstream f(StreamTableFile(row, ".trace"));
    EXPECT_TRUE(f.good()) << row;
    return ParseTracedSets(f, kind);
}

std::vector<TracedSet> TraceSets(const std::vector<uint8_t> &stream, const std::string &kind)
{
    kivotest::TempDir dir;
    std::string path = dir.Path() + "/sets.hevc";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
    int status = -1;
    std::istringstream out(kivotest::RunCommand(
        std::string("python3 ") + KIVO_SOURCE_DIR + "/tools/hevc_streams.py --trace-sets " + path, &status));
    EXPECT_EQ(status, 0);
    return ParseTracedSets(out, kind);
}

} // namespace hevctest
