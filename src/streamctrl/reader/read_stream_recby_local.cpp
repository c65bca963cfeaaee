/*
 * Plays the recordings of one channel out of a storage engine, one frame per call. OpenPlayback
 * searches the window given by Init or SetWindow, turns the hits into a sorted list and opens a
 * storage task on the first usable record. GetNextFrame then pulls frames from that task and moves
 * to the next record when it ends. The position calls either reposition the running task or set a
 * new window and open again. They share m_direction, m_keyFrame and the counters m_next and
 * m_acked, which number the video frames and hold delivery back until the consumer acknowledges.
 */
#include "streamctrl/reader/read_stream_recby_local.h"

#include "common/share_manager.h"
#include "common/time_value.h"

#include <algorithm>

namespace {

const char kRecbyLocalSource[] =
    "CommonCode\\StreamLocalReadManager\\StorageServerAVPStore\\ReadStream_From_RecbyLocal";


// A null time gives 0. The result is in whole seconds, so two times within the same second compare
// equal in Seek, SeekWithMode and PlayReverseKeyFrames.
uint32_t SecondsOf(const FILETIME *time)
{
    return time ? static_cast<uint32_t>(CTimeValue::FromFileTime(*time).Seconds()) : 0;
}

FILETIME FileTimeOf(uint32_t seconds)
{
    FILETIME ft;
    CTimeValue(seconds, 0).ToFileTime(ft);
    return ft;
}

// Decides which frames take up a sequence number in GetNextFrame; frames of other kinds leave the
// counter alone.
bool IsVideo(uint8_t mediaKind)
{
    return mediaKind == SHFL_MEDIA_VIDEO || mediaKind == SHFL_MEDIA_VIDEO_SHOW_NOW ||
           mediaKind == SHFL_MEDIA_VIDEO_NO_SHOW;
}

} // namespace

// The store is kept as a bare pointer and used again in the destructor, so it has to outlive this
// object.
CReadStream_From_RecbyLocal::CReadStream_From_RecbyLocal(CAvpStoreCalls *store)
    : m_store(store ? store : CAvpStoreCalls::Exports())
{
}

CReadStream_From_RecbyLocal::~CReadStream_From_RecbyLocal()
{
    // Stop is expected to have released the task already. One still held is reported and then
    // destroyed here.
    CheckReport(m_task == 0, kRecbyLocalSource, ReportId(51));
    DropTask();
}

bool CReadStream_From_RecbyLocal::Init(uint32_t kind, uint32_t start, uint32_t end, uint32_t typeMask,
                                       const std::string &, uint8_t storageStream)
{
    // A reversed window is reported but still stored, and the result is true either way. The
    // source name is ignored.
    CheckReport(start <= end, kRecbyLocalSource, ReportId(68));
    m_kind = kind;
    m_start = start;
    m_end = end;
    m_typeMask = typeMask;
    m_storageStream = storageStream;
    return true;
}

bool CReadStream_From_RecbyLocal::InitSearch(uint32_t kind, uint32_t start, uint32_t end, uint32_t typeMask,
                                             uint8_t withDataLength)
{
    // Stricter than Init: a search window of zero length is reported too.
    CheckReport(start < end, kRecbyLocalSource, ReportId(81));
    m_kind = kind;
    m_start = start;
    m_end = end;
    m_typeMask = typeMask;
    m_withDataLength = withDataLength;
    return true;
}

void CReadStream_From_RecbyLocal::Reset()
{
    // Stop leaves the kind this check expects. The direction, the key-frame flag, the record list
    // and the task are not touched here.
    CheckReport(m_kind == READ_TASK_IDLE, kRecbyLocalSource, ReportId(87));
    m_start = m_end = m_typeMask = 0;
    m_next = m_acked = 0;
}

void CReadStream_From_RecbyLocal::Stop()
{
    // The playback kinds keep m_task from call to call, while a search destroys its own task
    // before it returns. Once the kind is idle, GetNextFrame answers 0 and the play controls
    // answer false.
    if (m_kind == READ_TASK_PLAIN_PLAYBACK || m_kind == READ_TASK_PLAYBACK)
        DropTask();
    m_kind = READ_TASK_IDLE;
}

void CReadStream_From_RecbyLocal::DropTask()
{
    // Handle 0 stands for no task, so a repeated call does nothing.
    if (m_task)
        m_store->DestroyTask(m_task);
    m_task = 0;
}

// Leaves m_keyFrame as it is: SeekWithMode reads the flag after this call to choose between key
// frames and all frames.
void CReadStream_From_RecbyLocal::ClearPlayState()
{
    DropTask();
    m_next = m_acked = 0;
    m_direction = READ_DIR_FORWARD;
}

// Reopens the playback over the window just set; the answer of OpenPlayback.
int CReadStream_From_RecbyLocal::Reopen(uint32_t mode, ReportId reportId)
{
    // OpenPlayback stores its channel argument into m_channel, so it is handed a copy and not the
    // member itself.
    CheckReport(m_kind == READ_TASK_PLAYBACK, kRecbyLocalSource, reportId);
    GUID channel = m_channel;
    return OpenPlayback(1, &channel, mode);
}

bool CReadStream_From_RecbyLocal::SetKeyFrameOnly(const FILETIME *time)
{
    if (m_kind != READ_TASK_PLAYBACK)
        return false;
    CheckReport(m_task != 0, kRecbyLocalSource, ReportId(156));
    // Set before the direction is looked at. During plain backward play the call returns false,
    // yet the flag stays and a later SeekWithMode opens with key frames.
    m_keyFrame = 1;
    switch (m_direction) {
    case READ_DIR_FORWARD:
    case READ_DIR_BACKWARD_KEY_FROM_FORWARD:
    case READ_DIR_BACKWARD_KEY:
        m_direction = READ_DIR_FORWARD_KEY;
        // Forgets the frames sent but not acknowledged, which also reopens the send window. With
        // m_next 12 and m_acked 9, the next video frame is stamped 9.
        m_next = m_acked;
        return m_store->Keyframe(m_task, time);
    default:
        return false;
    }
}

bool CReadStream_From_RecbyLocal::SetNormalPlay(const FILETIME *time)
{
    if (m_kind != READ_TASK_PLAYBACK)
        return false;
    CheckReport(m_task != 0, kRecbyLocalSource, ReportId(178));
    // Cleared even when the direction test below refuses the call, so a later SeekWithMode opens
    // with all frames.
    m_keyFrame = 0;
    if (m_direction != READ_DIR_FORWARD_KEY)
        return false;
    m_direction = READ_DIR_FORWARD;
    m_next = m_acked;
    return m_store->Playback(m_task, time);
}

bool CReadStream_From_RecbyLocal::ResumePlay(const FILETIME *time)
{
    if (m_kind != READ_TASK_PLAYBACK)
        return false;
    CheckReport(m_direction == READ_DIR_BACKWARD || m_direction == READ_DIR_BACKWARD_KEY_FROM_FORWARD ||
                    m_direction == READ_DIR_BACKWARD_KEY,
                kRecbyLocalSource, ReportId(858));
    m_next = m_acked;
    return m_store->Playback(m_task, time);
}

// Plays backwards from time down to lower. Time at second 500 with lower 200 opens the window 200
// to 500, latest record first. With lower also 500 there is no new window, and the current task is
// rewound from time instead.
bool CReadStream_From_RecbyLocal::Seek(const FILETIME *time, uint32_t lower)
{
    if (m_kind != READ_TASK_PLAYBACK)
        return false;
    CheckReport(m_task != 0, kRecbyLocalSource, ReportId(199));
    uint32_t t = SecondsOf(time);
    if (lower != t) {
        ClearPlayState();
        SetWindow(lower, t);
        return Reopen(READ_OPEN_BACKWARD, ReportId(206)) != READ_RESULT_FAILED;
    }
    switch (m_direction) {
    // Already playing backwards: nothing is changed, and the false tells the caller so.
    case READ_DIR_BACKWARD:
        return false;
    case READ_DIR_FORWARD:
    case READ_DIR_FORWARD_KEY:
    case READ_DIR_BACKWARD_KEY_FROM_FORWARD:
    case READ_DIR_BACKWARD_KEY:
        m_direction = READ_DIR_BACKWARD;
        m_next = m_acked;
        return m_store->Rewind(m_task, time);
    default:
        CheckReport(false, kRecbyLocalSource, ReportId(230));
        return false;
    }
}

// The forward counterpart of Seek: the window runs from time up to upper. Time at second 300 with
// upper 900 opens 300 to 900. Equal values leave nothing to play and return false before any state
// is touched.
bool CReadStream_From_RecbyLocal::SeekWithMode(const FILETIME *time, uint32_t upper)
{
    if (m_kind != READ_TASK_PLAYBACK && m_kind != READ_TASK_PLAIN_PLAYBACK)
        return false;
    CheckReport(m_task != 0, kRecbyLocalSource, ReportId(242));
    uint32_t t = SecondsOf(time);
    if (upper == t)
        return false;
    ClearPlayState();
    SetWindow(t, upper);
    return Reopen(m_keyFrame ? READ_OPEN_FORWARD_KEY : READ_OPEN_FORWARD, ReportId(249)) != READ_RESULT_FAILED;
}

bool CReadStream_From_RecbyLocal::PlayReverseKeyFrames(const FILETIME *time, uint32_t lower)
{
    if (m_kind != READ_TASK_PLAYBACK && m_kind != READ_TASK_PLAIN_PLAYBACK)
        return false;
    CheckReport(m_task != 0, kRecbyLocalSource, ReportId(276));
    uint32_t t = SecondsOf(time);
    if (lower != t) {
        ClearPlayState();
        SetWindow(lower, t);
        // Must be set before Reopen, because PositionAtRecord reads it during the open. It carries
        // the part below a second that the window end loses, and is cleared afterwards so that a
        // later open does not step back from an old picture.
        m_backwardFrom = *time;
        Reopen(READ_OPEN_BACKWARD_KEY, ReportId(283));
        m_backwardFrom = FILETIME{};
        return true;
    }
    // The two backward key-frame values record which play came before; PositionAtRecord handles
    // both alike at a record change.
    switch (m_direction) {
    case READ_DIR_FORWARD:
        m_direction = READ_DIR_BACKWARD_KEY_FROM_FORWARD;
        break;
    case READ_DIR_BACKWARD:
    case READ_DIR_FORWARD_KEY:
        m_direction = READ_DIR_BACKWARD_KEY;
        break;
    case READ_DIR_BACKWARD_KEY_FROM_FORWARD:
    case READ_DIR_BACKWARD_KEY:
        break;
    default:
        CheckReport(false, kRecbyLocalSource, ReportId(314));
        break;
    }
    m_next = m_acked;
    return m_store->PreviousKeyframe(m_task, time);
}

void CReadStream_From_RecbyLocal::SetWindow(uint32_t start, uint32_t end)
{
    m_start = start;
    m_end = end;
}

// Moves the window start without opening anything; the next search uses it. Only a time strictly
// inside counts: for 100 to 200, second 150 gives 150 to 200, while 100, 200 or 250 changes
// nothing.
void CReadStream_From_RecbyLocal::ReopenFrom(const FILETIME *time)
{
    const uint32_t t = SecondsOf(time);
    if (t > m_start && t < m_end)
        m_start = t;
}

void CReadStream_From_RecbyLocal::AckFrame(uint32_t sequence)
{
    // A number above m_next has not been reached in this play and is ignored. After an open has
    // set m_next to 0, a late acknowledgement of 30 is dropped.
    if (m_kind == READ_TASK_PLAYBACK && sequence <= m_next)
        m_acked = sequence;
}

void CReadStream_From_RecbyLocal::SetPictureKey(const uint32_t key[2])
{
    m_pictureKey[0] = key ? key[0] : 0;
    m_pictureKey[1] = key ? key[1] : 0;
}

record_log_list CReadStream_From_RecbyLocal::PendingRecords()
{
    // The lock covers the copy, so the caller can walk the result without holding it.
    CAutoLock guard(&m_listLock);
    return m_records;
}

// Sorted by start; open records end at the window end; empty ones go;
// touching or overlapping records fold into one; backward modes play the
// latest first.
void CReadStream_From_RecbyLocal::SortAndMerge(record_log_list &records, uint32_t mode) const
{
    records.sort([](const record_log_item &a, const record_log_item &b) { return a.start < b.start; });
    // Has to come before the removal below: an end of 0 would make an open record look empty and
    // drop it.
    for (record_log_item &r : records)
        if (r.end == 0)
            r.end = m_end;
    records.remove_if([](const record_log_item &r) { return r.start >= r.end; });
    // The position does not advance after a fold, so one record can swallow several. 100-200,
    // 200-300 and 350-400 become 100-300 and 350-400. The larger end is kept because the next
    // record may lie wholly inside this one.
    for (auto it = records.begin(); it != records.end();) {
        auto next = std::next(it);
        if (next != records.end() && next->start <= it->end) {
            it->end = std::max(it->end, next->end);
            records.erase(next);
            continue;
        }
        it = next;
    }
    // Reversed last, since the folding relies on each neighbour starting no earlier than the
    // record before it.
    if (mode == READ_OPEN_BACKWARD || mode == READ_OPEN_BACKWARD_KEY)
        records.reverse();
}

int CReadStream_From_RecbyLocal::OpenPlayback(uint32_t channelCount, const GUID *channel, uint32_t mode)
{
    CheckReport(channelCount == 1 && channel, kRecbyLocalSource, ReportId(446));
    if (!channel)
        return READ_RESULT_FAILED;
    {
        // Held through the whole search, polling included, so PendingRecords waits until the list
        // is complete. If the search cannot start, the list stays empty and the open fails below.
        CAutoLock guard(&m_listLock);
        m_channel = *channel;
        m_records.clear();
        CollectRecords(&m_channel, false, m_records);
        SortAndMerge(m_records, mode);
    }
    m_kind = READ_TASK_PLAYBACK;
    // Numbering starts afresh with each open.
    m_next = m_acked = 0;
    DropTask();
    record_log_item record;
    if (!OpenNextRecord(&record))
        return READ_RESULT_FAILED;
    PositionAtRecord(record, true, mode);
    return READ_RESULT_OPENED;
}

// Opens the first record of the list that the store accepts.
bool CReadStream_From_RecbyLocal::OpenNextRecord(record_log_item *opened)
{
    for (;;) {
        {
            // The lock covers the list but not the store call. A record the store refuses is
            // already off the list and is not tried again, so the loop ends at the latest when the
            // list is empty.
            CAutoLock guard(&m_listLock);
            if (m_records.empty())
                return false;
            *opened = m_records.front();
            m_records.pop_front();
        }
        m_task = m_store->CreatePlayback(opened, m_storageStream, opened->start, opened->end);
        if (m_task)
            return true;
    }
}

// At an open the mode chooses the manner; at a record change the direction
// does. Backward key-frame play stays backward key-frame play across a
// record change: it goes on with the previous key frame from the end of the
// record before.
void CReadStream_From_RecbyLocal::PositionAtRecord(const record_log_item &record, bool atOpen, uint32_t mode)
{
    FILETIME start = FileTimeOf(record.start);
    FILETIME end = FileTimeOf(record.end);
    if (atOpen) {
        switch (mode) {
        case READ_OPEN_BACKWARD:
            m_direction = READ_DIR_BACKWARD;
            m_store->Rewind(m_task, &end);
            break;
        case READ_OPEN_FORWARD_KEY:
            m_keyFrame = 1;
            m_direction = READ_DIR_FORWARD_KEY;
            m_store->Keyframe(m_task, &start);
            break;
        case READ_OPEN_BACKWARD_KEY:
            // With a picture at 500.4 seconds the window ends at 500. A record ending at 500 is
            // stepped back from 500.4, one ending at 480 from 480.
            m_direction = READ_DIR_BACKWARD_KEY;
            // The window's end is the stepped-from picture's second: the
            // key frame before that picture itself is looked for.
            if ((m_backwardFrom.dwLowDateTime || m_backwardFrom.dwHighDateTime) &&
                SecondsOf(&m_backwardFrom) == record.end)
                end = m_backwardFrom;
            m_store->PreviousKeyframe(m_task, &end);
            break;
        default:
            m_direction = READ_DIR_FORWARD;
            break;
        }
        return;
    }
    switch (m_direction) {
    case READ_DIR_BACKWARD:
        m_store->Rewind(m_task, &end);
        break;
    case READ_DIR_BACKWARD_KEY_FROM_FORWARD:
    case READ_DIR_BACKWARD_KEY:
        m_store->PreviousKeyframe(m_task, &end);
        break;
    // Forward play needs no positioning unless only key frames are wanted.
    default:
        if (m_keyFrame)
            m_store->Keyframe(m_task, &start);
        break;
    }
}

// Returns the store's count with *out set for a frame. -1 means no frame this time, ask again. 0
// means no playback is set, the list is used up or the next record could not be opened.
int CReadStream_From_RecbyLocal::GetNextFrame(CFrameDataEx **out)
{
    if (m_kind != READ_TASK_PLAIN_PLAYBACK && m_kind != READ_TASK_PLAYBACK)
        return 0;
    // Holds delivery while the video numbering is more than READ_WINDOW_FRAMES ahead of the last
    // acknowledgement; the task is not polled meanwhile.
    if (m_next > m_acked + READ_WINDOW_FRAMES)
        return -1;
    void *buffer = nullptr;
    int n = m_store->GetTaskNext(m_task, &buffer);
    // Done before the count is judged, because a record change below destroys the task and its
    // damage reports with it.
    KeepDamage();
    if (n > 0) {
        // Only a frame answer holds a block; any other count is a byte
        // buffer of the task that must not be read as one.
        if (!buffer || n != AVPSTORE_FRAME_RESULT) {
            CheckReport(false, kRecbyLocalSource, ReportId(358));
            return -1;
        }
        CMemBlock *block = static_cast<CMemBlock *>(buffer);
        std::list<_mem_segment> segments;
        CMemPoolManager::Instance()->GetMemBlockSegments(block, segments);
        // The head is stamped in place: it must lie whole in the first segment.
        if (segments.empty() || segments.front().length < int32_t(SHFL_HEAD_SIZE)) {
            CheckReport(false, kRecbyLocalSource, ReportId(360));
            return -1;
        }
        // Zero means that no frame has been numbered yet, so the first number is 1.
        if (m_next == 0)
            m_next = 1;
        auto *frame = new CFrameDataEx(reinterpret_cast<const char *>(block), FRAME_LEN_MEMBLOCK, true);
        auto *head = reinterpret_cast<_shfl_frame_head *>(segments.front().data);
        // Stamped before the increment, so audio carries the number of the video frame to come.
        // From 5: video 5, audio 6, audio 6, video 6.
        head->frameNumber = m_next;
        head->frameType = SHFL_FRAME_FROM_READER;
        // The byte behind the head tells the kind. If it cannot be read, the frame counts as audio
        // and takes no number.
        uint8_t mediaKind = SHFL_MEDIA_AUDIO;
        if (CMemPoolManager::Instance()->CopyMemBlock(block, SHFL_HEAD_SIZE, &mediaKind, 1) == 1 &&
            IsVideo(mediaKind))
            ++m_next;
        *out = frame;
        return n;
    }
    if (n == 0) {
        CheckReport(buffer == nullptr, kRecbyLocalSource, ReportId(434));
        return -1;
    }
    CheckReport(buffer == nullptr, kRecbyLocalSource, ReportId(372));
    // This error is not taken as the end of a record, so the list is left untouched.
    if (m_store->GetLastError() == AVPSTORE_ERR_INVALID_TASK)
        return -1;
    record_log_item record;
    {
        CAutoLock guard(&m_listLock);
        if (m_records.empty())
            return 0;
        record = m_records.front();
        m_records.pop_front();
    }
    // The old task has to go before its handle is overwritten.
    DropTask();
    m_task = m_store->CreatePlayback(&record, m_storageStream, record.start, record.end);
    if (!m_task)
        return 0;
    PositionAtRecord(record, false, 0);
    // The new task has not been asked for a frame yet; the next call does that.
    return -1;
}

void CReadStream_From_RecbyLocal::KeepDamage()
{
    avp_damage_info info;
    // Drains every report the task has, but keeps no more than the limit; later ones are dropped
    // until TakeDamage empties the list.
    while (m_task && m_store->TakeTaskDamage(m_task, &info))
        if (m_damage.size() < kKeptDamages)
            m_damage.push_back(info);
}

std::vector<avp_damage_info> CReadStream_From_RecbyLocal::TakeDamage()
{
    std::vector<avp_damage_info> taken;
    // The swap leaves the member empty, so each damage is handed out once.
    taken.swap(m_damage);
    return taken;
}

bool CReadStream_From_RecbyLocal::PictureInput(const GUID *channel, const FILETIME *time, uint8_t kind,
                                               const char *name, const void *bytes, uint32_t length)
{
    return m_store->PictureInput(channel, time, kind, name, bytes, length);
}

bool CReadStream_From_RecbyLocal::DeletePicture(const GUID *channel, const FILETIME *time)
{
    // The store takes the time first, the reverse of this method's order.
    return m_store->DeletePicture(time, channel);
}

bool CReadStream_From_RecbyLocal::AddRecordTag(const GUID *channel, uint32_t time, const char *name)
{
    return m_store->AddRecordTag(channel, time, name);
}

bool CReadStream_From_RecbyLocal::DeleteRecordTag(const void *first, const void *second)
{
    return m_store->DeleteRecordTag(first, second);
}

CReadStreamBase *CReadStreamFactory_MORLVexa::CreateReadStream(std::string)
{
    // The source name is not used, and the caller receives an object made with new.
    return new CReadStream_From_RecbyLocal(m_store);
}
