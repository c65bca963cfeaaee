// A read task turns the data blocks its section reader selects into whole
// 'SHFL' frames for one playback manner. The read/write control thread reads
// the blocks into it (ReadOneBlock); the consumer's thread parses them inside
// NextFrame. A frame may start anywhere in a block, continue over several
// blocks, or have its head cut by a block end: the carry keeps such pieces
// from one block to the next.
#pragma once

#include "avpstore/base/damage_report.h"
#include "avpstore/read/av_read_base.h"
#include "avpstore/io/read_block_manager.h"
#include "common/critical_section.h"
#include "common/frame_node_pool.h"
#include "common/mem_block.h"
#include "common/shfl_frame.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <utility>
#include <vector>

class CSectionSync;

// The 68 bytes of frame head and media information.
constexpr uint32_t READ_HEAD_BYTES = SHFL_MIN_FRAME;
// Frames queued before a parse stops and waits for the consumer.
constexpr uint32_t READ_QUEUE_LIMIT = 32;
// Seconds of the end second still inside a forward reading, in 100 ns.
constexpr uint64_t READ_END_SECOND_REST = 9999999;

// Results of CReadTask::ReadOneBlock.
enum READ_ONE_BLOCK : int {
    READ_ONE_BLOCK_READ = 1,
    READ_ONE_BLOCK_NO_FREE_BLOCK = 2,
    READ_ONE_BLOCK_NOTHING_MORE = 3,
};

// What goes over from the read task of one section to the next.
struct read_carry {
    uint8_t head[READ_HEAD_BYTES] = {}; // a frame head cut by the end of a block
    int32_t headLength = 0;
    CMemBlock *frame = nullptr; // frame in progress, one reference
    uint32_t missing = 0;       // its bytes still to come, or bytes of a rejected frame to skip
    int32_t lastSequence = -1;
    // Frames before the wanted time, one reference each: held until a frame
    // at or after it needs them, or dropped at the next key frame.
    std::vector<CMemBlock *> leadIn;
    // Frames before this point were lost (a frame cut where the reading
    // stopped early, or a damaged block): the video frames after it up to a
    // key frame cannot be shown, only decoded.
    bool broken = false;
};

// Releases the frame in progress and empties the carry.
void ResetCarry(read_carry &carry);
// Drops what is cut at the end of the carry's section (a frame in progress,
// a head, bytes to skip): it goes on nowhere. A frame or head dropped makes
// the carry broken.
void DropCut(read_carry &carry);
// The frame time (FILETIME) and its seconds since 1970.
uint64_t FrameTimeOf(const _shfl_frame_head &head);
uint32_t FrameSecondsOf(const _shfl_frame_head &head);
uint64_t FileTimeOfSeconds(uint32_t seconds);
uint32_t SecondsOfFileTime(uint64_t fileTime);

class CReadTask {
public:
    CReadTask(const GUID &controlKey, CAVReadBase *reader, const GUID &source, uint32_t sectionIndex,
              CReadBlockManager *pool);
    virtual ~CReadTask();
    CReadTask(const CReadTask &) = delete;
    CReadTask &operator=(const CReadTask &) = delete;

    // 1 with one whole frame (the caller owns it), 0 when none is ready yet,
    // -1 when the task has finished.
    virtual int NextFrame(CMemBlock **out);
    virtual uint64_t CurrentTime();
    virtual GUID SectionGuid();
    virtual bool AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media) = 0;
    virtual void PushFrame(CMemBlock *frame, bool *stop) = 0;
    virtual void ReadAheadLevel() REQUIRES(m_lock);
    virtual bool Reload(CSectionSync *control);

    // Control thread: reads the reader's next block into a pool block.
    int ReadOneBlock(CSectionSync *control);
    // Consumer thread: parses the held blocks into frames; the control
    // thread goes on reading meanwhile.
    void ProcessBlocks();
    void ReleaseBlocks();
    void CloseSection();
    // What is cut at the section's end goes over only when the section was
    // read to its end; otherwise it is dropped.
    void GiveCarry(read_carry &to);
    // What the section before left cut is completed here only where this
    // section's first bytes agree with it (CheckContinuation).
    void TakeCarry(const read_carry &from);
    // Before Start: where a frame cut at this section's end continues.
    void SetNextSection(const GUID &source, uint32_t sectionIndex) { m_reader->SetNextSection(source, sectionIndex); }
    // Before the first frame: the pool whose buffers frames are assembled
    // in (the playback's); without one each frame gets a buffer of its own.
    void SetNodePool(CFrameNodePool *pool) { m_nodePool = pool; }

    const GUID &ControlKey() const { return m_controlKey; }
    const GUID &SourceGuid() const { return m_source; }
    uint32_t SectionIndex() const { return m_sectionIndex; }
    // Read under the lock: a consumer gives blocks back and then recomputes
    // the level, and a control round woken by the blocks must see the new
    // level, or it passes the task over and waits a whole round.
    uint32_t Level();
    bool IsClosed() const { return m_closed; }
    bool IsFinished() const { return m_finished; }
    uint32_t QueuedFrames() const { return m_frameCount; }
    uint32_t HeldBlocks();
    // The damages met while its blocks were read on the control thread.
    std::vector<damage_note> TakeDamage() { return m_damage.TakeAll(); }
    static bool ReadHead(CMemBlock *frame, _shfl_frame_head &head, _shfl_media_info &media);

protected:
    // Opens the section for the reader; the section's layout is remembered
    // so that the consumer never reads the reader's header. A failure
    // closes the task.
    bool OpenSection();
    // Takes the first queued frame: 1, or 0 / -1 as NextFrame.
    int TakeQueued(CMemBlock **out);
    void QueueFrame(CMemBlock *frame);
    // Traces the damages due: those met before the frames taken so far were
    // parsed, or all.
    void ReportDue(bool all);
    void ReleaseQueued();
    // Frames before the wanted time wait in the carry's lead-in: a frame at
    // or after it queues them first (FlushLeadIn), a key frame makes them
    // useless (DropLeadIn), and at the section's end they go over to the
    // next section of the recording with the carry. At most one group of
    // pictures is held.
    void HoldLeadIn(CMemBlock *frame) { m_carry.leadIn.push_back(frame); }
    void FlushLeadIn();
    void DropLeadIn();
    // Sets the media kind byte of a queued frame.
    static void SetMediaKind(CMemBlock *frame, uint8_t kind);
    // Whether the frame needs frames that were lost: a video frame after a
    // loss, up to the next key frame, which ends the loss.
    bool DependsOnLost(const _shfl_frame_head &head, const _shfl_media_info &media);
    // Every damage the task meets is traced here, once per opened source.
    void TraceDamage(const std::string &what);

    GUID m_controlKey;
    GUID m_source;
    uint32_t m_sectionIndex;
    std::list<CMemBlock *> m_frames;
    uint32_t m_frameCount = 0;
    bool m_continueInBlock = false;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_finished{false};
    CReadBlockManager *m_pool;
    CAVReadBase *m_reader;
    GUID m_sectionGuid{};
    // Frame lengths beyond it are damage (CAVReadBase::MaxFrameLength).
    std::atomic<uint64_t> m_maxFrame{0};
    // A forward reading: a channel's frame times never go back in it.
    bool m_checksTimes = false;
    uint64_t m_framesQueued = 0, m_framesTaken = 0;
    // Damages met while parsing, with the frames queued before them.
    std::deque<std::pair<uint64_t, std::string>> m_dueDamage;

private:
    struct ChainPart {
        CReadBlock *block;
        uint32_t begin; // payload offset of the first unconsumed byte
        uint32_t length;
    };
    class Chain;

    // Parses the chain; returns the bytes reached and whether it stopped
    // early with frames waiting for the consumer.
    uint64_t Parse(Chain &chain, bool *stoppedEarly);
    // Whole frames from the carried head or the current block on.
    bool ParseFromCarriedHead(Chain &chain, bool *stop);
    bool ParseInBlock(Chain &chain, bool *stop);
    // Magic and a length after head that a frame of this section can have.
    bool IsFrameHead(const uint8_t *p) const;
    // What is wrong with a head of 68 bytes as a stored frame of this
    // task's record (ShflFrameView::StoredHeadFault, and its channel).
    const char *HeadFault(const uint8_t *p) const;
    // A head that fails is damage: traced, and the frames after it wait for
    // a key frame.
    bool TakeHead(const uint8_t *p, const Chain &chain);
    // A loss at the chain's position: traced, the frames after it wait for
    // a key frame, and the next head is searched for.
    void NoteLoss(const Chain &chain, const char *what);
    // At the start of a parse: blocks passed over before the first block,
    // or an indexed frame starting at its offset.
    void StartChain(Chain &chain);
    // The chain's last block: where what is carried out of it was cut.
    void NoteLastBlock(const Chain &chain);
    // A frame of `body` bytes after its head that runs past the block: it
    // goes on only where the blocks it runs through are full and a head of
    // the record follows it (checked on in later blocks when they are not
    // there yet). A frame that does not is dropped as a loss.
    bool CutFrameGoesOn(Chain &chain, uint32_t body);
    // A frame whose time goes back behind one of its kind read before.
    bool GoesBack(const _shfl_frame_head &head, const _shfl_media_info &media);
    // The same, of this task's record, for as many of the head's bytes as
    // there are (fewer than 44 compare what there is).
    bool IsRecordHeadAt(const uint8_t *p, uint32_t available) const;

    enum class Agreement { Yes, No, NotYet };
    // Whether the chain goes on with what was carried in: it does not begin
    // with a frame of its own, the cut head completes to a head of the
    // record, and right after the carried frame's (or skip's) last byte
    // lies the next head of the record or the end of a block's bytes; the
    // blocks the carried bytes run through whole are full. NotYet while the
    // carried bytes reach past the blocks held.
    Agreement ContinuationAgrees(Chain &chain, size_t *where) const;
    // Whether `carried` bytes from the chain's position end in its blocks at
    // a head of the record or a block's end, running through full blocks;
    // *where is the part that decided.
    Agreement RunAgrees(Chain &chain, uint64_t carried, size_t *where) const;
    void TraceCutFrameLost(const Chain &chain, size_t where);
    // Checks the continuation before the carry takes any byte of the chain;
    // one that does not agree is dropped (and traced), and the chain parsed
    // from its own first frame.
    void CheckContinuation(Chain &chain);
    // A head found, the chain after it: the frame is assembled, or skipped.
    void HandleHead(const uint8_t *head, Chain &chain, bool *stop);
    bool FinishFrame(bool *stop);
    // Takes the bytes parsed off the first chainBlocks held blocks, of the
    // parsedBlocks the parse saw.
    void Consume(uint64_t bytes, size_t chainBlocks, size_t parsedBlocks) REQUIRES(m_lock);

    // The chain's first block, parsed to its end, goes back to the pool at
    // once, so the next read starts while the rest is parsed.
    void GiveBackParsed(CReadBlock *block);

    CFrameNodePool *m_nodePool = nullptr;
    CDamageNotes m_damage;
    uint32_t m_payload = 0;     // payload bytes of a block of the section
    bool m_awaitKey = false;    // frames were lost: video is decoded only up to a key frame
    bool m_verifyCarry = false; // the carry taken is not yet known to go on here
    bool m_verifyFirst = false; // and no byte of this section was taken for it yet
    int64_t m_cutBlock = -1;    // where the carry being checked was cut in this section
    uint32_t m_lastBlock = 0;   // the last block of the chain parsed last
    bool m_expectHead = false;  // a frame head must begin at the parse position
    uint64_t m_lastVideoTime = 0, m_lastSoundTime = 0; // of the frames parsed, forward
    size_t m_givenBack = 0;        // blocks of the chain being parsed given back so far
    uint64_t m_givenBackBytes = 0; // and their bytes
    CCriticalSection m_lock; // guards the held blocks; not held while they are parsed
    std::list<CReadBlock *> m_held GUARDED_BY(m_lock);
    uint32_t m_level GUARDED_BY(m_lock) = 4;
    uint8_t m_headBuffer[2 * READ_HEAD_BYTES] = {};
    read_carry m_carry;
};
