/*
 * Carries a picture from the port's queue to the outputs and the caller's callbacks, for the
 * controls that derive from it. A derived control fills the queue, takes pictures off with PopHead
 * and passes them to DeliverPicture after releasing the queue lock. A refusal is remembered until
 * a picture leaves or the queue is cleared, and the host is then told outside that lock. Callbacks
 * are copied and counted as running under the callback lock but called without it, so a setter can
 * wait for a call that still uses the old function.
 */
#include "mediaplay/play/play_ctrl_base.h"

#include "mediaplay/play/play_timers.h"

#include <cstring>

namespace {

const char kBaseSource[] = "DecodePlayCtrl\\PlayCtrlBase";

bool Unsupported(int line)
{
    CShareManager::ReportAssert(kBaseSource, "ASSERT", line);
    return false;
}

bool IsAudioKind(int32_t kind)
{
    return kind == PICTURE_AUDIO_EMPTY || kind == PICTURE_AUDIO_PCM || kind == PICTURE_AUDIO_ERROR;
}

} // namespace

CPlayCtrlBase::CPlayCtrlBase(CVideoPlayOutput *video, CAudioPlayOutput *audio, int nPort)
    : m_video(video), m_audio(audio), m_port(nPort)
{
}

CPlayCtrlBase::~CPlayCtrlBase()
{
    // Clearing may still call the host when a picture had been refused, so the host must outlive
    // the control.
    ClearPictures();
}

bool CPlayCtrlBase::Pause()
{
    return Unsupported(__LINE__);
}

bool CPlayCtrlBase::Fast()
{
    return Unsupported(__LINE__);
}

bool CPlayCtrlBase::Slow()
{
    return Unsupported(__LINE__);
}

bool CPlayCtrlBase::OneByOneForward()
{
    return Unsupported(__LINE__);
}

bool CPlayCtrlBase::ReversePlay()
{
    return Unsupported(__LINE__);
}

bool CPlayCtrlBase::AdjustDISFrameNum(int)
{
    return Unsupported(__LINE__);
}

void CPlayCtrlBase::NotifyBufferFull()
{
    Unsupported(__LINE__);
}

bool CPlayCtrlBase::NeedsTicks()
{
    return !m_queue.empty();
}

bool CPlayCtrlBase::NeedsTicksNow()
{
    CAutoLock lock(&m_queueLock);
    return NeedsTicks();
}

void CPlayCtrlBase::ClearPictures()
{
    bool room = false;
    {
        CAutoLock lock(&m_queueLock);
        for (_decoded_picture *p : m_queue)
            ReleasePicture(p);
        m_queue.clear();
        // The flag is taken and reset under the lock, so one refusal leads to one report; the host
        // is called after the lock is released.
        room = m_refused;
        m_refused = false;
    }
    if (room)
        TellRoom();
}

bool CPlayCtrlBase::Refuse()
{
    m_refused = true;
    return false;
}

void CPlayCtrlBase::TellRoom()
{
    if (CPlayCtrlHost *host = m_host.load())
        host->OnQueueRoom();
}

int CPlayCtrlBase::QueuedCount()
{
    CAutoLock lock(&m_queueLock);
    return int(m_queue.size());
}

_decoded_picture *CPlayCtrlBase::PopHead()
{
    // The queue must not be empty here. The reference the queue held passes to the caller, who
    // gives it up through DeliverPicture.
    _decoded_picture *p = m_queue.front();
    m_queue.pop_front();
    if (m_refused) {
        m_refused = false;
        m_roomDue = true; // told by the delivery that follows, outside the lock
    }
    return p;
}

void CPlayCtrlBase::SetDisplayCallback(DisplayCBFun fn, void *user)
{
    {
        CAutoLock lock(&m_callbackLock);
        m_display = fn;
        m_displayUser = user;
        // Kept beside the pointer so that WantsPictureData can answer without taking the callback
        // lock.
        m_displaySet = fn != nullptr;
    }
    // The wait comes after the lock is released, since a callback still running may itself call a
    // setter and need that lock.
    m_callbacks.WaitFor(this);
}

void CPlayCtrlBase::SetFileEndCallback(FileEndCBFun fn, void *user)
{
    {
        CAutoLock lock(&m_callbackLock);
        m_fileEnd = fn;
        m_fileEndUser = user;
    }
    m_callbacks.WaitFor(this);
}

void CPlayCtrlBase::SetWaterMarkCallback(DisplayWaterMarkCBFun fn, void *user)
{
    {
        CAutoLock lock(&m_callbackLock);
        m_waterMark = fn;
        m_waterMarkUser = user;
    }
    m_callbacks.WaitFor(this);
}

void CPlayCtrlBase::DeliverPicture(_decoded_picture *picture)
{
    // The exchange lets just one of several concurrent deliveries tell the host. It comes before
    // the null test and the outputs, so the feeder hears of the room without waiting for this
    // picture to be shown or played.
    if (m_roomDue.exchange(false))
        TellRoom();
    if (!picture)
        return;
    switch (picture->kind) {
    case PICTURE_AUDIO_PCM:
        if (m_audio)
            m_audio->PlayAudio(m_port, picture);
        CallDisplay(picture);
        break;
    case PICTURE_VIDEO_FRAME:
        if (m_video)
            m_video->InputPicture(m_port, picture);
        CallDisplay(picture);
        break;
    case PICTURE_AUDIO_EMPTY:
    case PICTURE_VIDEO_EMPTY:
    case PICTURE_AUDIO_ERROR:
    case PICTURE_VIDEO_ERROR:
        CallDisplay(picture);
        break;
    case PICTURE_STREAM_END:
        CallFileEnd();
        break;
    default:
        PLAY_CHECK(false);
        break;
    }
    // Reached for every kind, also an unknown one, so the caller's reference is given up exactly
    // once; an output that keeps the picture holds its own.
    ReleasePicture(picture);
}

void CPlayCtrlBase::CallFileEnd()
{
    FileEndCBFun fn;
    void *user;
    {
        CAutoLock lock(&m_callbackLock);
        fn = m_fileEnd;
        user = m_fileEndUser;
        if (!fn)
            return;
        // Entered under the same lock as the copy: a setter that replaces the function afterwards
        // finds this call counted and waits for it.
        m_callbacks.Enter(this);
    }
    CCallsInFlight::Scope inFlight(&m_callbacks, this);
    fn(m_port, user);
}

void CPlayCtrlBase::CallDisplay(const _decoded_picture *picture)
{
    DisplayCBFun display;
    void *displayUser;
    DisplayWaterMarkCBFun waterMark;
    void *waterMarkUser;
    char mark[17];
    bool markChanged;
    {
        CAutoLock lock(&m_callbackLock);
        display = m_display;
        displayUser = m_displayUser;
        // Without a display callback the watermark is neither reported nor noted, even when a
        // watermark callback is set.
        if (!display)
            return;
        waterMark = m_waterMark;
        waterMarkUser = m_waterMarkUser;
        markChanged = WaterMarkChange(picture, mark);
        m_callbacks.Enter(this);
    }
    CCallsInFlight::Scope inFlight(&m_callbacks, this);
    const bool hasData = picture->kind == PICTURE_AUDIO_PCM || picture->kind == PICTURE_VIDEO_FRAME;
    const bool audio = IsAudioKind(picture->kind);
    _media_frame_info frame{};
    // Empty and error pictures still reach the callback, with a null pointer and length 0. Both
    // structures live on this stack, so they are valid only during the call.
    frame.pData = hasData ? const_cast<BYTE *>(PictureData(picture)) : nullptr;
    frame.nDataLen = hasData ? picture->dataLength : 0;
    frame.nFrameNum = picture->frameNumber;
    frame.bAudio = audio ? 1 : 0;
    _media_picture_info info{};
    info.nTime = int64_t(picture->reportedTime);
    if (audio) {
        info.nFormat = picture->format.audio.wFormatTag;
    } else {
        info.nWidth = picture->format.video.width;
        info.nHeight = picture->format.video.height;
        info.nFormat = picture->format.video.fourcc;
    }
    // The mark is filled only when a change was found, so it must not be read otherwise. A loss is
    // passed as null with length 0.
    if (markChanged)
        waterMark(m_port, mark[0] ? mark : nullptr, mark[0] ? 16 : 0, waterMarkUser);
    display(m_port, &frame, &info, displayUser);
}

// A key frame's watermark is reported when it changes, and its loss once;
// the last one is noted here, the report made by the caller.
bool CPlayCtrlBase::WaterMarkChange(const _decoded_picture *picture, char (&mark)[17])
{
    // Key frames marked A, A, none, none, A give a report of A, nothing, the loss, nothing, and A
    // again. Other frames are skipped, so a missing mark on them does not count as a loss.
    if (!picture->keyFrame || !m_waterMark)
        return false;
    std::memcpy(mark, picture->watermark, 16);
    // The 16 copied bytes need not end in a zero, and the comparison below relies on one.
    mark[16] = 0;
    if (mark[0]) {
        if (std::strcmp(mark, m_lastWaterMark) == 0)
            return false;
        std::memcpy(m_lastWaterMark, mark, sizeof mark);
        return true;
    }
    if (!m_lastWaterMark[0])
        return false;
    m_lastWaterMark[0] = 0;
    return true;
}
