// What the ALSA devices of this folder share; not used outside it.
#pragma once

#include "platform/sound/sound_device.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

namespace plat {

// Keeps the library from printing its errors to stderr (once per process).
void QuietAlsa();
// The configuration in path, or null; the caller deletes it.
snd_config_t *LoadAlsaConfig(const std::string &path);
// The mixer of the PCM's card; null without one.
std::unique_ptr<Mixer> OpenAlsaMixer(const std::string &pcmName, const std::string &configFile);

} // namespace plat
