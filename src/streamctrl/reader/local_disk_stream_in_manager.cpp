/*
 * Runs storage read tasks by moving their records between maps. A Create call puts a record into
 * m_pending, StartTask moves it to m_queued, and the loop thread runs it and puts it into
 * m_running, or back into m_queued on failure. PumpFrames then draws frames from running playbacks
 * for the sinks. Record-size tasks stay in m_recordSize and change state instead, served by a
 * second thread. Locks nest in the order id, queue, run, with the size lock inside the id lock;
 * events and frames go out with none of them held.
 */
#include "streamctrl/reader/local_disk_stream_in_manager.h"

#include "avpstore.h"
#include "common/time_value.h"
#include "platform/last_error.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char kStreamInSource[] = "CommonCode\\StreamLocalReadManager\\LocalDiskStreamInManager";
const char kLoopThreadName[] = "##Local Disk Record Data Read##";
const char kSizeThreadName[] = "##Local Disk Record Size##";


typedef std::map<uint32_t, std::unique_ptr<read_task_record>> record_map;

// The take-out of a map entry; null when the map does not hold the id.
std::unique_ptr<read_task_record> Take(record_map &map, uint32_t id)
{
    // The record is moved out before the entry is erased, so the caller decides where it is
    // destroyed and under which lock.
    auto it = map.find(id);
    if (it == map.end())
        return nullptr;
    std::unique_ptr<read_task_record> r = std::move(it->second);
    map.erase(it);
    return r;
}

// The pointer is borrowed: it holds while the map's lock is held, since another thread may take
// the record out afterwards.
read_task_record *Find(record_map &map, uint32_t id)
{
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second.get();
}

// Either error turns a failed playback open into NOTIFY_NO_RECORD_DATA; other errors are raised as
// NOTIFY_TASK_FAILED.
bool IsNoRecordData(uint32_t error)
{
    return error == AVPSTORE_ERR_NO_RECORD_DATA || error == AVPSTORE_ERR_NO_DECODE_RESOURCE;
}

} // namespace

// The GUIDs are copied, so the caller's array may go after the call. The count is taken from the
// copy: null with a count of 5 gives an empty list and channelCount 0.
read_task_record::read_task_record(std::unique_ptr<CReadStreamBase> readStream, const GUID *guids, uint16_t count)
    : stream(std::move(readStream)), channels(guids, guids + (guids ? count : 0))
{
    channelCount = uint16_t(channels.size());
}

read_task_record::~read_task_record()
{
    // A running task closed by CloseTask or CloseAllTasks was stopped there already, so a stream
    // must bear a second Stop.
    if (stream)
        stream->Stop();
}

CLocalDiskStreamInManager::CLocalDiskStreamInManager() = default;

CLocalDiskStreamInManager::~CLocalDiskStreamInManager()
{
    // The threads are not ended here and they work on this object, so StopThreads has to come
    // before destruction.
    CloseAllTasks();
    ClearRecordSizeTasks();
}

CLocalDiskStreamInManager *CLocalDiskStreamInManager::Instance()
{
    return CSingleton<CLocalDiskStreamInManager>::Instance();
}

void CLocalDiskStreamInManager::ReleaseInstance()
{
    CSingleton<CLocalDiskStreamInManager>::DestroyInstance();
}

void CLocalDiskStreamInManager::Notify(uint32_t code, uint32_t id, uintptr_t param, uintptr_t value, uint32_t extra)
{
    // The event lives on this stack frame, so an observer that needs it later must copy it.
    MV_INTERACTION_DEF::event_notify_param e{};
    e.dwCode = code;
    e.dwId = id;
    e.dwParam = param;
    e.dwValue = value;
    e.dwExtra = extra;
    NotifyObservers(e);
}

// ---- creation ----

std::unique_ptr<CReadStreamBase> CLocalDiskStreamInManager::NewStream(const std::string &name)
{
    CReadStreamFactoryBase *factory = m_factory.load();
    // Without a factory the stream is null, and the Create calls then answer 0, their failure
    // value.
    return std::unique_ptr<CReadStreamBase>(factory ? factory->CreateReadStream(name) : nullptr);
}

uint32_t CLocalDiskStreamInManager::AddTask(std::unique_ptr<CReadStreamBase> stream, const GUID *channels,
                                            uint16_t count, bool recordSize)
{
    auto record = std::make_unique<read_task_record>(std::move(stream), channels, count);
    CAutoLock guard(&m_idLock);
    // One counter under the id lock serves all maps, record sizes included, so an id names a
    // single task whichever map holds it.
    uint32_t id = ++m_counter;
    if (recordSize) {
        // The size lock is taken inside the id lock here. Code that needs both elsewhere must not
        // take them the other way round; StartTask and CloseTask let go of the size lock first.
        CAutoLock size(&m_sizeLock);
        m_recordSize[id] = std::move(record);
    } else {
        m_pending[id] = std::move(record);
    }
    return id;
}

uint32_t CLocalDiskStreamInManager::CreateRecordLogTask(const uint32_t *start, const uint32_t *end, uint32_t typeMask,
                                                        const GUID *channel, const std::string &name,
                                                        uint8_t withDataLength)
{
    std::unique_ptr<CReadStreamBase> s = channel ? NewStream(name) : nullptr;
    if (!s)
        return 0;
    // A null bound is passed on as 0.
    s->InitSearch(READ_TASK_RECORD_LOG, start ? *start : 0, end ? *end : 0, typeMask, withDataLength);
    return AddTask(std::move(s), channel, 1, false);
}

uint32_t CLocalDiskStreamInManager::CreatePlainPlaybackTask(const GUID *channel, uint32_t start, uint32_t end,
                                                            uint32_t typeMask, const std::string &name)
{
    std::unique_ptr<CReadStreamBase> s = channel ? NewStream(name) : nullptr;
    if (!s)
        return 0;
    s->Init(READ_TASK_PLAIN_PLAYBACK, start, end, typeMask, name, 0);
    return AddTask(std::move(s), channel, 1, false);
}

uint32_t CLocalDiskStreamInManager::CreatePlaybackTask(const GUID *channel, uint32_t start, uint32_t end,
                                                       uint32_t typeMask, const std::string &name,
                                                       uint8_t storageStream)
{
    std::unique_ptr<CReadStreamBase> s = channel ? NewStream(name) : nullptr;
    if (!s)
        return 0;
    s->Init(READ_TASK_PLAYBACK, start, end, typeMask, name, storageStream);
    return AddTask(std::move(s), channel, 1, false);
}

uint32_t CLocalDiskStreamInManager::CreateDateTask(const GUID *channel, const std::string &name)
{
    return CreateMultiDateTask(channel, 1, name);
}

uint32_t CLocalDiskStreamInManager::CreateMultiDateTask(const GUID *channels, uint32_t count, const std::string &name)
{
    // The record keeps its count in 16 bits: 65536 channels would be cut to 0 by the cast below,
    // so larger counts are refused.
    if (!channels || count == 0 || count > 0xFFFF)
        return 0;
    std::unique_ptr<CReadStreamBase> s = NewStream(name);
    if (!s)
        return 0;
    s->Init(READ_TASK_DATE, 0, 0, 0, name, 0);
    return AddTask(std::move(s), channels, uint16_t(count), false);
}

uint32_t CLocalDiskStreamInManager::CreateChannelTask(uint32_t parameter, const std::string &name)
{
    std::unique_ptr<CReadStreamBase> s = NewStream(name);
    if (!s)
        return 0;
    s->Init(READ_TASK_CHANNEL, 0, 0, 0, name, 0);
    s->SetChannelSearchParam(parameter);
    return AddTask(std::move(s), nullptr, 0, false);
}

uint32_t CLocalDiskStreamInManager::CreatePictureLogTask(uint32_t start, uint32_t end, const std::string &name)
{
    std::unique_ptr<CReadStreamBase> s = NewStream(name);
    if (!s)
        return 0;
    s->Init(READ_TASK_PICTURE_LOG, start, end, 0, name, 0);
    return AddTask(std::move(s), nullptr, 0, false);
}

uint32_t CLocalDiskStreamInManager::CreatePictureTask(const GUID *source, const uint32_t key[2],
                                                      const std::string &name)
{
    std::unique_ptr<CReadStreamBase> s = source && key ? NewStream(name) : nullptr;
    if (!s)
        return 0;
    s->Init(READ_TASK_PICTURE, 0, 0, 0, name, 0);
    // The key goes to the stream, while the source GUID is kept as the record's single channel and
    // reaches GetPicture from there.
    s->SetPictureKey(key);
    return AddTask(std::move(s), source, 1, false);
}

uint32_t CLocalDiskStreamInManager::CreateEditTask(const GUID *channel, const std::string &name)
{
    std::unique_ptr<CReadStreamBase> s = channel ? NewStream(name) : nullptr;
    if (!s)
        return 0;
    // The stream gets no Init, because the edits work on it while the record waits in m_pending.
    // Starting such a task would take it out of their reach.
    return AddTask(std::move(s), channel, 1, false);
}

uint32_t CLocalDiskStreamInManager::CreateTagTask(uint32_t start, uint32_t end, const std::string &name)
{
    std::unique_ptr<CReadStreamBase> s = NewStream(name);
    if (!s)
        return 0;
    s->Init(READ_TASK_TAG, start, end, 0, name, 0);
    return AddTask(std::move(s), nullptr, 0, false);
}

uint32_t CLocalDiskStreamInManager::CreateRecordSizeTask(const GUID *channel, uint32_t start, uint32_t end,
                                                         uint32_t typeMask, const std::string &name)
{
    std::unique_ptr<CReadStreamBase> s = channel ? NewStream(name) : nullptr;
    if (!s)
        return 0;
    s->Init(READ_TASK_RECORD_SIZE, start, end, typeMask, name, 0);
    return AddTask(std::move(s), channel, 1, true);
}

// ---- control ----

bool CLocalDiskStreamInManager::StartTask(uint32_t id)
{
    {
        CAutoLock size(&m_sizeLock);
        if (read_task_record *r = Find(m_recordSize, id)) {
            // The record stays in its map and the size thread picks it up by its state. Starting
            // an answered task again therefore measures it again.
            r->sizeState = RECORD_SIZE_START;
            m_sizeEvent.Set();
            return true;
        }
    }
    // The id lock is kept until the task stands in the queue, so a close in
    // between finds it in one map or the other.
    CAutoLock guard(&m_idLock);
    // A task that was already started is no longer pending, so a second start answers false.
    std::unique_ptr<read_task_record> r = Take(m_pending, id);
    if (!r)
        return false;
    CAutoLock queue(&m_queueLock);
    m_queued[id] = std::move(r);
    return true;
}

bool CLocalDiskStreamInManager::CloseTask(uint32_t id)
{
    {
        CAutoLock size(&m_sizeLock);
        if (read_task_record *r = Find(m_recordSize, id)) {
            // Marked and not erased, because the size thread may be using the record without the
            // lock; that thread erases it on its next pass.
            r->sizeState = RECORD_SIZE_CLOSE;
            m_sizeEvent.Set();
            return true;
        }
    }
    std::unique_ptr<read_task_record> r;
    {
        // The maps are searched in the direction a task normally moves, each lock released before
        // the next is taken. A close that arrives while a task is being run waits for the queue
        // lock, as RunQueuedTask keeps it until the task stands in a map again.
        CAutoLock guard(&m_idLock);
        r = Take(m_pending, id);
    }
    if (!r) {
        CAutoLock queue(&m_queueLock);
        r = Take(m_queued, id);
    }
    if (!r) {
        CAutoLock run(&m_runLock);
        r = Take(m_running, id);
        // Stopped under the run lock, so no GetNextFrame call from PumpFrames is under way on this
        // stream.
        if (r && r->stream)
            r->stream->Stop();
    }
    return r != nullptr; // the record goes here, with no lock held
}

bool CLocalDiskStreamInManager::SetKeyFrameOnly(uint32_t id, const FILETIME *time)
{
    // Both locks are needed at once, since a task can pass between the queued and running maps.
    // They are taken in the same order as in RunQueuedTask; the reverse could deadlock with it.
    CAutoLock queue(&m_queueLock);
    CAutoLock run(&m_runLock);
    if (read_task_record *r = Find(m_running, id)) {
        r->keyFrameWish = 1;
        return r->stream->SetKeyFrameOnly(time);
    }
    if (read_task_record *r = Find(m_queued, id)) {
        r->keyFrameWish = 1;
        // A queued stream is not open yet, so the wish goes into the mode it will be opened with.
        // READ_OPEN_BACKWARD is kept, so that the direction is not lost.
        if (r->openMode != READ_OPEN_BACKWARD)
            r->openMode = READ_OPEN_FORWARD_KEY;
        return true;
    }
    return false;
}

bool CLocalDiskStreamInManager::SetNormalPlay(uint32_t id, const FILETIME *time)
{
    CAutoLock queue(&m_queueLock);
    CAutoLock run(&m_runLock);
    if (read_task_record *r = Find(m_running, id)) {
        r->keyFrameWish = 0;
        if (r->openMode != READ_TASK_ENDED)
            return r->stream->SetNormalPlay(time);
        // Ended (a key-frame read runs ahead of the pictures shown): opened
        // again from the shown second, as a running task goes on from it,
        // not from the window start, which would show the window again.
        r->openMode = READ_OPEN_FORWARD;
        r->lastResult = READ_RUN_NONE;
        r->stream->SetNormalPlay(time);
        r->stream->ReopenFrom(time);
        // Moving the record changes its owner but not its address. The loop thread then opens it
        // like a newly started task.
        m_queued[id] = Take(m_running, id);
        return true;
    }
    if (read_task_record *r = Find(m_queued, id)) {
        r->keyFrameWish = 0;
        // Only the forward key-frame mode is undone; a backward mode keeps its direction.
        if (r->openMode == READ_OPEN_FORWARD_KEY)
            r->openMode = READ_OPEN_FORWARD;
        return true;
    }
    return false;
}

bool CLocalDiskStreamInManager::ResumePlay(uint32_t id, const FILETIME *time)
{
    CAutoLock queue(&m_queueLock);
    CAutoLock run(&m_runLock);
    if (read_task_record *r = Find(m_running, id))
        return r->stream->ResumePlay(time);
    if (read_task_record *r = Find(m_queued, id)) {
        // The time is not used for a queued task: it will open at the start of its own window.
        if (r->openMode == READ_OPEN_BACKWARD)
            r->openMode = READ_OPEN_FORWARD;
        return true;
    }
    return false;
}

bool CLocalDiskStreamInManager::Seek(uint32_t id, const FILETIME *time, uint32_t lower)
{
    return Reposition(id, time, lower, true);
}

bool CLocalDiskStreamInManager::SeekWithMode(uint32_t id, const FILETIME *time, uint32_t upper)
{
    return Reposition(id, time, upper, false);
}

// Backward: the window becomes [bound, t]; forward: [t, bound].
bool CLocalDiskStreamInManager::Reposition(uint32_t id, const FILETIME *time, uint32_t bound, bool backward)
{
    // With time at second 1000, a backward call with bound 400 gives the window 400 to 1000, and a
    // forward call with bound 2000 gives 1000 to 2000. A null time counts as second 0.
    uint32_t t = time ? uint32_t(CTimeValue::FromFileTime(*time).Seconds()) : 0;
    uint32_t start = backward ? bound : t;
    uint32_t end = backward ? t : bound;
    CAutoLock queue(&m_queueLock);
    CAutoLock run(&m_runLock);
    if (read_task_record *r = Find(m_running, id)) {
        // PumpFrames no longer asks an ended stream for frames, so a seek alone would show
        // nothing. The task goes back to the queue and is opened anew with the new window.
        if (r->openMode == READ_TASK_ENDED) {
            r->openMode = backward ? READ_OPEN_BACKWARD : READ_OPEN_FORWARD;
            r->lastResult = READ_RUN_NONE;
            r->stream->SetWindow(start, end);
            m_queued[id] = Take(m_running, id);
            return true;
        }
        r->openMode = backward ? READ_OPEN_BACKWARD : READ_OPEN_FORWARD;
        return backward ? r->stream->Seek(time, bound) : r->stream->SeekWithMode(time, bound);
    }
    read_task_record *r = Find(m_queued, id);
    if (!r)
        return false;
    if (backward)
        r->openMode = READ_OPEN_BACKWARD;
    else if (r->openMode == READ_OPEN_BACKWARD || r->openMode == READ_OPEN_BACKWARD_KEY)
        r->openMode = READ_OPEN_FORWARD;
    // A failed task stays in the queue but is passed over by RunQueuedTask. Clearing the result is
    // what gives it another try, now with the new window.
    if (r->lastResult == READ_RUN_FAILED) {
        CheckReport(r->stream != nullptr, kStreamInSource, ReportId(870));
        r->lastResult = READ_RUN_NONE;
    }
    // An empty or reversed window is dropped and the old one kept: a backward call with a null
    // time and bound 400 would give 400 to 0. The mode set above still counts.
    if (r->stream && start < end)
        r->stream->SetWindow(start, end);
    return true;
}

bool CLocalDiskStreamInManager::PlayReverseKeyFrames(uint32_t id, const FILETIME *time, uint32_t lower)
{
    CAutoLock queue(&m_queueLock);
    CAutoLock run(&m_runLock);
    if (read_task_record *r = Find(m_running, id))
        return r->stream->PlayReverseKeyFrames(time, lower);
    if (read_task_record *r = Find(m_queued, id)) {
        // Only the mode is noted here; time and lower are not used and the task keeps its window.
        r->openMode = READ_OPEN_BACKWARD_KEY;
        return true;
    }
    return false;
}

bool CLocalDiskStreamInManager::AckFrame(uint32_t id, uint32_t sequence)
{
    // The run lock is enough, as frames are drawn from running tasks. A late acknowledgement for a
    // task that was closed or queued again answers false.
    CAutoLock run(&m_runLock);
    read_task_record *r = Find(m_running, id);
    if (!r)
        return false;
    r->stream->AckFrame(sequence);
    return true;
}

// Runs one edit on a task that has not been started. The call is made under the id lock, so the
// task cannot be started or closed meanwhile, but creating and starting others waits as well. A
// count other than one is reported under the caller's own report id and does not stop the edit.
template <class Call> bool CLocalDiskStreamInManager::EditPending(uint32_t id, ReportId reportId, Call call)
{
    CAutoLock guard(&m_idLock);
    read_task_record *r = Find(m_pending, id);
    if (!r)
        return false;
    CheckReport(r->channelCount == 1, kStreamInSource, reportId);
    return r->Channels() && call(r->stream.get(), r->Channels());
}

bool CLocalDiskStreamInManager::PictureInput(uint32_t id, const FILETIME *time, uint8_t kind, const char *name,
                                             const void *bytes, uint32_t length)
{
    return EditPending(id, ReportId(952), [&](CReadStreamBase *s, const GUID *channel) {
        return s->PictureInput(channel, time, kind, name, bytes, length);
    });
}

bool CLocalDiskStreamInManager::DeletePicture(uint32_t id, const FILETIME *time)
{
    return EditPending(id, ReportId(965),
                       [&](CReadStreamBase *s, const GUID *channel) { return s->DeletePicture(channel, time); });
}

bool CLocalDiskStreamInManager::AddRecordTag(uint32_t id, uint32_t time, const char *name)
{
    return EditPending(id, ReportId(1012),
                       [&](CReadStreamBase *s, const GUID *channel) { return s->AddRecordTag(channel, time, name); });
}

bool CLocalDiskStreamInManager::DeleteRecordTag(uint32_t id, const void *value)
{
    return EditPending(id, ReportId(1025),
                       [&](CReadStreamBase *s, const GUID *channel) { return s->DeleteRecordTag(channel, value); });
}

// ---- frame sinks ----

void CLocalDiskStreamInManager::AddFrameSink(CStreamCaptureObserver *sink)
{
    m_sinks.Add(sink);
}

void CLocalDiskStreamInManager::RemoveFrameSink(CStreamCaptureObserver *sink)
{
    m_sinks.Remove(sink);
}

// ---- the loop thread ----

bool CLocalDiskStreamInManager::RunQueuedTask()
{
    // Locked by hand because the event must go out after both locks are released but before the
    // outcome is gone. Each early return has to unlock in reverse order.
    m_queueLock.Lock();
    if (m_queued.empty()) {
        m_queueLock.Unlock();
        return false;
    }
    m_runLock.Lock();
    // The lowest waiting id goes first. Without passing over failed tasks, one that keeps failing
    // would be run in every round and ReadLoop would never come to its end.
    auto it = std::find_if(m_queued.begin(), m_queued.end(),
                           [](const auto &entry) { return entry.second->lastResult != READ_RUN_FAILED; });
    if (it == m_queued.end()) {
        m_runLock.Unlock();
        m_queueLock.Unlock();
        return false;
    }
    uint32_t id = it->first;
    // From here until it is stored again the record is in neither map; the two locks keep the
    // other methods from noticing.
    std::unique_ptr<read_task_record> record = std::move(it->second);
    m_queued.erase(it);
    // A search blocks the maps while it runs; the event goes out after.
    task_outcome outcome;
    RunTask(record.get(), outcome);
    CheckReport(m_running.count(id) == 0, kStreamInSource, ReportId(776));
    // A failed task returns to the queue, where Reposition can revive it with another window.
    // Finished searches go to m_running as well and stay there until closed; PumpFrames skips them
    // by their kind.
    if (outcome.result == READ_RUN_FAILED)
        m_queued[id] = std::move(record);
    else
        m_running[id] = std::move(record);
    m_runLock.Unlock();
    m_queueLock.Unlock();
    RaiseOutcome(id, outcome);
    return true;
}

// Runs the task by its stream's kind and stores the result in the record.
void CLocalDiskStreamInManager::RunTask(read_task_record *record, task_outcome &out)
{
    CReadStreamBase *s = record->stream.get();
    const GUID *channels = record->Channels();
    out.kind = s->GetKind();
    switch (out.kind) {
    case READ_TASK_PLAYBACK:
        // The mode noted while the task waited in the queue takes effect here.
        out.result = s->OpenPlayback(record->channelCount, channels, record->openMode) == READ_RESULT_OPENED
                         ? READ_RUN_OPENED
                         : READ_RUN_FAILED;
        out.error = s->GetLastError();
        break;
    case READ_TASK_PLAIN_PLAYBACK:
        s->OpenPlainPlayback();
        out.result = READ_RUN_FAILED;
        out.error = s->GetLastError();
        break;
    case READ_TASK_PICTURE_LOG:
        out.result = s->SearchPictureLog(&out.pictures) ? READ_RUN_DONE : READ_RUN_FAILED;
        break;
    case READ_TASK_PICTURE:
        CheckReport(record->channelCount == 1 && channels, kStreamInSource, ReportId(758));
        out.result = s->GetPicture(channels, &out.bytes, &out.length) == READ_RESULT_DONE ? READ_RUN_DONE
                                                                                            : READ_RUN_FAILED;
        break;
    case READ_TASK_RECORD_LOG:
        out.result = s->SearchRecordLog(channels, &out.document) ? READ_RUN_DONE : READ_RUN_FAILED;
        break;
    case READ_TASK_DATE:
        // A single channel and a list of channels go through different searches, though both were
        // created as READ_TASK_DATE.
        out.result = (record->channelCount == 1 ? s->SearchRecordDate(channels, &out.document)
                                                : s->SearchRecDate(channels, record->channelCount, &out.document))
                         ? READ_RUN_DONE
                         : READ_RUN_FAILED;
        break;
    case READ_TASK_CHANNEL:
        out.result = s->SearchRecordChannel(&out.document) ? READ_RUN_DONE : READ_RUN_FAILED;
        break;
    case READ_TASK_TAG:
        out.result = s->SearchTag(&out.document) ? READ_RUN_DONE : READ_RUN_FAILED;
        break;
    default:
        // No event is raised for this result, but the task still moves on to m_running.
        out.result = READ_RUN_NOT_RUN;
        break;
    }
    // Searches leave their error in the platform's last error, so no call that could change it may
    // be put between the search and this line. Playback kinds have taken theirs from the stream
    // already.
    if (out.result == READ_RUN_FAILED && out.kind != READ_TASK_PLAYBACK && out.kind != READ_TASK_PLAIN_PLAYBACK)
        out.error = plat::GetLastError();
    record->lastResult = out.result;
}

void CLocalDiskStreamInManager::RaiseOutcome(uint32_t id, const task_outcome &out)
{
    // The picture list and the document text belong to the outcome, a local of RunQueuedTask, so
    // observers may use these pointers only during the notification.
    switch (out.result) {
    case READ_RUN_OPENED:
        Notify(NOTIFY_STREAM_STARTED, id, 0, 0, 0);
        break;
    case READ_RUN_FAILED:
        Notify(out.kind == READ_TASK_PLAYBACK && IsNoRecordData(out.error) ? NOTIFY_NO_RECORD_DATA
                                                                             : NOTIFY_TASK_FAILED,
               id, 0, out.error, 0);
        break;
    case READ_RUN_DONE:
        if (out.kind == READ_TASK_PICTURE_LOG) {
            Notify(NOTIFY_TASK_DONE, id, reinterpret_cast<uintptr_t>(&out.pictures), 0, uint32_t(out.pictures.size()));
        } else if (out.kind == READ_TASK_PICTURE) {
            Notify(NOTIFY_TASK_DONE, id, reinterpret_cast<uintptr_t>(out.bytes), 0, uint32_t(out.length));
        } else {
            const std::string &text = out.document.GetDoc();
            // The length counts the closing zero: a text of 10 characters is announced as 11, an
            // empty one as a null pointer and 0.
            Notify(NOTIFY_TASK_DONE, id, text.empty() ? 0 : reinterpret_cast<uintptr_t>(text.c_str()), 0,
                   text.empty() ? 0 : uint32_t(text.size() + 1));
        }
        break;
    default:
        break;
    }
}

// Works in two steps: frames are pulled under the run lock and handed out after it is released. A
// sink or observer may therefore call back into the manager, to close the task for instance.
bool CLocalDiskStreamInManager::PumpFrames()
{
    struct Pulled {
        uint32_t id;
        int n;
        CFrameDataEx *frame;
        std::vector<avp_damage_info> damage;
    };
    std::vector<Pulled> pulled;
    {
        CAutoLock run(&m_runLock);
        for (auto &[id, r] : m_running) {
            uint32_t kind = r->stream->GetKind();
            if ((kind != READ_TASK_PLAYBACK && kind != READ_TASK_PLAIN_PLAYBACK) || r->openMode == READ_TASK_ENDED)
                continue;
            CFrameDataEx *frame = nullptr;
            // One frame per task and pass, so no stream holds up the others. A positive answer
            // brings a frame, 0 means the end, and a negative one brings none this time.
            int n = r->stream->GetNextFrame(&frame);
            // Marked at once, so the end is announced a single time. The task stays in the map,
            // where SetNormalPlay or Reposition can put it back into the queue.
            if (n == 0)
                r->openMode = READ_TASK_ENDED;
            pulled.push_back({id, n, frame, r->stream->TakeDamage()});
        }
    }
    bool delivered = false;
    // A task may have been closed since the lock was released, so sinks and observers can still
    // get a last frame or event for its id.
    for (const Pulled &p : pulled) {
        // The damage met where the frames stop: after the frame pulled
        // with it, before the stream's end.
        const auto damage = [&] {
            for (const avp_damage_info &d : p.damage)
                Notify(NOTIFY_STREAM_DAMAGE, p.id, 0, reinterpret_cast<uintptr_t>(&d), 0);
        };
        if (p.n > 0) {
            CheckReport(p.frame != nullptr, kStreamInSource, ReportId(654));
            if (!p.frame)
                continue;
            // The sinks borrow the data; the frame is deleted as soon as all of them have
            // returned.
            m_sinks.ForEach([&](CStreamCaptureObserver *sink) {
                sink->OnFrame(int(p.id), static_cast<const char *>(p.frame->GetData()), p.frame->GetLength(), 0);
            });
            delete p.frame;
            // Set for real frames only, so streams that have nothing to give at the moment do not
            // keep ReadLoop turning.
            delivered = true;
            damage();
        } else if (p.n == 0) {
            damage();
            // Null data of length 0 is how the sinks learn of the end; they hear it before the
            // observers get NOTIFY_STREAM_END.
            m_sinks.ForEach([&](CStreamCaptureObserver *sink) { sink->OnFrame(int(p.id), nullptr, 0, 0); });
            Notify(NOTIFY_STREAM_END, p.id, 0, 0, 0);
        } else {
            damage();
        }
    }
    return delivered;
}

void CLocalDiskStreamInManager::ReadThreadProc(void *param)
{
    static_cast<CLocalDiskStreamInManager *>(param)->ReadLoop();
}

void CLocalDiskStreamInManager::ReadLoop()
{
    // Passes on while frames flow or tasks run; a stop request ends the round.
    while (!m_stopping) {
        // At most one queued task is run between two frame passes, so a long queue does not starve
        // the playbacks. When neither step did anything the round ends, and the loop thread starts
        // the next one after its interval.
        bool pumped = PumpFrames();
        bool ran = RunQueuedTask();
        if (!pumped && !ran)
            break;
    }
}

// ---- record sizes ----

void CLocalDiskStreamInManager::RecordSizeThreadProc(void *param)
{
    static_cast<CLocalDiskStreamInManager *>(param)->RecordSizeLoop();
}

void CLocalDiskStreamInManager::RecordSizeLoop()
{
    while (m_sizeRun) {
        // Sleeps until a start, a close or StopThreads sets the event. After the last wake-up one
        // more pass is made before m_sizeRun is seen as false.
        m_sizeEvent.Wait();
        RunRecordSizeTasks();
    }
}

// Sweeps closed records and collects started ones under the size lock, then measures without it,
// so that creating, starting and closing tasks need not wait for the storage.
void CLocalDiskStreamInManager::RunRecordSizeTasks()
{
    {
        CAutoLock size(&m_sizeLock);
        for (auto it = m_recordSize.begin(); it != m_recordSize.end();) {
            read_task_record *r = it->second.get();
            if (r->sizeState == RECORD_SIZE_CLOSE) {
                it = m_recordSize.erase(it);
                continue;
            }
            if (r->sizeState == RECORD_SIZE_START) {
                // The plain pointer stays valid after the lock is released: CloseTask only marks
                // records, and this thread is the one that erases them while it runs.
                m_recordSizeWork[it->first] = r;
                // Set before measuring, so a start that arrives during the measurement is not
                // overwritten and a later pass takes it up.
                r->sizeState = RECORD_SIZE_ANSWERED;
            }
            ++it;
        }
    }
    for (auto &[id, r] : m_recordSizeWork) {
        CheckReport(r->stream != nullptr, kStreamInSource, ReportId(1122));
        CheckReport(r->stream && r->stream->GetKind() == READ_TASK_RECORD_SIZE, kStreamInSource, ReportId(1123));
        const GUID *channel = r->Channels();
        CheckReport(r->channelCount == 1 && channel, kStreamInSource, ReportId(1124));
        if (!r->stream || !channel) {
            Notify(NOTIFY_TASK_FAILED, id, 0, reinterpret_cast<uintptr_t>(channel), 0);
            continue;
        }
        uint32_t length = 0;
        int result = r->stream->GetRecordDataLength(channel, &length);
        if (result == READ_RESULT_DONE) {
            // The length travels in dwParam and the channel in dwValue. The GUID belongs to the
            // record, so observers should copy it if they keep it.
            Notify(NOTIFY_TASK_DONE, id, length, reinterpret_cast<uintptr_t>(channel), 0);
        } else {
            CheckReport(result == READ_RESULT_FAILED, kStreamInSource, ReportId(1139));
            Notify(NOTIFY_TASK_FAILED, id, 0, reinterpret_cast<uintptr_t>(channel), 0);
        }
    }
    m_recordSizeWork.clear();
}

// ---- start-up and shutdown ----

void CLocalDiskStreamInManager::SetReadStreamFactory(CReadStreamFactoryBase *factory)
{
    // Kept as a plain pointer and not owned: the factory has to live until it is replaced or
    // forgotten.
    m_factory = factory;
}

void CLocalDiskStreamInManager::StartThreads()
{
    CheckReport(m_loopThread == nullptr, kStreamInSource, ReportId(46));
    // Both run flags are set before their threads are made; the size thread would otherwise find
    // m_sizeRun false and end at once.
    m_stopping = false;
    m_loopThread = CShareManager::CreateLoopThread(ReadThreadProc, this, kReaderLoopIntervalMs, kStreamInSource, 47,
                                                   kLoopThreadName);
    m_sizeRun = true;
    CheckReport(m_sizeThread == nullptr, kStreamInSource, ReportId(50));
    m_sizeThread = CShareManager::CreateOnceThread(RecordSizeThreadProc, this, kStreamInSource, 51, kSizeThreadName);
}

void CLocalDiskStreamInManager::StopThreads()
{
    if (m_loopThread) {
        // Set first, so that ReadLoop leaves its round even while frames are still flowing.
        m_stopping = true;
        CShareManager::DestoryThread(m_loopThread, kStreamInSource, 70);
        m_loopThread = nullptr;
    }
    // The flag is cleared before the event is set; the other way round, the thread could wake, see
    // true and sleep again.
    m_sizeRun = false;
    m_sizeEvent.Set();
    if (m_sizeThread) {
        CShareManager::DestoryThread(m_sizeThread, kStreamInSource, 75);
        m_sizeThread = nullptr;
    }
    // The tasks go after the threads, because the size thread uses its records without a lock.
    CloseAllTasks();
    ClearRecordSizeTasks();
    m_stopping = false;
}

void CLocalDiskStreamInManager::ForgetReadStreamFactory()
{
    // Each count takes its own lock, so the sum means something only once nothing moves tasks any
    // more: StopThreads belongs before this call. Afterwards the Create calls answer 0 until a
    // factory is set again.
    CheckReport(PendingCount() + QueuedCount() + RunningCount() == 0, kStreamInSource, ReportId(85));
    CheckReport(RecordSizeCount() == 0, kStreamInSource, ReportId(86));
    m_factory = nullptr;
}

void CLocalDiskStreamInManager::CloseAllTasks()
{
    // Gathers the records so that their destructors, which stop the streams, run after the locks
    // are released. Ids are unique across the maps, so merge leaves nothing behind for clear to
    // drop.
    task_map all;
    {
        CAutoLock guard(&m_idLock);
        all.merge(m_pending);
        m_pending.clear();
    }
    {
        CAutoLock queue(&m_queueLock);
        all.merge(m_queued);
        m_queued.clear();
    }
    {
        CAutoLock run(&m_runLock);
        // Running streams are stopped while the run lock keeps PumpFrames from pulling on them.
        for (auto &entry : m_running)
            if (entry.second->stream)
                entry.second->stream->Stop();
        all.merge(m_running);
        m_running.clear();
    }
    // The records go here, with no lock held.
}

void CLocalDiskStreamInManager::ClearRecordSizeTasks()
{
    // The records are destroyed under the lock here, and the size thread may hold plain pointers
    // to them, so it has to be ended first.
    CAutoLock size(&m_sizeLock);
    m_recordSize.clear();
}

// ---- inspection ----

size_t CLocalDiskStreamInManager::PendingCount()
{
    CAutoLock guard(&m_idLock);
    return m_pending.size();
}

size_t CLocalDiskStreamInManager::QueuedCount()
{
    // Includes failed tasks that wait for a new window or a close.
    CAutoLock guard(&m_queueLock);
    return m_queued.size();
}

size_t CLocalDiskStreamInManager::RunningCount()
{
    // Includes ended playbacks and finished searches, not just streams that still deliver.
    CAutoLock guard(&m_runLock);
    return m_running.size();
}

size_t CLocalDiskStreamInManager::RecordSizeCount()
{
    // Answered tasks count until they are closed and the size thread has swept them.
    CAutoLock guard(&m_sizeLock);
    return m_recordSize.size();
}

bool CLocalDiskStreamInManager::GetTaskState(uint32_t id, read_task_state *out)
{
    read_task_record *r = nullptr;
    {
        // All three locks are held together, in the usual order, so a task on its way from one map
        // to the next cannot be missed.
        CAutoLock guard(&m_idLock);
        CAutoLock queue(&m_queueLock);
        CAutoLock run(&m_runLock);
        for (task_map *m : {&m_pending, &m_queued, &m_running})
            if (!r)
                r = Find(*m, id);
        if (r)
            *out = *r;
    }
    if (!r) {
        // Taken after the other locks are released; record sizes live outside the three maps
        // above.
        CAutoLock size(&m_sizeLock);
        r = Find(m_recordSize, id);
        if (r)
            *out = *r;
    }
    // By now the record may be gone, so the pointer serves merely as a found flag; the state was
    // copied under the lock.
    return r != nullptr;
}
