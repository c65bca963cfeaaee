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

inline std::string FixtureRoot()
{
    std::string dir = std::string(KIVO_BINARY_DIR) + "/avpfmt-fixtures";
    std::filesystem::create_directories(dir);
    return dir;
}

// The format tool's encoded clips: one cache for every build tree, since a
// clip depends only on its ffmpeg arguments.
inline std::string ClipCache()
{
    return std::string(KIVO_FIXTURE_CACHE) + "/clips";
}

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

// Builds the scenario (a ready name, or a file under this test folder) once
// per build tree; returns the image or folder path, empty on failure.
inline std::string MakeFixture(const std::string &scenario)
{
    std::string root = FixtureRoot();
    std::string name = std::filesystem::path(scenario).stem().string();
    std::string out = root + "/" + name;
    std::string spec = scenario.find('/') == std::string::npos ? scenario : std::string(KIVO_TEST_DATA) + "/" + scenario;
    std::string cmd = "cd '" + std::string(KIVO_SOURCE_DIR) + "' && flock '" + root + "/.lock' sh -c '" +
                      "test -e \"" + out + "\" || { rm -rf \"" + out + ".tmp\" && " +
                      "python3 -m tools.avpfmt make --no-truth --cache \"" + ClipCache() + "\" \"" + spec + "\" \"" +
                      out + ".tmp\" >/dev/null && " + "python3 -m tools.avpfmt dump --no-frames \"" + out +
                      ".tmp\" > \"" + out + ".json\" && mv \"" + out + ".tmp\" \"" + out + "\"; }' 2>&1";
    int status = 0;
    std::string log = kivotest::RunCommand(cmd, &status);
    if (status != 0 || !std::filesystem::exists(out)) {
        std::fprintf(stderr, "avpfmt failed for %s:\n%s\n", scenario.c_str(), log.c_str());
        return std::string();
    }
    return out;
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
