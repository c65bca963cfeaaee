#include "avpstore/read/read_task.h"

#include "avpstore/base/avp_parameter.h"
#include "avpstore/base/damage_report.h"
#include "common/share_manager.h"
#include "common/shfl_frame.h"
#include "common/time_value.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

const char kTaskSource[] = "TaskManager\\ReadTask";
const char kPassedOver[] = "holds bytes where a frame head of the channel must begin; they are passed over";

// Copies a carry, sharing its frame in progress.
void CopyCarry(const read_carry &from, read_carry &to)
{
    if (to.frame)
        CShareManager::ReportAssert(kTaskSource, "ASSERT", ReportId(577));
    if (from.headLength > 0 && from.frame)
        CShareManager::ReportAssert(kTaskSource, "ASSERT", ReportId(581));
    ResetCarry(to);
    to = from;
    if (to.frame)
        CMemPoolManager::Instance()->AddRefMemBlock(to.frame);
    for (CMemBlock *f : to.leadIn)
        CMemPoolManager::Instance()->AddRefMemBlock(f);
}

} // namespace

void ResetCarry(read_carry &carry)
{
    if (carry.frame)
        CMemPoolManager::Instance()->ReleaseMemBlock(carry.frame);
    for (CMemBlock *f : carry.leadIn)
        CMemPoolManager::Instance()->ReleaseMemBlock(f);
    carry = read_carry{};
}

void DropCut(read_carry &carry)
{
    if (carry.frame || carry.headLength > 0)
        carry.broken = true;
    if (carry.frame)
        CMemPoolManager::Instance()->ReleaseMemBlock(carry.frame);
    carry.frame = nullptr;
    carry.headLength = 0;
    carry.missing = 0;
}

uint64_t FrameTimeOf(const _shfl_frame_head &head)
{
    return head.frameTime;
}

uint32_t FrameSecondsOf(const _shfl_frame_head &head)
{
    return SecondsOfFileTime(head.frameTime);
}

uint32_t SecondsOfFileTime(uint64_t fileTime)
{
    return static_cast<uint32_t>(CTimeValue::FromFileTime(fileTime).Seconds());
}

uint64_t FileTimeOfSeconds(uint32_t seconds)
{
    return CTimeValue(seconds, 0).ToFileTime();
}

// The held blocks that join into one run of bytes, read front to back.
class CReadTask::Chain {
public:
    // passed: told of each part the walk has gone past, in order.
    explicit Chain(std::function<void(CReadBlock *)> passed) : m_passed(std::move(passed)) {}
    void Add(CReadBlock *block)
    {
        m_parts.push_back({block, block->ConsumeOffset(), block->Trailer()->used});
        m_total += block->Trailer()->used;
    }
    size_t Parts() const { return m_parts.size(); }
    uint64_t Total() const { return m_total; }
    uint64_t Position() const { return m_done + m_at; }
    bool AtEnd()
    {
        SkipEmptyParts();
        return m_part >= m_parts.size();
    }
    size_t PartIndex() const { return m_part; }
    uint32_t LeftInPart() const { return m_part < m_parts.size() ? m_parts[m_part].length - m_at : 0; }
    // The data block of part i, and whether the record's payload in it runs
    // to the block's end (a block the recorder went on from is full).
    uint32_t BlockOf(size_t i) const { return m_parts[i].block->Number(); }
    CReadBlock *BlockAt(size_t i) const { return m_parts[i].block; }
    bool Full(size_t i, uint32_t payload) const { return m_parts[i].begin + m_parts[i].length == payload; }
    // The bytes of part i not yet walked, and where they begin.
    uint32_t LeftIn(size_t i) const { return i == m_part ? LeftInPart() : m_parts[i].length; }
    const uint8_t *At(size_t i) const
    {
        return i == m_part ? Ptr() : m_parts[i].block->Data() + m_parts[i].begin;
    }
    const uint8_t *Ptr() const
    {
        const ChainPart &p = m_parts[m_part];
        return p.block->Data() + p.begin + m_at;
    }
    // Moves on up to n bytes; returns how many there were.
    uint64_t Advance(uint64_t n) { return Walk(n, nullptr, 0); }
    // Appends up to n bytes to a frame whose node holds `whole` bytes;
    // returns how many there were.
    uint64_t CopyTo(CMemBlock *frame, uint64_t n, int whole) { return Walk(n, frame, whole); }

private:
    void SkipEmptyParts()
    {
        while (m_part < m_parts.size() && m_at >= m_parts[m_part].length) {
            m_done += m_parts[m_part].length;
            if (m_passed && m_part + 1 < m_parts.size())
                m_passed(m_parts[m_part].block);
            ++m_part;
            m_at = 0;
        }
    }
    uint64_t Walk(uint64_t n, CMemBlock *frame, int whole)
    {
        uint64_t moved = 0;
        while (moved < n && !AtEnd()) {
            uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(n - moved, LeftInPart()));
            if (frame)
                CMemPoolManager::Instance()->AppendMemBlock(frame, Ptr(), static_cast<int>(step), whole);
            m_at += step;
            moved += step;
        }
        return moved;
    }

    std::function<void(CReadBlock *)> m_passed;
    std::vector<ChainPart> m_parts;
    uint64_t m_total = 0;
    size_t m_part = 0;
    uint32_t m_at = 0;   // within the current part
    uint64_t m_done = 0; // bytes of the parts before it
};

CReadTask::CReadTask(const GUID &controlKey, CAVReadBase *reader, const GUID &source, uint32_t sectionIndex,
                     CReadBlockManager *pool)
    : m_controlKey(controlKey), m_source(source), m_sectionIndex(sectionIndex), m_pool(pool), m_reader(reader)
{
}

CReadTask::~CReadTask()
{
    if (!m_held.empty())
        CShareManager::ReportAssert(kTaskSource, "ASSERT", ReportId(32));
    if (!m_frames.empty())
        CShareManager::ReportAssert(kTaskSource, "ASSERT", ReportId(33));
    for (CReadBlock *b : m_held)
        m_pool->Return(b);
    m_held.clear();
    ReleaseQueued();
    ResetCarry(m_carry);
}

bool CReadTask::OpenSection()
{
    // A section that cannot be opened leaves the task closed, as any other
    // failed start does: it hands out nothing and reads nothing.
    if (!m_reader->OpenSection(m_source, m_sectionIndex)) {
        CloseSection();
        return false;
    }
    m_sectionGuid = m_reader->Header().sectionGuid;
    m_payload = m_reader->Header().blockSize - BLOCK_TRAILER_SIZE;
    m_maxFrame = m_reader->MaxFrameLength();
    return true;
}

int CReadTask::NextFrame(CMemBlock **out)
{
    // Held blocks are parsed while frames are still queued (the parse stops
    // at the queue's limit): blocks go back to the pool as soon as they
    // are parsed, not once the queue has run dry, so the control thread is
    // never left with every block held and nothing to read into.
    if (m_frames.empty() || HeldBlocks() != 0)
        ProcessBlocks();
    return TakeQueued(out);
}

int CReadTask::TakeQueued(CMemBlock **out)
{
    ReportDue(false);
    if (!m_frames.empty()) {
        *out = m_frames.front();
        m_frames.pop_front();
        --m_frameCount;
        ++m_framesTaken;
        return 1;
    }
    if (!m_finished)
        return 0;
    ReportDue(true);
    return -1;
}

void CReadTask::QueueFrame(CMemBlock *frame)
{
    m_frames.push_back(frame);
    ++m_frameCount;
    ++m_framesQueued;
}

void CReadTask::ReportDue(bool all)
{
    while (!m_dueDamage.empty() && (all || m_dueDamage.front().first <= m_framesTaken)) {
        ReportDamageOnce(m_source, DescribeSection(m_source, m_sectionIndex), m_dueDamage.front().second);
        m_dueDamage.pop_front();
    }
}

void CReadTask::FlushLeadIn()
{
    for (CMemBlock *f : m_carry.leadIn)
        QueueFrame(f);
    m_carry.leadIn.clear();
}

void CReadTask::DropLeadIn()
{
    for (CMemBlock *f : m_carry.leadIn)
        CMemPoolManager::Instance()->ReleaseMemBlock(f);
    m_carry.leadIn.clear();
}

void CReadTask::ReleaseQueued()
{
    for (CMemBlock *f : m_frames)
        CMemPoolManager::Instance()->ReleaseMemBlock(f);
    m_frames.clear();
    m_frameCount = 0;
}

bool CReadTask::DependsOnLost(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    if (media.mediaKind != SHFL_MEDIA_VIDEO)
        return false;
    if (head.keyFrame)
        m_awaitKey = false;
    return m_awaitKey;
}

void CReadTask::SetMediaKind(CMemBlock *frame, uint8_t kind)
{
    // The first node holds at least the 68 head bytes (see HandleHead).
    std::list<_mem_segment> segments;
    CMemPoolManager::Instance()->GetMemBlockSegments(frame, segments);
    if (!segments.empty() && segments.front().length >= int32_t(READ_HEAD_BYTES))
        segments.front().data[SHFL_HEAD_SIZE] = kind;
}

bool CReadTask::ReadHead(CMemBlock *frame, _shfl_frame_head &head, _shfl_media_info &media)
{
    uint8_t bytes[READ_HEAD_BYTES];
    if (CMemPoolManager::Instance()->CopyMemBlock(frame, 0, bytes, READ_HEAD_BYTES) != READ_HEAD_BYTES)
        return false;
    std::memcpy(&head, bytes, sizeof(head));
    std::memcpy(&media, bytes + SHFL_HEAD_SIZE, sizeof(media));
    return true;
}

uint64_t CReadTask::CurrentTime()
{
    CShareManager::ReportAssert(kTaskSource, "ASSERT", ReportId(99));
    return 0;
}

GUID CReadTask::SectionGuid()
{
    return m_sectionGuid;
}

void CReadTask::ReadAheadLevel()
{
    uint32_t perTask = std::max<uint32_t>(CAVPParameter::TaskBlockNumber, 1);
    uint32_t n = static_cast<uint32_t>(m_held.size() * 3 / perTask);
    static const uint32_t levels[] = {4, 3, 2, 0};
    if (n < 4) {
        m_level = levels[n];
        return;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "dwBlockNum = %u", n);
    CShareManager::ReportAssert(kTaskSource, text, ReportId(530));
}

bool CReadTask::Reload(CSectionSync *)
{
    return false;
}

uint32_t CReadTask::Level()
{
    CAutoLock lock(&m_lock);
    return m_level;
}

uint32_t CReadTask::HeldBlocks()
{
    CAutoLock lock(&m_lock);
    return static_cast<uint32_t>(m_held.size());
}

int CReadTask::ReadOneBlock(CSectionSync *control)
{
    CReadBlock *block = m_pool->Take();
    if (!block)
        return READ_ONE_BLOCK_NO_FREE_BLOCK;
    // Its playback hears of it once the frames read before it are out.
    CDamageScope scope(&m_damage);
    int r = m_closed ? READ_NEXT_BLOCK_FAILED : m_reader->ReadNextBlock(*block);
    if (r == READ_NEXT_BLOCK_EMPTY && Reload(control)) {
        m_maxFrame = m_reader->MaxFrameLength();
        r = m_reader->ReadNextBlock(*block);
    }
    if (r == READ_NEXT_BLOCK_OK) {
        CAutoLock lock(&m_lock);
        m_held.push_back(block);
        ReadAheadLevel();
        return READ_ONE_BLOCK_READ;
    }
    CloseSection();
    m_pool->Return(block);
    return READ_ONE_BLOCK_NOTHING_MORE;
}

void CReadTask::ProcessBlocks()
{
    // The blocks are parsed outside the lock: the control thread only ever
    // appends blocks, and never touches one once it is held, so it goes on
    // reading meanwhile. Only this thread takes blocks off the front.
    std::vector<CReadBlock *> held;
    // Read first: once closed, every block the task will get is held.
    bool closed = m_closed;
    {
        CAutoLock lock(&m_lock);
        held.assign(m_held.begin(), m_held.end());
    }
    m_givenBack = 0;
    m_givenBackBytes = 0;
    Chain chain([this](CReadBlock *b) { GiveBackParsed(b); });
    int32_t last = m_carry.lastSequence;
    bool broken = false;
    for (CReadBlock *b : held) {
        int32_t seq = static_cast<int32_t>(b->Sequence());
        if (seq != READ_SEQUENCE_WHOLE && seq <= last) {
            broken = true;
            break;
        }
        // Blocks were passed over before it: it starts a chain of its own.
        if (b->AfterGap() && chain.Parts() != 0)
            break;
        chain.Add(b);
        last = seq;
    }
    bool stoppedEarly = false;
    uint64_t reached = Parse(chain, &stoppedEarly);
    NoteLastBlock(chain);
    CAutoLock lock(&m_lock);
    if (stoppedEarly) {
        if (m_carry.frame)
            CShareManager::ReportAssert(kTaskSource, "ASSERT", ReportId(171));
        Consume(reached, chain.Parts(), held.size());
    } else if (broken) {
        // The next block does not continue these: what is cut is lost.
        Consume(chain.Total(), chain.Parts(), held.size());
        ResetCarry(m_carry);
    } else {
        Consume(reached, chain.Parts(), held.size());
        if (closed && reached == 0)
            m_finished = true;
    }
    ReadAheadLevel();
}

void CReadTask::GiveBackParsed(CReadBlock *block)
{
    // Every ending of a parse consumes at least the bytes the walk has
    // passed, so the block is consumed whole now rather than at the end.
    CAutoLock lock(&m_lock);
    if (m_held.empty() || m_held.front() != block) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return;
    }
    m_held.pop_front();
    m_carry.lastSequence = static_cast<int32_t>(block->Sequence());
    ++m_givenBack;
    m_givenBackBytes += block->Trailer()->used;
    m_pool->Return(block);
    ReadAheadLevel();
}

void CReadTask::Consume(uint64_t bytes, size_t chainBlocks, size_t parsedBlocks)
{
    // The chain's blocks given back during the parse are consumed already.
    bytes -= m_givenBackBytes;
    chainBlocks -= m_givenBack;
    parsedBlocks -= m_givenBack;
    size_t i = 0;
    for (; i < chainBlocks && !m_held.empty(); ++i) {
        CReadBlock *b = m_held.front();
        uint32_t left = b->Trailer()->used;
        if (left > bytes) {
            b->Consume(b->ConsumeOffset() + static_cast<uint32_t>(bytes));
            break;
        }
        bytes -= left;
        m_held.pop_front();
        m_carry.lastSequence = static_cast<int32_t>(b->Sequence());
        m_pool->Return(b);
    }
    // A block of those parsed is left (partly read, or not continuing the
    // chain): its sequence is checked anew. Blocks read meanwhile do not
    // count, or a block that does not continue the last one would be taken
    // as continuing it.
    if (i < parsedBlocks)
        m_carry.lastSequence = -1;
}

uint64_t CReadTask::Parse(Chain &chain, bool *stoppedEarly)
{
    bool stop = false;
    if (!chain.AtEnd())
        StartChain(chain);
    if (m_verifyCarry && !chain.AtEnd())
        CheckContinuation(chain);
    if (m_carry.frame) {
        int whole = CMemPoolManager::Instance()->GetMemBlockLength(m_carry.frame) + static_cast<int>(m_carry.missing);
        m_carry.missing -= static_cast<uint32_t>(chain.CopyTo(m_carry.frame, m_carry.missing, whole));
        if (m_carry.missing != 0)
            return chain.Total();
        if (FinishFrame(&stop) && stop)
            return chain.Total();
    } else if (m_carry.missing != 0) {
        m_carry.missing -= static_cast<uint32_t>(chain.Advance(m_carry.missing));
        if (m_carry.missing != 0)
            return chain.Total();
    }
    size_t framePart = SIZE_MAX;
    while (!chain.AtEnd()) {
        if (m_frameCount > READ_QUEUE_LIMIT && !(m_continueInBlock && chain.PartIndex() == framePart)) {
            *stoppedEarly = true;
            return chain.Position();
        }
        size_t part = chain.PartIndex();
        uint32_t before = m_frameCount;
        if (m_carry.headLength > 0)
            ParseFromCarriedHead(chain, &stop);
        else
            ParseInBlock(chain, &stop);
        if (stop)
            return chain.Total();
        if (m_frameCount != before)
            framePart = part;
    }
    return chain.Total();
}

void CReadTask::NoteLastBlock(const Chain &chain)
{
    if (chain.Parts() != 0)
        m_lastBlock = chain.BlockOf(chain.Parts() - 1);
}

bool CReadTask::IsFrameHead(const uint8_t *p) const
{
    uint32_t magic, lengthAfterHead;
    std::memcpy(&magic, p, 4);
    if (magic != SHFL_MAGIC)
        return false;
    // The length comes from the disk: a frame is at least its own head and
    // never larger than the section's blocks in use.
    std::memcpy(&lengthAfterHead, p + offsetof(_shfl_frame_head, lengthAfterHead), 4);
    uint64_t frame = uint64_t(SHFL_HEAD_SIZE) + lengthAfterHead;
    return frame >= READ_HEAD_BYTES && frame <= m_maxFrame;
}

bool CReadTask::IsRecordHeadAt(const uint8_t *p, uint32_t available) const
{
    if (available >= SHFL_HEAD_SIZE && !IsFrameHead(p))
        return false;
    if (available >= READ_HEAD_BYTES && HeadFault(p))
        return false;
    uint8_t want[offsetof(_shfl_frame_head, lengthAfterHead)] = {};
    std::memcpy(want, &SHFL_MAGIC, sizeof(SHFL_MAGIC));
    std::memcpy(want + offsetof(_shfl_frame_head, channel), &m_reader->Record(), sizeof(GUID));
    // The bytes between the magic and the channel are flags of the frame.
    const uint32_t compared = m_reader->HeadsNameRecord() ? sizeof(want) : offsetof(_shfl_frame_head, channel);
    for (uint32_t i = 0; i < compared && i < available; ++i)
        if ((i < sizeof(SHFL_MAGIC) || i >= offsetof(_shfl_frame_head, channel)) && p[i] != want[i])
            return false;
    return true;
}

CReadTask::Agreement CReadTask::ContinuationAgrees(Chain &chain, size_t *where) const
{
    *where = chain.PartIndex();
    size_t part = chain.PartIndex();
    // Bytes of the chain that belong to what was carried in.
    uint64_t carried = m_carry.missing;
    if (m_carry.headLength > 0) {
        const uint32_t kept = static_cast<uint32_t>(m_carry.headLength);
        uint8_t joined[2 * READ_HEAD_BYTES];
        uint32_t added = std::min(chain.LeftIn(part), READ_HEAD_BYTES);
        std::memcpy(joined, m_carry.head, kept);
        std::memcpy(joined + kept, chain.At(part), added);
        bool found = false;
        for (uint32_t k = 0; k < kept && !found; ++k) {
            if (k + SHFL_HEAD_SIZE > kept + added || !IsFrameHead(joined + k))
                continue;
            if (!IsRecordHeadAt(joined + k, SHFL_HEAD_SIZE))
                return Agreement::No;
            _shfl_frame_head head;
            std::memcpy(&head, joined + k, sizeof(head));
            carried = SHFL_HEAD_SIZE + uint64_t(head.lengthAfterHead) - (kept - k);
            found = true;
        }
        if (!found)
            return Agreement::No;
    } else if (m_verifyFirst && IsRecordHeadAt(chain.At(part), chain.LeftIn(part))) {
        return Agreement::No; // it begins with a frame of its own
    }
    return RunAgrees(chain, carried, where);
}

CReadTask::Agreement CReadTask::RunAgrees(Chain &chain, uint64_t carried, size_t *where) const
{
    for (size_t i = chain.PartIndex(); i < chain.Parts(); ++i) {
        uint32_t left = chain.LeftIn(i);
        *where = i;
        if (carried < left)
            return IsRecordHeadAt(chain.At(i) + carried, left - static_cast<uint32_t>(carried)) ? Agreement::Yes
                                                                                               : Agreement::No;
        if (carried == left)
            return Agreement::Yes;
        // Carried bytes run through this block: a block the recorder went on
        // from is full.
        if (!chain.Full(i, m_payload))
            return Agreement::No;
        carried -= left;
    }
    return Agreement::NotYet;
}

void CReadTask::CheckContinuation(Chain &chain)
{
    size_t where = 0;
    switch (ContinuationAgrees(chain, &where)) {
    case Agreement::Yes:
        m_verifyCarry = false;
        return;
    case Agreement::NotYet:
        m_verifyFirst = false;
        return;
    case Agreement::No:
        break;
    }
    if (m_cutBlock >= 0)
        TraceCutFrameLost(chain, where);
    else
        TraceDamage(m_verifyFirst ? "its first bytes do not go on with the frame cut at the end of the section "
                                    "before it; that frame is dropped"
                                  : "its first blocks do not go on with the frame cut at the end of the section "
                                    "before it; that frame and the bytes taken for it are dropped");
    DropCut(m_carry);
    m_awaitKey = true;
    m_verifyCarry = false;
    m_expectHead = false;
}

void CReadTask::StartChain(Chain &chain)
{
    CReadBlock *first = chain.BlockAt(chain.PartIndex());
    bool carried = m_carry.frame || m_carry.headLength > 0 || m_carry.missing > 0;
    if (first->AfterGap()) {
        // Blocks before it were passed over as not the record's (traced by
        // the reader). Were they the record's, what was cut before them
        // does not go on here, and the loss shows there: a frame cut is
        // checked to go on, else a head must begin here. Were they another
        // channel's under owner entries that lie, the stream goes on.
        first->ClearGap();
        TraceDamage(CAVReadBase::LostText(first->GapFirst(), first->GapLast(), "the reading goes on after them"));
        if (carried) {
            m_verifyCarry = true;
            m_verifyFirst = false;
            m_cutBlock = m_lastBlock;
        } else {
            // Nothing tells whether they were: what needs them waits.
            m_expectHead = true;
            m_awaitKey = true;
        }
    } else if (first->Sequence() == 0 && !carried) {
        // An indexed frame begins where the reading of the block starts.
        m_expectHead = first->ConsumeOffset() != 0;
    }
}

void CReadTask::TraceDamage(const std::string &what)
{
    // Told once the frames parsed before it are out: the reader hears of a
    // loss where the frames stop.
    m_dueDamage.emplace_back(m_framesQueued, what);
}

void CReadTask::NoteLoss(const Chain &chain, const char *what)
{
    TraceDamage("data block " + std::to_string(chain.BlockOf(chain.PartIndex())) + " " + what);
    m_awaitKey = true;
    m_expectHead = false;
}

const char *CReadTask::HeadFault(const uint8_t *p) const
{
    if (const char *fault = ShflFrameView::StoredHeadFault(p))
        return fault;
    if (!m_reader->HeadsNameRecord())
        return nullptr;
    GUID channel;
    std::memcpy(&channel, p + offsetof(_shfl_frame_head, channel), sizeof(channel));
    return channel == m_reader->Record() ? nullptr : "it names another channel";
}

bool CReadTask::TakeHead(const uint8_t *p, const Chain &chain)
{
    if (const char *fault = HeadFault(p)) {
        NoteLoss(chain, (std::string("holds a frame head that is no frame of the channel (") + fault +
                         "); it is passed over")
                            .c_str());
        return false;
    }
    return true;
}

bool CReadTask::ParseFromCarriedHead(Chain &chain, bool *stop)
{
    uint32_t carried = static_cast<uint32_t>(m_carry.headLength);
    m_carry.headLength = 0;
    uint32_t left = chain.LeftInPart();
    if (left <= READ_HEAD_BYTES)
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
    uint32_t added = std::min(left, READ_HEAD_BYTES);
    std::memcpy(m_headBuffer, m_carry.head, carried);
    std::memcpy(m_headBuffer + carried, chain.Ptr(), added);
    for (uint32_t k = 0; k < carried && k + READ_HEAD_BYTES <= carried + added; ++k) {
        if (!IsFrameHead(m_headBuffer + k) || !TakeHead(m_headBuffer + k, chain))
            continue;
        if (k != 0 && m_expectHead)
            NoteLoss(chain, kPassedOver);
        chain.Advance(k + READ_HEAD_BYTES - carried);
        HandleHead(m_headBuffer + k, chain, stop);
        return true;
    }
    // The carried bytes are dropped; the block is searched as it is.
    if (m_expectHead)
        NoteLoss(chain, kPassedOver);
    return false;
}

bool CReadTask::ParseInBlock(Chain &chain, bool *stop)
{
    const uint8_t *p = chain.Ptr();
    uint32_t left = chain.LeftInPart();
    // A head is taken from the block only when more than its 68 bytes are
    // left after it; otherwise it is completed from the next block.
    for (uint32_t o = 0; left - o > READ_HEAD_BYTES;) {
        const void *hit = std::memchr(p + o, 'S', left - READ_HEAD_BYTES - o);
        if (!hit)
            break;
        o = static_cast<uint32_t>(static_cast<const uint8_t *>(hit) - p);
        if (IsFrameHead(p + o) && TakeHead(p + o, chain)) {
            if (o != 0 && m_expectHead)
                NoteLoss(chain, kPassedOver);
            uint8_t head[READ_HEAD_BYTES];
            std::memcpy(head, p + o, READ_HEAD_BYTES);
            chain.Advance(o + READ_HEAD_BYTES);
            HandleHead(head, chain, stop);
            return true;
        }
        ++o;
    }
    uint32_t keep = std::min(left, READ_HEAD_BYTES);
    if (left > keep && m_expectHead)
        NoteLoss(chain, kPassedOver);
    std::memcpy(m_carry.head, p + left - keep, keep);
    m_carry.headLength = static_cast<int32_t>(keep);
    chain.Advance(left);
    return false;
}

void CReadTask::HandleHead(const uint8_t *bytes, Chain &chain, bool *stop)
{
    _shfl_frame_head head;
    _shfl_media_info media;
    std::memcpy(&head, bytes, sizeof(head));
    std::memcpy(&media, bytes + SHFL_HEAD_SIZE, sizeof(media));
    uint32_t body = head.lengthAfterHead - SHFL_MEDIA_INFO_SIZE;
    if (body > chain.LeftInPart() && !CutFrameGoesOn(chain, body))
        return;
    bool back = GoesBack(head, media);
    if (back)
        NoteLoss(chain, "holds frames whose times go back (an older copy of the channel's blocks); they are "
                        "passed over");
    // The frame's length is known good: the next head follows it.
    m_expectHead = true;
    if (back || !AcceptFrame(head, media)) {
        m_carry.missing = body - static_cast<uint32_t>(chain.Advance(body));
        return;
    }
    // One node sized for the whole frame: the rest is appended without
    // further allocation. From the pool it is a buffer an earlier frame
    // gave back, its pages already there.
    int whole = static_cast<int>(SHFL_HEAD_SIZE + head.lengthAfterHead);
    CMemBlock *frame = m_nodePool ? m_nodePool->CreateFrame(bytes, READ_HEAD_BYTES, whole)
                                  : CMemPoolManager::Instance()->CreateMemBlock(bytes, READ_HEAD_BYTES, whole);
    if (!frame) {
        m_awaitKey = true; // refused: the frames that need it cannot be shown
        m_carry.missing = body - static_cast<uint32_t>(chain.Advance(body));
        return;
    }
    m_carry.frame = frame;
    m_carry.missing = body - static_cast<uint32_t>(chain.CopyTo(frame, body, whole));
    if (m_carry.missing == 0)
        FinishFrame(stop);
}

bool CReadTask::CutFrameGoesOn(Chain &chain, uint32_t body)
{
    size_t where = 0;
    m_cutBlock = chain.BlockOf(chain.PartIndex());
    switch (RunAgrees(chain, body, &where)) {
    case Agreement::Yes:
        return true;
    case Agreement::NotYet:
        // Checked on in the blocks still to come.
        m_verifyCarry = true;
        m_verifyFirst = false;
        return true;
    case Agreement::No:
        break;
    }
    TraceCutFrameLost(chain, where);
    m_awaitKey = true;
    m_expectHead = false;
    return false;
}

void CReadTask::TraceCutFrameLost(const Chain &chain, size_t where)
{
    // The same words whether the disagreement shows at once or once the
    // next blocks came: a damage is traced once however it is read.
    TraceDamage("data block " + std::to_string(chain.BlockOf(where)) +
                " does not go on with the frame cut at the end of the channel's data block " +
                std::to_string(m_cutBlock) + "; that frame is dropped");
}

bool CReadTask::GoesBack(const _shfl_frame_head &head, const _shfl_media_info &media)
{
    if (!m_checksTimes)
        return false;
    uint64_t &last = media.mediaKind == SHFL_MEDIA_VIDEO ? m_lastVideoTime : m_lastSoundTime;
    if (head.frameTime < last)
        return true;
    last = head.frameTime;
    return false;
}

bool CReadTask::FinishFrame(bool *stop)
{
    CMemBlock *frame = m_carry.frame;
    m_carry.frame = nullptr;
    if (!frame)
        return false;
    PushFrame(frame, stop);
    return true;
}

void CReadTask::ReleaseBlocks()
{
    {
        CAutoLock lock(&m_lock);
        for (CReadBlock *b : m_held)
            m_pool->Return(b);
        m_held.clear();
        ResetCarry(m_carry);
        ReleaseQueued();
    }
    ReportDue(true);
    CloseSection();
}

void CReadTask::CloseSection()
{
    if (m_closed.exchange(true))
        return;
    m_reader->CloseSection();
}

void CReadTask::GiveCarry(read_carry &to)
{
    if (HeldBlocks() != 0)
        CShareManager::ReportAssert(kTaskSource, "ASSERT", ReportId(39));
    CopyCarry(m_carry, to);
    // A reading that stopped early (a damaged block, a cut image) cut its
    // last frame where the recorder did not: it goes on nowhere.
    if (!m_reader->ReadToEnd())
        DropCut(to);
    to.broken = to.broken || m_awaitKey || m_reader->Damaged();
}

void CReadTask::TakeCarry(const read_carry &from)
{
    if (HeldBlocks() != 0)
        CShareManager::ReportAssert(kTaskSource, "ASSERT", ReportId(45));
    CopyCarry(from, m_carry);
    m_awaitKey = m_awaitKey || m_carry.broken;
    m_carry.broken = false;
    m_cutBlock = -1;
    m_verifyCarry = m_verifyFirst = m_carry.frame || m_carry.headLength > 0 || m_carry.missing > 0;
}
