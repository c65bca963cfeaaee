/*
 * Keeps the provider's streams in line with what each channel has to record. SettingsFor picks the
 * settings from the channel's flags and the storage mode, and SetRECState opens, updates or closes
 * the channel's entry in m_records to match. Opened handles are registered with m_live and taken
 * out again on closing; handle 0 means not open. The methods take no lock of their own, so calls
 * that change m_records must not overlap.
 */
#include "avpstore/record/avp_stream_ctrl.h"

#include "avpstore/record/live_stream.h"
#include "common/share_manager.h"

namespace {

const char kAvpStreamCtrlSource[] = "StoreManager\\AVPStreamCtrl";

bool SameValues(const stream_settings &a, const stream_settings &b)
{
    // Covers just the values that ChangeMainStream takes; Update compares option and mainStream on
    // its own.
    return a.valueA == b.valueA && a.valueB == b.valueB && a.valueC == b.valueC;
}

} // namespace

bool CAVPStreamCtrl::SettingsFor(const GUID &channel, uint32_t flags, stream_settings &out, uint16_t &preRecord)
{
    channel_record_info info;
    if (!m_info->Get(channel, info))
        return false;
    preRecord = info.preRecordSeconds;
    int mode = m_info->StorageMode();
    if (flags == 0) {
        // Pre-record buffering of a channel that does not record.
        if (info.preRecordSeconds == 0 || mode != STORAGE_MODE_MANUAL)
            return false;
        // For example, flags 0 with 10 pre-record seconds in manual mode buffers with the event
        // settings; with 0 seconds nothing is wanted.
        out = info.eventStream;
        return true;
    }
    if (mode == STORAGE_MODE_AUTO_INTENSIVE) {
        out = info.intensiveStream;
    } else if (mode == STORAGE_MODE_MANUAL) {
        // An exact match: continuous recording combined with any other flag takes the event
        // settings.
        out = flags == AVP_RECORD_CONTINUOUS ? info.scheduleStream : info.eventStream;
    } else {
        CShareManager::ReportAssert(kAvpStreamCtrlSource, "ASSERT", ReportId(120));
        return false;
    }
    return true;
}

void CAVPStreamCtrl::SetRECState(uint32_t flags, const GUID &channel)
{
    stream_settings s{};
    uint16_t pre = 0;
    bool wanted = SettingsFor(channel, flags, s, pre);
    auto it = m_records.find(channel);
    if (wanted && it == m_records.end()) {
        // Both handles start at 0. Open fills them in before the record is copied into the map.
        avp_stream_record r{s, flags, 0, 0};
        Open(channel, r, pre);
        m_records[channel] = r;
    } else if (wanted) {
        // Set before Update, which registers a newly opened stream with r.flags.
        it->second.flags = flags;
        Update(channel, it->second, s, pre);
    } else if (it != m_records.end()) {
        Close(it->second);
        m_records.erase(it);
    }
}

void CAVPStreamCtrl::SetPerrecord(const GUID &channel)
{
    auto it = m_records.find(channel);
    if (it == m_records.end()) {
        stream_settings s{};
        uint16_t pre = 0;
        if (SettingsFor(channel, 0, s, pre)) {
            avp_stream_record r{s, 0, 0, 0};
            Open(channel, r, pre);
            m_records[channel] = r;
        }
        return;
    }
    channel_record_info info{};
    m_info->Get(channel, info);
    // Only a record kept for buffering alone is closed; one that records stays. If Get fails, info
    // is still zeroed and counts as no pre-recording, provided Get left it alone.
    if (it->second.flags == 0 && info.preRecordSeconds == 0) {
        Close(it->second);
        m_records.erase(it);
    }
}

uint32_t CAVPStreamCtrl::OpenMain(const GUID &channel, const stream_settings &s)
{
    // The provider takes valueC before valueB, here and in ChangeMainStream; keep both calls in
    // the same order.
    return m_provider ? m_provider->OpenMainStream(channel, s.valueA, s.valueC, s.valueB, s.option != 0) : 0;
}

uint32_t CAVPStreamCtrl::OpenSub(const GUID &channel, const stream_settings &s)
{
    return m_provider ? m_provider->OpenSubStream(channel, s.option != 0) : 0;
}

void CAVPStreamCtrl::Register(uint32_t handle, const GUID &channel, uint32_t type, uint32_t flags,
                              uint16_t preRecord)
{
    if (handle != 0)
        m_live->AddStream(handle, channel, type, flags == 0, preRecord);
}

void CAVPStreamCtrl::Open(const GUID &channel, avp_stream_record &r, uint16_t preRecord)
{
    if (m_info->DoubleStream()) {
        r.mainHandle = OpenMain(channel, r.settings);
        Register(r.mainHandle, channel, AVP_STREAM_MAIN, r.flags, preRecord);
        r.subHandle = OpenSub(channel, r.settings);
        Register(r.subHandle, channel, AVP_STREAM_SUB, r.flags, preRecord);
    } else if (r.settings.mainStream) {
        r.mainHandle = OpenMain(channel, r.settings);
        Register(r.mainHandle, channel, AVP_STREAM_SINGLE, r.flags, preRecord);
    } else {
        r.subHandle = OpenSub(channel, r.settings);
        Register(r.subHandle, channel, AVP_STREAM_SINGLE, r.flags, preRecord);
    }
}

void CAVPStreamCtrl::CloseHandle(uint32_t &handle)
{
    if (handle == 0)
        return;
    if (m_provider)
        m_provider->CloseStream(handle);
    m_live->RemoveStream(handle);
    // Clears the record's own field through the reference, so closing it twice does nothing the
    // second time.
    handle = 0;
}

void CAVPStreamCtrl::Close(avp_stream_record &r)
{
    // The option goes off while the handle is still open, since CloseHandle sets it to 0. Only the
    // stream chosen by mainStream is switched.
    if (r.settings.option && m_provider) {
        uint32_t recorded = r.settings.mainStream ? r.mainHandle : r.subHandle;
        if (recorded)
            m_provider->OptionOff(recorded);
    }
    CloseHandle(r.mainHandle);
    CloseHandle(r.subHandle);
}

void CAVPStreamCtrl::Update(const GUID &channel, avp_stream_record &r, const stream_settings &s, uint16_t preRecord)
{
    if (s.option != r.settings.option && m_provider) {
        for (uint32_t handle : {r.mainHandle, r.subHandle}) {
            if (handle == 0)
                continue;
            if (s.option)
                m_provider->OptionOn(handle);
            else
                m_provider->OptionOff(handle);
        }
    }
    bool doubleStream = m_info->DoubleStream();
    // mainStream is compared as yes or no, so 1 and 2 are the same choice. In double mode both
    // streams are wanted anyway, so a changed choice reopens nothing. New values go to the main
    // stream only, as a sub stream is opened without them.
    if (doubleStream || (s.mainStream != 0) == (r.settings.mainStream != 0)) {
        if (r.mainHandle && !SameValues(s, r.settings) && m_provider)
            m_provider->ChangeMainStream(r.mainHandle, s.valueA, s.valueC, s.valueB);
    } else {
        // One stream is recorded and the choice changed: the other one now.
        uint32_t &open = r.settings.mainStream ? r.mainHandle : r.subHandle;
        // The open handle is found by the old settings, while the replacement is opened by the new
        // ones. The old stream closes first, so the two are not open together.
        if (open == 0)
            CShareManager::ReportAssert(kAvpStreamCtrlSource, "ASSERT", ReportId(260));
        CloseHandle(open);
        if (s.mainStream) {
            r.mainHandle = OpenMain(channel, s);
            Register(r.mainHandle, channel, AVP_STREAM_SINGLE, r.flags, preRecord);
        } else {
            r.subHandle = OpenSub(channel, s);
            Register(r.subHandle, channel, AVP_STREAM_SINGLE, r.flags, preRecord);
        }
    }
    // Stored last, because the steps above compare s with the old settings.
    r.settings = s;
}

void CAVPStreamCtrl::ApplyDoubleStream()
{
    bool doubleStream = m_info->DoubleStream();
    for (auto &[channel, r] : m_records) {
        channel_record_info info{};
        m_info->Get(channel, info);
        if (!doubleStream) {
            // The stream not chosen closes; the other is now the only one.
            CloseHandle(r.settings.mainStream ? r.subHandle : r.mainHandle);
            // The remaining stream is relabelled, not reopened, so it keeps its handle. Going to
            // double mode below does the same for the open stream and opens just the one that is
            // absent.
            uint32_t kept = r.settings.mainStream ? r.mainHandle : r.subHandle;
            if (kept)
                m_live->ChangeStreamType(kept, AVP_STREAM_SINGLE);
            continue;
        }
        if (r.mainHandle) {
            m_live->ChangeStreamType(r.mainHandle, AVP_STREAM_MAIN);
        } else {
            r.mainHandle = OpenMain(channel, r.settings);
            Register(r.mainHandle, channel, AVP_STREAM_MAIN, r.flags, info.preRecordSeconds);
        }
        if (r.subHandle) {
            m_live->ChangeStreamType(r.subHandle, AVP_STREAM_SUB);
        } else {
            r.subHandle = OpenSub(channel, r.settings);
            Register(r.subHandle, channel, AVP_STREAM_SUB, r.flags, info.preRecordSeconds);
        }
    }
}

void CAVPStreamCtrl::CloseAll()
{
    for (auto &[channel, r] : m_records)
        Close(r);
    // Emptied after the loop, as erasing entries inside it would invalidate its iterator.
    m_records.clear();
}

bool CAVPStreamCtrl::Record(const GUID &channel, avp_stream_record &out) const
{
    auto it = m_records.find(channel);
    if (it == m_records.end())
        return false;
    // A copy, so it stays usable after the entry is erased, though its handles may be closed by
    // then.
    out = it->second;
    return true;
}
