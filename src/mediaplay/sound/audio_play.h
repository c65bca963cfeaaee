// The player's one sound output: of all ports only the sound port is heard.
// CAudioPlay is the output device, fed with 16-bit PCM pictures; the speaker
// volume goes through the card's mixer, or through the samples where the
// device has none. CAudioPlayManager keeps the sound port and the format the
// device is open for.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/decode/decoded_picture.h"
#include "platform/sound/sound_device.h"

#include <atomic>
#include <memory>
#include <vector>

// The device a sound port plays into. Not thread-safe, except Volume: the
// manager's lock guards the rest.
class CAudioPlay {
public:
    explicit CAudioPlay(plat::sound_devices devices);
    ~CAudioPlay();
    CAudioPlay(const CAudioPlay &) = delete;
    CAudioPlay &operator=(const CAudioPlay &) = delete;

    // Opens the device for 16-bit PCM of format, in periods of bufferSize
    // bytes: 65536 / bufferSize of them, at least two. A failure is reported
    // and leaves the device closed.
    BOOL Open(const audio_format_block &format, int bufferSize);
    void Close();
    bool IsOpen() const { return m_pcm != nullptr; }
    // Writes the block whole when the device has room for it, else drops it
    // at once (reported); never waits. An underrun is recovered first.
    BOOL Play(const BYTE *data, int len);
    // Reads (set false) or sets the speaker volume, 0..100. Safe on any
    // thread; it opens and closes the mixer on each call.
    BOOL Volume(int *volume, bool set);

    // What the device granted at the last open: bytes per period and periods.
    int BufferSize() const { return m_bufferSize; }
    int BufferCount() const { return m_bufferCount; }
    // Frames written but not heard yet; 0 while closed.
    long QueuedFrames();

    // The software volume: each sample times volume / 100, toward zero.
    static void ScaleSamples(int16_t *samples, size_t count, int volume);

private:
    plat::sound_devices m_devices;
    std::unique_ptr<plat::PcmDevice> m_pcm;
    int m_frameBytes = 0;
    int m_bufferSize = 0;
    int m_bufferCount = 0;
    std::vector<int16_t> m_scaled;
    std::atomic<int> m_softVolume{100}; // used while the device has no mixer
};

class CAudioPlayManager {
public:
    explicit CAudioPlayManager(plat::sound_devices devices);
    // The process's one manager, on the default device; never destroyed.
    static CAudioPlayManager &Instance();

    // Makes nPort the sound port (-1: none); a change closes an open device.
    BOOL SetSoundPort(int nPort);
    int GetSoundPort();
    // Plays a PCM picture of the sound port (other ports: TRUE, nothing
    // played). Opens the device for the picture's format when it changes,
    // or when the picture is larger than the device's buffer. Never waits:
    // the clock thread calls it for every due PCM picture.
    BOOL PlayAudio(int nPort, _decoded_picture *picture);
    // The speaker volume, 0..100 (CAudioPlay::Volume).
    BOOL Volume(int *volume, bool set) { return m_play.Volume(volume, set); }

    // For tests: the format the device is open for (all zero while closed)
    // and the device.
    audio_format_block CurrentFormat();
    CAudioPlay &Device() { return m_play; }

private:
    CCriticalSection m_lock; // guards everything below
    int m_soundPort GUARDED_BY(m_lock) = -1;
    audio_format_block m_format GUARDED_BY(m_lock){};
    CAudioPlay m_play;
};
