// Every query of the engine runs as a task: it does its work in Start (on
// the caller's thread, inside the Create call) and hands out results one
// GetNext at a time. Only the playback task has mode switches.
#pragma once

#include "avpstore.h"
#include "kivo_types.h"

#include <cstdint>

class CMemBlock;
class CPictureStoreManager;
class CReadBlockManager;
class CTaskControls;
class CTaskSources;

// Everything a task reaches of the store; owned by the store.
struct task_context {
    CTaskSources *sources = nullptr;
    CTaskControls *controls = nullptr;
    CReadBlockManager *pool = nullptr;
    CPictureStoreManager *pictures = nullptr;
};

class CTaskBase {
public:
    CTaskBase(const GUID &channel, uint32_t start, uint32_t end, const task_context &context);
    virtual ~CTaskBase() = default;
    CTaskBase(const CTaskBase &) = delete;
    CTaskBase &operator=(const CTaskBase &) = delete;

    virtual bool Start() = 0;
    virtual void Stop() {}
    virtual void Release() {}
    // > 0 bytes of a buffer the task owns, AVPSTORE_FRAME_RESULT with a
    // frame, 0 for nothing yet, -1 at the end.
    virtual int GetNext(void **out) = 0;
    virtual bool Keyframe(const FILETIME *time);
    virtual bool Rewind(const FILETIME *time);
    virtual bool Previous(const FILETIME *time);
    virtual bool PreviousKeyframe(const FILETIME *time);
    virtual bool Playback(const FILETIME *time);
    // The oldest damage met and not yet taken (playback tasks).
    virtual bool TakeDamage(avp_damage_info *) { return false; }

    const GUID &Channel() const { return m_channel; }
    uint32_t StartTime() const { return m_start; }
    uint32_t EndTime() const { return m_end; }

protected:
    // -1 with AVPSTORE_ERR_NO_MORE_DATA.
    static int NoMoreData();
    static void FreeFrame(CMemBlock *&frame);

    GUID m_channel;
    uint32_t m_start;
    uint32_t m_end;
    task_context m_context;
};
