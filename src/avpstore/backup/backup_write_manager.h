// One attached stream of the backup writer: packs the stream's frames into
// write blocks and the blocks into the stream's section files, one file
// after the other, and tells the stream's callback about every frame.
//
// Threads: everything but SetCallBack, MarkClosing and WaitForCallbacks runs
// on the writer's worker thread (or in BACKUP_Stop after the worker has
// stopped).
#pragma once

#include "avpstore/record/av_write_frame.h"
#include "avpstore/record/write_block.h"
#include "backup.h"
#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "common/frame_data.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class WriteManager {
public:
    WriteManager(backup_file_handle backup, backup_stream_id stream, const GUID &channel, std::string folder,
                 const char *name);
    virtual ~WriteManager();
    WriteManager(const WriteManager &) = delete;
    WriteManager &operator=(const WriteManager &) = delete;

    backup_file_handle Backup() const { return m_backup; }
    bool IsClosing() const { return m_closing; }
    void SetCallBack(StreamCallBack callback, void *user);
    // After this no callback starts; WaitForCallbacks returns once the one
    // running (if any) has returned.
    void MarkClosing() { m_closing = true; }
    void WaitForCallbacks();

    // Writes one queued frame (its media kind already stored as written).
    void WriteFrame(CFrameDataEx &frame);
    // Writes the last partial block and closes the section file.
    void Close();

private:
    // The frame's bytes as one run: its own buffer, or m_scratch for a chain.
    bool FrameBytes(CFrameDataEx &frame, uint8_t *&bytes, uint32_t &len);
    // Cuts len to the head, extension and payload and makes the head's
    // length agree; false when the bytes are fewer than those.
    bool KeepFrameProper(uint8_t *bytes, uint32_t &len);
    uint64_t Room();
    bool OpenSection(uint32_t seconds);
    // Whether the file's index lacks room for the block's entries and more.
    bool IndexFull(size_t more);
    // Closes the file and opens the next one, named after seconds.
    bool NextSection(uint32_t seconds);
    void CloseSection();
    // Writes the full block, into the next file when this one is full.
    bool WriteBlock();
    // Writes the block into the open file; resets it unless there was no room.
    bool PutBlock();
    // Result 1 for the frame, and the stream ends.
    void Fail(const _backup_frame_info &info, const FILETIME &time);
    void Notify(const _backup_frame_info &info, const FILETIME &time, unsigned result);
    void Report(int line, const char *text);

    const backup_file_handle m_backup;
    const backup_stream_id m_stream;
    const GUID m_channel;
    const std::string m_folder;
    const std::string m_stem;
    std::atomic<bool> m_closing{false};

    // Worker thread only.
    std::unique_ptr<CWriteBlock> m_block;
    std::unique_ptr<CAVWriteFrame> m_writer;
    std::vector<uint8_t> m_scratch;
    bool m_surplusReported = false;

    // Guards the callback and its user value; a leaf, never held while the
    // callback runs: a detach waits for it on m_calls.
    CCriticalSection m_callbackLock;
    CCallsInFlight m_calls;
    StreamCallBack m_callback GUARDED_BY(m_callbackLock) = nullptr;
    void *m_user GUARDED_BY(m_callbackLock) = nullptr;
};
