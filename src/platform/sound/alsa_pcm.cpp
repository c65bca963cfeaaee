// ALSA's PCM streams behind plat::PcmDevice.
#include "platform/sound/alsa_shared.h"
#include "platform/sound/sound_device.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>

namespace plat {

namespace {

// m_pcm is null whenever the stream is closed, and the calls that need a stream then answer -EBADF
// instead of reaching ALSA. Name and configuration file stay with the object, so it can be opened
// again with other parameters.
class AlsaPcm : public PcmDevice {
public:
    AlsaPcm(std::string name, std::string configFile) : m_name(std::move(name)), m_config(std::move(configFile)) {}
    ~AlsaPcm() override { Close(); }

    int Open(PcmStream stream, pcm_params &params) override
    {
        Close();
        QuietAlsa();
        snd_pcm_stream_t dir = stream == PcmStream::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
        int err;
        if (m_config.empty()) {
            // Non-blocking mode also covers the open itself: a device in use gives -EBUSY instead
            // of a wait until it is free.
            err = snd_pcm_open(&m_pcm, m_name.c_str(), dir, SND_PCM_NONBLOCK);
        } else {
            snd_config_t *config = LoadAlsaConfig(m_config);
            if (!config)
                return -EINVAL;
            err = snd_pcm_open_lconf(&m_pcm, m_name.c_str(), dir, SND_PCM_NONBLOCK, config);
            snd_config_delete(config);
        }
        if (err < 0) {
            m_pcm = nullptr;
            return err;
        }
        err = Configure(stream, params);
        // Configure leaves the handle open when it fails; closing it here keeps the rule that a
        // failed Open ends closed.
        if (err < 0)
            Close();
        return err;
    }

    void Close() override
    {
        if (m_pcm)
            snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }

    long Avail() override { return m_pcm ? long(snd_pcm_avail_update(m_pcm)) : -EBADF; }

    // ALSA counts frames, not samples: 480 stereo frames take 960 values from the buffer. Fewer
    // frames than asked for may be accepted, so the caller has to go by the return value.
    long Write(const int16_t *samples, unsigned long frames) override
    {
        return m_pcm ? long(snd_pcm_writei(m_pcm, samples, frames)) : -EBADF;
    }

    long Read(int16_t *samples, unsigned long frames) override
    {
        return m_pcm ? long(snd_pcm_readi(m_pcm, samples, frames)) : -EBADF;
    }

    int Recover(int error) override
    {
        if (!m_pcm)
            return -EBADF;
        // snd_pcm_recover would sleep while a suspended device resumes.
        if (error == -ESTRPIPE) {
            int err = snd_pcm_resume(m_pcm);
            if (err == -EAGAIN || err == 0)
                return err;
        }
        // Reached after an xrun, or when the device cannot resume. The stream is then prepared but
        // not running: playback starts again once a period is written, capture needs another
        // Start.
        return snd_pcm_prepare(m_pcm);
    }

    int Start() override { return m_pcm ? snd_pcm_start(m_pcm) : -EBADF; }

    int Wait(int timeoutMs) override { return m_pcm ? snd_pcm_wait(m_pcm, timeoutMs) : -EBADF; }

    long Delay() override
    {
        if (!m_pcm)
            return -EBADF;
        snd_pcm_sframes_t delay = 0;
        int err = snd_pcm_delay(m_pcm, &delay);
        return err < 0 ? err : long(delay);
    }

private:
    // Each call narrows the configurations left in hw, and the first error skips the rest. Access,
    // format, channels and rate must be met exactly; period size and count may move to the nearest
    // the device offers. The device is set up only by snd_pcm_hw_params.
    int Configure(PcmStream stream, pcm_params &params)
    {
        snd_pcm_hw_params_t *hw;
        snd_pcm_hw_params_alloca(&hw);
        int err = snd_pcm_hw_params_any(m_pcm, hw);
        if (err >= 0)
            err = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
        if (err >= 0)
            err = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE);
        if (err >= 0)
            err = snd_pcm_hw_params_set_channels(m_pcm, hw, params.channels);
        if (err >= 0)
            err = snd_pcm_hw_params_set_rate(m_pcm, hw, params.rate, 0);
        snd_pcm_uframes_t period = params.periodFrames;
        if (err >= 0)
            err = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr);
        unsigned periods = params.periods;
        if (err >= 0)
            err = snd_pcm_hw_params_set_periods_near(m_pcm, hw, &periods, nullptr);
        if (err >= 0)
            err = snd_pcm_hw_params(m_pcm, hw);
        if (err < 0)
            return err;
        // The granted values can differ from the request, so both are read back from the final
        // configuration. params is untouched until here, so a refused configuration leaves the
        // caller's request intact.
        snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
        snd_pcm_hw_params_get_periods(hw, &periods, nullptr);
        params.periodFrames = period;
        params.periods = periods;

        snd_pcm_sw_params_t *sw;
        snd_pcm_sw_params_alloca(&sw);
        err = snd_pcm_sw_params_current(m_pcm, sw);
        if (err >= 0)
            err = snd_pcm_sw_params_set_avail_min(m_pcm, sw, period);
        // Playback starts with the first period; capture waits for Start.
        snd_pcm_uframes_t start = stream == PcmStream::Playback ? period : snd_pcm_uframes_t(period) * periods * 2;
        // With 4 periods of 1024 frames, playback starts at 1024 queued frames. Capture gets 8192,
        // twice the 4096-frame buffer, so a read of fewer frames than that does not start it.
        if (err >= 0)
            err = snd_pcm_sw_params_set_start_threshold(m_pcm, sw, start);
        if (err >= 0)
            err = snd_pcm_sw_params(m_pcm, sw);
        return err;
    }

    std::string m_name;
    std::string m_config;
    snd_pcm_t *m_pcm = nullptr;
};

void IgnoreAlsaError(const char *, int, const char *, int, const char *, ...) {}

std::string FromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    // A variable set to nothing counts as unset.
    return value && *value ? value : "default";
}

} // namespace

void QuietAlsa()
{
    // The library prints its errors to stderr; ours are reported by the callers.
    static const bool quiet = [] {
        snd_lib_error_set_handler(IgnoreAlsaError);
        return true;
    }();
    (void)quiet;
}

// The tree starts empty and takes in this file, not the system's configuration, so the file has to
// define the PCM name itself.
snd_config_t *LoadAlsaConfig(const std::string &path)
{
    snd_config_t *config = nullptr;
    snd_input_t *in = nullptr;
    if (snd_config_top(&config) < 0)
        return nullptr;
    if (snd_input_stdio_open(&in, path.c_str(), "r") < 0) {
        snd_config_delete(config);
        return nullptr;
    }
    int err = snd_config_load(config, in);
    snd_input_close(in);
    if (err < 0) {
        snd_config_delete(config);
        return nullptr;
    }
    return config;
}

sound_devices AlsaSoundDevices(const std::string &pcmName, const std::string &configFile)
{
    sound_devices devices;
    // The factories hold copies of both strings, so they may outlive the arguments.
    devices.pcm = [pcmName, configFile] { return std::unique_ptr<PcmDevice>(new AlsaPcm(pcmName, configFile)); };
    devices.mixer = [pcmName, configFile] { return OpenAlsaMixer(pcmName, configFile); };
    return devices;
}

std::string DefaultPlaybackDevice() { return FromEnvironment("KIVO_SOUND_DEVICE"); }
std::string DefaultCaptureDevice() { return FromEnvironment("KIVO_CAPTURE_DEVICE"); }

} // namespace plat
