/*
 * Passes each damage first to the reporting thread's listener, if one stands, and then to the
 * trace. The listener is a thread-local pointer and needs no lock; the lines already traced and
 * the repairs waiting to be taken are shared by the process, each under its own lock. Both locks
 * are released before the hub is called, so tracing never runs under them.
 */
#include "avpstore/base/damage_report.h"

#include "common/guid_text.h"
#include "common/share_manager.h"

#include <map>
#include <set>

namespace {

struct DamageSeen {
    CCriticalSection lock; // taken only around the map, never while tracing
    std::map<GUID, std::set<std::string>, GuidLess> lines GUARDED_BY(lock); // per open source
};

DamageSeen &Seen()
{
    // Never destroyed: readers on worker threads may outlive main.
    static auto *seen = new DamageSeen;
    return *seen;
}

thread_local CDamageListener *t_listener = nullptr;

struct RepairsTold {
    CCriticalSection lock; // a leaf, taken only to add or take lines
    std::vector<std::string> lines GUARDED_BY(lock);
};

RepairsTold &Repairs()
{
    // Never destroyed, as the damages seen.
    static auto *repairs = new RepairsTold;
    return *repairs;
}

std::string LineOf(const std::string &where, const std::string &what)
{
    return AVP_DAMAGE_PREFIX + where + ": " + what;
}

void TellListener(uint32_t kind, const std::string &where, const std::string &what)
{
    if (t_listener)
        t_listener->OnDamage(damage_note{kind, where, what});
}

} // namespace

CDamageScope::CDamageScope(CDamageListener *listener) : m_previous(t_listener)
{
    t_listener = listener;
}

// Must run on the thread that made the scope, since t_listener is that thread's own; nested scopes
// have to end in reverse order, or a listener already gone could be put back.
CDamageScope::~CDamageScope()
{
    t_listener = m_previous;
}

void CDamageNotes::OnDamage(const damage_note &note)
{
    CAutoLock guard(&m_lock);
    // When full, later notes are dropped until TakeAll empties the list, which makes room for
    // another kMax.
    if (m_notes.size() < kMax)
        m_notes.push_back(note);
}

std::vector<damage_note> CDamageNotes::TakeAll()
{
    CAutoLock guard(&m_lock);
    std::vector<damage_note> taken;
    taken.swap(m_notes);
    return taken;
}

void ReportDamage(const std::string &where, const std::string &what, uint32_t kind)
{
    TellListener(kind, where, what);
    CShareManager::ReportMessage(LineOf(where, what).c_str(), __FILE_NAME__, __LINE__);
}

void ReportDamageOnce(const GUID &source, const std::string &where, const std::string &what, uint32_t kind)
{
    // Comes before the check for a repeat, so a second reader meeting a known damage still hears
    // of it.
    TellListener(kind, where, what);
    std::string line = LineOf(where, what);
    {
        DamageSeen &seen = Seen();
        CAutoLock guard(&seen.lock);
        // Looking up and adding are one step under the lock, so of two threads with the same line
        // only one traces it. The kind is not part of the line and does not set two damages apart.
        if (!seen.lines[source].insert(line).second)
            return;
    }
    CShareManager::ReportMessage(line.c_str(), __FILE_NAME__, __LINE__);
}

void ReportRepair(const std::string &where, const std::string &what)
{
    const std::string line = AVP_REPAIR_PREFIX + where + ": " + what;
    {
        RepairsTold &repairs = Repairs();
        CAutoLock guard(&repairs.lock);
        // With kKeptRepairs lines waiting, a new one is not kept but is still traced below.
        if (repairs.lines.size() < kKeptRepairs)
            repairs.lines.push_back(line);
    }
    CShareManager::ReportMessage(line.c_str(), __FILE_NAME__, __LINE__);
}

// Leaves *line untouched when it returns false.
bool TakeRepair(std::string *line)
{
    RepairsTold &repairs = Repairs();
    CAutoLock guard(&repairs.lock);
    if (repairs.lines.empty())
        return false;
    *line = std::move(repairs.lines.front());
    repairs.lines.erase(repairs.lines.begin());
    return true;
}

void ForgetDamage(const GUID &source)
{
    DamageSeen &seen = Seen();
    CAutoLock guard(&seen.lock);
    seen.lines.erase(source);
}

size_t DamageSourcesKept()
{
    DamageSeen &seen = Seen();
    CAutoLock guard(&seen.lock);
    return seen.lines.size();
}
