// The searches, the picture read and the data length of the local-record
// read task. Each creates its storage task, polls it and destroys it within
// the call.
#include "streamctrl/reader/read_stream_recby_local.h"

#include "common/guid_text.h"
#include "common/share_manager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const char kSearchesSource[] = "CommonCode\\StreamLocalReadManager\\StorageServerAVPStore\\ReadStream_From_RecbyLocal";
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr auto kPollInterval = std::chrono::milliseconds(50);


std::string Decimal(uint32_t value)
{
    char text[16];
    // Printed as signed, so values from 2147483648 up come out negative: 4294967295 becomes "-1".
    // ParseRecordLog reads with atoi and casts back, which restores the number.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return text;
}

} // namespace

bool CReadStream_From_RecbyLocal::PollData(avp_task_handle task, int *count, void **buffer)
{
    // A count of 0, or a count without a buffer, means not ready: wait 50 ms and ask again. There
    // is no time limit, so the calling thread stays here until the task gives data or a negative
    // count. The pointer is cleared each round so that an old one is not taken for new data.
    for (;;) {
        *buffer = nullptr;
        *count = m_store->GetTaskNext(task, buffer);
        if (*count < 0)
            return false;
        if (*count > 0 && *buffer)
            return true;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Appends to out and does not clear it. False means that the search could not be created; a search
// without hits returns true.
bool CReadStream_From_RecbyLocal::CollectRecords(const GUID *channel, bool withDataLength, record_log_list &out)
{
    avp_task_handle task = withDataLength
                               ? m_store->CreateSearchRECDataLenLog(channel, 1, m_typeMask, m_start, m_end)
                               : m_store->CreateSearchRECLog(channel, 1, m_typeMask, m_start, m_end);
    if (!task)
        return false;
    int n;
    void *buffer;
    while (PollData(task, &n, &buffer)) {
        // Only whole records are read; a torn last one is reported and left.
        CheckReport(n % sizeof(record_log_item) == 0, kSearchesSource, ReportId(618));
        const auto *bytes = static_cast<const uint8_t *>(buffer);
        for (size_t i = 0; i < size_t(n) / sizeof(record_log_item); ++i) {
            record_log_item r;
            // Copied out byte by byte, as the buffer need not be aligned for the record type.
            std::memcpy(&r, bytes + i * sizeof r, sizeof r);
            // Clips to the window: for 100 to 200, a record 50-250 becomes 100-200. An end of 0
            // marks an open record and passes unchanged; SortAndMerge fills it in for playback.
            if (r.start < m_start)
                r.start = m_start;
            if (r.end > m_end)
                r.end = m_end;
            CheckReport(r.end == 0 || r.start <= r.end, kSearchesSource, ReportId(611));
            // Tested here as well as passed to the search; one shared bit is enough to keep the
            // record.
            if (r.type & m_typeMask)
                out.push_back(r);
        }
    }
    m_store->DestroyTask(task);
    return true;
}

void CReadStream_From_RecbyLocal::WriteRecordLog(const record_log_list &records, CMarkupSTL *out)
{
    // The size less one leaves out the terminating zero. ParseRecordLog looks for the element
    // names written below, in the same order, so a change here needs the same change there.
    out->SetDoc(kXmlDeclaration, sizeof kXmlDeclaration - 1);
    out->AddElem("root");
    out->IntoElem();
    for (const record_log_item &r : records) {
        out->AddElem("event");
        out->IntoElem();
        out->AddElem("type", Decimal(r.type).c_str());
        out->AddElem("channel", GuidToString(r.channel).c_str());
        out->AddElem("start", Decimal(r.start).c_str());
        out->AddElem("end", Decimal(r.end).c_str());
        out->AddElem("dataLen", Decimal(r.dataLength).c_str());
        out->OutOfElem();
    }
    out->OutOfElem();
}

bool CReadStream_From_RecbyLocal::SearchRecordLog(const GUID *channel, CMarkupSTL *out)
{
    // The records go out as found, clipped but neither sorted nor merged.
    m_kind = READ_TASK_RECORD_LOG;
    record_log_list records;
    if (!CollectRecords(channel, m_withDataLength != 0, records))
        return false;
    WriteRecordLog(records, out);
    return true;
}

// Loads the one text the search gives into out; true also when it gave none.
bool CReadStream_From_RecbyLocal::SearchText(avp_task_handle task, CMarkupSTL *out, ReportId reportId)
{
    // Takes the result of a create call directly, so the callers leave the test for a refused task
    // to this line.
    if (!task)
        return false;
    int n;
    void *buffer;
    if (PollData(task, &n, &buffer)) {
        // The text is loaded before the store is asked again, since that call reuses the buffer
        // variable. One answer is expected, and anything but the end after it is reported.
        out->SetDoc(static_cast<const char *>(buffer), size_t(n));
        CheckReport(m_store->GetTaskNext(task, &buffer) == -1, kSearchesSource, reportId);
    }
    m_store->DestroyTask(task);
    return true;
}

bool CReadStream_From_RecbyLocal::SearchRecordDate(const GUID *channel, CMarkupSTL *out)
{
    m_kind = READ_TASK_DATE;
    return SearchText(m_store->CreateSearchRecordDate(channel), out, ReportId(649));
}

bool CReadStream_From_RecbyLocal::SearchRecDate(const GUID *channels, uint32_t count, CMarkupSTL *out)
{
    // The same kind as SearchRecordDate, so GetKind does not tell the two date searches apart.
    m_kind = READ_TASK_DATE;
    return SearchText(m_store->CreateSearchRECDate(channels, count), out, ReportId(686));
}

bool CReadStream_From_RecbyLocal::SearchRecordChannel(CMarkupSTL *out)
{
    m_kind = READ_TASK_CHANNEL;
    // The parameter comes from SetChannelSearchParam, which has to be called first; otherwise it
    // is 0.
    return SearchText(m_store->CreateSearchRecordChannel(m_channelParam), out, ReportId(718));
}

bool CReadStream_From_RecbyLocal::SearchTag(CMarkupSTL *out)
{
    m_kind = READ_TASK_TAG;
    // Takes the window set by Init or InitSearch and ignores the type mask.
    return SearchText(m_store->CreateSearchTag(m_start, m_end), out, ReportId(830));
}

bool CReadStream_From_RecbyLocal::SearchPictureLog(picture_log_list *out)
{
    m_kind = READ_TASK_PICTURE_LOG;
    avp_task_handle task = m_store->CreateSearchPictureLog(m_start, m_end);
    if (!task)
        return false;
    int n;
    void *buffer;
    // Unlike CollectRecords, this neither clips nor filters: each whole item the store gives is
    // appended.
    while (PollData(task, &n, &buffer)) {
        CheckReport(n % sizeof(picture_log_item) == 0, kSearchesSource, ReportId(755));
        const auto *bytes = static_cast<const uint8_t *>(buffer);
        for (size_t i = 0; i < size_t(n) / sizeof(picture_log_item); ++i) {
            picture_log_item item;
            std::memcpy(&item, bytes + i * sizeof item, sizeof item);
            out->push_back(item);
        }
    }
    m_store->DestroyTask(task);
    return true;
}

int CReadStream_From_RecbyLocal::GetPicture(const GUID *source, uint8_t **bytes, int *length)
{
    // Uses the key from SetPictureKey. The outputs are cleared first, so a refused task leaves
    // null and 0. A task that ends without data does too but still returns READ_RESULT_DONE, so
    // the caller must look at the length.
    m_kind = READ_TASK_PICTURE;
    *bytes = nullptr;
    *length = 0;
    avp_task_handle task = m_store->CreateGetPicture(source, m_pictureKey);
    if (!task)
        return READ_RESULT_FAILED;
    int n;
    void *buffer;
    if (PollData(task, &n, &buffer)) {
        *bytes = new uint8_t[size_t(n)];
        // The copy outlives the task, and the caller has to release it with delete[].
        std::memcpy(*bytes, buffer, size_t(n));
        *length = n;
        CheckReport(m_store->GetTaskNext(task, &buffer) == -1, kSearchesSource, ReportId(788));
    }
    m_store->DestroyTask(task);
    return READ_RESULT_DONE;
}

int CReadStream_From_RecbyLocal::GetRecordDataLength(const GUID *channel, uint32_t *length)
{
    // The other calls here set the kind themselves, while this one expects it from Init or
    // InitSearch. The store answers directly, without a task to poll.
    CheckReport(m_kind == READ_TASK_RECORD_SIZE, kSearchesSource, ReportId(869));
    *length = m_store->GetChRecordDataLen(channel, m_typeMask, m_start, m_end);
    return READ_RESULT_DONE;
}
