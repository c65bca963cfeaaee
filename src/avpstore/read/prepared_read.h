// The read task of the next section of a playback, made on the read/write
// control thread while the current section is still being read, so that
// changing sections costs the consumer no wait: the section's header, index
// and owner table are read by then. The playback takes the task when it
// starts that section; a seek or a stop drops it, and a task nobody takes
// is deleted by whoever lets go of the preparation last.
#pragma once

#include "avpstore/base/damage_report.h"
#include "avpstore/base/section_span.h"
#include "avpstore/read/read_task.h"
#include "common/critical_section.h"

#include <functional>

class CPreparedRead {
public:
    enum class State { Waiting, Making, Ready, Failed, Taken, Dropped };
    typedef std::function<CReadTask *()> Maker;

    CPreparedRead(const section_span &span, Maker make);
    ~CPreparedRead();
    CPreparedRead(const CPreparedRead &) = delete;
    CPreparedRead &operator=(const CPreparedRead &) = delete;

    // Control thread: makes the task, unless the preparation was dropped.
    void Run();
    // Consumer: the task once it is ready (*out, owned by the caller from
    // then on); Waiting or Making while it is not yet; Failed when it could
    // not be made.
    State Take(CReadTask **out);
    // A seek or a stop: the task is not wanted any more.
    void Drop();
    const section_span &Span() const { return m_span; }
    // The damages met while the task was made.
    std::vector<damage_note> TakeDamage() { return m_damage.TakeAll(); }
    State Now();

private:
    static void Delete(CReadTask *task);

    const section_span m_span;
    const Maker m_make;
    CDamageNotes m_damage;
    CCriticalSection m_lock;
    State m_state GUARDED_BY(m_lock) = State::Waiting;
    CReadTask *m_task GUARDED_BY(m_lock) = nullptr;
};
