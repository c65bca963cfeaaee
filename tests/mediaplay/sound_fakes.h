// Scripted sound devices: a PCM stream whose free room, failures and
// queued frames the test sets, and a mixer with a chosen volume range and
// capture sources. The script and the record live in a shared state that
// outlives the devices the code under test makes and drops.
#pragma once

#include "platform/sound/sound_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace soundtest {

struct fake_pcm_state {
    std::mutex lock; // the capture thread reads while the test scripts
    // Script.
    int openError = 0;         // Open fails with it (once, then 0)
    long room = 1 << 20;       // frames free now; written frames use it up
    long availError = 0;       // Avail answers it once (e.g. -EPIPE)
    int recoverError = 0;      // Recover fails with it
    long addedLatency = 0;     // frames the device holds beyond those written
    long readLimit = -1;       // capture: reads that give a block (-1: no end)
    // Record.
    int opens = 0;
    int closes = 0;
    int recovers = 0;
    int reads = 0;
    bool open = false;
    plat::pcm_params params;   // as asked by the last open
    std::vector<int16_t> written;
    long queued = 0;           // frames written and not freed
};

class FakePcm : public plat::PcmDevice {
public:
    explicit FakePcm(std::shared_ptr<fake_pcm_state> s) : m_s(std::move(s)) {}
    ~FakePcm() override { Close(); }

    int Open(plat::PcmStream, plat::pcm_params &params) override
    {
        std::lock_guard<std::mutex> guard(m_s->lock);
        ++m_s->opens;
        m_s->params = params;
        if (int err = m_s->openError) {
            m_s->openError = 0;
            return err;
        }
        m_s->open = true;
        return 0;
    }
    void Close() override
    {
        std::lock_guard<std::mutex> guard(m_s->lock);
        if (m_s->open)
            ++m_s->closes;
        m_s->open = false;
    }
    long Avail() override
    {
        std::lock_guard<std::mutex> guard(m_s->lock);
        if (long err = m_s->availError) {
            m_s->availError = 0;
            return err;
        }
        return m_s->room;
    }
    long Write(const int16_t *samples, unsigned long frames) override
    {
        std::lock_guard<std::mutex> guard(m_s->lock);
        if (long(frames) > m_s->room)
            return -EAGAIN;
        unsigned channels = m_s->params.channels ? m_s->params.channels : 1;
        m_s->written.insert(m_s->written.end(), samples, samples + frames * channels);
        m_s->room -= long(frames);
        m_s->queued += long(frames);
        return long(frames);
    }
    // Capture: every read gives a block of silence.
    long Read(int16_t *samples, unsigned long frames) override
    {
        std::lock_guard<std::mutex> guard(m_s->lock);
        if (m_s->readLimit >= 0 && m_s->reads >= m_s->readLimit)
            return -EAGAIN;
        ++m_s->reads;
        std::fill(samples, samples + frames, int16_t(0));
        return long(frames);
    }
    int Recover(int) override
    {
        std::lock_guard<std::mutex> guard(m_s->lock);
        ++m_s->recovers;
        return m_s->recoverError;
    }
    int Start() override { return 0; }
    // Data is there after a short rest, so a capture thread does not spin.
    int Wait(int) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 1;
    }
    long Delay() override
    {
        std::lock_guard<std::mutex> guard(m_s->lock);
        return m_s->queued + m_s->addedLatency;
    }

private:
    std::shared_ptr<fake_pcm_state> m_s;
};

struct fake_mixer_state {
    bool present = true;
    long min = 0, max = 65535, value = 0;
    bool failGet = false, failSet = false;
    plat::capture_sources sources;
    bool hasSources = false;
    int sets = 0;
};

class FakeMixer : public plat::Mixer {
public:
    explicit FakeMixer(std::shared_ptr<fake_mixer_state> s) : m_s(std::move(s)) {}
    bool VolumeRange(long &min, long &max) override
    {
        min = m_s->min;
        max = m_s->max;
        return true;
    }
    bool GetVolume(long &value) override
    {
        value = m_s->value;
        return !m_s->failGet;
    }
    bool SetVolume(long value) override
    {
        if (m_s->failSet)
            return false;
        m_s->value = value;
        ++m_s->sets;
        return true;
    }
    bool GetCaptureSources(plat::capture_sources &out) override
    {
        out = m_s->sources;
        return m_s->hasSources;
    }
    bool SetCaptureSources(const plat::capture_sources &in) override
    {
        m_s->sources = in;
        ++m_s->sets;
        return true;
    }

private:
    std::shared_ptr<fake_mixer_state> m_s;
};

inline plat::sound_devices FakeDevices(std::shared_ptr<fake_pcm_state> pcm,
                                       std::shared_ptr<fake_mixer_state> mixer = nullptr)
{
    plat::sound_devices d;
    d.pcm = [pcm] { return std::unique_ptr<plat::PcmDevice>(new FakePcm(pcm)); };
    d.mixer = [mixer]() -> std::unique_ptr<plat::Mixer> {
        if (!mixer || !mixer->present)
            return nullptr;
        return std::make_unique<FakeMixer>(mixer);
    };
    return d;
}

} // namespace soundtest
