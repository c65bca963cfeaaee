// What an AVI export should hold and what it holds: the payload hashes of
// the recorded video frames of a window (from the format tool's truth) and
// of the video packets of a file (as ffprobe reads them), the mark of a
// properly closed file, and the file's sound format and packets.
#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace streamtest {

// The payload hashes of the truth's video frames of a channel, from the
// last key frame at or before the window's start through its end second
// (seconds since 1970).
inline std::vector<std::string> WindowPayloads(const std::string &truthPath, const std::string &channel, uint32_t start,
                                               uint32_t end)
{
    const char *script = "import json,sys\n"
                         "t=json.load(open(sys.argv[1])); s=int(sys.argv[3]); e=int(sys.argv[4])\n"
                         "ft=lambda x:(x+11644473600)*10**7\n"
                         "v=[f for f in t['frames'][sys.argv[2]] if f['kind']==0]\n"
                         "ks=[f['time'] for f in v if f['key'] and f['time']<=ft(s)]\n"
                         "k=max(ks) if ks else min(f['time'] for f in v if f['key'])\n"
                         "for f in v:\n"
                         "  if k<=f['time']<ft(e+1): print(f['payload_sha256'])\n";
    std::string path = truthPath + ".window.py";
    std::ofstream(path) << script;
    int status = 0;
    std::string out = kivotest::RunCommand("python3 '" + path + "' '" + truthPath + "' '" + channel + "' " +
                                               std::to_string(start) + " " + std::to_string(end),
                                           &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        hashes.push_back(line);
    return hashes;
}

// The hashes of the non-empty video packets of an AVI file, as ffprobe
// reads them.
inline std::vector<std::string> AviPayloads(const std::string &file)
{
    int status = 0;
    std::string out = kivotest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size,data_hash "
                                           "-show_data_hash sha256 -of csv=p=0 '" +
                                               file + "'",
                                           &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        size_t comma = line.find(',');
        size_t hash = line.find("SHA256:");
        if (comma == std::string::npos || hash == std::string::npos || std::stoul(line.substr(0, comma)) == 0)
            continue;
        hashes.push_back(line.substr(hash + 7));
    }
    return hashes;
}

// A file the data record closed properly: 0 in the word at 2020, which
// stays 0xFFFFFFFF while the file is written.
inline bool ClosedProperly(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    uint32_t mark = 0xFFFFFFFFu;
    in.seekg(2020);
    in.read(reinterpret_cast<char *>(&mark), sizeof mark);
    return in.good() && mark == 0;
}

// The video entries of the file's index (idx1 behind the movi list whose
// size stands at 2040); -1 when the file has no such index.
inline int IndexedVideoFrames(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    uint32_t movi = 0, head[2] = {};
    in.seekg(2040);
    in.read(reinterpret_cast<char *>(&movi), sizeof movi);
    in.seekg(2044 + std::streamoff(movi));
    in.read(reinterpret_cast<char *>(head), sizeof head);
    if (!in.good() || std::string(reinterpret_cast<const char *>(head), 4) != "idx1" || head[1] % 16)
        return -1;
    int frames = 0;
    for (uint32_t i = 0; i < head[1] / 16; ++i) {
        char entry[16] = {};
        if (!in.read(entry, sizeof entry))
            return -1;
        frames += std::string(entry, 3) == "00d" ? 1 : 0;
    }
    return frames;
}

// A file ffprobe reads whole: closed properly, read without an error, its
// video packets as many as its index holds and its duration theirs (at
// frameMs a frame). Empty when it does, else what differs.
inline std::string ReadWhole(const std::string &file, double frameMs = 40)
{
    if (!ClosedProperly(file))
        return "not closed properly";
    const int indexed = IndexedVideoFrames(file);
    int status = 0;
    const std::string out = kivotest::RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                                 "stream=nb_read_packets,duration -of csv=p=0 '" +
                                                     file + "' 2>&1",
                                                 &status);
    double duration = -1;
    int packets = -1;
    if (status != 0 || std::sscanf(out.c_str(), "%lf,%d", &duration, &packets) != 2)
        return "ffprobe: " + out;
    if (packets != indexed || indexed <= 0)
        return "packets " + std::to_string(packets) + ", indexed " + std::to_string(indexed);
    if (std::abs(duration * 1000 - indexed * frameMs) > frameMs)
        return "duration " + std::to_string(duration) + " for " + std::to_string(indexed) + " frames";
    return std::string();
}

inline std::string AudioCodec(const std::string &file)
{
    return kivotest::RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate "
                                "-of csv=p=0 '" +
                                file + "'");
}

// The number of packets of the file's first sound stream (0 without one).
inline int AudioPackets(const std::string &file)
{
    return std::atoi(kivotest::RunCommand("ffprobe -v error -select_streams a:0 -count_packets -show_entries "
                                          "stream=nb_read_packets -of csv=p=0 '" +
                                          file + "'")
                         .c_str());
}

} // namespace streamtest
