// A program outside the player, built against include/ and the libraries
// alone: plays a file of 'SHFL' frames through one port in file mode and
// prints what its display callback reported.
//
//   media_play_client FRAMES
//
// Prints "picture N WIDTHxHEIGHT" per video picture, "sound BYTES" for the
// PCM, then "pictures N ends E". Qt stands for the screens the player's
// start looks for (the offscreen platform where no display is set).
#include "kivo_frame.h"
#include "media_play.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Report {
    std::mutex lock;
    int pictures = 0;
    long long soundBytes = 0;
    int ends = 0;
};

void OnPicture(int, _media_frame_info *frame, _media_picture_info *picture, void *user)
{
    auto *r = static_cast<Report *>(user);
    std::lock_guard<std::mutex> guard(r->lock);
    if (!frame->pData || frame->nDataLen <= 0)
        return;
    if (frame->bAudio) {
        r->soundBytes += frame->nDataLen;
        return;
    }
    std::printf("picture %u %dx%d\n", frame->nFrameNum, picture->nWidth, picture->nHeight);
    ++r->pictures;
}

void OnEnd(int, void *user)
{
    auto *r = static_cast<Report *>(user);
    std::lock_guard<std::mutex> guard(r->lock);
    ++r->ends;
}

// Offers the frame until the port takes it; false after ten seconds.
bool Offer(int port, const BYTE *frame, int len)
{
    for (int i = 0; i < 10000; ++i) {
        if (MEDIA_PLAY_InputData(port, frame, len))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: media_play_client FRAMES\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<BYTE> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QApplication app(argc, argv);
    if (!MEDIA_PLAY_Initial()) {
        std::fprintf(stderr, "the player does not start\n");
        return 1;
    }
    Report report;
    int port = 0;
    if (!MEDIA_PLAY_CreatePort(&port) || !MEDIA_PLAY_SetStreamOpenMode(port, STREAM_MODE_FILE) ||
        !MEDIA_PLAY_OpenStream(port, 0) || !MEDIA_PLAY_SetDisplayCBFun(port, OnPicture, &report) ||
        !MEDIA_PLAY_SetFileEndCBFun(port, OnEnd, &report)) {
        std::fprintf(stderr, "the port does not open\n");
        return 1;
    }
    size_t pos = 0;
    while (pos + SHFL_MIN_FRAME <= all.size()) {
        _shfl_media_info media;
        std::memcpy(&media, all.data() + pos + SHFL_HEAD_SIZE, sizeof media);
        const size_t length = SHFL_MIN_FRAME + media.extLength + media.payloadLength;
        if (pos + length > all.size() || !Offer(port, all.data() + pos, int(length))) {
            std::fprintf(stderr, "frame at %zu refused\n", pos);
            return 1;
        }
        pos += length;
    }
    BYTE end[SHFL_MIN_FRAME] = {};
    _shfl_frame_head head{};
    head.magic = SHFL_MAGIC;
    head.lengthAfterHead = SHFL_MEDIA_INFO_SIZE;
    std::memcpy(end, &head, sizeof head);
    end[SHFL_HEAD_SIZE] = SHFL_MEDIA_END;
    if (!Offer(port, end, int(sizeof end)))
        return 1;
    for (int i = 0; i < 600; ++i) {
        {
            std::lock_guard<std::mutex> guard(report.lock);
            if (report.ends > 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    MEDIA_PLAY_CloseStream(port);
    MEDIA_PLAY_DestroyPort(port);
    MEDIA_PLAY_Quit();
    std::lock_guard<std::mutex> guard(report.lock);
    std::printf("sound %lld\npictures %d ends %d\n", report.soundBytes, report.pictures, report.ends);
    return 0;
}
