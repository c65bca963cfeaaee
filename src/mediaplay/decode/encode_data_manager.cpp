#include "mediaplay/decode/encode_data_manager.h"

#include "common/share_manager.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/record/write_file_engine.h"
#include "platform/clock.h"
#include "platform/system.h"

#include <algorithm>
#include <memory>
#include <cstring>

namespace {

const char kSource[] = "MediaManager\\EncodeDataManager";

void Report(const char *text, int line)
{
    CShareManager::ReportAssert(kSource, text, line);
}

constexpr uint32_t kIdleSleepMs = 8;

uint32_t ClassOf(uint8_t mediaKind, bool key, bool emptyPayload)
{
    switch (mediaKind) {
    case SHFL_MEDIA_VIDEO:
        return emptyPayload ? PACKET_VIDEO_EMPTY : key ? PACKET_VIDEO_I : PACKET_VIDEO_P;
    case SHFL_MEDIA_AUDIO:
        return emptyPayload ? PACKET_AUDIO_EMPTY : PACKET_AUDIO;
    case SHFL_MEDIA_END:
    case SHFL_MEDIA_END_ALT:
        return PACKET_STREAM_END;
    case SHFL_MEDIA_VIDEO_SHOW_NOW:
        if (emptyPayload)
            Report("show-at-once frame carries a payload", 412);
        return key ? PACKET_SHOW_I : PACKET_SHOW_P;
    case SHFL_MEDIA_VIDEO_NO_SHOW:
        return emptyPayload ? PACKET_VIDEO_EMPTY : key ? PACKET_DECODE_ONLY_I : PACKET_DECODE_ONLY_P;
    default:
        return PACKET_INVALID;
    }
}

// Frees an idle engine at once; a busy one is marked, and the decode
// thread working with it frees it at the end of its step.
template <class Engine> void ReleaseEngine(Engine *&engine)
{
    if (!engine)
        return;
    if (engine->m_busy) {
        engine->m_dying = true;
        return;
    }
    delete engine;
    engine = nullptr;
}

bool Alive(const CDecodeEngine *e)
{
    return e && !e->m_dying;
}

bool Alive(const CWriteFileEngine *e)
{
    return e && !e->m_dying;
}

} // namespace

CEncodeDataManager::CEncodeDataManager(CPlayCtrlManager *playCtrl, CDecodeEngine::SurfaceProbe probe)
    : m_playCtrl(playCtrl ? playCtrl : &CPlayCtrlManager::Instance()), m_probe(probe)
{
}

CEncodeDataManager::~CEncodeDataManager()
{
    StopDecodeThreads();
}

CEncodeDataManager &CEncodeDataManager::Instance()
{
    static auto *manager = new CEncodeDataManager;
    return *manager;
}

int CEncodeDataManager::DecodeThreadCount(int processors)
{
    if (processors <= 0) {
        Report("processor count > 0", 96);
        processors = 1;
    }
    return processors <= 3 ? 2 * processors : processors + processors / 2;
}

bool CEncodeDataManager::StartDecodeThreads(std::optional<int> processors)
{
    int n = processors ? *processors : plat::ProcessorCount();
    if (!processors && n == 0)
        n = 1;
    CAutoLock guard(&m_lock);
    if (m_running)
        return true;
    m_running = true;
    for (int i = DecodeThreadCount(n); i > 0; --i) {
        HTHREAD thread = CShareManager::CreateOnceThread(&DecodeThreadProc, this, kSource, 120, "Decode Thread");
        if (thread)
            m_threads.push_back(thread);
    }
    return true;
}

void CEncodeDataManager::DecodeThreadProc(void *self)
{
    auto *manager = static_cast<CEncodeDataManager *>(self);
    while (manager->m_running) {
        if (manager->DecodeStep())
            plat::SleepMs(kIdleSleepMs);
    }
}

void CEncodeDataManager::StopDecodeThreads()
{
    std::vector<plat::ThreadHandle> threads;
    {
        CAutoLock guard(&m_lock);
        m_running = false;
        threads.swap(m_threads);
    }
    // Joined outside the lock: a thread may be finishing a step that takes it.
    for (HTHREAD thread : threads)
        CShareManager::DestoryThread(thread, kSource, 140);
    CAutoLock guard(&m_lock);
    for (queued_packet *packet : m_input)
        delete packet;
    m_input.clear();
    for (auto &[port, picture] : m_pending)
        ReleasePicture(picture);
    m_pending.clear();
    for (auto &[port, record] : m_records) {
        if ((record->decode && record->decode->m_busy) || (record->write && record->write->m_busy))
            Report("engine idle at teardown", 158);
        delete record->decode;
        delete record->write;
        delete record;
    }
    m_records.clear();
}

bool CEncodeDataManager::SetStreamOpenMode(int nPort, int mode)
{
    CAutoLock guard(&m_lock);
    if (m_threads.empty())
        Report("decode threads started", 170);
    stream_record *&record = m_records[nPort];
    if (!record)
        record = new stream_record;
    if (record->decode)
        return false;
    record->openMode = mode;
    record->decode = new CDecodeEngine(m_probe);
    return true;
}

bool CEncodeDataManager::GetStreamOpenMode(int nPort, int *mode)
{
    CAutoLock guard(&m_lock);
    auto it = m_records.find(nPort);
    if (it == m_records.end())
        return false;
    if (mode)
        *mode = it->second->openMode;
    return true;
}

bool CEncodeDataManager::SetBufferBudget(int nPort, int32_t budget, bool automatic)
{
    CAutoLock guard(&m_lock);
    auto it = m_records.find(nPort);
    if (it == m_records.end())
        return false;
    it->second->budget = budget;
    it->second->automaticBudget = automatic;
    return true;
}

bool CEncodeDataManager::InputData(int nPort, const char *frame, unsigned totalLength)
{
    // Malformed frames are dropped and reported as taken: offering them
    // again would not help.
    if (!frame) {
        Report("frame != NULL", 210);
        return true;
    }
    if (totalLength < SHFL_MIN_FRAME) {
        Report("frame length >= 68", 214);
        return true;
    }
    _shfl_frame_head head;
    _shfl_media_info media;
    std::memcpy(&head, frame, sizeof head);
    std::memcpy(&media, frame + SHFL_HEAD_SIZE, sizeof media);
    if (head.magic != SHFL_MAGIC) {
        Report("frame magic is SHFL", 222);
        return true;
    }
    const uint64_t afterHead = uint64_t(totalLength) - SHFL_MIN_FRAME;
    if (afterHead < uint64_t(media.extLength) + media.payloadLength) {
        Report("extension and payload inside the frame", 227);
        return true;
    }
    const uint32_t cls = ClassOf(media.mediaKind, head.keyFrame != 0, media.payloadLength == 0);
    // A key frame carries the 12-byte extension and no other frame does.
    // Key and audio frames are decoded from it, so without it they are
    // unusable; any other frame keeps only its payload.
    if (head.keyFrame ? media.extLength != SHFL_EXT_SIZE : media.extLength != 0) {
        Report("extension length matches the key flag", 234);
        if (ClassCarriesExtension(cls) && media.extLength != SHFL_EXT_SIZE)
            return true;
    }
    const uint64_t skip = ClassCarriesExtension(cls) ? 0 : media.extLength;
    const BYTE *copy = reinterpret_cast<const BYTE *>(frame) + SHFL_MIN_FRAME + skip;
    const bool withCopy = cls != PACKET_AUDIO_EMPTY && cls != PACKET_VIDEO_EMPTY && cls != PACKET_STREAM_END;
    const uint64_t copyLength = withCopy ? afterHead - skip : 0;

    CAutoLock guard(&m_lock);
    auto it = m_records.find(nPort);
    if (it == m_records.end())
        return true;
    if (cls == PACKET_INVALID) {
        Report("known media kind", 254);
        return false;
    }
    stream_record &record = *it->second;
    if (!Admit(nPort, record, cls, copy, copyLength))
        return false;
    if (IsOtherVideoClass(cls) && record.waitForKeyFrame)
        return true; // dropped until the next key frame
    auto *packet = new queued_packet{nPort,
                                     {cls, head.frameNumber, media.payloadLength, head.frameTime, media.mediaTime},
                                     {}};
    if (withCopy) {
        packet->copy.assign(copy, copy + copyLength);
        record.queuedBytes += int64_t(copyLength);
    }
    if (IsKeyVideoClass(cls))
        record.waitForKeyFrame = false;
    m_input.push_back(packet);
    return true;
}

bool CEncodeDataManager::Fits(const stream_record &record, uint64_t copyLength) const
{
    if (copyLength > uint64_t(std::max(record.budget, 0)))
        Report("frame fits the whole budget", 282);
    // A frame larger than the whole budget still goes to a port with
    // nothing queued, else it would be refused for ever.
    return record.queuedBytes == 0 || uint64_t(record.queuedBytes) + copyLength <= uint64_t(std::max(record.budget, 0));
}

// The budget rules by class; false refuses the frame.
bool CEncodeDataManager::Admit(int nPort, stream_record &record, uint32_t cls, const BYTE *copy, uint64_t copyLength)
{
    if (cls == PACKET_AUDIO)
        return Fits(record, copyLength);
    const bool key = IsKeyVideoClass(cls);
    if (!key && !IsOtherVideoClass(cls))
        return true; // no copy
    if (!key && record.waitForKeyFrame)
        return true; // dropped by the caller
    if (key && record.automaticBudget) {
        // One uncompressed picture's worth; a zero size keeps the budget.
        _shfl_frame_ext ext;
        std::memcpy(&ext, copy, sizeof ext);
        const int64_t budget = int64_t(ext.picture.width) * ext.picture.height * 2;
        if (budget > 0)
            record.budget = int32_t(std::min(budget, kMaxAutomaticBudget));
    }
    if (Fits(record, copyLength))
        return true;
    if (record.openMode == STREAM_MODE_REALTIME) {
        m_playCtrl->NotifyBufferFull(nPort);
        record.waitForKeyFrame = true;
    }
    return false;
}

bool CEncodeDataManager::ClearBufferData(int nPort)
{
    CAutoLock guard(&m_lock);
    FreePortPackets(nPort);
    auto pending = m_pending.find(nPort);
    if (pending != m_pending.end()) {
        ReleasePicture(pending->second);
        m_pending.erase(pending);
    }
    auto it = m_records.find(nPort);
    if (it != m_records.end()) {
        it->second->queuedBytes = 0;
        it->second->waitForKeyFrame = true;
    }
    m_playCtrl->ClearPictures(nPort);
    return true;
}

void CEncodeDataManager::FreePortPackets(int nPort)
{
    for (auto it = m_input.begin(); it != m_input.end();) {
        if ((*it)->port == nPort) {
            delete *it;
            it = m_input.erase(it);
        } else {
            ++it;
        }
    }
}

bool CEncodeDataManager::AttachWriteEngine(int nPort, CWriteFileEngine *engine)
{
    if (!engine)
        return false;
    CAutoLock guard(&m_lock);
    stream_record *&record = m_records[nPort];
    if (!record)
        record = new stream_record;
    if (record->write)
        return false;
    record->write = engine;
    return true;
}

// The report slot is switched under the manager lock, so a packet queued
// afterwards reports to the new callback; a report in flight is waited for
// with the lock released, since its callback may feed the player.
bool CEncodeDataManager::StopDataRecord(int nPort)
{
    std::shared_ptr<CWriteReportSlot> reports;
    uint64_t ticket = 0;
    {
        CAutoLock guard(&m_lock);
        auto it = m_records.find(nPort);
        if (it == m_records.end() || !it->second->write)
            return false;
        stream_record *record = it->second;
        reports = record->write->m_reports;
        ticket = reports->Set(nullptr, nullptr);
        ReleaseEngine(record->write);
        DropIfUnused(nPort, record);
    }
    reports->WaitForReports(ticket);
    return true;
}

bool CEncodeDataManager::SetWriteCallback(int nPort, WriteFileCBFun fn, void *user)
{
    std::shared_ptr<CWriteReportSlot> reports;
    uint64_t ticket = 0;
    {
        CAutoLock guard(&m_lock);
        auto it = m_records.find(nPort);
        if (it == m_records.end() || !Alive(it->second->write))
            return false;
        reports = it->second->write->m_reports;
        ticket = reports->Set(fn, user);
    }
    reports->WaitForReports(ticket);
    return true;
}

bool CEncodeDataManager::SetDecodeCallback(int nPort, void *fn, void *user)
{
    CAutoLock guard(&m_lock);
    auto it = m_records.find(nPort);
    if (it == m_records.end() || !Alive(it->second->decode))
        return false;
    it->second->decode->m_decodeCallback = fn;
    it->second->decode->m_decodeUser = fn ? user : nullptr;
    return true;
}

void CEncodeDataManager::ReleasePort(int nPort)
{
    CAutoLock guard(&m_lock);
    auto it = m_records.find(nPort);
    if (it == m_records.end())
        return;
    stream_record *record = it->second;
    ReleaseEngine(record->decode);
    ReleaseEngine(record->write);
    DropIfUnused(nPort, record);
}

// A record without a live engine leaves the map with the port's packets and
// pending picture; the decode thread that frees its last dying engine frees it.
void CEncodeDataManager::DropIfUnused(int nPort, stream_record *record)
{
    if (Alive(record->decode) || Alive(record->write))
        return;
    m_records.erase(nPort);
    FreePortPackets(nPort);
    auto pending = m_pending.find(nPort);
    if (pending != m_pending.end()) {
        ReleasePicture(pending->second);
        m_pending.erase(pending);
    }
    if (!record->decode && !record->write)
        delete record;
}

void CEncodeDataManager::OfferPendingPictures()
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (m_playCtrl->InputPicture(it->first, it->second)) {
            ReleasePicture(it->second);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

bool CEncodeDataManager::DecodeStep()
{
    queued_packet *packet = nullptr;
    stream_record *record = nullptr;
    CDecodeEngine *decode = nullptr;
    CWriteFileEngine *write = nullptr;
    bool callbackSet = false;
    {
        CAutoLock guard(&m_lock);
        OfferPendingPictures();
        for (auto it = m_input.begin(); it != m_input.end(); ++it) {
            auto found = m_records.find((*it)->port);
            if (found == m_records.end()) {
                Report("queued packet has a stream record", 398);
                continue;
            }
            stream_record *r = found->second;
            if ((r->decode && r->decode->m_busy) || (r->write && r->write->m_busy) || m_pending.count((*it)->port))
                continue;
            packet = *it;
            record = r;
            m_input.erase(it);
            break;
        }
        if (!packet)
            return true;
        decode = record->decode;
        write = record->write;
        callbackSet = decode && decode->m_decodeCallback;
        for (bool *busy : {decode ? &decode->m_busy : nullptr, write ? &write->m_busy : nullptr}) {
            if (busy && *busy)
                Report("engine is not busy", 417);
            if (busy)
                *busy = true;
        }
    }
    // The engines are this thread's until FinishStep: other threads skip
    // the port, and a release only marks them dying.
    if (write) {
        int code = 0;
        int status = write->Write(packet->fields, packet->copy.data(), int(packet->copy.size()), &code);
        ReportWrite(*packet, write, status, code);
    }
    _decoded_picture *kept = nullptr;
    _decoded_picture *picture = nullptr;
    if (decode && decode->Decode(packet->fields, packet->copy.data(), int(packet->copy.size()), &picture)) {
        if (callbackSet)
            Report("decode callback is never called", 450);
        if (!picture)
            Report("picture != NULL", 436);
        else
            HandPicture(*packet, picture, &kept);
    }
    FinishStep(packet, record, decode, write, kept);
    return false;
}

void CEncodeDataManager::HandPicture(const queued_packet &packet, _decoded_picture *picture, _decoded_picture **kept)
{
    switch (packet.fields.cls) {
    case PACKET_DECODE_ONLY_P:
    case PACKET_DECODE_ONLY_I:
        picture->kind = PICTURE_VIDEO_EMPTY;
        [[fallthrough]];
    case PACKET_SHOW_P:
    case PACKET_SHOW_I: {
        CAutoLock guard(&m_lock);
        m_playCtrl->DeliverPicture(packet.port, picture);
        return;
    }
    default:
        if (m_playCtrl->InputPicture(packet.port, picture))
            ReleasePicture(picture);
        else
            *kept = picture;
    }
}

void CEncodeDataManager::FinishStep(queued_packet *packet, stream_record *record, CDecodeEngine *decode,
                                    CWriteFileEngine *write, _decoded_picture *kept)
{
    const int64_t copyLength = int64_t(packet->copy.size());
    packet->copy = {};
    {
        CAutoLock guard(&m_lock);
        if (decode) {
            if (decode->m_dying) {
                delete decode;
                record->decode = nullptr;
                ReleasePicture(kept);
            } else {
                decode->m_busy = false;
                if (kept)
                    m_pending[packet->port] = kept;
            }
        }
        if (write) {
            if (write->m_dying) {
                delete write;
                record->write = nullptr;
            } else {
                write->m_busy = false;
            }
        }
        if (!record->decode && !record->write)
            delete record; // it left the map when it was released
        else
            record->queuedBytes = std::max<int64_t>(0, record->queuedBytes - copyLength);
    }
    delete packet;
}

void CEncodeDataManager::ReportWrite(const queued_packet &packet, CWriteFileEngine *write, int status, int code)
{
    const uint32_t cls = packet.fields.cls;
    _media_frame_info frame{nullptr, int32_t(packet.copy.size()), packet.fields.frameNumber,
                            uint8_t(cls == PACKET_AUDIO_EMPTY || cls == PACKET_AUDIO)};
    switch (status) {
    case WRITE_STATUS_WRITTEN:
    case WRITE_STATUS_NO_PAYLOAD:
        frame.pData = packet.copy.empty() ? nullptr : const_cast<BYTE *>(packet.copy.data());
        break;
    case WRITE_STATUS_ERROR:
        break;
    case WRITE_STATUS_NO_DECODER:
    case WRITE_STATUS_UNDECODABLE:
        return;
    case WRITE_STATUS_END:
        frame = {nullptr, 0, 0xFFFFFFFFu, 1};
        break;
    default:
        Report("known write status", 519);
        return;
    }
    int64_t time = int64_t(packet.fields.timeA ? packet.fields.timeA : packet.fields.timeB);
    write->m_reports->Report([&](WriteFileCBFun fn, void *user) { fn(packet.port, &frame, &time, user, code); });
}

CEncodeDataManager::port_state CEncodeDataManager::PortStateForTest(int nPort)
{
    CAutoLock guard(&m_lock);
    port_state state;
    auto it = m_records.find(nPort);
    if (it != m_records.end()) {
        const stream_record &r = *it->second;
        state = {true, r.queuedBytes, r.budget, r.waitForKeyFrame, r.automaticBudget, 0, false};
    }
    state.packets = size_t(std::count_if(m_input.begin(), m_input.end(),
                                         [&](const queued_packet *p) { return p->port == nPort; }));
    state.pendingPicture = m_pending.count(nPort) != 0;
    return state;
}

size_t CEncodeDataManager::DecodeThreadsForTest()
{
    CAutoLock guard(&m_lock);
    return m_threads.size();
}
