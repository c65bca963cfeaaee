// Fakes of the play-control manager and of a data record for the input
// queue and decode thread tests.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/record/write_file_engine.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace decodetest {

// What a control received of one picture.
struct received_picture {
    int port;
    int32_t kind;
    uint32_t frameNumber;
    bool delivered; // handed at once, bypassing the queue
    std::vector<BYTE> data;
    picture_video_format video;
};

// Made on the heap, as the tests' managers are: the standard library never
// tells the thread sanitizer that a lock on a test's stack is gone, so a
// lock made later at that address was taken for it and lock-order cycles
// that no object had were reported. Freed memory forgets its locks.
//
// Records every picture; refuses the pictures of the ports in refusing.
// Like a real control it tells of room when it takes pictures again: at
// once after a refusal by count, and when a port stops refusing.
class RecordingPlayCtrl : public CPlayCtrlManager {
public:
    bool InputPicture(int nPort, _decoded_picture *picture) override
    {
        if (onCall)
            onCall(nPort);
        bool byCount = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            ++offers[nPort];
            byCount = refuseEvery && offers[nPort] % refuseEvery == 0;
            if (!refusing.count(nPort) && !byCount) {
                Record(nPort, picture, false);
                return true;
            }
        }
        if (byCount)
            OnQueueRoom();
        return false;
    }
    void DeliverPicture(int nPort, _decoded_picture *picture) override
    {
        if (onCall)
            onCall(nPort);
        {
            std::lock_guard<std::mutex> guard(lock);
            Record(nPort, picture, true);
        }
        ReleasePicture(picture);
    }
    void ClearPictures(int nPort) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++clears[nPort];
    }
    void NotifyBufferFull(int nPort) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++bufferFull[nPort];
    }

    void Refuse(int nPort, bool refuse)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (refuse)
                refusing.insert(nPort);
            else
                refusing.erase(nPort);
        }
        if (!refuse)
            OnQueueRoom();
    }
    std::vector<received_picture> Pictures(int nPort)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<received_picture> out;
        for (const received_picture &p : pictures)
            if (p.port == nPort)
                out.push_back(p);
        return out;
    }
    size_t Count(int nPort) { return Pictures(nPort).size(); }
    int Get(std::map<int, int> &counter, int nPort)
    {
        std::lock_guard<std::mutex> guard(lock);
        return counter[nPort];
    }

    std::mutex lock;
    std::set<int> refusing;
    std::vector<received_picture> pictures;
    std::map<int, int> offers, clears, bufferFull;
    bool keepData = true;
    int refuseEvery = 0; // refuse every n-th offer of a port
    // Runs at the start of every offer and delivery, outside the fake's lock.
    std::function<void(int)> onCall;

private:
    void Record(int nPort, const _decoded_picture *p, bool delivered)
    {
        received_picture r{nPort, p->kind, p->frameNumber, delivered, {}, p->format.video};
        if (keepData && (p->kind == PICTURE_VIDEO_FRAME || p->kind == PICTURE_AUDIO_PCM))
            r.data.assign(PictureData(p), PictureData(p) + p->dataLength);
        pictures.push_back(std::move(r));
    }
};

// A data record that answers the statuses it is given, one per write, and
// can hold a write until released.
class FakeWriteEngine : public CWriteFileEngine {
public:
    ~FakeWriteEngine() override
    {
        if (onDestroy)
            onDestroy();
    }
    int Write(const decode_packet_fields &packet, const BYTE *, int, int *code) override
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            classes.push_back(packet.cls);
            writing = true;
            changed.notify_all();
            changed.wait(guard, [&] { return !hold; });
            writing = false;
        }
        *code = 40 + int(next % 10);
        return statuses.empty() ? WRITE_STATUS_WRITTEN : statuses[next++ % statuses.size()];
    }
    // Waits (bounded) until a write is in progress.
    bool WaitWriting()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return writing; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        hold = false;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;
    bool writing = false;
    std::vector<uint32_t> classes;
    std::vector<int> statuses;
    size_t next = 0;
    std::function<void()> onDestroy;
};

} // namespace decodetest
