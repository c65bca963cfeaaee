// The sound devices the player uses: a PCM stream for playback or capture
// and a card's mixer. ALSA stands behind them (alsa_pcm.cpp, alsa_mixer.cpp);
// tests put scripted fakes in their place. Samples are always 16-bit
// little-endian, interleaved. None of these objects is thread-safe: each
// has one user at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class PcmStream { Playback, Capture };

// What a stream is opened with; Open writes back what the device granted.
struct pcm_params {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned long periodFrames = 0;
    unsigned periods = 0; // periods in the device's buffer
};

class PcmDevice {
public:
    virtual ~PcmDevice() = default;
    // Opens non-blocking: 0, or a negative errno that leaves it closed. A
    // playback stream starts by itself once one period is written.
    virtual int Open(PcmStream stream, pcm_params &params) = 0;
    virtual void Close() = 0;
    // Frames that can be written (playback) or read (capture) now, or a
    // negative errno: -EPIPE after an underrun or overrun, -ESTRPIPE while
    // suspended.
    virtual long Avail() = 0;
    // Frames written or read, or a negative errno; never waits (-EAGAIN).
    virtual long Write(const int16_t *samples, unsigned long frames) = 0;
    virtual long Read(int16_t *samples, unsigned long frames) = 0;
    // Brings a stream back after an xrun or a suspension without waiting:
    // 0, or a negative errno (-EAGAIN: still suspended, try later).
    virtual int Recover(int error) = 0;
    // Starts a capture stream.
    virtual int Start() = 0;
    // Waits at most timeoutMs for room or data: 1 ready, 0 timed out, or a
    // negative errno.
    virtual int Wait(int timeoutMs) = 0;
    // Frames written but not heard yet (playback), or a negative errno.
    virtual long Delay() = 0;
};

// The choices of a card's capture-source control.
struct capture_sources {
    bool single = true;              // one item at a time (a selector), else switches
    std::vector<std::string> items;  // item or element names
    std::vector<bool> selected;      // one per item
};

// A card's playback volume ("Master", else the first element with a
// playback volume) and its capture sources. The volume calls fail when the
// card has no playback volume.
class Mixer {
public:
    virtual ~Mixer() = default;
    virtual bool VolumeRange(long &min, long &max) = 0;
    virtual bool GetVolume(long &value) = 0;
    // Sets every channel.
    virtual bool SetVolume(long value) = 0;
    // False when the card has no capture-source control.
    virtual bool GetCaptureSources(capture_sources &out) = 0;
    virtual bool SetCaptureSources(const capture_sources &in) = 0;
};

using PcmFactory = std::function<std::unique_ptr<PcmDevice>()>;
// Null when the device has no mixer.
using MixerFactory = std::function<std::unique_ptr<Mixer>()>;

struct sound_devices {
    PcmFactory pcm;
    MixerFactory mixer;
};

// ALSA's PCM of that name and the mixer of its card. configFile, when given,
// is an ALSA configuration that defines the name (tests write one);
// otherwise the system's configuration holds.
sound_devices AlsaSoundDevices(const std::string &pcmName, const std::string &configFile = {});
// "default", unless KIVO_SOUND_DEVICE (playback) or KIVO_CAPTURE_DEVICE
// (capture) names another PCM.
std::string DefaultPlaybackDevice();
std::string DefaultCaptureDevice();

} // namespace plat
