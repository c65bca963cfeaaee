// Plays one channel between two times in one of five manners. The reading
// is planned as a list of section spans; one span at a time is read by a
// read task of the current manner, registered with the read/write control
// that reads its blocks. A frame cut at the end of a section is carried
// into the read task of the next section of the same kind. While a section
// is read, the read task of the next one of the same kind is made ahead on
// the read/write control thread. The damages met on the playback's behalf
// (on either thread) are handed to its reader once the frames read before
// them are out, so a reader hears of a damage where its play stops.
#pragma once

#include "avpstore.h"
#include "avpstore/base/damage_report.h"
#include "avpstore/read/prepared_read.h"
#include "avpstore/read/read_task.h"
#include "avpstore/read/reading_task.h"
#include "common/guid_text.h"

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>

// The resource type a playback takes of CResourceCount.
constexpr unsigned PLAYBACK_DECODE_RESOURCE = 0x10;

class CPlaybackTask : public CReadingTask, private CDamageListener {
public:
    CPlaybackTask(const GUID &channel, int stream, uint32_t start, uint32_t end, const task_context &context);
    ~CPlaybackTask() override;

    bool Start() override;
    void Stop() override;
    void Release() override;
    int GetNext(void **out) override;
    bool Keyframe(const FILETIME *time) override;
    bool Rewind(const FILETIME *time) override;
    bool Previous(const FILETIME *time) override;
    bool PreviousKeyframe(const FILETIME *time) override;
    bool Playback(const FILETIME *time) override;
    bool TakeDamage(avp_damage_info *out) override;

    PLAYBACK_MODE Mode() const { return m_mode; }
    uint32_t Position() const { return m_position; }
    uint64_t CurrentTime() const { return m_currentTime; }
    const std::list<section_span> &Spans() const { return m_spans; }
    // The read task being made ahead, or null.
    CPreparedRead *Prepared() const { return m_prepared.get(); }

private:
    // Re-plans for a new manner over [lower, upper]; false (nothing
    // changed) when upper is before lower.
    bool Switch(PLAYBACK_MODE mode, uint32_t lower, uint32_t upper, uint64_t time);
    // The switch of one export: forward over [time, end], backward over
    // [start, time] with the latest section first.
    bool SwitchAt(PLAYBACK_MODE mode, const FILETIME *time, bool backward);
    bool Refill();
    // False while the span's read task is still being made ahead.
    bool StartNextSpan();
    CReadTask *MakeReadTask(const section_span &span);
    // The read task of the span after current, when it continues current's
    // recording, is made ahead; anything made ahead before is dropped.
    void PrepareNext(const section_span &current);
    void DropPrepared();
    // The read task of a span has finished.
    void Finished();
    // True when the span's task starts among frames that go on with an
    // earlier section: the task is dropped and that section planned first.
    bool LookBack(const section_span &span, CReadTask *&task);
    // Plans next first: the read task's last frame was cut at its section's
    // end.
    void PlanCutFrameEnd(section_span next);
    bool Forward() const { return m_mode == PLAYBACK_MODE_ALL_FRAMES || m_mode == PLAYBACK_MODE_KEYFRAME; }
    // A damage met on the consumer's thread: due at once.
    void OnDamage(const damage_note &note) override;
    // Makes damages due to the reader: the time they may cost runs from
    // the last frame handed out to the end of the span read (its start,
    // backward).
    void Due(const std::vector<damage_note> &notes, const section_span *span);
    void Due(const damage_note &note, const section_span *span);
    // The section spans of [lower, upper]: a section that cannot be opened
    // is no damage of this channel's (its owners are unknown).
    void SpansOf(uint32_t lower, uint32_t upper, std::list<section_span> &out);

    // Damages kept for the reader, at most this many.
    static constexpr size_t kDueDamages = 64;

    // Sections an earlier one was looked for, at most this many per plan.
    static constexpr size_t kLookBackSections = 4;

    std::map<GUID, std::set<uint32_t>, GuidLess> m_visited;
    std::map<GUID, std::set<uint32_t>, GuidLess> m_lookedBack;
    size_t m_lookBacks = 0;
    section_span m_readSpan{}; // the span of the read task
    // The section right after the last one read, of its kind, that the
    // channel owns blocks in: the only one that goes on with it.
    bool m_haveNext = false;
    section_span m_next{};
    // Sections read for the last key frame of the record in them.
    std::map<GUID, std::set<uint32_t>, GuidLess> m_fromLastKey;
    std::set<GUID, GuidLess> m_sections;
    uint32_t m_position;
    uint32_t m_lastKind = 0;
    uint32_t m_streamKind;
    PLAYBACK_MODE m_mode = PLAYBACK_MODE_ALL_FRAMES;
    uint64_t m_currentTime = 0;
    std::shared_ptr<CPreparedRead> m_prepared;
    // Taken by the reader under the task registry's lock, as GetNext runs.
    std::deque<avp_damage_info> m_damage;
    std::optional<uint32_t> m_lastFrame;      // seconds of the last frame handed out since the switch
    std::optional<section_span> m_startSpan;  // the span being started
};
