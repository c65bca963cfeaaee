// Helpers of the play control and sync group tests: pictures made in
// memory, an output that records what reached the display, the sound and
// the callbacks, and a clock driven tick by tick.
#pragma once

#include "mediaplay/decode/decoded_picture.h"
#include "mediaplay/play/play_ctrl_base.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace playtest {

// 10:00:00 on some day, in 100 ns units since 1601.
constexpr uint64_t kT0 = 132000000000000000ULL + 36000ULL * 10000000ULL;
// 100 ns units per millisecond.
constexpr uint64_t kMs = 10000;

inline _decoded_picture *Picture(int32_t kind, uint64_t time = kT0, uint32_t frame = 0)
{
    const bool data = kind == PICTURE_VIDEO_FRAME || kind == PICTURE_AUDIO_PCM;
    _decoded_picture *p = data ? NewPicture(kind, 8) : NewPicture(kind);
    p->scheduleTime = time;
    p->reportedTime = time + 1; // tells the two times apart
    p->frameNumber = frame;
    if (kind == PICTURE_AUDIO_PCM || kind == PICTURE_AUDIO_EMPTY || kind == PICTURE_AUDIO_ERROR)
        p->format.audio = audio_format_block{1, 0, 1, 16, 8000};
    else
        p->format.video = picture_video_format{4, 1, 0x32595559, 8}; // 'YUY2'
    return p;
}

inline _decoded_picture *Video(uint64_t time, uint32_t frame = 0)
{
    return Picture(PICTURE_VIDEO_FRAME, time, frame);
}

// Offers the picture and drops the test's own reference.
inline bool Offer(CPlayCtrlBase &control, _decoded_picture *picture)
{
    const bool taken = control.InputPicture(picture);
    ReleasePicture(picture);
    return taken;
}

// What left a control, in order, and through which way.
struct delivery {
    int port;
    std::string via; // "show", "sound", "display", "end", "mark"
    int32_t kind;
    uint64_t time; // schedule time for show, nTime for display
    int tick;
    _media_frame_info frame;
    _media_picture_info info;
    std::string mark;
};

class Recorder : public CVideoPlayOutput, public CAudioPlayOutput {
public:
    bool InputPicture(int nPort, _decoded_picture *p) override
    {
        Add({nPort, "show", p->kind, p->scheduleTime, tick, {}, {}, {}});
        return true;
    }
    bool PlayAudio(int nPort, _decoded_picture *p) override
    {
        Add({nPort, "sound", p->kind, p->scheduleTime, tick, {}, {}, {}});
        return true;
    }
    // Sets all three callbacks of the control to this recorder.
    void Attach(CPlayCtrlBase &control, bool waterMark = true)
    {
        control.SetDisplayCallback(&Recorder::OnDisplay, this);
        control.SetFileEndCallback(&Recorder::OnFileEnd, this);
        if (waterMark)
            control.SetWaterMarkCallback(&Recorder::OnWaterMark, this);
    }

    static void OnDisplay(int nPort, _media_frame_info *frame, _media_picture_info *info, void *user)
    {
        auto *self = static_cast<Recorder *>(user);
        self->Add({nPort, "display", 0, uint64_t(info->nTime), self->tick, *frame, *info, {}});
    }
    static void OnFileEnd(int nPort, void *user)
    {
        auto *self = static_cast<Recorder *>(user);
        self->Add({nPort, "end", PICTURE_STREAM_END, 0, self->tick, {}, {}, {}});
    }
    static void OnWaterMark(int nPort, const char *text, int len, void *user)
    {
        auto *self = static_cast<Recorder *>(user);
        self->Add(
            {nPort, "mark", 0, uint64_t(len), self->tick, {}, {}, text ? std::string(text, size_t(len)) : "(null)"});
    }

    // The deliveries through one way (all ports when port is -1).
    std::vector<delivery> Via(const std::string &via, int port = -1)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<delivery> out;
        for (const delivery &d : all)
            if (d.via == via && (port < 0 || d.port == port))
                out.push_back(d);
        return out;
    }
    std::vector<int> ShowTicks(int port = -1)
    {
        std::vector<int> ticks;
        for (const delivery &d : Via("show", port))
            ticks.push_back(d.tick);
        return ticks;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return all.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        all.clear();
    }

    std::mutex lock;
    std::vector<delivery> all;
    int tick = 0; // the tick being run, stamped on every delivery

private:
    void Add(delivery d)
    {
        std::lock_guard<std::mutex> guard(lock);
        all.push_back(std::move(d));
    }
};

// Runs n ticks of 1000 microseconds through tick(), counting them on the
// recorder.
template <class Tick>
void RunTicks(Recorder &rec, int n, Tick tick)
{
    for (int i = 0; i < n; ++i) {
        ++rec.tick;
        tick(1000u);
    }
}

} // namespace playtest
