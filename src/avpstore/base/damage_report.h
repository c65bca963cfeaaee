// Damage found on a disk or in a backup folder: bytes that cannot be read,
// or that do not hold what the format says they must. Each damage is traced
// as a message of the shared services hub ("Damage: WHERE: WHAT"), naming
// the disk or file and the place in it, and what is lost by it; the engine
// goes on with what can be read.
#pragma once

#include "kivo_types.h"

#include <string>

// The text every damage line begins with.
constexpr const char AVP_DAMAGE_PREFIX[] = "Damage: ";
// The text every repair line begins with.
constexpr const char AVP_REPAIR_PREFIX[] = "Repair: ";

// Traces the damage now.
void ReportDamage(const std::string &where, const std::string &what);
// Traces the damage once for the source it was found in, while the source
// stays open: readers meet the same damage on every reading.
void ReportDamageOnce(const GUID &source, const std::string &where, const std::string &what);
// Traces what opening a disk repaired ("Repair: WHERE: WHAT"): whether the
// repair was written to the disk or kept in memory only, and what it closed.
void ReportRepair(const std::string &where, const std::string &what);
// The source is closed: what was traced of it is forgotten (a source GUID
// is never reused, so nothing of it would be traced again).
void ForgetDamage(const GUID &source);
// Sources with damages remembered (tests).
size_t DamageSourcesKept();
