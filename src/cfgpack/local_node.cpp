/*
 * Supplies the behaviour that node kinds share. CLocalNode answers questions a kind does not
 * override by reporting the call and, with few exceptions, returning a neutral value.
 * CLocalNodeBase adds the ID, the reference count and entry in a process-wide set of live nodes.
 * Area and ranked parents are not stored in the node: they are looked up by GUID in
 * CDeviceManager, under its lock, on each call. Two helpers copy fixed-size record text into
 * caller buffers.
 */
#include "cfgpack/local_node.h"

#include "cfgpack/device_manager.h"
#include "common/guid_text.h"
#include "common/share_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

void ReportLocalNode(const char *file, int line)
{
    CShareManager::ReportAssert(file, "ASSERT", line);
}

// Defaults of slots that do not apply to a kind.
template <class T> T NotForThisKind(int line, T result)
{
    ReportLocalNode("LocalNode", line);
    return result;
}

template <class T> T NotForThisBase(int line, T result)
{
    ReportLocalNode("LocalNodeBase", line);
    return result;
}

// Every live node of the process. Never destroyed: worker threads may
// release nodes after main has returned.
struct LiveNodes {
    CCriticalSection lock;
    // Holds plain addresses and adds no reference, so membership does not keep a node alive.
    std::set<const CLocalNodeBase *> nodes GUARDED_BY(lock);
};

LiveNodes &Live()
{
    // The first caller creates the set; C++ makes this initialisation happen once even when
    // threads race.
    static LiveNodes *live = new LiveNodes;
    return *live;
}

// Lower wins; a type missing from the order does not rank.
int Rank(int order, int type)
{
    // The position in the table is the rank: type 5121 ranks 2 in order 1 but 1 in order 2.
    static const int kOrder1[] = {33, 4609, 5121, 4865};
    static const int kOrder2[] = {34, 5121, 4865, 4609};
    const int *table = order == 1 ? kOrder1 : kOrder2;
    for (int i = 0; i < 4; ++i) {
        if (table[i] == type)
            return i;
    }
    return -1;
}

} // namespace

// Maps a type to the first value of its range: 300 gives 257, 800 gives 769 and 1100 gives 1025. A
// type outside the three ranges, such as 4609, comes back unchanged.
int CTypeCheck::BaseType(uint32_t type)
{
    if (IsDevice(type))
        return 257;
    if (IsSensor(type))
        return 769;
    if (IsAlarmOut(type))
        return 1025;
    return int(type);
}

// minLen only decides whether a report is made; the copy itself is bounded by len and fieldSize.
// The field need not be terminated.
bool CopyFieldOut(char *buf, int len, const char *field, size_t fieldSize, int minLen, const char *file, int line)
{
    if (len < minLen)
        ReportLocalNode(file, line);
    // Must precede the size arithmetic below, where a len of 0 would wrap to a huge size_t.
    if (!buf || len <= 0)
        return false;
    // With a full 64-byte field and a len of 64, 63 characters are copied and the last byte stays
    // free for the terminator.
    size_t n = std::min(strnlen(field, fieldSize), size_t(len) - 1);
    // Zeroing the full len supplies the terminator and leaves no old bytes behind the text, so len
    // must not exceed the real buffer.
    std::memset(buf, 0, size_t(len));
    std::memcpy(buf, field, n);
    return true;
}

bool FormatDisplayName(CLocalNode *parent, const char *name, size_t nameSize, char *buf, int len, const char *file,
                       int line)
{
    // Stays empty when there is no parent or its GetName writes nothing; the result then starts
    // with '_'.
    char parentName[256] = {};
    if (parent)
        parent->GetName(parentName, sizeof parentName);
    char full[512] = {};
    // The precision limits the read to nameSize, as the name may lack a terminator.
    std::snprintf(full, sizeof full, "%s_%.*s", parentName, int(strnlen(name, nameSize)), name);
    size_t length = std::strlen(full);
    // The terminator needs room too: "A_Cam" has 5 characters, so a len of 5 is reported and
    // receives "A_Ca", while 6 fits.
    if (len <= 0 || length >= size_t(len))
        ReportLocalNode(file, line);
    // A minimum of 0 keeps a short buffer, already reported above, from being reported again.
    return CopyFieldOut(buf, len, full, sizeof full, 0, file, line);
}

CLocalNode::CLocalNode(uint32_t type) : CTypeCheck(type)
{
    if (type == 0)
        ReportLocalNode("LocalNode", 12);
}

// These defaults leave output parameters untouched, so a caller must check the result before using
// them.
bool CLocalNode::GetAddress(char *, int) { return NotForThisKind(26, false); }
bool CLocalNode::GetAddress2(char *, int) { return NotForThisKind(32, false); }
bool CLocalNode::GetPort(uint16_t *) { return NotForThisKind(38, false); }
bool CLocalNode::GetText1(char *, int) { return NotForThisKind(44, false); }
bool CLocalNode::GetText2(char *, int) { return NotForThisKind(50, false); }
int CLocalNode::GetChannelNo() { return NotForThisKind(61, 0); }
bool CLocalNode::GetLinkGUID(GUID *) { return NotForThisKind(67, false); }
bool CLocalNode::GetSensorLinkGUID(GUID *) { return NotForThisKind(73, false); }
int CLocalNode::GetSensorNo() { return NotForThisKind(79, 0); }
int CLocalNode::GetAlarmOutNo() { return NotForThisKind(85, 0); }
bool CLocalNode::GetLinkBGUID(GUID *) { return NotForThisKind(91, false); }
bool CLocalNode::GetRoleLink4GUID(GUID *) { return NotForThisKind(97, false); }
bool CLocalNode::GetRoleLink8GUID(GUID *) { return NotForThisKind(103, false); }
bool CLocalNode::GetRoleLink0GUID(GUID *) { return NotForThisKind(109, false); }
uint8_t CLocalNode::GetChannelOption() { return NotForThisKind<uint8_t>(115, 0); }
int CLocalNode::GetStreamCount() { return NotForThisKind(121, 0); }
bool CLocalNode::GetStreamResolution(int, int *, int *) { return NotForThisKind(127, false); }
bool CLocalNode::GetStreamText(int, char *, int) { return NotForThisKind(133, false); }
// Unlike its neighbours this default makes no report: lacking append information is an ordinary
// answer.
bool CLocalNode::GetAppendInfo(char *, int) { return false; }
int CLocalNode::GetDeviceID() { return NotForThisKind(145, 0); }
// Gives the address of the null GUID rather than a null pointer, so the result can be
// dereferenced.
const GUID *CLocalNode::GetDeviceGUID() { return NotForThisKind(151, &GUID_NULL); }
int CLocalNode::GetDeviceOption() { return NotForThisKind(157, 0); }
int CLocalNode::GetDeviceType() { return NotForThisKind(163, 0); }
int CLocalNode::GetDeviceValue() { return NotForThisKind(169, 0); }
int CLocalNode::GetAlarmOutValue() { return NotForThisKind(175, 0); }
bool CLocalNode::IsSensorModeOne() { return NotForThisKind(181, false); }
bool CLocalNode::IsSensorOptionSet() { return NotForThisKind(187, false); }
bool CLocalNode::GetAlarmOutLinkGUID(GUID *) { return NotForThisKind(193, false); }
bool CLocalNode::IsPNP() { return NotForThisKind(204, false); }
int CLocalNode::GetPNPIndex() { return NotForThisKind(210, -1); }

// The count starts at 1, so the creator owns a reference and must release it.
CLocalNodeBase::CLocalNodeBase(int nodeID, uint32_t type) : CLocalNode(type), m_id(nodeID)
{
    LiveNodes &live = Live();
    CAutoLock guard(&live.lock);
    live.nodes.insert(this);
}

CLocalNodeBase::~CLocalNodeBase()
{
    LiveNodes &live = Live();
    CAutoLock guard(&live.lock);
    live.nodes.erase(this);
}

size_t CLocalNodeBase::LiveNodeCount()
{
    LiveNodes &live = Live();
    CAutoLock guard(&live.lock);
    return live.nodes.size();
}

int CLocalNodeBase::Release()
{
    // fetch_sub returns the old count: from 2 it yields 2, leaving 1. Only the thread that takes
    // the count from 1 to 0 deletes.
    long left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    // Uses the local value because the node may already be gone.
    return int(left);
}

bool CLocalNodeBase::AreaOf(CLocalNodeBase **area)
{
    CDeviceManager *manager = CDeviceManager::Instance();
    CAutoLock guard(manager->Lock());
    return manager->FindAreaMembership(*GetGUID(), area);
}

// False means the lookup failed and id was not written. A lookup that succeeds without an area
// gives 0.
bool CLocalNodeBase::GetAreaID(int *id)
{
    CLocalNodeBase *area = nullptr;
    if (!AreaOf(&area))
        return false;
    *id = area ? area->GetID() : 0;
    return true;
}

bool CLocalNodeBase::GetAreaGUID(GUID *guid)
{
    CLocalNodeBase *area = nullptr;
    if (!AreaOf(&area))
        return false;
    *guid = area ? *area->GetGUID() : GUID_NULL;
    return true;
}

// The parent of the lowest rank in the given order, under the manager lock.
CLocalNodeBase *CLocalNodeBase::RankedParent(int order)
{
    // The list is the manager's own, so the caller must hold the lock for this whole method; the
    // returned parent carries no added reference.
    const std::list<CLocalNodeBase *> *parents = CDeviceManager::Instance()->FindParents(*GetGUID());
    if (!parents)
        return nullptr;
    // An empty list is reported, then falls through the loop and returns null like a missing one.
    if (parents->empty())
        ReportLocalNode("LocalNodeBase", 182);
    CLocalNodeBase *winner = nullptr;
    int best = -1;
    for (CLocalNodeBase *parent : *parents) {
        int rank = Rank(order, parent->NodeType());
        if (rank < 0)
            continue;
        // A tie with the current best is reported, and the earlier parent stays because the
        // comparison below is strict.
        if (winner && rank == best)
            ReportLocalNode("LocalNodeBase", 196);
        // With parents 5121 and 4609, order 1 picks 4609 (rank 1 against 2) and order 2 picks 5121
        // (rank 1 against 3).
        if (!winner || rank < best) {
            winner = parent;
            best = rank;
        }
    }
    return winner;
}

int CLocalNodeBase::RankedParentID(int order)
{
    // Held until the ID has been read, since RankedParent adds no reference. 0 stands for no
    // ranked parent.
    CAutoLock guard(CDeviceManager::Instance()->Lock());
    CLocalNodeBase *parent = RankedParent(order);
    return parent ? parent->GetID() : 0;
}

// Copies the GUID out under the lock, so the caller gets no pointer into the parent; out must not
// be null.
GUID *CLocalNodeBase::RankedParentGUID(int order, GUID *out)
{
    CAutoLock guard(CDeviceManager::Instance()->Lock());
    CLocalNodeBase *parent = RankedParent(order);
    *out = parent ? *parent->GetGUID() : GUID_NULL;
    return out;
}

// The link operations report under the name LocalNodeBase, which tells them apart from the getters
// above. Kinds that support links override them.
bool CLocalNodeBase::AddSensor(CLocalNodeBase *) { return NotForThisBase(66, false); }
bool CLocalNodeBase::RemoveSensor(CLocalNodeBase *) { return NotForThisBase(72, false); }
CLocalNodeBase *CLocalNodeBase::GetSensor(int) { return NotForThisBase<CLocalNodeBase *>(78, nullptr); }
// Leaves the list as the caller passed it, so earlier entries remain.
void CLocalNodeBase::GetSensors(std::list<CLocalNodeBase *> &) { ReportLocalNode("LocalNodeBase", 84); }
bool CLocalNodeBase::AddAlarmOut(CLocalNodeBase *) { return NotForThisBase(89, false); }
bool CLocalNodeBase::RemoveAlarmOut(CLocalNodeBase *) { return NotForThisBase(95, false); }
CLocalNodeBase *CLocalNodeBase::GetAlarmOut(int) { return NotForThisBase<CLocalNodeBase *>(101, nullptr); }
void CLocalNodeBase::GetAlarmOuts(std::list<CLocalNodeBase *> &) { ReportLocalNode("LocalNodeBase", 107); }
bool CLocalNodeBase::SetLinkBGUID(const GUID *) { return NotForThisBase(112, false); }
bool CLocalNodeBase::SetRoleLink0GUID(const GUID *) { return NotForThisBase(118, false); }
bool CLocalNodeBase::SetRoleLink4GUID(const GUID *) { return NotForThisBase(124, false); }
bool CLocalNodeBase::SetRoleLink8GUID(const GUID *) { return NotForThisBase(130, false); }
bool CLocalNodeBase::SetLinkGUID(const GUID *) { return NotForThisBase(136, false); }
bool CLocalNodeBase::SetEnabled(bool) { return NotForThisBase(142, false); }
