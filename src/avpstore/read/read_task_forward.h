// Forward read tasks: every frame, or key and special frames only. Frames
// before the wanted time are handed out to be decoded but not shown.
#pragma once

#include "avpstore/read/av_read_all_frame.h"
#include "avpstore/read/av_read_key_frame.h"
#include "avpstore/read/read_task.h"

class CReadAllFrame : public CReadTask {
public:
    CReadAllFrame(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                  CReadBlockManager *pool);

    // Opens the section and starts the reader on [start, end] (seconds) from
    // the current time (FILETIME); a failure leaves the section closed.
    bool Start(uint32_t start, uint32_t end, uint64_t currentTime);
    uint64_t CurrentTime() override { return m_lastFrameTime; }
    // Frames before it are decoded, not shown (for a task made ahead).
    void SetCurrentTime(uint64_t currentTime) { m_currentTime = currentTime; }
    bool AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media) override;
    void PushFrame(CMemBlock *frame, bool *stop) override;
    bool Reload(CSectionSync *control) override;
    // Before Start: a section read for the key frame of a group of pictures
    // that a later section goes on with starts at the record's last one.
    void StartFromLastKey() { m_readerObj.StartFromLastKey(); }

    const CAVReadAllFrame &Reader() const { return m_readerObj; }

private:
    CAVReadAllFrame m_readerObj;
    uint64_t m_currentTime = 0;
    uint64_t m_endTime = 0;
    uint64_t m_lastFrameTime = 0;
    uint32_t m_specialTime = 0; // seconds; frames before it are skipped
};

class CReadKeyframe : public CReadTask {
public:
    CReadKeyframe(const GUID &controlKey, const GUID &record, const GUID &source, uint32_t sectionIndex,
                  CReadBlockManager *pool);

    bool Start(uint32_t start, uint32_t end, uint64_t currentTime);
    uint64_t CurrentTime() override { return m_lastFrameTime; }
    // Frames before it are decoded, not shown (for a task made ahead).
    void SetCurrentTime(uint64_t currentTime) { m_currentTime = currentTime; }
    bool AcceptFrame(const _shfl_frame_head &head, const _shfl_media_info &media) override;
    void PushFrame(CMemBlock *frame, bool *stop) override;
    bool Reload(CSectionSync *control) override;

    const CAVReadKeyFrame &Reader() const { return m_readerObj; }

private:
    CAVReadKeyFrame m_readerObj;
    uint64_t m_currentTime = 0;
    uint64_t m_endTime = 0;
    uint64_t m_lastFrameTime = 0;
    uint32_t m_specialTime = 0;
};

// Media kind of a key-frame reading's non-key frame before the wanted time:
// outside SHFL_MEDIA_KIND, so the player's input refuses it.
constexpr uint8_t READ_KIND_SKIPPED = 8;
