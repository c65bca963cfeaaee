/*
 * Produces what a decoder test compares: an encoded clip, its packets, and reference pictures. The
 * ffmpeg program makes the clips and the raw pictures, and its exit status decides success;
 * libavcodec is called directly to cut a stream into packets and to decode H.264. Data runs from
 * clip file to bytes to packets, and on a second path from the clip to raw planes that are cut by
 * size and repacked as YUY2. Failures come back as false or as a short or empty result, so a
 * caller has to check counts before comparing.
 */
#include "video_clip_support.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace videotest {

BITMAPINFOHEADER StreamHeader(int width, int height, uint32_t codec, uint16_t bitCount)
{
    // Fields not set below, biSizeImage among them, stay zero.
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = codec;
    return h;
}

bool Ffmpeg(const std::string &args)
{
    // Starts as a failure, so a status that is never filled in does not pass for success.
    int status = -1;
    // -nostdin keeps ffmpeg off the test's own input and -y overwrites an old output instead of
    // asking. The arguments are not quoted, so paths in them must hold no spaces.
    kivotest::RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " 2>&1", &status);
    return status == 0;
}

bool MakeClip(const std::string &path, int width, int height, int frames, const std::string &codecArgs,
              const std::string &filter)
{
    // The frame limit follows the input and so applies to the output: 176, 144 and 1 give
    // "testsrc2=size=176x144:rate=25 -frames:v 1".
    std::string source = "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                         ":rate=25 -frames:v " + std::to_string(frames);
    std::string vf = filter.empty() ? "" : " -vf " + filter;
    return Ffmpeg(source + vf + " " + codecArgs + " " + path);
}

Bytes ReadFile(const std::string &path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<Bytes> SplitPackets(const Bytes &stream, Codec codec)
{
    const AVCodecID id = codec == Codec::H264   ? AV_CODEC_ID_H264
                         : codec == Codec::HEVC ? AV_CODEC_ID_HEVC
                                                : AV_CODEC_ID_MJPEG;
    std::vector<Bytes> packets;
    AVCodecParserContext *parser = av_parser_init(id);
    // The context only accompanies the parser and is never opened, as nothing is decoded here.
    AVCodecContext *context = avcodec_alloc_context3(avcodec_find_decoder(id));
    if (!parser || !context)
        return packets;
    const uint8_t *data = stream.data();
    int left = int(stream.size());
    // Each pass offers all remaining bytes; the parser takes some of them and may still need more
    // before it hands out a picture. The pass with nothing left flushes the parser and ends the
    // loop, so an empty stream makes just that pass.
    while (true) {
        uint8_t *out = nullptr;
        int outSize = 0;
        // An empty call at the end hands out the last picture.
        int used = av_parser_parse2(parser, context, &out, &outSize, left ? data : nullptr, left, AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        // The bytes are copied at once because out points into memory the caller does not own.
        if (outSize > 0)
            packets.emplace_back(out, out + outSize);
        if (left == 0)
            break;
        data += used;
        left -= used;
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return packets;
}

std::vector<Bytes> RawPictures(const std::string &clip, const std::string &pixFmt, size_t pictureSize)
{
    // A name of this call's own: test programs running side by side decode
    // the same cached clip, and one must not read what another still writes.
    static std::atomic<unsigned> calls{0};
    const std::string raw =
        clip + "." + pixFmt + "." + std::to_string(::getpid()) + "." + std::to_string(calls++) + ".raw";
    std::vector<Bytes> pictures;
    if (!Ffmpeg("-i " + clip + " -f rawvideo -pix_fmt " + pixFmt + " " + raw))
        return pictures;
    Bytes all = ReadFile(raw);
    std::remove(raw.c_str());
    // A trailing part of a picture is dropped: 250 bytes with a size of 100 give two pictures. The
    // size must not be zero, or the loop would not advance.
    for (size_t at = 0; at + pictureSize <= all.size(); at += pictureSize)
        pictures.emplace_back(all.begin() + long(at), all.begin() + long(at + pictureSize));
    return pictures;
}

std::vector<Bytes> Yuy2Pictures(const std::string &clip, int width, int height, Chroma chroma)
{
    const size_t w = size_t(width), h = size_t(height), cw = w / 2;
    const size_t ch = chroma == Chroma::Rows422 ? h : h / 2;
    const std::string pixFmt = chroma == Chroma::Rows420 ? "yuv420p" : chroma == Chroma::Jpeg420 ? "yuvj420p" : "yuvj422p";
    std::vector<Bytes> pictures;
    // Picture size in bytes: 176x144 takes 25344 + 2 * 88 * 72 = 38016 in 4:2:0 and 50688 in
    // 4:2:2. Width and height have to be even for the halves to fit.
    for (const Bytes &planar : RawPictures(clip, pixFmt, w * h + 2 * cw * ch)) {
        const uint8_t *y = planar.data(), *u = y + w * h, *v = u + cw * ch;
        Bytes yuy2(w * h * 2);
        for (size_t r = 0; r < h; ++r) {
            for (size_t x = 0; x < cw; ++x) {
                int cu, cv;
                if (chroma == Chroma::Rows422) { // the pair of rows averaged
                    // Clearing the lowest bit gives the first row of the pair, so rows 4 and 5
                    // both average chroma rows 4 and 5. The added 1 rounds halves up: 10 and 13
                    // give 12.
                    const size_t a = (r & ~size_t(1)) * cw + x, b = a + cw;
                    cu = (u[a] + u[b] + 1) / 2;
                    cv = (v[a] + v[b] + 1) / 2;
                } else {
                    cu = u[(r / 2) * cw + x];
                    cv = v[(r / 2) * cw + x];
                }
                // Two pixels share four bytes (Y, U, Y, V) and x counts such pairs: with w = 64, r
                // = 1 and x = 3 the offset is (64 + 6) * 2 = 140.
                uint8_t *d = yuy2.data() + (r * w + 2 * x) * 2;
                d[0] = y[r * w + 2 * x];
                d[1] = uint8_t(cu);
                d[2] = y[r * w + 2 * x + 1];
                d[3] = uint8_t(cv);
            }
        }
        pictures.push_back(std::move(yuy2));
    }
    return pictures;
}

std::vector<Planes> DecodeH264(const Bytes &stream)
{
    std::vector<Planes> pictures;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    // Takes every picture that is ready. Needing more input, the end of the stream and an error
    // all end the loop alike.
    auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            Planes p;
            p.width = frame->width;
            p.height = frame->height;
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane ? p.width / 2 : p.width, h = plane ? p.height / 2 : p.height;
                Bytes &dst = plane == 0 ? p.y : plane == 1 ? p.u : p.v;
                // Copied row by row, because linesize may be larger than the visible width.
                for (int r = 0; r < h; ++r)
                    dst.insert(dst.end(), frame->data[plane] + size_t(r) * frame->linesize[plane],
                               frame->data[plane] + size_t(r) * frame->linesize[plane] + w);
            }
            pictures.push_back(std::move(p));
        }
    };
    for (const Bytes &bytes : SplitPackets(stream, Codec::H264)) {
        // The packet only borrows the bytes, so freeing it later does not free them.
        packet->data = const_cast<uint8_t *>(bytes.data());
        packet->size = int(bytes.size());
        avcodec_send_packet(context, packet);
        receive();
    }
    // A null packet starts draining; without it, pictures still held back for reordering would be
    // missing from the end.
    avcodec_send_packet(context, nullptr);
    receive();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return pictures;
}

} // namespace videotest
