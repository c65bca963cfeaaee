#include "mediaplay/decode/encode_data_manager.h"

#include "common/share_manager.h"
#include "mediaplay/play/play_ctrl_manager.h"
#include "mediaplay/record/write_file_engine.h"
#include "platform/system.h"

#include <algorithm>
#include <memory>
#include <cstring>

namespace {

const char kEncodeDataSource[] = "MediaManager\\EncodeDataManager";

void ReportEncodeDataManager(const char *text, int line)
{
    CShareManager::ReportAssert(kEncodeDataSource, text, line);
}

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
            ReportEncodeDataManager("show-at-once frame carries a payload", 412);
        return key ? PACKET_SHOW_I : PACKET_SHOW_P;
    case SHFL_MEDIA_VIDEO_NO_SHOW:
        return emptyPayload ? PACKET_VIDEO_EMPTY : key ? PACKET_DECODE_ONLY_I : PACKET_DECODE_ONLY_P;
    default:
        return PACKET_INVALID;
    }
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
        ReportEncodeDataManager("processor count > 0", 96);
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
    m_playCtrl->SetRoomSignal(m_work);
    for (int i = DecodeThreadCount(n); i > 0; --i) {
        HTHREAD thread =
            CShareManager::CreateOnceThread(&DecodeThreadProc, this, kEncodeDataSource, 120, "Decode Thread");
        if (thread)
            m_threads.push_back(thread);
    }
    return true;
}

void CEncodeDataManager::DecodeThreadProc(void *self)
{
    auto *manager = static_cast<CEncodeDataManager *>(self);
    while (manager->m_running) {
        // Read before the step: a change made while it looks is not missed.
        const uint64_t seen = manager->m_work->Count();
        if (manager->DecodeStep())
            manager->m_work->WaitChange(seen, [manager] { return !manager->m_running; });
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
    m_work->NotifyAll();
    // Joined outside the lock: a thread may be finishing a step that takes it.
    for (HTHREAD thread : threads)
        CShareManager::DestoryThread(thread, kEncodeDataSource, 140);
    if (!threads.empty())
        m_playCtrl->SetRoomSignal(nullptr);
    std::map<int, record_ptr> records; // the engines go with no lock held
    CAutoLock guard(&m_lock);
    for (queued_packet *packet : m_input)
        delete packet;
    m_input.clear();
    for (auto &[port, picture] : m_pending)
        ReleasePicture(picture);
    m_pending.clear();
    for (auto &[port, record] : m_records)
        if (record->inWork)
            ReportEncodeDataManager("engine idle at teardown", 158);
    records.swap(m_records);
}

bool CEncodeDataManager::SetStreamOpenMode(int nPort, int mode)
{
    CAutoLock guard(&m_lock);
    if (m_threads.empty())
        ReportEncodeDataManager("decode threads started", 170);
    record_ptr &record = m_records[nPort];
    if (!record)
        record = std::make_shared<stream_record>();
    if (record->decode)
        return false;
    record->openMode = mode;
    record->decode = std::make_shared<CDecodeEngine>(m_probe);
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
        ReportEncodeDataManager("frame != NULL", 210);
        return true;
    }
    if (totalLength < SHFL_MIN_FRAME) {
        ReportEncodeDataManager("frame length >= 68", 214);
        return true;
    }
    _shfl_frame_head head;
    _shfl_media_info media;
    std::memcpy(&head, frame, sizeof head);
    std::memcpy(&media, frame + SHFL_HEAD_SIZE, sizeof media);
    if (head.magic != SHFL_MAGIC) {
        ReportEncodeDataManager("frame magic is SHFL", 222);
        return true;
    }
    const uint64_t afterHead = uint64_t(totalLength) - SHFL_MIN_FRAME;
    if (afterHead < uint64_t(media.extLength) + media.payloadLength) {
        ReportEncodeDataManager("extension and payload inside the frame", 227);
        return true;
    }
    const uint32_t cls = ClassOf(media.mediaKind, head.keyFrame != 0, media.payloadLength == 0);
    // A key frame carries the 12-byte extension and no other frame does.
    // Key and audio frames are decoded from it, so without it they are
    // unusable; any other frame keeps only its payload.
    if (head.keyFrame ? media.extLength != SHFL_EXT_SIZE : media.extLength != 0) {
        ReportEncodeDataManager("extension length matches the key flag", 234);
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
        ReportEncodeDataManager("known media kind", 254);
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
    m_work->Notify();
    return true;
}

bool CEncodeDataManager::Fits(const stream_record &record, uint64_t copyLength) const
{
    if (copyLength > uint64_t(std::max(record.budget, 0)))
        ReportEncodeDataManager("frame fits the whole budget", 282);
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

// A picture offered before the emptying and accepted after it would play
// on: the calls in flight are waited for, and a picture still in work is
// dropped by the generation it carries.
bool CEncodeDataManager::ClearBufferData(int nPort)
{
    CAutoLock guard(&m_lock);
    auto it = m_records.find(nPort);
    if (it != m_records.end()) {
        const record_ptr record = it->second;
        WaitForCalls(guard, record);
        ++record->generation;
        record->queuedBytes = 0;
        record->waitForKeyFrame = true;
    }
    FreePortPackets(nPort);
    DropPending(nPort);
    m_playCtrl->ClearPictures(nPort);
    return true;
}

void CEncodeDataManager::DropPending(int nPort)
{
    auto pending = m_pending.find(nPort);
    if (pending != m_pending.end()) {
        ReleasePicture(pending->second);
        m_pending.erase(pending);
    }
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
    record_ptr &record = m_records[nPort];
    if (!record)
        record = std::make_shared<stream_record>();
    if (record->write)
        return false;
    record->write.reset(engine);
    return true;
}

// The report slot is switched under the manager lock, so a packet queued
// afterwards reports to the new callback; a report in flight is waited for
// with the lock released, since its callback may feed the player.
bool CEncodeDataManager::StopDataRecord(int nPort)
{
    std::shared_ptr<CWriteReportSlot> reports;
    uint64_t ticket = 0;
    std::shared_ptr<CWriteFileEngine> gone;
    {
        CAutoLock guard(&m_lock);
        auto it = m_records.find(nPort);
        if (it == m_records.end() || !it->second->write)
            return false;
        const record_ptr record = it->second;
        reports = record->write->m_reports;
        ticket = reports->Set(nullptr, nullptr);
        gone = std::move(record->write);
        DropIfUnused(nPort, record);
    }
    reports->WaitForReports(ticket);
    CloseWriteEngine(std::move(gone));
    return true;
}

// A step that took the engine before it was released may still write with
// it: the file is closed (by whichever lets the engine go last) before the
// caller goes on, so that a stopped record leaves only a finished file.
void CEncodeDataManager::CloseWriteEngine(std::shared_ptr<CWriteFileEngine> engine)
{
    if (!engine)
        return;
    m_calls.WaitFor(engine.get());
    engine.reset();
}

bool CEncodeDataManager::SetWriteCallback(int nPort, WriteFileCBFun fn, void *user)
{
    std::shared_ptr<CWriteReportSlot> reports;
    uint64_t ticket = 0;
    {
        CAutoLock guard(&m_lock);
        auto it = m_records.find(nPort);
        if (it == m_records.end() || !it->second->write)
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
    if (it == m_records.end() || !it->second->decode)
        return false;
    it->second->decode->m_decodeCallback = fn;
    it->second->decode->m_decodeUser = fn ? user : nullptr;
    return true;
}

void CEncodeDataManager::ReleasePort(int nPort)
{
    // Destroyed after the lock is released (the decoder possibly by a step
    // that holds it; a step writing with the record is waited for).
    std::shared_ptr<CDecodeEngine> decode;
    std::shared_ptr<CWriteFileEngine> write;
    {
        CAutoLock guard(&m_lock);
        auto it = m_records.find(nPort);
        if (it == m_records.end())
            return;
        const record_ptr record = it->second;
        decode = std::move(record->decode);
        write = std::move(record->write);
        DropIfUnused(nPort, record);
        WaitForCalls(guard, record);
    }
    CloseWriteEngine(std::move(write));
}

// A record without an engine leaves the map with the port's packets and
// pending picture; a step still holding it drops what it finishes.
void CEncodeDataManager::DropIfUnused(int nPort, const record_ptr &record)
{
    if (record->decode || record->write)
        return;
    ++record->generation;
    m_records.erase(nPort);
    FreePortPackets(nPort);
    DropPending(nPort);
}

bool CEncodeDataManager::BeginCall(stream_record &record, uint64_t generation)
{
    if (record.generation != generation)
        return false;
    m_calls.Enter(&record);
    return true;
}

void CEncodeDataManager::EndCall(stream_record &record)
{
    m_calls.Leave(&record);
}

void CEncodeDataManager::WaitForCalls(CAutoLock &held, const record_ptr &record)
{
    (void)held; // the caller's hold of m_lock, released while waiting
    // Checked again under the lock: a pending picture's offer may begin a
    // call while it is released.
    while (m_calls.BusyElsewhere(record.get())) {
        m_lock.Unlock();
        m_calls.WaitFor(record.get());
        m_lock.Lock();
    }
}

// Offers every pending picture again, outside the lock: each is taken out
// with its port held, and a refused one goes back unless the port was
// emptied or released meanwhile. True when one was accepted.
bool CEncodeDataManager::OfferPendingPictures()
{
    struct offer {
        int port;
        _decoded_picture *picture;
        record_ptr record;
        uint64_t generation;
    };
    std::vector<offer> offers;
    {
        CAutoLock guard(&m_lock);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            auto found = m_records.find(it->first);
            if (found == m_records.end() || found->second->inWork || !BeginCall(*found->second, found->second->generation)) {
                ++it;
                continue;
            }
            found->second->inWork = true;
            offers.push_back({it->first, it->second, found->second, found->second->generation});
            it = m_pending.erase(it);
        }
    }
    bool accepted = false;
    for (offer &o : offers) {
        const bool taken = m_playCtrl->InputPicture(o.port, o.picture);
        accepted = accepted || taken;
        if (taken) {
            ReleasePicture(o.picture);
            o.picture = nullptr;
        }
        CAutoLock guard(&m_lock);
        o.record->inWork = false;
        m_calls.Leave(o.record.get());
        if (o.picture && o.record->generation == o.generation)
            m_pending[o.port] = o.picture;
        else
            ReleasePicture(o.picture);
    }
    return accepted;
}

bool CEncodeDataManager::TakePacket(step_work &work)
{
    CAutoLock guard(&m_lock);
    for (auto it = m_input.begin(); it != m_input.end(); ++it) {
        auto found = m_records.find((*it)->port);
        if (found == m_records.end()) {
            ReportEncodeDataManager("queued packet has a stream record", 398);
            continue;
        }
        const record_ptr &r = found->second;
        if (r->inWork || m_pending.count((*it)->port))
            continue;
        work.packet = *it;
        work.record = r;
        m_input.erase(it);
        break;
    }
    if (!work.packet)
        return false;
    stream_record &record = *work.record;
    record.inWork = true;
    work.decode = record.decode;
    work.write = record.write;
    if (work.write)
        m_calls.Enter(work.write.get()); // left once the step let the engine go
    work.generation = record.generation;
    work.emptied = record.decodedGeneration != record.generation;
    record.decodedGeneration = record.generation;
    work.callbackSet = work.decode && work.decode->m_decodeCallback;
    return true;
}

bool CEncodeDataManager::DecodeStep()
{
    const bool offered = OfferPendingPictures();
    step_work work;
    if (!TakePacket(work))
        return !offered;
    // The port is this step's until FinishStep: other threads skip it, and
    // a release only drops the record's references to the engines.
    queued_packet &packet = *work.packet;
    if (work.write && !packet.written) {
        int code = 0;
        int status = work.write->Write(packet.fields, packet.copy.data(), int(packet.copy.size()), &code);
        ReportWrite(packet, work.write.get(), status, code);
    }
    packet.written = true;
    LetGoOfWriteEngine(work);
    _decoded_picture *kept = nullptr;
    _decoded_picture *picture = nullptr;
    bool again = false;
    // Pictures the decoder held from before an emptying belong to what was
    // emptied: the port starts again at its next key frame.
    if (work.decode && work.emptied)
        work.decode->DropHeldPictures();
    if (work.decode &&
        work.decode->Decode(packet.fields, packet.copy.data(), int(packet.copy.size()), &picture, &again)) {
        if (work.callbackSet)
            ReportEncodeDataManager("decode callback is never called", 450);
        if (!picture)
            ReportEncodeDataManager("picture != NULL", 436);
        else
            HandPicture(work, picture, &kept);
    }
    FinishStep(work, kept, again);
    return false;
}

void CEncodeDataManager::HandPicture(step_work &work, _decoded_picture *picture, _decoded_picture **kept)
{
    const int port = work.packet->port;
    // A display callback reads the picture as data: packed here, beside the
    // other decode threads, and not later on the clock thread.
    if (picture->planes && picture->kind == PICTURE_VIDEO_FRAME && m_playCtrl->WantsPictureData(port))
        PackPicture(picture);
    {
        CAutoLock guard(&m_lock);
        if (!BeginCall(*work.record, work.generation)) {
            ReleasePicture(picture); // emptied or released while it was decoded
            return;
        }
    }
    switch (work.packet->fields.cls) {
    case PACKET_DECODE_ONLY_P:
    case PACKET_DECODE_ONLY_I:
        picture->kind = PICTURE_VIDEO_EMPTY;
        [[fallthrough]];
    case PACKET_SHOW_P:
    case PACKET_SHOW_I:
        m_playCtrl->DeliverPicture(port, picture);
        break;
    default:
        if (m_playCtrl->InputPicture(port, picture))
            ReleasePicture(picture);
        else
            *kept = picture;
    }
    EndCall(*work.record);
}

// The step is done with the data record: a released engine is destroyed
// here, its file closed, before a stop waiting for the step goes on.
void CEncodeDataManager::LetGoOfWriteEngine(step_work &work)
{
    CWriteFileEngine *engine = work.write.get();
    if (!engine)
        return;
    work.write.reset();
    m_calls.Leave(engine);
}

void CEncodeDataManager::FinishStep(step_work &work, _decoded_picture *kept, bool again)
{
    const int64_t copyLength = int64_t(work.packet->copy.size());
    const int port = work.packet->port;
    {
        CAutoLock guard(&m_lock);
        stream_record &record = *work.record;
        record.inWork = false;
        if (record.generation == work.generation) {
            if (kept)
                m_pending[port] = kept;
            kept = nullptr;
            if (again) {
                // It was its port's first packet: it stays so, and keeps its room.
                m_input.push_front(work.packet);
                work.packet = nullptr;
                m_work->Notify();
            } else {
                record.queuedBytes = std::max<int64_t>(0, record.queuedBytes - copyLength);
            }
        }
    }
    delete work.packet;
    work.packet = nullptr;
    ReleasePicture(kept); // of a port emptied or released meanwhile
    // A released engine goes with the step's last reference, outside the lock.
    work.decode.reset();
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
        ReportEncodeDataManager("known write status", 519);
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
