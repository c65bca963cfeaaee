// Disk images and backup folders written by the independent format tool
// (tools/avpfmt), with the tool's dump flattened to "path value" pairs such
// as "partitions.0.sections.1.header.used_blocks" -> "8".
#pragma once

#include "support/test_support.h"

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace avptest {

typedef std::map<std::string, std::string> FlatDump;

// Flattens the JSON that the tool's dump prints into one pair per line.
inline const char *FlattenScript()
{
    return "import json,sys\n"
           "def walk(p,v):\n"
           "    if isinstance(v,dict):\n"
           "        for k,x in v.items(): walk(p+[str(k)],x)\n"
           "    elif isinstance(v,list):\n"
           "        print('.'.join(p+['count']),len(v))\n"
           "        for i,x in enumerate(v): walk(p+[str(i)],x)\n"
           "    else: print('.'.join(p), json.dumps(v) if isinstance(v,bool) or v is None else v)\n"
           "walk([],json.load(sys.stdin))\n";
}

// What the format tool makes with TOOL_ARGS (and the scenario, when one is
// given), made once for its content in the fixture cache that every tree of
// every checkout shares (tests/avpstore/avpfmt_fixture.py, OPTIONS are its
// own): the path of NAME there, empty on failure. Open a copy of it.
inline std::string CachedFixture(const std::string &name, const std::string &scenario, const std::string &options,
                                 const std::string &toolArgs)
{
    std::string spec;
    if (!scenario.empty())
        spec = "--scenario '" +
               (scenario.find('/') == std::string::npos ? scenario : std::string(KIVO_TEST_DATA) + "/" + scenario) +
               "' ";
    std::string cmd = "python3 '" + std::string(KIVO_SOURCE_DIR) + "/tests/avpstore/avpfmt_fixture.py' '" +
                      std::string(KIVO_FIXTURE_CACHE) + "' '" + name + "' " + spec + options + " -- " + toolArgs +
                      " 2>&1";
    int status = 0;
    std::string log = kivotest::RunCommand(cmd, &status);
    std::string path = log.substr(log.rfind('\n', log.size() - 2) + 1);
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    if (status != 0 || !std::filesystem::exists(path)) {
        std::fprintf(stderr, "avpfmt failed for %s:\n%s\n", name.c_str(), log.c_str());
        return std::string();
    }
    return path;
}

// The scenario (a ready name, or a file under this test folder) made with
// its dump (PATH.json); returns the image or folder path, empty on failure.
inline std::string MakeFixture(const std::string &scenario)
{
    return CachedFixture(std::filesystem::path(scenario).stem().string(), scenario, "--dump", "make --no-truth");
}

// Runs `producer | flatten` (a shell command printing the tool's JSON) and
// reads the pairs.
inline FlatDump FlattenOutput(const std::string &producer)
{
    kivotest::TempDir tmp;
    std::string script = tmp.File("flatten.py");
    if (FILE *f = std::fopen(script.c_str(), "w")) {
        std::fputs(FlattenScript(), f);
        std::fclose(f);
    }
    std::string text = kivotest::RunCommand(producer + " | python3 '" + script + "'");
    FlatDump dump;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t sp = line.find(' ');
        if (sp != std::string::npos)
            dump[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return dump;
}

inline FlatDump LoadDump(const std::string &fixture)
{
    return FlattenOutput("cat '" + fixture + ".json'");
}

// A copy to open: opening may write. Holes stay holes.
inline std::string CopyFixture(const std::string &fixture, const kivotest::TempDir &dir)
{
    std::string dst = dir.File(std::filesystem::path(fixture).filename().string());
    kivotest::RunCommand("cp -r --sparse=always '" + fixture + "' '" + dst + "'");
    return dst;
}

inline uint64_t Num(const FlatDump &d, const std::string &key)
{
    auto it = d.find(key);
    return it == d.end() ? ~0ull : std::stoull(it->second);
}

inline std::string Str(const FlatDump &d, const std::string &key)
{
    auto it = d.find(key);
    return it == d.end() ? std::string("<missing ") + key + ">" : it->second;
}

// The key prefix ("partitions.0.sections.N.") of the first section of the
// dump's first partition that match takes; empty when none does.
inline std::string FindSection(const FlatDump &d, const std::function<bool(const std::string &at)> &match)
{
    const std::string count = "partitions.0.sections.count";
    for (uint64_t n = 0; d.count(count) && n < Num(d, count); ++n) {
        const std::string at = "partitions.0.sections." + std::to_string(n) + ".";
        if (match(at))
            return at;
    }
    return std::string();
}

// A scenario built, dumped and copied for one test to open.
struct FixtureCopy {
    explicit FixtureCopy(const std::string &scenario) : fixture(MakeFixture(scenario))
    {
        if (fixture.empty())
            return;
        dump = LoadDump(fixture);
        path = CopyFixture(fixture, dir);
    }
    bool Ok() const { return !path.empty(); }

    std::string fixture;
    FlatDump dump;
    kivotest::TempDir dir;
    std::string path;
};

} // namespace avptest
