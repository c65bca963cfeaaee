/*
 * Plays one stream on one port of the player interface. Frames arrive from the hub in OnFrame, are
 * filtered by stream id and put into the port; those the port refuses wait in a queue that a timer
 * tries again. The port calls back with its pictures and sound, which raise acknowledgement events
 * and go on to the decoded-frame observers. Open has to come before Play, and Close stops the
 * timer and the frames before it destroys the port. Speed and pause are tracked here even where
 * Own() is false and the port call is skipped.
 */
#include "streamctrl/players/playback_stream_play.h"

#include "common/frame_data.h"
#include "common/share_manager.h"
#include "platform/sync.h"
#include "streamctrl/hub/app_playback_stream_ctrl.h"

#include <climits>
#include <cstring>
#include <vector>

// The gather buffer is allocated once and reused, so joining a segmented frame costs no allocation
// per frame.
CQOZ_PlaybackStreamPlay::CQOZ_PlaybackStreamPlay(CAppPlaybackStreamCtrl *hub)
    : m_hub(hub), m_gather(new char[kGatherSize])
{
}

CQOZ_PlaybackStreamPlay::~CQOZ_PlaybackStreamPlay()
{
    // A player destroyed without Close must not be reached any more.
    if (int timer = m_timer.exchange(0))
        CShareManager::RemoveTimer(timer);
    if (m_frameSink)
        Hub()->RemoveFrameSink(this);
    // Comes last, when neither the timer nor the hub can reach the queue any more; each queued
    // copy holds a reference that has to be given back.
    DropPendingFrames();
}

CAppPlaybackStreamCtrl *CQOZ_PlaybackStreamPlay::Hub() const
{
    // A hub given at construction wins; otherwise the shared instance is looked up at each call.
    return m_hub ? m_hub : CAppPlaybackStreamCtrl::Instance();
}

// ---- open and close ----

template <class Show>
int CQOZ_PlaybackStreamPlay::OpenPort(HWND wnd, uint32_t playHandle, play_event_sink *sink, uint8_t osd, Show show)
{
    if (CSinglePlay::Open(wnd, playHandle, sink, osd) < 0)
        return -1;
    m_aspectWidth = 0;
    m_aspectHeight = 0;
    m_lastAck = 0;
    m_osd = osd;
    // The flag keeps a second Open from registering the sink twice, and tells Close and the
    // destructor whether there is one to remove.
    if (!m_frameSink) {
        Hub()->AddFrameSink(this);
        m_frameSink = true;
    }
    const player_call_table &calls = PlayerCalls();
    int port = -1;
    // The mode entry is tested first, so that no port is created when it could not be set up.
    if (!calls.SetStreamOpenMode || !CallPlayer(calls.CreatePort, &port)) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return -1;
    }
    m_port = port;
    // The mode is set before show starts the port's display; show is the only step in which Open
    // and OpenEx differ.
    calls.SetStreamOpenMode(port, STREAM_MODE_FILE);
    show(port);
    // An Open without a Close in between keeps the timer already running.
    if (m_timer == 0)
        m_timer = CShareManager::AddTimer(RetryTimer, kRetryMs, this);
    return 0;
}

int CQOZ_PlaybackStreamPlay::Open(HWND wnd, uint32_t playHandle, play_event_sink *sink, uint8_t osd)
{
    return OpenPort(wnd, playHandle, sink, osd, [&](int port) { CallPlayer(PlayerCalls().Play, port, wnd); });
}

int CQOZ_PlaybackStreamPlay::OpenEx(HWND wnd, uint32_t playHandle, int cell, play_event_sink *sink, uint8_t osd)
{
    return OpenPort(wnd, playHandle, sink, osd, [&](int port) { CallPlayer(PlayerCalls().PlayEx, port, wnd, cell); });
}

// The order matters: first the timer, then the group while the port still exists, then the hub's
// frames, and the port last. Timer, sink and port are each marked as gone when taken, so a second
// Close does not remove them twice.
void CQOZ_PlaybackStreamPlay::Close()
{
    if (int timer = m_timer.exchange(0))
        CShareManager::RemoveTimer(timer);
    if (m_syncGroup)
        m_syncGroup->RemoveMember(this);
    if (m_frameSink) {
        Hub()->RemoveFrameSink(this);
        m_frameSink = false;
    }
    // Swapped to -1 before the port is destroyed: a thread that reads m_port from here on gets -1,
    // which InputFrame refuses.
    int port = m_port.exchange(-1);
    if (port >= 0)
        CallPlayer(PlayerCalls().DestroyPort, port);
}

bool CQOZ_PlaybackStreamPlay::SetSyncCtrl(CSinglePlay *group)
{
    // Only stores the pointer: Play joins the group and Close leaves it. The group player
    // therefore has to live until this player is closed.
    m_syncGroup = group;
    return true;
}

// ---- input ----

void CQOZ_PlaybackStreamPlay::OnFrame(int streamId, const char *data, unsigned len, int)
{
    const uint32_t id = uint32_t(streamId);
    // An unset stream id is 0, so without the test for 0 a frame with id 0 would match a player
    // that has no stream or no sound.
    if (!data || id == 0 || (id != m_streamId.load() && id != m_soundStreamId.load()))
        return;
    // Held across the input as well, so that the hub's frames and the timer's retries keep their
    // order and do not share m_gather at the same time.
    CAutoLock guard(&m_inputLock);
    const int port = m_port.load();
    // Frames reach the port in arrival order: a new frame waits behind the
    // refused ones.
    if (DrainLocked(port) && InputFrame(data, this, port, len))
        return;
    // The frame has to outlast this call, so an owning copy is queued. The AddRef is the queue's
    // reference, given back by DrainLocked or DropPendingFrames.
    auto *copy = new CFrameDataEx(data, len, true);
    copy->AddRef();
    m_pending.push_back(copy);
}

// Stops at the first refusal and leaves that frame at the head, which keeps the order. With A, B
// and C queued and B refused, A is released, B and C stay and the answer is false. An empty queue
// answers true. The caller holds m_inputLock.
bool CQOZ_PlaybackStreamPlay::DrainLocked(int port)
{
    while (!m_pending.empty()) {
        CFrameDataEx *frame = m_pending.front();
        if (!InputFrame(frame->GetData(), this, port, frame->GetLength()))
            return false;
        m_pending.pop_front();
        frame->Release();
    }
    return true;
}

void CQOZ_PlaybackStreamPlay::RetryTimer(int timerId, unsigned, void *user)
{
    auto *self = static_cast<CQOZ_PlaybackStreamPlay *>(user);
    // 0: the id is not stored yet (a first round right after AddTimer) or
    // Close has forgotten it and waits in RemoveTimer for this round.
    const int expected = self->m_timer.load();
    if (expected != 0 && timerId != expected)
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
    // After Close the port is -1: the first waiting frame is then refused and the queue stays as
    // it is.
    CAutoLock guard(&self->m_inputLock);
    self->DrainLocked(self->m_port.load());
}

// The answer says whether the frame is finished with, not whether it was shown. False keeps it for
// another try; true also covers a frame dropped because a retry could not help, such as one too
// large for the buffer. Callers hold m_inputLock, as m_gather is shared by all frames of the
// player.
bool CQOZ_PlaybackStreamPlay::InputFrame(const void *data, CQOZ_PlaybackStreamPlay *player, int port, unsigned len)
{
    bool (*input)(int, const BYTE *, int) = PlayerCalls().InputData;
    if (!input || port < 0)
        return false;
    if (len != FRAME_LEN_MEMBLOCK) {
        // The port takes the length as an int, so a larger value would turn negative in the cast.
        if (len > unsigned(INT_MAX)) {
            CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
            return true;
        }
        return input(port, static_cast<const BYTE *>(data), int(len));
    }
    // FRAME_LEN_MEMBLOCK is a marker, not a byte count: data is then a chain of segments. The
    // wrapper borrows it just to walk them.
    CFrameDataEx chain(static_cast<const char *>(data), len, false);
    size_t at = 0;
    for (const _mem_segment &segment : chain.Segments()) {
        if (segment.length <= 0 || !segment.data)
            continue;
        // Compared with the space left, so no sum can overflow; at does not pass kGatherSize, so
        // the subtraction stays at zero or above. With 100 bytes left a segment of 100 fits and
        // one of 101 drops the frame.
        if (size_t(segment.length) > kGatherSize - at) {
            // Nothing is written past the buffer: the frame is dropped.
            CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
            return true;
        }
        std::memcpy(player->m_gather.get() + at, segment.data, size_t(segment.length));
        at += size_t(segment.length);
    }
    return input(port, reinterpret_cast<const BYTE *>(player->m_gather.get()), int(at));
}

void CQOZ_PlaybackStreamPlay::DropPendingFrames()
{
    CAutoLock guard(&m_inputLock);
    for (CFrameDataEx *frame : m_pending)
        frame->Release();
    m_pending.clear();
}

size_t CQOZ_PlaybackStreamPlay::PendingCount()
{
    CAutoLock guard(&m_inputLock);
    return m_pending.size();
}

// ---- callbacks of the port ----

void CQOZ_PlaybackStreamPlay::DisplayCallback(int, _media_frame_info *frame, _media_picture_info *picture, void *user)
{
    if (user && frame && picture)
        static_cast<CQOZ_PlaybackStreamPlay *>(user)->OnDisplay(frame, picture);
}

void CQOZ_PlaybackStreamPlay::OnDisplay(_media_frame_info *frame, _media_picture_info *picture)
{
    // One read of the stream id: a racing TakeStreamId gives the old id or none.
    const uint32_t streamId = m_streamId.load();
    if (streamId != 0) {
        const uint32_t shown = frame->nFrameNum;
        const uint32_t last = m_lastAck.load();
        // Acknowledges when more than kAckStride numbers have passed, when the number repeats or
        // falls back, and for each callback in key-frame mode. With last at 100, 100 + kAckStride
        // is silent and one more raises the event; 40 raises it too and becomes the new mark.
        // Testing shown <= last first also keeps the unsigned subtraction from wrapping.
        if (shown <= last || shown - last > kAckStride || IsKeyFrameMode()) {
            Raise(NOTIFY_FRAME_ACK, streamId, shown);
            m_lastAck = shown;
        }
    }
    // Tested after the acknowledgement, which needs only the frame number; the observers need
    // bytes.
    if (!frame->pData || frame->nDataLen <= 0)
        return;
    m_lastPictureTime = picture->nTime;
    CDecodeFrameData record(reinterpret_cast<const char *>(frame->pData), unsigned(frame->nDataLen), false);
    if (frame->bAudio) {
        record.kind = DECODE_FRAME_SOUND;
        record.streamId = m_soundStreamId.load();
    } else {
        record.kind = DECODE_FRAME_VIDEO;
        record.streamId = streamId;
        const bool portrait = picture->nWidth < picture->nHeight;
        // The exchange lets the event out only when the orientation flips. 1920 x 1080 gives 0,
        // and a change to 1080 x 1920 raises it once with 1; a square picture counts as not
        // portrait.
        if (m_portrait.exchange(portrait ? 1 : 0) != (portrait ? 1 : 0))
            Raise(NOTIFY_PICTURE_ORIENTATION, m_playHandle.load(), portrait ? 1 : 0);
    }
    record.pictureHeader.biWidth = picture->nWidth;
    record.pictureHeader.biHeight = picture->nHeight;
    record.pictureHeader.biCompression = picture->nFormat;
    record.time = picture->nTime;
    record.frameHead.frameNumber = frame->nFrameNum;
    NotifyObservers(&record);
}

void CQOZ_PlaybackStreamPlay::FileEndCallback(int, void *user)
{
    if (!user)
        return;
    auto *self = static_cast<CQOZ_PlaybackStreamPlay *>(user);
    // Raised under the stream id, like the frame acknowledgement; watermark, orientation and play
    // state go out under the play handle.
    self->Raise(NOTIFY_FILE_END, self->m_streamId.load(), 0);
}

void CQOZ_PlaybackStreamPlay::WaterMarkCallback(int, const char *text, int len, void *user)
{
    if (!user)
        return;
    auto *self = static_cast<CQOZ_PlaybackStreamPlay *>(user);
    // The text travels as a bare pointer inside an integer and is not copied here.
    if (self->m_streamId.load() != 0)
        self->Raise(NOTIFY_WATERMARK, self->m_playHandle.load(), reinterpret_cast<uintptr_t>(text), uintptr_t(len));
}

// The port is given this function with the player as its user value; the caller's own function and
// user value are looked up at each call.
void CQOZ_PlaybackStreamPlay::DrawTrampoline(int port, HDC dc, void *user)
{
    if (!user) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return;
    }
    auto *self = static_cast<CQOZ_PlaybackStreamPlay *>(user);
    DrawFun fn;
    void *drawUser;
    {
        // Function and user value are read together, so a racing SetDrawFun cannot pair an old one
        // with a new one. The call is made after the lock is let go, so the function may itself
        // call SetDrawFun.
        plat::MutexLock guard(self->m_callbackLock);
        fn = self->m_drawFun;
        drawUser = self->m_drawUser;
    }
    // May have been cleared after the port started this call.
    if (fn)
        fn(port, dc, drawUser);
}

void CQOZ_PlaybackStreamPlay::ResolutionTrampoline(int port, void *user)
{
    if (!user) {
        CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", __LINE__);
        return;
    }
    auto *self = static_cast<CQOZ_PlaybackStreamPlay *>(user);
    ResolutionChangeCBFun fn;
    void *resolutionUser;
    {
        // Same pattern as in DrawTrampoline: copy the pair under the lock, call outside it.
        plat::MutexLock guard(self->m_callbackLock);
        fn = self->m_resolutionFun;
        resolutionUser = self->m_resolutionUser;
    }
    if (fn)
        fn(port, resolutionUser);
}

void CQOZ_PlaybackStreamPlay::SetDrawFun(DrawFun fn, void *user)
{
    {
        // Stored before the port is told, so that the first call of the trampoline finds the pair.
        // A null fn takes the trampoline off the port.
        plat::MutexLock guard(m_callbackLock);
        m_drawFun = fn;
        m_drawUser = user;
    }
    CallPlayer(PlayerCalls().SetDrawFun, m_port.load(), fn ? DrawTrampoline : DrawFun(nullptr), static_cast<void *>(this));
}

void CQOZ_PlaybackStreamPlay::SetResolutionChangeCallback(ResolutionChangeCBFun fn, void *user)
{
    {
        plat::MutexLock guard(m_callbackLock);
        m_resolutionFun = fn;
        m_resolutionUser = user;
    }
    CallPlayer(PlayerCalls().SetResolutionChangeCBFun, m_port.load(),
         fn ? ResolutionTrampoline : ResolutionChangeCBFun(nullptr), static_cast<void *>(this));
}

// ---- decoded pictures ----

bool CQOZ_PlaybackStreamPlay::AddDecodedFrameObserver(CDecodedFrameObserver *observer)
{
    const bool added = CSinglePlay::AddDecodedFrameObserver(observer);
    // While the player is not paused, the answer is true even if the base class did not add the
    // observer. When paused, no new picture is due, so the one on display is published instead; it
    // goes to all observers, including those that have already seen it.
    if (m_state.load() != PLAY_STATE_PAUSED)
        return true;
    if (!added)
        return false;
    PublishShownPicture();
    return true;
}

void CQOZ_PlaybackStreamPlay::PublishShownPicture()
{
    bool (*get)(int, BYTE *, int, int *, _media_picture_info *) = PlayerCalls().GetPortPicture;
    const int port = m_port.load();
    int length = 0;
    _media_picture_info info{};
    if (!get || port < 0)
        return;
    // The first call only asks for the length. With a null buffer it answers false as expected, so
    // false ends the work only when no length came back either.
    if (!get(port, nullptr, 0, &length, &info) && length <= 0)
        return;
    std::vector<BYTE> copy(size_t(length > 0 ? length : 0));
    int copied = 0;
    // A picture that grew in between is not published.
    if (copy.empty() || !get(port, copy.data(), int(copy.size()), &copied, &info) || copied <= 0 ||
        size_t(copied) > copy.size())
        return;
    // Borrows from copy, which lives until after NotifyObservers returns.
    CDecodeFrameData record(reinterpret_cast<const char *>(copy.data()), unsigned(copied), false);
    record.kind = DECODE_FRAME_VIDEO;
    record.streamId = m_streamId.load();
    record.pictureHeader.biWidth = info.nWidth;
    record.pictureHeader.biHeight = info.nHeight;
    record.pictureHeader.biCompression = info.nFormat;
    record.time = info.nTime;
    NotifyObservers(&record);
}

// ---- control ----

int64_t CQOZ_PlaybackStreamPlay::ShownTime()
{
    int64_t time = 0;
    // Reset on failure, so that a value left half way by the call is not returned; 0 stands for no
    // time.
    if (!CallPlayer(PlayerCalls().GetPlayFrameTime, m_port.load(), &time))
        time = 0;
    return time;
}

bool CQOZ_PlaybackStreamPlay::StepSpeed(int delta)
{
    return StepSpeedIndex(m_speedIndex, m_speed, delta);
}

void CQOZ_PlaybackStreamPlay::Play()
{
    const player_call_table &calls = PlayerCalls();
    const int port = m_port.load();
    // A group member is handed to the group player instead of opening its own stream here.
    if (m_syncGroup)
        m_syncGroup->AddMember(this, port);
    else
        CallPlayer(calls.OpenStream, port, 0);
    CallPlayer(calls.SetDisplayCBFun, port, DisplayCallback, static_cast<void *>(this));
    CallPlayer(calls.SetFileEndCBFun, port, FileEndCallback, static_cast<void *>(this));
    // Repeats the ratio last given to SetAspectRatio, or 0 and 0 when none was set since Open.
    CallPlayer(calls.SetAspectRatio, port, m_aspectWidth, m_aspectHeight);
    CallPlayer(calls.SetDisplayWaterMarkCBFun, port, WaterMarkCallback, static_cast<void *>(this));
    // Play starts over at normal speed, whatever FAST or SLOW had reached.
    m_speedIndex = 0;
    m_speed = 1;
    // Set before the event, so that a receiver asking for the state sees the new one.
    m_state = PLAY_STATE_PLAYING;
    Raise(NOTIFY_PLAY_STATE, m_playHandle.load(), PLAY_STATE_PLAYING);
}

// Leaves port, callbacks and speed values as they are; the next Play resets the speed.
void CQOZ_PlaybackStreamPlay::Stop()
{
    if (Own())
        CallPlayer(PlayerCalls().CloseStream, m_port.load());
    m_state = PLAY_STATE_STOPPED;
    Raise(NOTIFY_PLAY_STATE, m_playHandle.load(), PLAY_STATE_STOPPED);
}

// Returns the state before the change. Whatever is not paused becomes paused, an idle or stopped
// player too, so callers that want only a playing one paused have to check the state first.
play_state CQOZ_PlaybackStreamPlay::TogglePause()
{
    if (Own())
        CallPlayer(PlayerCalls().Pause, m_port.load());
    const play_state before = m_state.load();
    m_state = before == PLAY_STATE_PAUSED ? PLAY_STATE_PLAYING : PLAY_STATE_PAUSED;
    return before;
}

// Empties from the source down: the hub's queue, the frames waiting here, then the port's buffer.
// In the reverse order older frames could refill a stage already emptied.
void CQOZ_PlaybackStreamPlay::Flush(int64_t time)
{
    int64_t at = time;
    Hub()->FlushSyncQueue(m_streamId.load(), &at);
    DropPendingFrames();
    CallPlayer(PlayerCalls().ClearBufferData, m_port.load());
}

// Answers true for each command, including a refused speed step, so the result does not show
// whether anything happened.
bool CQOZ_PlaybackStreamPlay::Control(int cmd, int, int)
{
    const player_call_table &calls = PlayerCalls();
    const int port = m_port.load();
    const FILETIME start{};
    switch (cmd) {
    case PLAY_CMD_PLAY:
        Play();
        break;
    case PLAY_CMD_STOP:
        Stop();
        break;
    case PLAY_CMD_PAUSE:
        TogglePause();
        Raise(NOTIFY_PLAY_STATE, m_playHandle.load(), m_state.load());
        break;
    case PLAY_CMD_FAST:
        // A refused step also skips the port call, which keeps the port's speed and m_speed
        // together.
        if (!StepSpeed(1))
            break;
        if (Own())
            CallPlayer(calls.Fast, port);
        // Equality switches the hub on arriving at this speed; steps further up need no second
        // switch. SLOW does the reverse when it arrives at kAllFramesBelowKeyFrames.
        if (m_speed == PlaySpeeds::kKeyFramesOnly)
            Hub()->SetKeyFrameOnly(m_streamId.load(), &start);
        break;
    case PLAY_CMD_SLOW:
        if (!StepSpeed(-1))
            break;
        if (Own())
            CallPlayer(calls.Slow, port);
        if (m_speed == PlaySpeeds::kAllFramesBelowKeyFrames)
            Hub()->SetNormalPlay(m_streamId.load(), &start);
        break;
    case PLAY_CMD_STEP_FORWARD:
        CallPlayer(calls.OneByOneForward, port);
        break;
    case PLAY_CMD_STEP_BACKWARD:
        CallPlayer(calls.OneByOneBackward, port);
        break;
    // Commands without a case, such as REVERSE and CHECK_KEYFRAME, are ignored and still answered
    // with true.
    default:
        break;
    }
    return true;
}

bool CQOZ_PlaybackStreamPlay::IsKeyFrameMode()
{
    return PlaySpeeds::KeyFramesOnly(m_speed.load());
}

// ---- display operations ----

bool CQOZ_PlaybackStreamPlay::Refresh()
{
    return CallPlayer(PlayerCalls().RefreshPlay, m_port.load());
}

bool CQOZ_PlaybackStreamPlay::SaveSnapshot(const char *bytes, unsigned len, BITMAPINFOHEADER header, const char *path)
{
    // Only size and format are taken from the header; the other fields stay zero.
    _media_picture_info info{};
    info.nWidth = header.biWidth;
    info.nHeight = header.biHeight;
    info.nFormat = header.biCompression;
    return CallPlayer(PlayerCalls().ConvertToBMPFile, reinterpret_cast<const BYTE *>(bytes), int(len), &info, path);
}

bool CQOZ_PlaybackStreamPlay::OpenSound(uint32_t streamId)
{
    // Stored first, so that OnFrame already accepts the sound stream when the port starts to play
    // it.
    m_soundStreamId = streamId;
    return CallPlayer(PlayerCalls().PlaySound, m_port.load());
}

void CQOZ_PlaybackStreamPlay::CloseSound()
{
    // StopSound names no port, so it is called only if this player had opened sound; otherwise it
    // could silence another player.
    if (m_soundStreamId.exchange(0) != 0)
        CallPlayer(PlayerCalls().StopSound);
}

bool CQOZ_PlaybackStreamPlay::ShowText(const char *text)
{
    // Null compares as empty text, though the port is given the original pointer. Unchanged text
    // makes no port call.
    const std::string now = text ? text : "";
    if (now != m_lastText) {
        m_lastText = now;
        CallPlayer(PlayerCalls().ShowText, m_port.load(), text);
    }
    return true;
}

bool CQOZ_PlaybackStreamPlay::SetAspectRatio(int w, int h)
{
    // Kept so that Play can apply it again; opening the port resets it to 0.
    m_aspectWidth = w;
    m_aspectHeight = h;
    return CallPlayer(PlayerCalls().SetAspectRatio, m_port.load(), w, h);
}

bool CQOZ_PlaybackStreamPlay::Resize(int width, int height)
{
    return CallPlayer(PlayerCalls().Resize, m_port.load(), width, height);
}

bool CQOZ_PlaybackStreamPlay::ShowStatePicture(int id, bool show)
{
    // Pictures are tracked by the id without its low byte: 0x301 and 0x302 share slot 3.
    const uint32_t slot = uint32_t(id) >> 8;
    const player_call_table &calls = PlayerCalls();
    if (show) {
        if (m_osd)
            CallPlayer(calls.ShowStatePicture, m_port.load(), id);
        // Recorded even when m_osd is 0 and the port is not called.
        m_statePictures[slot] = 1;
    } else {
        if (m_osd)
            CallPlayer(calls.HideStatePicture, m_port.load(), id);
        auto it = m_statePictures.find(slot);
        // Marked as hidden rather than erased, so that ReshowStatePictures still knows the slot.
        if (it != m_statePictures.end())
            it->second = 0;
    }
    return true;
}

// Hides by slot, so slot 3 is sent as 0x300, and does so whatever m_osd says. Clearing the map
// leaves ReshowStatePictures nothing to bring back.
void CQOZ_PlaybackStreamPlay::HideStatePicture()
{
    for (const auto &slot : m_statePictures)
        CallPlayer(PlayerCalls().HideStatePicture, m_port.load(), int(slot.first << 8));
    m_statePictures.clear();
}

bool CQOZ_PlaybackStreamPlay::ReshowStatePictures(bool show)
{
    const player_call_table &calls = PlayerCalls();
    // Goes over all recorded slots, so showing also brings back pictures that were hidden one by
    // one.
    for (auto &slot : m_statePictures) {
        if (m_osd)
            CallPlayer(show ? calls.ShowStatePicture : calls.HideStatePicture, m_port.load(), int(slot.first << 8));
        slot.second = show ? 1 : 0;
    }
    return true;
}

bool CQOZ_PlaybackStreamPlay::ShowPicture(const char *path)
{
    // Like the plain forwards below, hands the port on unchecked: after Close that is -1, and the
    // answer is the interface's.
    return CallPlayer(PlayerCalls().ShowPicture, m_port.load(), path);
}

bool CQOZ_PlaybackStreamPlay::ShowTopLeftText(const char *text, BOOL second)
{
    return CallPlayer(PlayerCalls().ShowTopLeftText, m_port.load(), text, second);
}

bool CQOZ_PlaybackStreamPlay::ShowBottomLeftText(const char *text, BOOL second)
{
    return CallPlayer(PlayerCalls().ShowBottomLeftText, m_port.load(), text, second);
}

bool CQOZ_PlaybackStreamPlay::ShowBottomRightText(const char *text)
{
    return CallPlayer(PlayerCalls().ShowBottomRightText, m_port.load(), text);
}

bool CQOZ_PlaybackStreamPlay::ShowMiddleText(const char *text)
{
    return CallPlayer(PlayerCalls().ShowMiddleText, m_port.load(), text);
}

bool CQOZ_PlaybackStreamPlay::GetPlayFrameTime(int64_t *time)
{
    return CallPlayer(PlayerCalls().GetPlayFrameTime, m_port.load(), time);
}

bool CQOZ_PlaybackStreamPlay::GetPictureSize(int *width, int *height)
{
    return CallPlayer(PlayerCalls().GetPictureSize, m_port.load(), width, height);
}

bool CQOZ_PlaybackStreamPlay::ClearBufferData()
{
    return CallPlayer(PlayerCalls().ClearBufferData, m_port.load());
}

bool CQOZ_PlaybackStreamPlay::AddRenderWnd(HWND wnd)
{
    return CallPlayer(PlayerCalls().AddRenderWndToPort, m_port.load(), wnd);
}

bool CQOZ_PlaybackStreamPlay::RemoveRenderWnd(HWND wnd)
{
    return CallPlayer(PlayerCalls().RemoveRenderWndToPort, m_port.load(), wnd);
}

bool CQOZ_PlaybackStreamPlay::SetDisplayRegion(HWND wnd, RECT *rect)
{
    // A null rectangle counts as enabled; an empty or inverted one, such as left 10 and right 10,
    // turns the region off.
    const bool enable = !rect || (rect->right > rect->left && rect->bottom > rect->top);
    return CallPlayer(PlayerCalls().SetDisplayRegion, m_port.load(), 0u, rect, wnd, BOOL(enable));
}

bool CQOZ_PlaybackStreamPlay::ClearDisplayRegion()
{
    // The explicit 0 is what turns the region off, as a null rectangle alone would enable it in
    // SetDisplayRegion.
    return CallPlayer(PlayerCalls().SetDisplayRegion, m_port.load(), 0u, static_cast<RECT *>(nullptr), HWND(nullptr),
                BOOL(0));
}
