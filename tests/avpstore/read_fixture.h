// Disk images of the format tool with their ground truth (every frame the
// tool placed, with its SHA-256), and helpers that pull frames out of read
// tasks and compare them with it.
#pragma once

#include "avpstore/read_task.h"
#include "avpstore/source_path.h"
#include "common/guid_text.h"
#include "common/mem_block.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace avptest {

struct TruthFrame {
    std::string channel;
    uint32_t section = 0;
    uint64_t time = 0;
    uint32_t seconds = 0;
    uint32_t kind = 0; // 0 video, 1 sound
    bool key = false;
    bool special = false;
    uint32_t length = 0;
    std::string sha;
    uint32_t payloadLength = 0;
    std::string clip;
    uint32_t block = 0;
    uint32_t offset = 0;
    uint32_t blocks = 0;
    uint32_t headInBlock = 0; // 0 unless placed across a block end
};

struct Truth {
    uint64_t infoOffset = 0;
    std::map<std::string, std::string> clips; // name -> raw H.264 path
    std::vector<TruthFrame> frames;           // per channel in time order

    // In the order they lie in the section (the truth lists a sound frame
    // after a video frame of the same time even when it was written first).
    std::vector<TruthFrame> Of(const std::string &channel, uint32_t section) const
    {
        std::vector<TruthFrame> out;
        for (const TruthFrame &f : frames)
            if (f.channel == channel && f.section == section)
                out.push_back(f);
        std::stable_sort(out.begin(), out.end(), [](const TruthFrame &a, const TruthFrame &b) {
            return a.block != b.block ? a.block < b.block : a.offset < b.offset;
        });
        return out;
    }
};

inline const char *TruthScript()
{
    return "import json,sys\n"
           "t=json.load(open(sys.argv[1]))\n"
           "print('P', t['partitions'][0]['info_offset'] if t.get('partitions') else 0)\n"
           "for n,c in t['clips'].items(): print('C', n, c['path'])\n"
           "for g,fs in t['frames'].items():\n"
           "  for f in fs:\n"
           "    print('F', g, f.get('section', f.get('file', 0)), f['time'], f['seconds'], f['kind'], int(f['key']),\n"
           "          int(f['special']), f['frame_length'], f['frame_sha256'], f['payload_length'], f.get('clip') or '-',\n"
           "          f['block'], f['offset'], f['blocks'], f.get('head_in_block') or 0)\n";
}

// Builds the scenario once per build tree with its truth; empty on failure.
inline std::string MakeTruthFixture(const std::string &scenario, Truth &truth)
{
    std::string root = FixtureRoot();
    std::string name = std::filesystem::path(scenario).stem().string() + "-truth";
    std::string out = root + "/" + name;
    std::string spec = scenario.find('/') == std::string::npos ? scenario : std::string(KIVO_TEST_DATA) + "/" + scenario;
    std::string cmd = "cd '" + std::string(KIVO_SOURCE_DIR) + "' && flock '" + root + "/.lock' sh -c '" +
                      "test -e \"" + out + "\" || { rm -rf \"" + out + ".tmp\" && " +
                      "python3 -m tools.avpfmt make --cache \"" + root + "/clips\" \"" + spec + "\" \"" + out +
                      ".tmp\" >/dev/null && mv \"" + out + ".tmp.truth.json\" \"" + out + ".truth.json\" && mv \"" +
                      out + ".tmp\" \"" + out + "\"; }' 2>&1";
    int status = 0;
    std::string log = kivotest::RunCommand(cmd, &status);
    if (status != 0 || !std::filesystem::exists(out)) {
        std::fprintf(stderr, "avpfmt failed for %s:\n%s\n", scenario.c_str(), log.c_str());
        return std::string();
    }
    kivotest::TempDir tmp;
    std::string script = tmp.File("truth.py");
    if (FILE *f = std::fopen(script.c_str(), "w")) {
        std::fputs(TruthScript(), f);
        std::fclose(f);
    }
    std::istringstream in(kivotest::RunCommand("python3 '" + script + "' '" + out + ".truth.json'"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string tag;
        l >> tag;
        if (tag == "P") {
            l >> truth.infoOffset;
        } else if (tag == "C") {
            std::string n, p;
            l >> n >> p;
            truth.clips[n] = p;
        } else if (tag == "F") {
            TruthFrame f;
            int key = 0, special = 0;
            l >> f.channel >> f.section >> f.time >> f.seconds >> f.kind >> key >> special >> f.length >> f.sha >>
                f.payloadLength >> f.clip >> f.block >> f.offset >> f.blocks >> f.headInBlock;
            f.key = key != 0;
            f.special = special != 0;
            truth.frames.push_back(f);
        }
    }
    return out;
}

inline GUID RegisterPath(const std::string &path, uint64_t infoOffset, uint32_t sectorSize)
{
    GUID source;
    CreateGuid(&source);
    source_path_record rec;
    EXPECT_TRUE(MakeSourcePathRecord(path.c_str(), infoOffset, 0, sectorSize, rec));
    EXPECT_TRUE(AddSourcePathRecord(source, rec));
    return source;
}

// One frame taken from a read task, as bytes.
struct Delivered {
    std::string bytes;
    const _shfl_frame_head &Head() const { return *reinterpret_cast<const _shfl_frame_head *>(bytes.data()); }
    const _shfl_media_info &Media() const
    {
        return *reinterpret_cast<const _shfl_media_info *>(bytes.data() + SHFL_HEAD_SIZE);
    }
    std::string Payload() const { return bytes.substr(SHFL_MIN_FRAME + Media().extLength); }
};

inline Delivered TakeBytes(CMemBlock *frame)
{
    Delivered d;
    CMemPoolManager *pool = CMemPoolManager::Instance();
    d.bytes.resize(static_cast<size_t>(pool->GetMemBlockLength(frame)));
    pool->CopyMemBlock(frame, 0, d.bytes.data(), static_cast<uint32_t>(d.bytes.size()));
    pool->ReleaseMemBlock(frame);
    return d;
}

// Drives a task without the control thread: reads a block whenever no
// frame is ready, until the task finishes.
inline std::vector<Delivered> DrainTask(CReadTask &task)
{
    std::vector<Delivered> out;
    for (int idle = 0; idle < 100000; ++idle) {
        CMemBlock *frame = nullptr;
        int r = task.NextFrame(&frame);
        if (r == -1)
            break;
        if (r == 1) {
            out.push_back(TakeBytes(frame));
            continue;
        }
        if (task.Level() != 0 && !task.IsClosed())
            task.ReadOneBlock(nullptr);
    }
    return out;
}

// SHA-256 of each frame, through python (no hash library in the tree).
inline std::vector<std::string> Sha256Of(const std::vector<Delivered> &frames)
{
    kivotest::TempDir tmp;
    std::string bin = tmp.File("frames.bin");
    {
        std::ofstream f(bin, std::ios::binary);
        for (const Delivered &d : frames) {
            uint32_t n = static_cast<uint32_t>(d.bytes.size());
            f.write(reinterpret_cast<const char *>(&n), 4);
            f.write(d.bytes.data(), n);
        }
    }
    std::string script = "import hashlib,struct,sys\n"
                         "b=open(sys.argv[1],'rb').read();i=0\n"
                         "while i<len(b):\n"
                         "  n=struct.unpack_from('<I',b,i)[0];i+=4;print(hashlib.sha256(b[i:i+n]).hexdigest());i+=n\n";
    std::string py = tmp.File("sha.py");
    std::ofstream(py) << script;
    std::istringstream in(kivotest::RunCommand("python3 '" + py + "' '" + bin + "'"));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

inline std::vector<std::string> ShaOf(const std::vector<TruthFrame> &frames)
{
    std::vector<std::string> out;
    for (const TruthFrame &f : frames)
        out.push_back(f.sha);
    return out;
}

} // namespace avptest
