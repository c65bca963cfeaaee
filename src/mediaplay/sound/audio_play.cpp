/*
 * Plays 16-bit PCM through an output device opened on demand, without waiting for room. A picture
 * reaches PlayAudio, which turns away other ports, reopens the device when the format or size no
 * longer suits it, and passes the bytes to Play, where they are scaled if needed and written, or
 * dropped when the ring is too full. The manager's lock covers that path, the sound port and the
 * current format. Volume runs outside the lock and meets Play only in the atomic software volume.
 */
#include "mediaplay/sound/audio_play.h"

#include "common/share_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr int kRingBytes = 65536;
constexpr int kMinPeriods = 2;

// The caller passes its own __LINE__, since one taken here would name this line for every report.
void ReportAudioPlay(const char *text, int line)
{
    CShareManager::ReportAssert(__FILE_NAME__, text, line);
}

bool SameFormat(const audio_format_block &a, const audio_format_block &b)
{
    return a.nChannels == b.nChannels && a.wBitsPerSample == b.wBitsPerSample && a.nSamplesPerSec == b.nSamplesPerSec;
}

} // namespace

CAudioPlay::CAudioPlay(plat::sound_devices devices) : m_devices(std::move(devices)) {}

CAudioPlay::~CAudioPlay()
{
    Close();
}

BOOL CAudioPlay::Open(const audio_format_block &format, int bufferSize)
{
    Close();
    int frameBytes = format.nChannels * 2;
    // A channel count of 0 must be refused here, because frameBytes divides the buffer size below.
    if (format.wBitsPerSample != 16 || frameBytes == 0 || bufferSize < frameBytes || !m_devices.pcm) {
        ReportAudioPlay("16-bit PCM of at least one frame", __LINE__);
        return FALSE;
    }
    plat::pcm_params params;
    params.rate = format.nSamplesPerSec;
    params.channels = format.nChannels;
    // Rounded down to whole frames: 1001 bytes of stereo give 250 frames, so the period holds 1000
    // bytes.
    params.periodFrames = unsigned(bufferSize / frameBytes);
    // A picture above 64 KiB still gets a ring of two periods.
    params.periods = unsigned(std::max(kMinPeriods, kRingBytes / bufferSize));
    std::unique_ptr<plat::PcmDevice> pcm = m_devices.pcm();
    int err = pcm ? pcm->Open(plat::PcmStream::Playback, params) : -ENODEV;
    if (err < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "opening the sound output failed: %d", err);
        ReportAudioPlay(text, __LINE__);
        return FALSE;
    }
    m_pcm = std::move(pcm);
    m_frameBytes = frameBytes;
    // Computed from params after the open, not from bufferSize, so PlayAudio measures later
    // pictures against the real ring.
    m_bufferSize = int(params.periodFrames) * frameBytes;
    m_bufferCount = int(params.periods);
    return TRUE;
}

void CAudioPlay::Close()
{
    if (m_pcm)
        m_pcm->Close();
    m_pcm.reset();
    // With both sizes at 0, no picture fits a closed device.
    m_frameBytes = m_bufferSize = m_bufferCount = 0;
}

BOOL CAudioPlay::Play(const BYTE *data, int len)
{
    if (!m_pcm || !data || len < m_frameBytes)
        return FALSE;
    // Bytes behind the last whole frame are not played: 1283 bytes of stereo make 320 frames and
    // leave 3 over.
    long frames = len / m_frameBytes;
    long room = m_pcm->Avail();
    if (room < 0) {
        // An underrun (or a suspension) is mended without waiting; the
        // block then goes in after it.
        if (m_pcm->Recover(int(room)) < 0) {
            ReportAudioPlay("sound output not recovered", __LINE__);
            return FALSE;
        }
        // If this is negative again, the test below drops the block.
        room = m_pcm->Avail();
    }
    if (room < frames) {
        // The ring is still full of sound being played: drop the block.
        ReportAudioPlay("sound buffer still playing", __LINE__);
        return FALSE;
    }
    const int16_t *samples = reinterpret_cast<const int16_t *>(data);
    // Read once, as Volume may change it on another thread while the block is being scaled.
    int volume = m_softVolume;
    if (volume != 100) {
        // The picture's data is const, so the scaling works on a copy.
        m_scaled.assign(samples, samples + frames * m_frameBytes / 2);
        ScaleSamples(m_scaled.data(), m_scaled.size(), volume);
        samples = m_scaled.data();
    }
    long written = m_pcm->Write(samples, static_cast<unsigned long>(frames));
    if (written < 0) {
        m_pcm->Recover(int(written));
        ReportAudioPlay("writing the sound failed", __LINE__);
        return FALSE;
    }
    // A short write returns FALSE although its first frames are already queued.
    return written == frames;
}

long CAudioPlay::QueuedFrames()
{
    long delay = m_pcm ? m_pcm->Delay() : 0;
    return std::max(delay, 0L);
}

void CAudioPlay::ScaleSamples(int16_t *samples, size_t count, int volume)
{
    // The product is an int, so even -32768 * 100 does not overflow.
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t(samples[i] * volume / 100);
}

BOOL CAudioPlay::Volume(int *volume, bool set)
{
    // A read ignores the incoming value, so only a set is checked for range.
    if (!volume || (set && (*volume < 0 || *volume > 100))) {
        ReportAudioPlay("volume 0..100", __LINE__);
        return FALSE;
    }
    std::unique_ptr<plat::Mixer> mixer = m_devices.mixer ? m_devices.mixer() : nullptr;
    long min = 0, max = 0;
    if (!mixer || !mixer->VolumeRange(min, max)) {
        // No mixer (the null and file devices): the samples carry it.
        if (set)
            m_softVolume = *volume;
        else
            *volume = m_softVolume;
        return TRUE;
    }
    int64_t span = int64_t(max) - min;
    // An empty range would divide by zero when the value is read back.
    if (span <= 0)
        return FALSE;
    // Volumes become steps above min: over 0..255, volume 50 sets 127, and (12700 + 254) / 255
    // reads back as 50.
    if (set)
        return mixer->SetVolume(long(int64_t(*volume) * span / 100 + min));
    long value = 0;
    if (!mixer->GetVolume(value))
        return FALSE;
    // Rounded up, so that a value set from a volume reads back as it.
    int64_t v = ((int64_t(value) - min) * 100 + span - 1) / span;
    *volume = int(std::clamp<int64_t>(v, 0, 100));
    return TRUE;
}

CAudioPlayManager::CAudioPlayManager(plat::sound_devices devices) : m_play(std::move(devices)) {}

CAudioPlayManager &CAudioPlayManager::Instance()
{
    static CAudioPlayManager *manager =
        new CAudioPlayManager(plat::AlsaSoundDevices(plat::DefaultPlaybackDevice()));
    return *manager;
}

BOOL CAudioPlayManager::SetSoundPort(int nPort)
{
    CAutoLock guard(&m_lock);
    if (nPort == m_soundPort)
        return TRUE;
    m_soundPort = nPort;
    if (m_play.IsOpen()) {
        m_play.Close();
        m_format = {};
    }
    return TRUE;
}

int CAudioPlayManager::GetSoundPort()
{
    CAutoLock guard(&m_lock);
    return m_soundPort;
}

audio_format_block CAudioPlayManager::CurrentFormat()
{
    CAutoLock guard(&m_lock);
    return m_format;
}

BOOL CAudioPlayManager::PlayAudio(int nPort, _decoded_picture *picture)
{
    CAutoLock guard(&m_lock);
    // Tested before the picture, so another port gets TRUE even with no data.
    if (nPort != m_soundPort)
        return TRUE;
    // Nothing to play, and no size to open the device with.
    if (!picture || !picture->data || picture->dataLength <= 0) {
        ReportAudioPlay("pData != NULL && nDataLen > 0", __LINE__);
        return FALSE;
    }
    const audio_format_block &format = picture->format.audio;
    if (!format.nChannels || !format.wBitsPerSample || !format.nSamplesPerSec) {
        ReportAudioPlay("channels, bits and rate of the sound", __LINE__);
        return FALSE;
    }
    // Compared with the whole ring, not one period: opened with 1280 bytes, 51 periods take
    // pictures up to 65280 bytes if granted as asked.
    bool fits = picture->dataLength <= int64_t(m_play.BufferSize()) * m_play.BufferCount();
    if (!m_play.IsOpen() || !SameFormat(format, m_format) || !fits) {
        m_play.Close();
        // Cleared before the open, so a failure leaves no stale format behind and the next picture
        // tries again.
        m_format = {};
        if (!m_play.Open(format, picture->dataLength))
            return FALSE;
        m_format = format;
    }
    return m_play.Play(picture->data, picture->dataLength);
}
