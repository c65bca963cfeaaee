/*
 * Turns a consumer's stream requests into tasks of the local disk reader, and the reader's answers
 * back into notices for the consumer. Each open creates a reader task and stores an entry that
 * ties the task id to the consumer's stream id; Start then sets the task going. Control calls find
 * the entry by stream id, callbacks find it by task id, and an unknown id is dropped. m_opLock
 * keeps control calls and the removal in Close apart, while m_mapLock guards the entries
 * themselves.
 */
#include "streamctrl/sources/pb_stream_from_exdisk.h"

#include "common/guid_text.h"
#include "common/markup_stl.h"
#include "common/share_manager.h"
#include "streamctrl/hub/event_notify_code.h"

#include <algorithm>
#include <cstdlib>

namespace {

const char kExdiskSource[] = "CPbStream_From_RecbyLocal";

// The codes that settle a task: OnNotify moves the state to answered or failed on these and passes
// them on to Answer for searches.
bool IsAnswerCode(uint32_t code)
{
    return code == NOTIFY_STREAM_STARTED || code == NOTIFY_TASK_DONE || code == NOTIFY_TASK_FAILED;
}

} // namespace

CPbStream_From_ExDisk::CPbStream_From_ExDisk(const std::string &sourceName, CLocalDiskStreamInManager *reader)
    : m_reader(reader ? reader : CLocalDiskStreamInManager::Instance()), m_sourceName(sourceName)
{
}

CPbStream_From_ExDisk::~CPbStream_From_ExDisk()
{
    // A source destroyed without Detach must not stay in the reader's lists.
    DetachAll();
    if (m_reader)
        m_reader->RemoveFrameSink(this);
}

int CPbStream_From_ExDisk::Attach(CStreamCaptureObserver *sink, CPlaybackEventSyncObservable *observer)
{
    // The base gets the sink and observer before the reader learns of this object, so an early
    // callback finds them in place. Detach goes the other way round.
    CPlaybackStreamBase::Attach(sink, observer);
    if (m_reader) {
        m_reader->AddObserver(this);
        m_reader->AddFrameSink(this);
    }
    return 0;
}

void CPbStream_From_ExDisk::Detach()
{
    if (m_reader) {
        m_reader->RemoveObserver(this);
        m_reader->RemoveFrameSink(this);
    }
    CPlaybackStreamBase::Detach();
}

bool CPbStream_From_ExDisk::Opened(uint32_t taskId, uint32_t streamId, const GUID *channel, uint32_t kind,
                                   uint32_t start, uint32_t end, uint32_t mask)
{
    // Task id 0 means that the reader refused. No entry is stored then, so later calls with this
    // stream id do not find one.
    if (taskId == 0)
        return false;
    InsertInfo(pb_stream_info::Make(taskId, streamId, channel, kind, start, end, mask));
    return true;
}

bool CPbStream_From_ExDisk::SearchRecordLog(const GUID *channel, uint32_t id, uint32_t start, uint32_t end,
                                            uint32_t mask, uint8_t withDataLength)
{
    if (!m_reader)
        return false;
    // The window is passed by address, and the entry stores whatever the call leaves in it.
    // ParseRecordLog later clips the answer to those stored values.
    uint32_t task = m_reader->CreateRecordLogTask(&start, &end, mask, channel, m_sourceName, withDataLength);
    return Opened(task, id, channel, PB_OPEN_RECORD_LOG, start, end, mask);
}

bool CPbStream_From_ExDisk::OpenPlainPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end,
                                              uint32_t mask)
{
    if (!m_reader)
        return false;
    uint32_t task = m_reader->CreatePlainPlaybackTask(channel, start, end, mask, m_sourceName);
    if (!Opened(task, id, channel, PB_OPEN_PLAIN_PLAYBACK, start, end, mask))
        return false;
    // Raised after the entry is stored, so a consumer that reacts at once with this id finds its
    // stream.
    Raise(NOTIFY_STREAM_OPENED, id, task);
    return true;
}

bool CPbStream_From_ExDisk::OpenPlayback(const GUID *channel, uint32_t id, uint32_t start, uint32_t end,
                                         uint32_t mask, uint8_t storageStream, uint32_t option)
{
    if (!m_reader)
        return false;
    uint32_t task = m_reader->CreatePlaybackTask(channel, start, end, mask, m_sourceName, storageStream);
    if (task == 0)
        return false;
    // Built by hand and not through Opened, because option and storageStream have to be in the
    // entry before it is inserted.
    pb_stream_info info = pb_stream_info::Make(task, id, channel, PB_OPEN_PLAYBACK, start, end, mask);
    info.option = option;
    info.storageStream = storageStream;
    InsertInfo(info);
    Raise(NOTIFY_STREAM_OPENED, id, task);
    return true;
}

bool CPbStream_From_ExDisk::SearchRecDate(const GUID *channels, uint32_t count, uint32_t id)
{
    // An empty channel list is refused before a task is created. The entry carries no channel, as
    // the search can cover several.
    if (!m_reader || !channels || count == 0)
        return false;
    return Opened(m_reader->CreateMultiDateTask(channels, count, m_sourceName), id, nullptr, PB_OPEN_DATE_SEARCH);
}

bool CPbStream_From_ExDisk::SearchRecordDate(const GUID *channel, uint32_t id)
{
    if (!m_reader)
        return false;
    return Opened(m_reader->CreateDateTask(channel, m_sourceName), id, channel, PB_OPEN_DATE_SEARCH);
}

bool CPbStream_From_ExDisk::SearchChannels(uint32_t id, uint32_t parameter)
{
    if (!m_reader)
        return false;
    return Opened(m_reader->CreateChannelTask(parameter, m_sourceName), id, nullptr, PB_OPEN_CHANNEL_SEARCH);
}

bool CPbStream_From_ExDisk::SearchPictureLog(uint32_t id, uint32_t start, uint32_t end)
{
    if (!m_reader)
        return false;
    return Opened(m_reader->CreatePictureLogTask(start, end, m_sourceName), id, nullptr, PB_OPEN_PICTURE_LOG,
                  start, end);
}

bool CPbStream_From_ExDisk::GetPicture(const GUID *source, uint32_t id, const uint32_t key[2])
{
    if (!m_reader)
        return false;
    // The picture's source takes the place of the channel in the entry.
    return Opened(m_reader->CreatePictureTask(source, key, m_sourceName), id, source, PB_OPEN_PICTURE);
}

bool CPbStream_From_ExDisk::OpenPictureEdit(const GUID *channel, uint32_t id)
{
    if (!m_reader)
        return false;
    return Opened(m_reader->CreateEditTask(channel, m_sourceName), id, channel, PB_OPEN_PICTURE_EDIT);
}

bool CPbStream_From_ExDisk::SearchTag(uint32_t id, uint32_t start, uint32_t end)
{
    if (!m_reader)
        return false;
    return Opened(m_reader->CreateTagTask(start, end, m_sourceName), id, nullptr, PB_OPEN_TAG_SEARCH, start, end);
}

bool CPbStream_From_ExDisk::OpenTagEdit(const GUID *channel, uint32_t id)
{
    if (!m_reader)
        return false;
    // The reader gets the same edit task as for OpenPictureEdit; the two differ here in the open
    // kind alone.
    return Opened(m_reader->CreateEditTask(channel, m_sourceName), id, channel, PB_OPEN_TAG_EDIT);
}

bool CPbStream_From_ExDisk::QueryRecordDataLength(const GUID *channel, uint32_t id, uint32_t start, uint32_t end,
                                                  uint32_t mask)
{
    if (!m_reader)
        return false;
    return Opened(m_reader->CreateRecordSizeTask(channel, start, end, mask, m_sourceName), id, channel,
                  PB_OPEN_RECORD_DATA_LENGTH, start, end, mask);
}

template <class Call> bool CPbStream_From_ExDisk::OnTask(uint32_t streamId, Call call)
{
    if (!m_reader)
        return false;
    // Held through the reader call, so Close cannot remove the stream while a control is running
    // on it. The entry is copied out, and the call gets the task id from that copy.
    CAutoLock op(&m_opLock);
    pb_stream_info info;
    if (!FindByStream(streamId, &info))
        return false;
    return call(info.taskId);
}

bool CPbStream_From_ExDisk::PictureInput(uint32_t id, const FILETIME *time, uint8_t kind, const char *name,
                                         const void *bytes, uint32_t length)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->PictureInput(t, time, kind, name, bytes, length); });
}

bool CPbStream_From_ExDisk::DeletePicture(uint32_t id, const FILETIME *time)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->DeletePicture(t, time); });
}

bool CPbStream_From_ExDisk::AddRecordTag(uint32_t id, uint32_t time, const char *name)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->AddRecordTag(t, time, name); });
}

bool CPbStream_From_ExDisk::DeleteRecordTag(uint32_t id, const void *value)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->DeleteRecordTag(t, value); });
}

bool CPbStream_From_ExDisk::SetKeyFrameOnly(uint32_t id, const FILETIME *time)
{
    return OnTask(id, [&](uint32_t t) {
        {
            // The map lock covers just this write and is free again before the reader is called.
            // The index adds no new entry: OnTask has found the stream, and Close needs m_opLock
            // to remove it. The wish stays recorded even if the reader returns false.
            CAutoLock map(&m_mapLock);
            m_streams[id].keyFrameOnly = 1;
        }
        return m_reader->SetKeyFrameOnly(t, time);
    });
}

bool CPbStream_From_ExDisk::SetNormalPlay(uint32_t id, const FILETIME *time)
{
    return OnTask(id, [&](uint32_t t) {
        {
            CAutoLock map(&m_mapLock);
            m_streams[id].keyFrameOnly = 0;
        }
        return m_reader->SetNormalPlay(t, time);
    });
}

bool CPbStream_From_ExDisk::Seek(uint32_t id, const FILETIME *time, uint32_t lower)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->Seek(t, time, lower); });
}

bool CPbStream_From_ExDisk::SeekWithMode(uint32_t id, const FILETIME *time, uint32_t upper)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->SeekWithMode(t, time, upper); });
}

bool CPbStream_From_ExDisk::PlayReverseKeyFrames(uint32_t id, const FILETIME *time, uint32_t lower)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->PlayReverseKeyFrames(t, time, lower); });
}

bool CPbStream_From_ExDisk::AckFrame(uint32_t id, uint32_t sequence)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->AckFrame(t, sequence); });
}

bool CPbStream_From_ExDisk::ResumePlay(uint32_t id, const FILETIME *time)
{
    return OnTask(id, [&](uint32_t t) { return m_reader->ResumePlay(t, time); });
}

void CPbStream_From_ExDisk::Start(uint32_t id)
{
    OnTask(id, [&](uint32_t t) {
        pb_stream_info info;
        // A stream starts once. A second Start finds another state and does nothing, and an
        // unknown id is passed over silently, since the result of OnTask is not used.
        if (!FindByStream(id, &info) || info.state != PB_STATE_CREATED)
            return false;
        m_reader->StartTask(t);
        SetTaskState(t, PB_STATE_STARTED);
        return true;
    });
}

void CPbStream_From_ExDisk::Close(uint32_t id)
{
    uint32_t task = 0;
    {
        // Operation lock first, then map lock, the same order as in SetKeyFrameOnly; the reverse
        // could deadlock with it.
        CAutoLock op(&m_opLock);
        CAutoLock map(&m_mapLock);
        auto it = m_streams.find(id);
        // A second Close, or one for an unknown id, ends here and raises no closing notice.
        if (it == m_streams.end())
            return;
        task = it->second.taskId;
        m_streams.erase(it);
    }
    // Called with both locks released and the entry already gone, so a frame or notice still
    // arriving for this task no longer finds a stream and is dropped.
    if (m_reader)
        m_reader->CloseTask(task);
    Raise(NOTIFY_STREAM_CLOSED, id);
}

// ---- from the reader ----

void CPbStream_From_ExDisk::OnFrame(int taskId, const char *data, unsigned len, int flag)
{
    pb_stream_info info;
    // The reader knows task ids and the consumer knows stream ids. A frame for a task without an
    // entry is dropped.
    if (!FindByTask(uint32_t(taskId), &info))
        return;
    // A null pointer marks the end of the data. Flag 0 is then a normal end; another value goes
    // out with NOTIFY_NO_RECORD_DATA. The channel in both notices points into the local copy, so a
    // receiver has to copy it before this method returns. The state is not changed here; OnNotify
    // does that.
    if (data) {
        DeliverFrame(int(info.streamId), data, len, flag);
        return;
    }
    // The reader's end mark.
    if (flag != 0)
        Raise(NOTIFY_NO_RECORD_DATA, info.streamId, reinterpret_cast<uintptr_t>(&info.channel), uint32_t(flag));
    else
        Raise(NOTIFY_STREAM_END, info.streamId, reinterpret_cast<uintptr_t>(&info.channel));
}

// Reads the layout that WriteRecordLog produces. Text that is missing, does not parse or has no
// root gives an empty list, which Answer reports as no records.
record_list CPbStream_From_ExDisk::ParseRecordLog(const char *text, size_t length, uint32_t start, uint32_t end)
{
    record_list out;
    CMarkupSTL doc;
    if (!text || !doc.SetDoc(text, length) || !doc.FindElem("root") || !doc.IntoElem())
        return out;
    // A missing element gives an empty text, which atoi turns into 0.
    auto read = [&doc](const char *name) { return doc.FindElem(name) ? doc.GetData() : std::string(); };
    while (doc.FindElem("event")) {
        doc.IntoElem();
        record_list_item item{};
        // The cast brings back large values written as negative: "-1" becomes 4294967295.
        item.type = uint32_t(std::atoi(read("type").c_str()));
        item.channel = StringToGuid(read("channel").c_str());
        item.start = uint32_t(std::atoi(read("start").c_str()));
        item.end = uint32_t(std::atoi(read("end").c_str()));
        item.dataLength = uint32_t(std::atoi(read("dataLen").c_str()));
        item.tag = NOTIFY_TAG_PLAYBACK;
        out.push_back(item);
        doc.OutOfElem();
    }
    // Clips to the requested window: for 100 to 200, an event 50-250 becomes 100-200.
    for (record_list_item &r : out) {
        r.start = std::max(r.start, start);
        r.end = std::min(r.end, end);
    }
    // Sorted after the clipping, as that can change the starts. Records that now start together
    // keep their order from the text.
    out.sort([](const record_list_item &a, const record_list_item &b) { return a.start < b.start; });
    return out;
}

void CPbStream_From_ExDisk::OnNotify(MV_INTERACTION_DEF::event_notify_param e,
                                     CSyncObservable<MV_INTERACTION_DEF::event_notify_param> *)
{
    pb_stream_info info;
    // Here dwId is the reader's task id; the consumer gets the stream id in its place.
    if (!FindByTask(e.dwId, &info))
        return;
    // The address of a local copy, valid until this method returns; a receiver that needs the
    // channel later must copy it.
    const uintptr_t channel = reinterpret_cast<uintptr_t>(&info.channel);
    // Playback passes the reader's notice on with its ids rewritten. The other kinds go through
    // Answer, which builds a new notice from the payload.
    if (info.openKind == PB_OPEN_PLAYBACK) {
        MV_INTERACTION_DEF::event_notify_param relay = e;
        relay.dwId = info.streamId;
        relay.dwParam = channel;
        if (IsAnswerCode(e.dwCode)) {
            SetTaskState(info.taskId, e.dwCode == NOTIFY_TASK_FAILED ? PB_STATE_FAILED : PB_STATE_ANSWERED);
            // The consumer gets one success code, whether the reader says started or done. The
            // state above is set before the notice goes out, so a receiver that looks it up sees
            // the new one.
            if (e.dwCode == NOTIFY_STREAM_STARTED)
                relay.dwCode = NOTIFY_TASK_DONE;
            relay.dwExtra = NOTIFY_TAG_PLAYBACK;
        } else if (e.dwCode == NOTIFY_NO_RECORD_DATA) {
            SetTaskState(info.taskId, PB_STATE_ERROR);
        } else if (e.dwCode == NOTIFY_STREAM_END) {
            // Damage is passed on without a change of state, since play goes on. Codes not named
            // in this chain are dropped.
            SetTaskState(info.taskId, PB_STATE_ENDED);
        } else if (e.dwCode != NOTIFY_STREAM_DAMAGE) {
            return;
        }
        Raise(relay);
        return;
    }
    // For searches and edits, the two end codes change the state and raise nothing here.
    if (e.dwCode == NOTIFY_NO_RECORD_DATA || e.dwCode == NOTIFY_STREAM_END)
        SetTaskState(info.taskId, e.dwCode == NOTIFY_STREAM_END ? PB_STATE_ENDED : PB_STATE_ERROR);
    if (IsAnswerCode(e.dwCode))
        Answer(info, e);
}

// The answer of a search or edit task to the consumer.
void CPbStream_From_ExDisk::Answer(const pb_stream_info &info, const MV_INTERACTION_DEF::event_notify_param &e)
{
    const uintptr_t channel = reinterpret_cast<uintptr_t>(&info.channel);
    const uint32_t id = info.streamId;
    // Sets the state and hands the condition back, so each case below updates the state before it
    // raises its notice. Mostly the payload decides and not the code: a finished record search
    // with an empty list ends as PB_STATE_FAILED.
    auto answered = [&](bool present) {
        SetTaskState(info.taskId, present ? PB_STATE_ANSWERED : PB_STATE_FAILED);
        return present;
    };
    switch (info.openKind) {
    case PB_OPEN_RECORD_LOG: {
        record_list list;
        // The length counts one byte beyond the text, so 121 means 120 characters and 1 means no
        // text at all.
        if (e.dwExtra > 1)
            list = ParseRecordLog(reinterpret_cast<const char *>(e.dwParam), e.dwExtra - 1, info.start, info.end);
        // The list is a local, and the notice carries its address; a receiver has to copy what it
        // needs during the call.
        if (answered(!list.empty()))
            Raise(NOTIFY_RECORD_LIST, id, channel, reinterpret_cast<uintptr_t>(&list));
        else
            Raise(NOTIFY_RECORD_LIST_EMPTY, id, channel);
        break;
    }
    case PB_OPEN_DATE_SEARCH:
        // As with the record log, a length of 1 is an empty answer. The length is passed on
        // unreduced, with the extra byte still counted.
        if (answered(e.dwExtra > 1))
            Raise(NOTIFY_DATE_LIST, id, channel, e.dwParam, e.dwExtra);
        else
            Raise(NOTIFY_DATE_LIST_FAILED, id, channel);
        break;
    case PB_OPEN_CHANNEL_SEARCH:
        if (answered(e.dwExtra > 1))
            Raise(NOTIFY_CHANNEL_LIST, id, 0, e.dwParam, e.dwExtra);
        else
            Raise(NOTIFY_CHANNEL_LIST_FAILED, id);
        break;
    case PB_OPEN_PICTURE_LOG:
        // Any length above 0 counts as an answer here, without the extra byte allowed for in the
        // text searches above.
        if (answered(e.dwExtra != 0))
            Raise(NOTIFY_PICTURE_LOG, id, 0, e.dwParam, e.dwExtra);
        else
            Raise(NOTIFY_PICTURE_LOG_EMPTY, id);
        break;
    case PB_OPEN_PICTURE:
        if (answered(e.dwExtra != 0))
            Raise(NOTIFY_PICTURE, id, 0, e.dwParam, e.dwExtra);
        else
            Raise(NOTIFY_PICTURE_FAILED, id);
        break;
    case PB_OPEN_TAG_SEARCH:
        if (answered(e.dwExtra != 0))
            Raise(NOTIFY_TAG_LIST, id, 0, e.dwParam, e.dwExtra);
        else
            Raise(NOTIFY_TAG_LIST_EMPTY, id);
        break;
    case PB_OPEN_RECORD_DATA_LENGTH:
        // Decided by the code alone, so a length of 0 is a valid answer. On any other code the
        // state becomes failed and the consumer gets no notice.
        if (answered(e.dwCode == NOTIFY_TASK_DONE))
            Raise(NOTIFY_RECORD_DATA_LENGTH, id, e.dwParam, e.dwValue);
        break;
    // The state is left as it was, too.
    default: // plain playback and the edit tasks answer nothing
        break;
    }
}

CPbStream_From_RecbyLocal::CPbStream_From_RecbyLocal(const std::string &sourceName,
                                                     CLocalDiskStreamInManager *reader)
    : CPbStream_From_ExDisk(sourceName, reader)
{
    // This class adds log messages at its creation and end; the streaming itself is that of the
    // base.
    CShareManager::ReportMessage("CPbStream_From_RecbyLocal::CPbStream_From_RecbyLocal\n", kExdiskSource, __LINE__);
}

CPbStream_From_RecbyLocal::~CPbStream_From_RecbyLocal()
{
    CShareManager::ReportMessage("CPbStream_From_RecbyLocal::~CPbStream_From_RecbyLocal\n", kExdiskSource, __LINE__);
}
