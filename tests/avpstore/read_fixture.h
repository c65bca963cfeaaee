// Disk images of the format tool with their ground truth (every frame the
// tool placed, with its SHA-256), and helpers that pull frames out of read
// tasks and compare them with it.
#pragma once

#include "avpstore.h"
#include "avpstore/read/read_task.h"
#include "avpstore/io/source_path.h"
#include "common/guid_text.h"
#include "common/mem_block.h"
#include "support/test_support.h"
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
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
    std::string file;         // a backup folder's section file; "-" on a disk
    uint64_t byteOffset = 0;  // of its head in the image or section file
    int32_t continuedIn = -1; // the section a frame cut at its section's end goes on in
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
           "          f['block'], f['offset'], f['blocks'], f.get('head_in_block') or 0,\n"
           "          f.get('file') if isinstance(f.get('file'), str) else '-', f['byte_offset'],\n"
           "          f.get('continued_in_section', -1))\n";
}

// Builds the scenario with its truth (as lines in OUT.frames), once for
// its content (CachedFixture); empty on failure.
inline std::string MakeTruthFixture(const std::string &scenario, Truth &truth)
{
    kivotest::TempDir tmp;
    std::string script = tmp.File("truth_frames.py");
    if (FILE *f = std::fopen(script.c_str(), "w")) {
        std::fputs(TruthScript(), f);
        std::fclose(f);
    }
    std::string out = CachedFixture(std::filesystem::path(scenario).stem().string() + "-truth", scenario,
                                    "--lines '" + script + "'", "make");
    if (out.empty())
        return out;
    std::ifstream in(out + ".frames");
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
                f.payloadLength >> f.clip >> f.block >> f.offset >> f.blocks >> f.headInBlock >> f.file >>
                f.byteOffset >> f.continuedIn;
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

// Pulls frames from a store task until the end or until `limit` frames;
// *last gets the last result. A task that gives neither a frame nor its end
// within 30 s has stalled: that fails the test.
// A damage the task handed out, after that many frames.
struct TakenDamage {
    avp_damage_info info;
    size_t after;
};

inline std::vector<Delivered> PullTask(avp_task_handle task, size_t limit = ~size_t(0), int *last = nullptr,
                                       std::vector<TakenDamage> *damages = nullptr)
{
    std::vector<Delivered> out;
    int r = 0;
    auto takeDamage = [&] {
        avp_damage_info info{};
        while (damages && AVPSTORE_TakeTaskDamage(task, &info))
            damages->push_back({info, out.size()});
    };
    while (out.size() < limit) {
        void *frame = nullptr;
        // 0 means nothing yet: the control thread has not read for the task.
        auto answered = [&] {
            r = AVPSTORE_GetTaskNext(task, &frame);
            if (r != AVPSTORE_FRAME_RESULT)
                takeDamage();
            return r != 0;
        };
        if (!kivotest::WaitUntil(answered, std::chrono::seconds(30), "a frame or the end of the task")) {
            ADD_FAILURE() << "task " << task << " stalled after " << out.size() << " frames";
            break;
        }
        if (r != AVPSTORE_FRAME_RESULT) {
            EXPECT_EQ(r, -1) << "task " << task << " after " << out.size() << " frames";
            break;
        }
        CMemPoolManager::Instance()->AddRefMemBlock(static_cast<CMemBlock *>(frame));
        out.push_back(TakeBytes(static_cast<CMemBlock *>(frame)));
        takeDamage();
    }
    if (last)
        *last = r;
    return out;
}

// SHA-256 (FIPS 180-4), to compare frames with the truth's hashes.
inline std::string Sha256(const std::string &data)
{
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = data;
    uint64_t bits = uint64_t(data.size()) * 8;
    m.push_back(char(0x80));
    while (m.size() % 64 != 56)
        m.push_back(0);
    for (int i = 7; i >= 0; --i)
        m.push_back(char(bits >> (i * 8)));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(uint8_t(m[off + 4 * i])) << 24 | uint32_t(uint8_t(m[off + 4 * i + 1])) << 16 |
                   uint32_t(uint8_t(m[off + 4 * i + 2])) << 8 | uint32_t(uint8_t(m[off + 4 * i + 3]));
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        uint32_t add[8] = {a, b, c, d, e, f, g, hh};
        for (int i = 0; i < 8; ++i)
            h[i] += add[i];
    }
    char hex[65];
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
    return std::string(hex, 64);
}

inline std::vector<std::string> Sha256Of(const std::vector<Delivered> &frames)
{
    std::vector<std::string> out;
    for (const Delivered &d : frames)
        out.push_back(Sha256(d.bytes));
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
