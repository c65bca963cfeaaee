// Damage found on a disk or in a backup folder: bytes that cannot be read,
// or that do not hold what the format says they must. Each damage is traced
// as a message of the shared services hub ("Damage: WHERE: WHAT"), naming
// the disk or file and the place in it, and what is lost by it; the engine
// goes on with what can be read. A damage met while a stream is read also
// goes to that stream's reader: whoever reads on its behalf stands a
// CDamageScope on the reading thread, so every report made under it, by
// whatever part of the engine, reaches the reader as well as the trace.
#pragma once

#include "avpstore.h"
#include "common/critical_section.h"
#include "kivo_types.h"

#include <string>
#include <vector>

// The text every damage line begins with.
constexpr const char AVP_DAMAGE_PREFIX[] = "Damage: ";
// The text every repair line begins with.
constexpr const char AVP_REPAIR_PREFIX[] = "Repair: ";

// One damage as a reader hears of it; kind is an AVPSTORE_DAMAGE_KIND.
struct damage_note {
    uint32_t kind = AVPSTORE_DAMAGE_INVALID;
    std::string where, what;
};

// Hears of the damages reported on a thread while a scope of it stands. It
// runs on the reporting thread, under whatever locks the reporter holds, so
// it takes no lock but a leaf of its own and calls nothing outside.
class CDamageListener {
public:
    virtual void OnDamage(const damage_note &note) = 0;

protected:
    ~CDamageListener() = default;
};

// While it stands, the damages this thread reports also go to the listener
// (the innermost scope's). Scopes nest in the order they are made.
class CDamageScope {
public:
    explicit CDamageScope(CDamageListener *listener);
    ~CDamageScope();
    CDamageScope(const CDamageScope &) = delete;
    CDamageScope &operator=(const CDamageScope &) = delete;

private:
    CDamageListener *m_previous;
};

// Damages kept for a reader on another thread to take. A reading that meets
// the same damage over and over keeps the first kMax notes only.
class CDamageNotes : public CDamageListener {
public:
    static constexpr size_t kMax = 16;
    CDamageNotes() = default;
    CDamageNotes(const CDamageNotes &) = delete;
    CDamageNotes &operator=(const CDamageNotes &) = delete;

    void OnDamage(const damage_note &note) override;
    std::vector<damage_note> TakeAll();

private:
    CCriticalSection m_lock; // a leaf: taken only to add or take notes
    std::vector<damage_note> m_notes GUARDED_BY(m_lock);
};

// Traces the damage now.
void ReportDamage(const std::string &where, const std::string &what, uint32_t kind = AVPSTORE_DAMAGE_INVALID);
// Traces the damage once for the source it was found in, while the source
// stays open: readers meet the same damage on every reading. The listener
// of the thread hears of it every time.
void ReportDamageOnce(const GUID &source, const std::string &where, const std::string &what,
                      uint32_t kind = AVPSTORE_DAMAGE_INVALID);
// Traces what opening a disk repaired ("Repair: WHERE: WHAT"): whether the
// repair was written to the disk or kept in memory only, and what it closed.
// The line is also kept for the window (TakeRepair).
void ReportRepair(const std::string &where, const std::string &what);
// The oldest repair line traced and not yet taken; at most kKeptRepairs
// wait.
constexpr size_t kKeptRepairs = 32;
bool TakeRepair(std::string *line);
// The source is closed: what was traced of it is forgotten (a source GUID
// is never reused, so nothing of it would be traced again).
void ForgetDamage(const GUID &source);
// Sources with damages remembered (tests).
size_t DamageSourcesKept();
