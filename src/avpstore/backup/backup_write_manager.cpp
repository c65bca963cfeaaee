#include "avpstore/backup/backup_write_manager.h"

#include "avpstore/base/avp_parameter.h"
#include "avpstore/backup/backup_folder.h"
#include "common/mem_block.h"
#include "common/share_manager.h"
#include "common/time_value.h"
#include "platform/file.h"

#include <cstdio>
#include <cstring>

namespace {

const char kBackupWriteManagerSource[] = "WriteManager";

uint32_t SecondsOf(uint64_t frameTime)
{
    return static_cast<uint32_t>(CTimeValue::FromFileTime(frameTime).Seconds());
}

} // namespace

WriteManager::WriteManager(backup_file_handle backup, backup_stream_id stream, const GUID &channel, std::string folder,
                           const char *name)
    : m_backup(backup), m_stream(stream), m_channel(channel), m_folder(std::move(folder)), m_stem(SafeStreamName(name))
{
}

WriteManager::~WriteManager()
{
    if (m_writer || m_block)
        Close();
}

void WriteManager::Report(int line, const char *text)
{
    CShareManager::ReportMessage(text, kBackupWriteManagerSource, line);
}

void WriteManager::SetCallBack(StreamCallBack callback, void *user)
{
    {
        CAutoLock guard(&m_callbackLock);
        m_callback = callback;
        m_user = user;
    }
    // The replaced callback is never called once this returns.
    m_calls.WaitFor(this);
}

void WriteManager::WaitForCallbacks()
{
    // A callback that found the stream open entered m_calls under the lock.
    { CAutoLock guard(&m_callbackLock); }
    m_calls.WaitFor(this);
}

void WriteManager::Notify(const _backup_frame_info &info, const FILETIME &time, unsigned result)
{
    StreamCallBack callback = nullptr;
    void *user = nullptr;
    {
        CAutoLock guard(&m_callbackLock);
        if (m_closing || !m_callback)
            return;
        callback = m_callback;
        user = m_user;
        m_calls.Enter(this);
    }
    CCallsInFlight::Scope inFlight(&m_calls, this);
    callback(m_stream, info, time, user, result);
}

void WriteManager::Fail(const _backup_frame_info &info, const FILETIME &time)
{
    Notify(info, time, 1);
    m_closing = true;
}

bool WriteManager::FrameBytes(CFrameDataEx &frame, uint8_t *&bytes, uint32_t &len)
{
    len = frame.FrameLength();
    if (frame.GetLength() != FRAME_LEN_MEMBLOCK) {
        bytes = static_cast<uint8_t *>(frame.GetData()); // the queue's own copy
        return bytes && len >= SHFL_MIN_FRAME && KeepFrameProper(bytes, len);
    }
    m_scratch.resize(len);
    auto *block = static_cast<CMemBlock *>(frame.GetData());
    if (len < SHFL_MIN_FRAME || CMemPoolManager::Instance()->CopyMemBlock(block, 0, m_scratch.data(), len) != len)
        return false;
    // The chain is shared with the caller: the stored kind is set in the copy.
    uint8_t &kind = m_scratch[SHFL_HEAD_SIZE + offsetof(_shfl_media_info, mediaKind)];
    if (kind == SHFL_MEDIA_VIDEO_SHOW_NOW || kind == SHFL_MEDIA_VIDEO_NO_SHOW)
        kind = SHFL_MEDIA_VIDEO;
    bytes = m_scratch.data();
    return KeepFrameProper(bytes, len);
}

bool WriteManager::KeepFrameProper(uint8_t *bytes, uint32_t &len)
{
    // Bytes handed in beyond the head, extension and payload would lie where
    // the next frame's head belongs, and no reader could walk the file past
    // them: only the frame proper is stored, and its head says so.
    _shfl_media_info media;
    std::memcpy(&media, bytes + SHFL_HEAD_SIZE, sizeof(media));
    uint64_t proper = uint64_t(SHFL_MIN_FRAME) + media.extLength + media.payloadLength;
    if (proper > len)
        return false;
    if (proper < len && !m_surplusReported) {
        m_surplusReported = true;
        char text[160];
        std::snprintf(text, sizeof text,
                      "WriteManager::WriteFrame frame longer than its head, stream %u: %u bytes, %u stored", m_stream,
                      len, uint32_t(proper));
        Report(__LINE__, text);
    }
    len = static_cast<uint32_t>(proper);
    uint32_t after = len - SHFL_HEAD_SIZE;
    std::memcpy(bytes + offsetof(_shfl_frame_head, lengthAfterHead), &after, sizeof(after));
    return true;
}

uint64_t WriteManager::Room()
{
    uint32_t free = m_writer->FreeBlocks();
    if (free == 0)
        return 0;
    return uint64_t(CAVPParameter::BlockSize - BLOCK_TRAILER_SIZE) * (free - 1) + m_block->Room();
}

bool WriteManager::OpenSection(uint32_t seconds)
{
    if (!plat::IsDirectory(m_folder))
        plat::CreateFolder(m_folder);
    std::string name = FreeSectionFileName(m_folder, m_stem, seconds);
    if (name.empty())
        return false;
    auto writer = std::make_unique<CAVWriteFrame>();
    if (!writer->OpenBackupSection(name.c_str())) {
        // The name was free: what the failed open left (a full disk) is no
        // section any reader opens, and would keep the folder from opening.
        writer.reset();
        plat::RemoveFile(name);
        return false;
    }
    m_writer = std::move(writer);
    return true;
}

void WriteManager::CloseSection()
{
    if (!m_writer)
        return;
    section_summary summary;
    m_writer->Close(summary);
    m_writer.reset();
}

bool WriteManager::IndexFull(size_t more)
{
    return m_writer->Header().indexEntries + m_block->IndexEntries().size() + more > m_writer->IndexCapacity();
}

bool WriteManager::NextSection(uint32_t seconds)
{
    // The frames already in the block end there: while the file has a data
    // block left they go into it, so that no frame is cut between two files
    // that are not full.
    if (m_block->Used() > 0 && m_writer->FreeBlocks() > 0 && !IndexFull(0)) {
        if (!PutBlock())
            return false;
    }
    CloseSection();
    return OpenSection(seconds);
}

bool WriteManager::WriteBlock()
{
    // A full key-frame index ends the section as a full data area does.
    if (m_writer->FreeBlocks() == 0 || IndexFull(0)) {
        CloseSection();
        if (!OpenSection(m_block->LastTime()))
            return false;
    }
    return PutBlock();
}

bool WriteManager::PutBlock()
{
    switch (m_writer->WriteData(*m_block)) {
    case WRITE_DATA_OK:
        m_block->Reset();
        m_block->SetChannel(m_channel);
        return true;
    case WRITE_DATA_NO_ROOM:
        Report(233, "WriteManager::WriteBlock no room");
        return false;
    default:
        m_block->Reset();
        m_block->SetChannel(m_channel);
        return false;
    }
}

void WriteManager::WriteFrame(CFrameDataEx &frame)
{
    if (m_closing)
        return;
    _backup_frame_info info{frame.GetData(), frame.FrameLength(), 0, 0};
    FILETIME time{};
    uint8_t *bytes = nullptr;
    uint32_t len = 0;
    if (!FrameBytes(frame, bytes, len)) {
        Fail(info, time);
        return;
    }
    info.length = len;
    _shfl_frame_head head;
    _shfl_media_info media;
    std::memcpy(&head, bytes, sizeof(head));
    std::memcpy(&media, bytes + SHFL_HEAD_SIZE, sizeof(media));
    info.frameNumber = head.frameNumber;
    info.audio = media.mediaKind == SHFL_MEDIA_AUDIO ? 1 : 0;
    time = U64ToFileTime(head.frameTime);
    uint32_t t = media.mediaKind == SHFL_MEDIA_VIDEO ? SecondsOf(head.frameTime) : 0;
    if (!m_block) {
        m_block = std::make_unique<CWriteBlock>();
        m_block->SetChannel(m_channel);
    }
    if (!m_writer && !OpenSection(t)) {
        Fail(info, time);
        return;
    }
    // A frame that no longer fits, or whose index entry would not, starts a
    // new file, unless this one is still empty and would gain nothing.
    bool indexed = media.mediaKind == SHFL_MEDIA_VIDEO && (head.keyFrame || media.special == SHFL_SPECIAL_INDEXED);
    bool empty = m_writer->Header().usedBlocks == 0 && m_block->Used() == 0;
    if ((len > Room() || (indexed && IndexFull(1))) && !empty && !NextSection(SecondsOf(head.frameTime))) {
        Fail(info, time);
        return;
    }
    for (uint32_t offset = 0; offset < len;) {
        uint32_t n = m_block->AppendFrame(bytes, len, offset);
        if (n == 0 && !m_block->IsFull()) {
            Fail(info, time);
            return;
        }
        offset += n;
        if (m_block->IsFull() && !WriteBlock()) {
            Fail(info, time);
            return;
        }
    }
    Notify(info, time, 0);
}

void WriteManager::Close()
{
    if (m_writer && m_block && m_block->Used() > 0 && !WriteBlock())
        Notify(_backup_frame_info{}, FILETIME{}, 1);
    CloseSection();
    m_block.reset();
}
