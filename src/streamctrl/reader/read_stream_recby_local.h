// A read task over recordings read through the storage engine: a playback of
// one channel over a window (forwards, backwards, key frames only), or one of
// the searches, the picture read or the record data length.
#pragma once

#include "common/critical_section.h"
#include "common/share_manager.h"
#include "streamctrl/reader/avpstore_calls.h"
#include "streamctrl/reader/read_stream_base.h"

#include <list>
#include <vector>

typedef std::list<record_log_item> record_log_list;

class CReadStream_From_RecbyLocal : public CReadStreamBase {
public:
    // store: the storage calls to use (the exports when null); not owned.
    explicit CReadStream_From_RecbyLocal(CAvpStoreCalls *store = nullptr);
    ~CReadStream_From_RecbyLocal() override;

    bool Init(uint32_t kind, uint32_t start, uint32_t end, uint32_t typeMask, const std::string &sourceName,
              uint8_t storageStream) override;
    bool InitSearch(uint32_t kind, uint32_t start, uint32_t end, uint32_t typeMask, uint8_t withDataLength) override;
    void Reset() override;
    void Stop() override;
    bool SetKeyFrameOnly(const FILETIME *time) override;
    bool SetNormalPlay(const FILETIME *time) override;
    bool Seek(const FILETIME *time, uint32_t lower) override;
    bool SeekWithMode(const FILETIME *time, uint32_t upper) override;
    bool PlayReverseKeyFrames(const FILETIME *time, uint32_t lower) override;
    void SetChannelSearchParam(uint32_t value) override { m_channelParam = value; }
    void AckFrame(uint32_t sequence) override;
    int GetNextFrame(CFrameDataEx **out) override;
    std::vector<avp_damage_info> TakeDamage() override;
    bool PictureInput(const GUID *channel, const FILETIME *time, uint8_t kind, const char *name, const void *bytes,
                      uint32_t length) override;
    bool DeletePicture(const GUID *channel, const FILETIME *time) override;
    void SetPictureKey(const uint32_t key[2]) override;
    uint32_t GetKind() override { return m_kind; }
    int GetPicture(const GUID *source, uint8_t **bytes, int *length) override;
    bool AddRecordTag(const GUID *channel, uint32_t time, const char *name) override;
    bool DeleteRecordTag(const void *first, const void *second) override;
    bool ResumePlay(const FILETIME *time) override;
    int GetRecordDataLength(const GUID *channel, uint32_t *length) override;
    uint32_t GetLastError() override { return m_store->GetLastError(); }
    void SetWindow(uint32_t start, uint32_t end) override;
    void ReopenFrom(const FILETIME *time) override;
    bool SearchRecordLog(const GUID *channel, CMarkupSTL *out) override;
    int OpenPlayback(uint32_t channelCount, const GUID *channel, uint32_t mode) override;
    bool SearchRecordDate(const GUID *channel, CMarkupSTL *out) override;
    bool SearchRecDate(const GUID *channels, uint32_t count, CMarkupSTL *out) override;
    bool SearchRecordChannel(CMarkupSTL *out) override;
    bool SearchPictureLog(picture_log_list *out) override;
    bool SearchTag(CMarkupSTL *out) override;
    virtual uint32_t GetDirection() { return m_direction; }

    // For tests: the counters, the task and the records still to play.
    uint32_t NextSequence() const { return m_next; }
    uint32_t AckedSequence() const { return m_acked; }
    avp_task_handle Task() const { return m_task; }
    bool KeyFrameFlag() const { return m_keyFrame != 0; }
    record_log_list PendingRecords();

    // Writes the record-log XML of records into out.
    static void WriteRecordLog(const record_log_list &records, CMarkupSTL *out);

private:
    bool CollectRecords(const GUID *channel, bool withDataLength, record_log_list &out);
    void SortAndMerge(record_log_list &records, uint32_t mode) const;
    bool OpenNextRecord(record_log_item *opened);
    void PositionAtRecord(const record_log_item &record, bool atOpen, uint32_t mode);
    void DropTask();
    void ClearPlayState();
    int Reopen(uint32_t mode, ReportId reportId);
    bool SearchText(avp_task_handle task, CMarkupSTL *out, ReportId reportId);
    // Polls until the task gives data or ends; false at the end.
    bool PollData(avp_task_handle task, int *count, void **buffer);
    // Keeps what the task met, before it is destroyed.
    void KeepDamage();

    CAvpStoreCalls *m_store;
    // Only the read stream's callers touch these, serialised by the reader.
    uint32_t m_kind = READ_TASK_NONE;
    uint8_t m_storageStream = 0;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    uint32_t m_typeMask = 0;
    GUID m_channel{};
    CCriticalSection m_listLock; // guards m_records
    record_log_list m_records GUARDED_BY(m_listLock);
    avp_task_handle m_task = 0;
    uint32_t m_next = 0;
    uint32_t m_acked = 0;
    uint8_t m_keyFrame = 0;
    uint32_t m_channelParam = 0;
    uint32_t m_pictureKey[2] = {0, 0};
    uint32_t m_direction = READ_DIR_FORWARD;
    // The picture a backward key-frame open steps back from, to its 100 ns:
    // the window ends at its second, and the key frames of that second
    // before it belong to it too.
    FILETIME m_backwardFrom{};
    uint8_t m_withDataLength = 0;
    std::vector<avp_damage_info> m_damage; // met and not yet taken, at most kKeptDamages
    static constexpr size_t kKeptDamages = 64;
};

class CReadStreamFactory_MORLVexa : public CReadStreamFactoryBase {
public:
    // store: handed to every stream made (the exports when null); not owned.
    explicit CReadStreamFactory_MORLVexa(CAvpStoreCalls *store = nullptr) : m_store(store) {}
    CReadStreamBase *CreateReadStream(std::string sourceName) override;

private:
    CAvpStoreCalls *m_store;
};
