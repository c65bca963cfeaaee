/*
 * Prepares both sides of a comparison between the player's pictures and ffmpeg's. Outside tools
 * supply the clip's frames, the MD5 of its decoded pictures and its list of packets, which are
 * parsed from their output. A player's picture goes the other way: its packed rows are split into
 * yuv420p planes and hashed, which gives text that can be matched with ffmpeg's.
 */
#include "clip_frames.h"

#include "kivo_frame.h"
#include "video_clip_support.h"

#include <cstring>
#include <sstream>

extern "C" {
#include <libavutil/md5.h>
}

namespace cliptest {

std::vector<Bytes> WrapClips(const kivotest::TempDir &dir, const std::string &clips)
{
    const std::string out = dir.File("frames.shfl");
    int status = -1;
    kivotest::RunCommand("python3 " + KIVO_SOURCE_DIR + "/tools/shflclip.py " + out + " " + clips + " --keep " +
                             dir.Path() + " --cache " + KIVO_FIXTURE_CACHE + "/clips >/dev/null 2>&1",
                         &status);
    // An empty result stands for a failed tool run.
    if (status != 0)
        return {};
    const Bytes all = videotest::ReadFile(out);
    std::vector<Bytes> frames;
    for (size_t pos = 0; pos + SHFL_MIN_FRAME <= all.size();) {
        _shfl_media_info media;
        // Copied out instead of read in place, since a frame can start at any byte and the
        // structure may need alignment.
        std::memcpy(&media, all.data() + pos + SHFL_HEAD_SIZE, sizeof media);
        // Frames lie end to end, so this length also finds the next one.
        const size_t length = SHFL_MIN_FRAME + media.extLength + media.payloadLength;
        frames.emplace_back(all.begin() + long(pos), all.begin() + long(pos + length));
        pos += length;
    }
    return frames;
}

std::vector<std::string> FrameMd5s(const std::string &clip)
{
    return kivotest::FrameMd5Fields(kivotest::RunCommand("ffmpeg -nostdin -loglevel error -i " + clip +
                                                         " -f framemd5 -pix_fmt yuv420p - 2>/dev/null"));
}

bool Yuy2ToI420(const BYTE *data, int w, int h, Bytes &yuv)
{
    Bytes y(size_t(w) * h), u, v;
    for (int row = 0; row < h; ++row) {
        const BYTE *s = data + size_t(row) * w * 2;
        for (int x = 0; x < w; ++x)
            y[size_t(row) * w + x] = s[2 * x];
        // Only even rows give chroma. An odd row must repeat it: subtracting w * 2 reaches the
        // same byte one row up.
        if (row % 2 == 1) {
            for (int x = 0; x < w / 2; ++x)
                if (s[4 * x + 1] != s[4 * x + 1 - w * 2] || s[4 * x + 3] != s[4 * x + 3 - w * 2])
                    return false;
            continue;
        }
        for (int x = 0; x < w / 2; ++x) {
            u.push_back(s[4 * x + 1]);
            v.push_back(s[4 * x + 3]);
        }
    }
    yuv = y;
    yuv.insert(yuv.end(), u.begin(), u.end());
    yuv.insert(yuv.end(), v.begin(), v.end());
    return true;
}

std::string Md5(const Bytes &bytes)
{
    uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), int(bytes.size()));
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest)
        out += {hex[b >> 4], hex[b & 15]};
    return out;
}

std::vector<copied_packet> CopiedVideoPackets(const std::string &path)
{
    const std::string text =
        kivotest::RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -c copy -f framemd5 - 2>&1");
    std::vector<copied_packet> packets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // With commas turned into spaces, the stream operators can split the fields.
        for (char &c : line)
            c = c == ',' ? ' ' : c;
        std::istringstream fields(line);
        int64_t stream, dts, duration;
        copied_packet p;
        fields >> stream >> dts >> p.pts >> duration >> p.size >> p.md5;
        packets.push_back(p);
    }
    return packets;
}

} // namespace cliptest
