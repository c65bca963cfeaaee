// A card's simple mixer elements behind plat::Mixer.
#include "platform/sound/alsa_shared.h"

#include <cstring>

namespace plat {

namespace {

// The control device of a PCM name: "hw:N" for hw:N,M and plughw:N,M, the
// name itself otherwise ("default"; names without a card fail to attach).
std::string ControlName(const std::string &pcmName)
{
    // Example: "plughw:1,0" loses "plug" and becomes "hw:1,0", then loses the device number and
    // becomes "hw:1". A name without a comma stays whole, since find then gives npos.
    std::string name = pcmName;
    if (name.rfind("plughw:", 0) == 0)
        name = name.substr(4);
    if (name.rfind("hw:", 0) == 0)
        name = name.substr(0, name.find(','));
    return name;
}

// Owns the mixer handle and closes it when destroyed. The volume element is looked up once, at
// construction, while the capture elements are walked anew on each call.
class AlsaMixer : public Mixer {
public:
    explicit AlsaMixer(snd_mixer_t *mixer) : m_mixer(mixer) { FindVolume(); }
    ~AlsaMixer() override { snd_mixer_close(m_mixer); }

    // "Master", else the first element with a playback volume.
    void FindVolume()
    {
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_playback_volume(e))
                continue;
            // Remembers the first usable element as a fallback, while the loop goes on looking for
            // "Master", which replaces it.
            if (!m_volume)
                m_volume = e;
            if (std::strcmp(snd_mixer_selem_get_name(e), "Master") == 0) {
                m_volume = e;
                break;
            }
        }
    }

    bool VolumeRange(long &min, long &max) override
    {
        return m_volume && snd_mixer_selem_get_playback_volume_range(m_volume, &min, &max) == 0;
    }
    bool GetVolume(long &value) override
    {
        if (!m_volume)
            return false;
        // One channel stands for the whole element when reading, although SetVolume writes all
        // channels; with unequal channels the front left value is reported.
        snd_mixer_selem_channel_id_t channel =
            snd_mixer_selem_is_playback_mono(m_volume) ? SND_MIXER_SCHN_MONO : SND_MIXER_SCHN_FRONT_LEFT;
        return snd_mixer_selem_get_playback_volume(m_volume, channel, &value) == 0;
    }
    bool SetVolume(long value) override { return m_volume && snd_mixer_selem_set_playback_volume_all(m_volume, value) == 0; }

    // A selector (an enumerated capture element) comes first; without one,
    // the elements' capture switches.
    bool GetCaptureSources(capture_sources &out) override
    {
        out = {};
        if (snd_mixer_elem_t *e = CaptureSelector()) {
            int count = snd_mixer_selem_get_enum_items(e);
            // Stays 0 if the current item cannot be read, so the first item is then shown as
            // selected.
            unsigned current = 0;
            snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_MONO, &current);
            for (int i = 0; i < count; ++i) {
                char name[64] = {};
                snd_mixer_selem_get_enum_item_name(e, unsigned(i), sizeof name, name);
                out.items.push_back(name);
                out.selected.push_back(unsigned(i) == current);
            }
            return count > 0;
        }
        // Clearing single marks the list as independent switches; SetCaptureSources chooses its
        // branch by this flag, so it has to travel back with the list.
        out.single = false;
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_capture_switch(e))
                continue;
            // A switch that cannot be read counts as off.
            int on = 0;
            snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_MONO, &on);
            out.items.push_back(snd_mixer_selem_get_name(e));
            out.selected.push_back(on != 0);
        }
        return !out.items.empty();
    }

    bool SetCaptureSources(const capture_sources &in) override
    {
        if (in.single) {
            snd_mixer_elem_t *e = CaptureSelector();
            if (!e)
                return false;
            // The position in the list is the item number of the selector. It is set on each
            // capture channel the element has; if several items are flagged, the last one wins,
            // and if none is, the selector keeps its setting.
            for (size_t i = 0; i < in.selected.size(); ++i)
                if (in.selected[i])
                    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch)
                        if (snd_mixer_selem_has_capture_channel(e, snd_mixer_selem_channel_id_t(ch)))
                            snd_mixer_selem_set_enum_item(e, snd_mixer_selem_channel_id_t(ch), unsigned(i));
            return true;
        }
        // Counts only elements that pass the same filter as in GetCaptureSources, so i matches the
        // position in the list that method filled. Changing one filter without the other would
        // switch the wrong sources.
        size_t i = 0;
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_capture_switch(e))
                continue;
            // Elements beyond the end of a shorter list keep their switch as it is.
            if (i < in.selected.size())
                snd_mixer_selem_set_capture_switch_all(e, in.selected[i] ? 1 : 0);
            ++i;
        }
        return true;
    }

private:
    // Returns the first active enumerated capture element, or null, on which both capture methods
    // fall back to or expect the switches.
    snd_mixer_elem_t *CaptureSelector()
    {
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_is_active(e) && snd_mixer_selem_is_enum_capture(e))
                return e;
        return nullptr;
    }

    snd_mixer_t *m_mixer;
    // Points into m_mixer and is not freed separately. Null when no active element has a playback
    // volume, and the three volume methods then return false.
    snd_mixer_elem_t *m_volume = nullptr;
};

} // namespace

std::unique_ptr<Mixer> OpenAlsaMixer(const std::string &pcmName, const std::string &configFile)
{
    // A PCM defined by a private configuration has no card behind it.
    if (!configFile.empty())
        return nullptr;
    QuietAlsa();
    snd_mixer_t *mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0)
        return nullptr;
    // The order matters: the card is attached first, then the simple element class is registered,
    // and loading then creates the elements that the AlsaMixer constructor searches. A failure at
    // any step closes the handle here, because no object owns it yet.
    if (snd_mixer_attach(mixer, ControlName(pcmName).c_str()) < 0 ||
        snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<AlsaMixer>(mixer);
}

} // namespace plat
