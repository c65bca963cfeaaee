/*
 * Takes the frames of one playback stream and writes them to an export, either through a player
 * port's data record or through the backup writer. OnFrame sorts what arrives into held lead-in,
 * end mark and input for HandOn; what HandOn refuses is copied to m_pending, which later frames
 * and a timer drain in order. Write callbacks come back through OnWritten as acknowledgements,
 * progress or errors. Init must run before Start, which lets frames through; Stop shuts them off
 * again and runs in the derived destructors, while their HandOn still exists. m_inputLock covers
 * both frame lists and the HandOn calls.
 */
#include "streamctrl/backup/backup_stream.h"

#include "cfgpack/device_manager.h"
#include "cfgpack/local_node.h"
#include "common/frame_data.h"
#include "common/share_manager.h"
#include "kivo_frame.h"
#include "streamctrl/backup/app_backup_stream_ctrl.h"
#include "streamctrl/hub/event_notify_code.h"

#include <cstring>

namespace {

const char kAviSource[] = "CommonCode\\StreamBackupManager\\QOZ_AVIBackupStream";
const char kPrivateSource[] = "CommonCode\\StreamBackupManager\\QOZ_PrivateBackupStream";
constexpr unsigned kDrainMs = 500;
// Acknowledge at least every ninth frame, as a player does.
constexpr uint32_t kAckStride = 8;

// A FILETIME counts 100 ns steps from 1601, so dividing by 10000000 gives seconds and 11644473600
// is the distance from 1601 to 1970. For example 116444736010000000 becomes 11644473601 and then
// 1.
uint32_t SecondsSince1970(uint64_t fileTime)
{
    return uint32_t(fileTime / 10000000ull - 11644473600ull);
}

// The media record of a frame handed to a sink, or false when it has none.
bool MediaOf(const char *data, unsigned len, _shfl_frame_head *head, _shfl_media_info *media)
{
    CFrameDataEx view(data, len, false);
    // On false neither output is written, so callers pass in zeroed records.
    if (!view.Head() || !view.MediaInfo())
        return false;
    *head = *view.Head();
    *media = *view.MediaInfo();
    return true;
}

} // namespace

std::string ChannelNodeName(const GUID &channel)
{
    CLocalNodeBase *node = nullptr;
    GetNodeByGUID(&channel, &node);
    if (!node)
        return std::string();
    char name[256] = {};
    node->GetDisplayName(name, sizeof name);
    // The name is in the local buffer by now, so the node can be given back.
    ReleaseNodePtr(&node);
    return name;
}

std::string SanitizedFileName(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        if (c == '/' || c == '\\')
            c = '_';
    // An empty name lands here too, since it has no character other than a dot. "" becomes
    // "channel", ".." becomes "channel__", while "../x" has already turned into ".._x" and is
    // kept.
    if (out.find_first_not_of('.') == std::string::npos)
        out = "channel" + std::string(out.size(), '_');
    return out;
}

CBackupStreamBase::~CBackupStreamBase()
{
    // The derived destructor has called Stop before this, because a timer tick calls the virtual
    // HandOn, which has no body at this level. Repeating StopDrain does nothing.
    StopDrain();
    ClearQueue();
}

void CBackupStreamBase::ClearQueue()
{
    CAutoLock guard(&m_inputLock);
    // Both lists own one reference per frame, taken with AddRef when the copy was made.
    for (const auto &[frame, frameNumber] : m_leadIn)
        frame->Release();
    m_leadIn.clear();
    for (CFrameDataEx *frame : m_pending)
        frame->Release();
    m_pending.clear();
}

void CBackupStreamBase::OnFrame(int streamId, const char *data, unsigned len, int)
{
    // The acquire load pairs with the release store in PublishSource: a frame that matches the
    // published source also sees the sink, target and handle that Init set before it.
    if (uint32_t(streamId) != m_sourceStreamId.load(std::memory_order_acquire) || !data || len == 0)
        return;
    _shfl_frame_head head{};
    _shfl_media_info media{};
    const bool parsed = MediaOf(data, len, &head, &media);
    if (parsed && HeldAsLeadIn(data, len, head, media.mediaKind))
        return;
    bool end = parsed && media.mediaKind == SHFL_MEDIA_END;
    // The private stream keeps the end frame to itself and notes the end here. The AVI stream
    // hands it on like other input and learns of the end from its write callback.
    if (end && !PassesEndFrame()) {
        m_endSeen = true;
        CheckFinished();
        return;
    }
    CAutoLock guard(&m_inputLock);
    // Older frames go first. If one of them is refused again, the new frame is not even offered
    // but joins the back of the list, so the order of frames holds.
    if (DrainLocked() && HandOn(data, len)) {
        if (Reported(data, len))
            ++m_handed;
        return;
    }
    auto *copy = new CFrameDataEx(data, len, true);
    copy->AddRef();
    m_pending.push_back(copy);
}

// A range's first pictures need the frames from the last key frame at or
// before its start; the reader may start a group earlier and hands those
// frames out as decode-only. They are held until the first frame of the range
// itself: a key frame seen before it makes the frames held so far needless.
// Each is acknowledged as it is held, or the reader would wait for it.
bool CBackupStreamBase::HeldAsLeadIn(const char *data, unsigned len, const _shfl_frame_head &head, uint8_t kind)
{
    std::vector<uint32_t> dropped;
    bool held;
    {
        CAutoLock guard(&m_inputLock);
        held = HoldLeadIn(data, len, head, kind, &dropped);
    }
    // Raised after the lock is let go, so observers do not run under the input lock. One call adds
    // at most one number, that of the frame just taken.
    for (uint32_t frameNumber : dropped)
        Raise(NOTIFY_FRAME_ACK, frameNumber, 0, 0);
    return held;
}

bool CBackupStreamBase::HoldLeadIn(const char *data, unsigned len, const _shfl_frame_head &head, uint8_t kind,
                                   std::vector<uint32_t> *dropped)
{
    if (m_rangeShown)
        return false;
    const bool video = kind == SHFL_MEDIA_VIDEO || kind == SHFL_MEDIA_VIDEO_SHOW_NOW || kind == SHFL_MEDIA_VIDEO_NO_SHOW;
    // With decode-only frames 100 (key), 101, 102 (key), 103 and then shown frame 104, frame 102
    // throws out 100 and 101, and 104 sends 102 and 103 ahead of itself. If 104 were a key frame,
    // it would need none of them.
    if (video && head.keyFrame)
        DropLeadIn();
    if (kind == SHFL_MEDIA_VIDEO_NO_SHOW) {
        auto *copy = new CFrameDataEx(data, len, true);
        copy->AddRef();
        m_leadIn.emplace_back(copy, head.frameNumber);
        dropped->push_back(head.frameNumber); // taken: the reader goes on
        return true;
    }
    // The range ended without a shown frame, so nothing needs the held frames.
    if (kind == SHFL_MEDIA_END)
        DropLeadIn();
    // Audio and other kinds pass through without opening the range, so decode-only frames after
    // them are still held.
    if (!video)
        return false;
    m_rangeShown = true;
    // The references move along with the pointers, so there is no Release here. The caller returns
    // false to OnFrame, whose drain offers these frames before the shown one.
    for (const auto &[frame, frameNumber] : m_leadIn)
        m_pending.push_back(frame);
    m_leadIn.clear();
    return false;
}

void CBackupStreamBase::DropLeadIn()
{
    for (const auto &[frame, frameNumber] : m_leadIn)
        frame->Release();
    m_leadIn.clear();
}

bool CBackupStreamBase::DrainLocked()
{
    while (!m_pending.empty()) {
        CFrameDataEx *frame = m_pending.front();
        const char *data = static_cast<const char *>(frame->GetData());
        unsigned len = frame->GetLength();
        // A refused frame stays at the front with its reference and is offered again on the next
        // frame or timer tick.
        if (!HandOn(data, len))
            return false;
        if (Reported(data, len))
            ++m_handed;
        m_pending.pop_front();
        frame->Release();
    }
    return true;
}

void CBackupStreamBase::StartDrain()
{
    m_timer = CShareManager::AddTimer(DrainTimer, kDrainMs, this);
}

void CBackupStreamBase::StopDrain()
{
    // The exchange gives the id to one caller only, so a second Stop, such as the one from a
    // destructor, removes nothing.
    int timer = m_timer.exchange(0);
    if (timer)
        CShareManager::RemoveTimer(timer);
}

void CBackupStreamBase::DrainTimer(int timerId, unsigned, void *user)
{
    auto *self = static_cast<CBackupStreamBase *>(user);
    // The first tick may come before AddTimer has handed StartDrain its id,
    // and a last one after StopDrain took it back: neither is another
    // timer's tick; the next tick drains, or no drain is due.
    int current = self->m_timer.load();
    if (current == 0)
        return;
    if (timerId != current) {
        CShareManager::ReportAssert(kAviSource, "ASSERT", ReportId(191));
        return;
    }
    CAutoLock guard(&self->m_inputLock);
    // A refusal needs no handling here, as the next tick tries again. The timer moves the list on
    // even when no new frame arrives.
    self->DrainLocked();
}

void CBackupStreamBase::Raise(uint32_t code, uintptr_t param, uintptr_t value, uint32_t extra)
{
    if (!m_sink)
        return;
    MV_INTERACTION_DEF::event_notify_param event{};
    event.dwCode = code;
    event.dwId = m_sourceStreamId;
    event.dwParam = param;
    event.dwValue = value;
    event.dwExtra = extra;
    m_sink->NotifyObservers(event);
}

void CBackupStreamBase::OnWritten(bool failed, uint32_t code, uint32_t frameNumber, bool withData, bool audio,
                                  uint64_t frameTime, uint32_t length)
{
    if (failed) {
        Raise(NOTIFY_BACKUP_ERROR, 0, code, 0);
        return;
    }
    // From m_lastAck 0, frames 1 to 8 pass quietly, 9 is acknowledged, and next 18. A number at or
    // below the last one is acknowledged at once, and testing that first keeps the unsigned
    // subtraction from wrapping.
    if (frameNumber <= m_lastAck || frameNumber - m_lastAck > kAckStride) {
        Raise(NOTIFY_FRAME_ACK, frameNumber, 0, 0);
        m_lastAck = frameNumber;
    }
    // Progress follows video frames with data; audio is acknowledged but does not move it.
    if (!withData || length == 0 || audio)
        return;
    Raise(NOTIFY_BACKUP_PROGRESS, 0, SecondsSince1970(frameTime), length);
}

void CBackupStreamBase::Accounted()
{
    ++m_reported;
    CheckFinished();
}

void CBackupStreamBase::CheckFinished()
{
    // With 120 frames handed on and 119 reported this returns, and the 120th report gets past it.
    // For the AVI stream both counts stay 0, because its Reported answers false, so the end mark
    // alone decides.
    if (!m_endSeen || m_reported.load() < m_handed.load())
        return;
    // The end mark and the last report can come from different threads and both reach this point;
    // the exchange lets one of them raise the event.
    if (!m_finished.exchange(true))
        Raise(NOTIFY_BACKUP_TASK_FINISHED, 0, 0, 0);
}

// ---- AVI ----

CQOZ_AVIBackupStream::CQOZ_AVIBackupStream() : m_gather(kGatherSize) {}

CQOZ_AVIBackupStream::~CQOZ_AVIBackupStream()
{
    Stop();
}

int CQOZ_AVIBackupStream::Init(const GUID *channel, uint32_t sourceStreamId, const char *, const char *target,
                               CAppBackupStreamCtrl *sink, backup_file_handle)
{
    if (channel)
        m_channel = *channel;
    m_sink = sink;
    m_target = std::string(target ? target : "") + "/" + SanitizedFileName(ChannelNodeName(m_channel));
    m_lastAck = 0;
    // Must stay last: from here on OnFrame accepts frames and relies on the fields above.
    PublishSource(sourceStreamId);
    return 0;
}

bool CQOZ_AVIBackupStream::Start()
{
    const media_play_call_table &calls = MediaPlayCalls();
    if (!calls.CreatePort || !calls.StartDataRecord || !calls.SetWriteFileCBFun || !calls.InputData)
        return false;
    int port = 0;
    if (!calls.CreatePort(&port))
        return false;
    {
        CAutoLock guard(&m_inputLock);
        // Set before recording starts, because WriteCallback rejects a report whose port differs
        // from m_handle.
        m_handle = port;
    }
    m_recording = calls.StartDataRecord(port, m_target.c_str(), 0);
    if (!m_recording || !calls.SetWriteFileCBFun(port, WriteCallback, this)) {
        // Stop also undoes a half-finished start: it ends the record only if one was begun, and
        // destroys the port either way.
        Stop();
        return false;
    }
    m_started = true;
    StartDrain();
    return true;
}

void CQOZ_AVIBackupStream::Stop()
{
    StopDrain();
    m_started = false;
    const media_play_call_table &calls = MediaPlayCalls();
    // The record stops first: once it has, no write report is on its way,
    // and a report in flight still finds its port.
    const int port = m_handle;
    if (port && m_recording && calls.StopDataRecord)
        calls.StopDataRecord(port);
    m_recording = false;
    {
        // HandOn runs under the same lock, so once the handle is cleared no InputData call is
        // still using the port that is destroyed below.
        CAutoLock guard(&m_inputLock);
        m_handle = 0;
    }
    if (port && calls.DestroyPort)
        calls.DestroyPort(port);
}

bool CQOZ_AVIBackupStream::HandOn(const char *data, unsigned len)
{
    if (!m_started || m_handle == 0)
        return false;
    // An ordinary length means one flat block. FRAME_LEN_MEMBLOCK marks a chain of segments
    // instead, which is joined in m_gather first; the input lock keeps two frames from sharing
    // that buffer.
    if (len != FRAME_LEN_MEMBLOCK)
        return MediaPlayCalls().InputData(m_handle, reinterpret_cast<const BYTE *>(data), int(len));
    CFrameDataEx chain(data, len, false);
    size_t at = 0;
    for (const _mem_segment &segment : chain.Segments()) {
        if (segment.length <= 0 || !segment.data)
            continue;
        if (at + size_t(segment.length) > m_gather.size()) {
            // Nothing is written past the buffer: the frame is dropped.
            CShareManager::ReportAssert(kAviSource, "ASSERT", ReportId(221));
            // True counts the frame as dealt with. False would put it in the pending list, where
            // it would be refused each time and block the frames behind it. The buffer holds
            // 2097152 bytes, so 2000000 gathered plus a segment of 100000 ends here.
            return true;
        }
        std::memcpy(m_gather.data() + at, segment.data, size_t(segment.length));
        at += size_t(segment.length);
    }
    return MediaPlayCalls().InputData(m_handle, reinterpret_cast<const BYTE *>(m_gather.data()), int(at));
}

void CQOZ_AVIBackupStream::WriteCallback(int port, media_write_report *frame, int64_t *time, void *user, int status)
{
    auto *self = static_cast<CQOZ_AVIBackupStream *>(user);
    if (!self || !frame || port != self->m_handle) {
        CShareManager::ReportAssert(kAviSource, "ASSERT", ReportId(132));
        return;
    }
    if (status != 0) {
        self->OnWritten(true, uint32_t(status), 0, false, false, 0, 0);
        return;
    }
    // The end mark is told from a written frame by its number together with the missing data.
    if (frame->nFrameNum == kMediaWriteEndFrame && !frame->pData) {
        self->m_endSeen = true;
        self->CheckFinished();
        return;
    }
    self->OnWritten(false, 0, frame->nFrameNum, frame->pData != nullptr, frame->bAudio != 0,
                    time ? uint64_t(*time) : 0, uint32_t(frame->nDataLen));
}

// ---- private format ----

CQOZ_PrivateBackupStream::~CQOZ_PrivateBackupStream()
{
    Stop();
}

int CQOZ_PrivateBackupStream::Init(const GUID *channel, uint32_t sourceStreamId, const char *channelName,
                                   const char *target, CAppBackupStreamCtrl *sink, backup_file_handle backupFile)
{
    if (channel)
        m_channel = *channel;
    m_handle = int32_t(backupFile);
    m_sink = sink;
    if (target && *target)
        m_target = target;
    if (channelName && *channelName)
        m_channelName = channelName;
    m_lastAck = 0;
    PublishSource(sourceStreamId);
    return 0;
}

bool CQOZ_PrivateBackupStream::Start()
{
    char name[256] = {};
    // Copying at most 255 bytes into a zeroed buffer leaves the terminator in place; a longer name
    // is cut.
    std::strncpy(name, m_channelName.c_str(), sizeof name - 1);
    const backup_call_table &calls = BackupCalls();
    if (!calls.AttachStream(backup_file_handle(m_handle.load()), m_sourceStreamId, m_channel, name))
        return false;
    m_attached = true;
    calls.SetStreamCallBack(m_sourceStreamId, WriteCallback, this);
    // Until this is set HandOn refuses, so frames that arrive earlier wait in the pending list for
    // the drain started next.
    m_started = true;
    StartDrain();
    return true;
}

void CQOZ_PrivateBackupStream::Stop()
{
    StopDrain();
    m_started = false;
    // A failed AttachStream leaves m_attached false, so there is nothing to detach, and a repeated
    // Stop does not detach twice.
    if (m_attached)
        BackupCalls().DetachStream(m_sourceStreamId);
    m_attached = false;
}

backup_file_handle CQOZ_PrivateBackupStream::CreateBackup(const char *directory)
{
    return BackupCalls().CreateBackup(directory);
}

void CQOZ_PrivateBackupStream::DestroyBackup(backup_file_handle handle)
{
    BackupCalls().DestroyBackup(handle);
}

namespace {

std::list<record_log_item> AsLogItems(const record_list &items)
{
    std::list<record_log_item> out;
    for (const record_list_item &item : items) {
        record_log_item log{};
        // Takes the leading bytes of the list item, so the two structures must keep the same
        // layout over the size of record_log_item.
        std::memcpy(&log, &item, sizeof log);
        out.push_back(log);
    }
    return out;
}

} // namespace

bool CQOZ_PrivateBackupStream::RecordLogInput(backup_file_handle handle, const record_list &items)
{
    std::list<record_log_item> log = AsLogItems(items);
    return BackupCalls().RecordLogInput(handle, &log);
}

bool CQOZ_PrivateBackupStream::DetailLogInput(backup_file_handle handle, const record_list &items)
{
    std::list<record_log_item> log = AsLogItems(items);
    return BackupCalls().DetailLogInput(handle, &log);
}

bool CQOZ_PrivateBackupStream::FileLogInput(backup_file_handle handle, const char *text, unsigned length)
{
    return BackupCalls().FileLogInput(handle, text, length);
}

bool CQOZ_PrivateBackupStream::HandOn(const char *data, unsigned len)
{
    if (!m_started)
        return false;
    return BackupCalls().BackupStreamInput(m_sourceStreamId, data, len);
}

bool CQOZ_PrivateBackupStream::Reported(const char *data, unsigned len)
{
    // The writer reports every frame it keeps: media frames with a payload.
    _shfl_frame_head head{};
    _shfl_media_info media{};
    if (!MediaOf(data, len, &head, &media) || head.magic != SHFL_MAGIC)
        return false;
    // This has to match what the writer reports. A frame counted here but not reported would keep
    // m_reported below m_handed, and the finish would not be raised.
    return media.mediaKind != SHFL_MEDIA_END && media.mediaKind <= SHFL_MEDIA_VIDEO_NO_SHOW &&
           media.payloadLength != 0;
}

void CQOZ_PrivateBackupStream::WriteCallback(backup_stream_id stream, const _backup_frame_info &info,
                                             const FILETIME &frameTime, void *user, unsigned result)
{
    auto *self = static_cast<CQOZ_PrivateBackupStream *>(user);
    if (!self || stream != self->m_sourceStreamId) {
        CShareManager::ReportAssert(kPrivateSource, "ASSERT", ReportId(141));
        return;
    }
    uint64_t time = uint64_t(frameTime.dwHighDateTime) << 32 | frameTime.dwLowDateTime;
    self->OnWritten(result != 0, result, info.frameNumber, info.frame != nullptr, info.audio != 0, time, info.length);
    // Comes after OnWritten, so the error, acknowledgement or progress of the last frame is raised
    // before the finish. Failed frames count as well.
    self->Accounted();
}
