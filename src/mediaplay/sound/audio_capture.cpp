/*
 * Records sound and hands it, coded, to registered callbacks. CAudioCapture owns the device and a
 * thread that fills fixed-size blocks of 16-bit mono samples; OnCaptured queues copies of them,
 * and a second thread, in EncodeLoop, codes them once per format and calls that format's ports.
 * The first StartCapture brings both threads up, and the StopCapture that removes the last
 * registration ends them. The life lock spans a whole start or stop, the capture lock guards the
 * formats and the block lock the queue. Separately, EncodePort codes a caller's own PCM with an
 * encoder kept per port.
 */
#include "mediaplay/sound/audio_capture.h"

#include "platform/sync.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr unsigned long kBlockFrames = kCaptureBlockBytes / 2;
constexpr unsigned kCapturePeriods = 16;
// The capture thread's wait for data, and the encode thread's for a block.
constexpr int kIdleMs = 64;
// Blocks waiting to be encoded: two seconds of sound. A capture that runs
// ahead of the encoding drops its new blocks beyond that.
constexpr size_t kMaxWaitingBlocks = 50;
// A coded frame is never longer than its PCM and a block header.
constexpr int kMaxFrameHeader = 8;

void ReportAudioCapture(const char *text, int line)
{
    CShareManager::ReportAssert(__FILE_NAME__, text, line);
}

bool IsMicrophone(const std::string &name)
{
    std::string lower = name;
    // tolower is defined only for unsigned char values and EOF, so the bytes of a non-ASCII name
    // must not reach it as negative chars.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("mic") != std::string::npos;
}

} // namespace

CAudioCapture::CAudioCapture(plat::sound_devices devices) : m_devices(std::move(devices)) {}

CAudioCapture::~CAudioCapture()
{
    Close();
}

// Turns on the mixer's microphone inputs. Where only one source can be on, the first match
// replaces the selection; otherwise matches join what is already on. With Line (selected), Mic and
// Front Mic, the first case leaves only Mic on and the second all three. Without a match the mixer
// is not touched.
bool CAudioCapture::SelectMicrophone(plat::Mixer &mixer)
{
    plat::capture_sources sources;
    if (!mixer.GetCaptureSources(sources) || sources.selected.size() != sources.items.size())
        return false;
    plat::capture_sources chosen = sources;
    bool found = false;
    for (size_t i = 0; i < sources.items.size(); ++i) {
        bool mic = IsMicrophone(sources.items[i]);
        if (sources.single) {
            chosen.selected[i] = mic && !found;
        } else if (mic) {
            chosen.selected[i] = true;
        }
        found = found || mic;
    }
    return found && mixer.SetCaptureSources(chosen);
}

BOOL CAudioCapture::Open(DataFun fn, void *user)
{
    if (m_thread || !fn || !m_devices.pcm) {
        ReportAudioCapture("capture closed and a data callback", __LINE__);
        return FALSE;
    }
    m_fn = fn;
    m_user = user;
    // The selection is a best effort: without a mixer or a microphone item the capture still
    // opens, with the sources as they are.
    if (m_devices.mixer)
        if (std::unique_ptr<plat::Mixer> mixer = m_devices.mixer())
            SelectMicrophone(*mixer);
    plat::pcm_params params;
    params.rate = kCaptureRate;
    params.channels = 1;
    // One period is one block, so the device is asked to buffer sixteen blocks while the capture
    // thread is held up.
    params.periodFrames = kBlockFrames;
    params.periods = kCapturePeriods;
    m_pcm = m_devices.pcm();
    int err = m_pcm ? m_pcm->Open(plat::PcmStream::Capture, params) : -ENODEV;
    if (err >= 0)
        err = m_pcm->Start();
    if (err < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "opening the sound capture failed: %d", err);
        ReportAudioCapture(text, __LINE__);
        m_pcm.reset();
        return FALSE;
    }
    // Set before the thread exists, because Run ends as soon as it reads false.
    m_run = true;
    // "Audio capture"
    m_thread = CShareManager::CreateOnceThread(ThreadProc, this, __FILE_NAME__, __LINE__, "音频采集");
    if (!m_thread) {
        m_run = false;
        m_pcm.reset();
        return FALSE;
    }
    return TRUE;
}

void CAudioCapture::Close()
{
    if (!m_thread)
        return;
    // The flag goes down first so that Run leaves its loop; the device goes last because Run uses
    // m_pcm without a lock.
    m_run = false;
    CShareManager::DestoryThread(m_thread, __FILE_NAME__, __LINE__);
    m_thread = nullptr;
    m_pcm.reset();
}

void CAudioCapture::ThreadProc(void *self)
{
    static_cast<CAudioCapture *>(self)->Run();
}

// Collects whole blocks; a failing device is brought back, or left to rest
// one idle period, until the capture stops.
void CAudioCapture::Run()
{
    std::vector<int16_t> block(kBlockFrames);
    unsigned long fill = 0;
    while (m_run) {
        int ready = m_pcm->Wait(kIdleMs);
        // A 0 from Wait means no data yet and ends this pass; a negative value is an error and
        // goes on to Recover. The -EAGAIN is a placeholder that Read's result replaces.
        long got = ready > 0 ? -EAGAIN : ready;
        if (ready > 0) {
            // A device that delivers fewer frames than asked leaves silence.
            std::fill(block.begin() + long(fill), block.end(), int16_t(0));
            got = m_pcm->Read(block.data() + fill, kBlockFrames - fill);
        }
        if (got == -EAGAIN || got == 0)
            continue;
        if (got < 0) {
            // fill is kept across a recovery, so samples read before the failure are followed in
            // the same block by those read after it.
            if (m_pcm->Recover(int(got)) < 0 || m_pcm->Start() < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
            continue;
        }
        // Short reads add up: if a block were 640 frames, a read of 400 would make the next one
        // ask for 240.
        fill += static_cast<unsigned long>(got);
        if (fill == kBlockFrames) {
            // The buffer is used again after this call, so the callback must copy what it wants to
            // keep.
            m_fn(reinterpret_cast<const BYTE *>(block.data()), kCaptureBlockBytes, m_user);
            fill = 0;
        }
    }
}

CAudioCaptureManager::CAudioCaptureManager(plat::sound_devices devices) : m_capture(std::move(devices)) {}

CAudioCaptureManager::~CAudioCaptureManager()
{
    plat::MutexLock life(m_lifeLock);
    StopAll();
}

CAudioCaptureManager &CAudioCaptureManager::Instance()
{
    static CAudioCaptureManager *manager =
        new CAudioCaptureManager(plat::AlsaSoundDevices(plat::DefaultCaptureDevice()));
    return *manager;
}

// Ports that ask for the same format share one encoder. A port registered twice is called twice
// for each coded block, and each StopCapture takes one registration away.
BOOL CAudioCaptureManager::StartCapture(int nPort, DWORD dwAudioFormat, AudioCaptureCBFun fn, void *user)
{
    if (!fn) {
        ReportAudioCapture("fn != NULL", __LINE__);
        return FALSE;
    }
    plat::MutexLock life(m_lifeLock);
    {
        CAutoLock guard(&m_captureLock);
        auto it = m_formats.find(dwAudioFormat);
        if (it == m_formats.end()) {
            std::unique_ptr<CAudioEncoderBase> encoder(CreateAudioEncoder(dwAudioFormat));
            if (!encoder)
                return FALSE; // reported by the factory
            it = m_formats.emplace(dwAudioFormat, format_entry{std::move(encoder), {}}).first;
        }
        it->second.registrations.push_back({nPort, fn, user});
        if (m_encoding)
            return TRUE;
        // Set before the encode thread is created, since EncodeLoop ends when it reads false.
        // Later starts find it set and only add their registration.
        m_encoding = true;
    }
    m_encodeThread = CShareManager::CreateOnceThread(EncodeThreadProc, this, __FILE_NAME__, __LINE__,
                                                     "Audio Encode Thread");
    if (m_encodeThread && m_capture.Open(OnCaptured, this))
        return TRUE;
    // Nothing runs without the capture, so nothing stays registered.
    StopAll();
    CAutoLock guard(&m_captureLock);
    m_formats.clear();
    return FALSE;
}

// Removes the first registration found for the port, FALSE if there is none. Both threads keep
// running while another registration remains.
BOOL CAudioCaptureManager::StopCapture(int nPort)
{
    plat::MutexLock life(m_lifeLock);
    bool last = false;
    {
        CAutoLock guard(&m_captureLock);
        auto it = m_formats.begin();
        std::vector<registration>::iterator reg;
        for (; it != m_formats.end(); ++it) {
            auto &list = it->second.registrations;
            reg = std::find_if(list.begin(), list.end(), [&](const registration &r) { return r.port == nPort; });
            if (reg != list.end())
                break;
        }
        if (it == m_formats.end())
            return FALSE;
        it->second.registrations.erase(reg);
        if (it->second.registrations.empty())
            m_formats.erase(it); // with its encoder
        last = m_formats.empty();
        if (last && !m_encoding)
            ReportAudioCapture("m_bEncoding", __LINE__);
    }
    // The callback is never called once StopCapture returned.
    m_calls.WaitFor(this);
    if (!last)
        return TRUE;
    StopAll();
    return TRUE;
}

void CAudioCaptureManager::StopAllCaptures()
{
    plat::MutexLock life(m_lifeLock);
    {
        // Emptied first, so the encode thread builds no further round. The lock also keeps an
        // encoder from being destroyed while EncodeLoop is coding with it.
        CAutoLock guard(&m_captureLock);
        m_formats.clear();
    }
    StopAll();
}

bool CAudioCaptureManager::IsCapturing()
{
    // Waits out a start or stop in progress, so the answer never describes a half-finished one.
    plat::MutexLock life(m_lifeLock);
    return m_capture.IsOpen() || m_encodeThread != nullptr;
}

// Under the life lock, without the capture lock: the encode thread takes it.
void CAudioCaptureManager::StopAll()
{
    // The order matters: closing the capture ends the supply of blocks, and the event wakes an
    // encode thread that would otherwise sleep out its idle wait. The queue is cleared last, so
    // the next start does not code sound left over from this one.
    m_capture.Close();
    m_encoding = false;
    m_blockEvent.Set();
    if (m_encodeThread)
        CShareManager::DestoryThread(m_encodeThread, __FILE_NAME__, __LINE__);
    m_encodeThread = nullptr;
    CAutoLock guard(&m_blockLock);
    m_blocks.clear();
    m_dropping = false;
}

// Runs on the capture thread, so it only copies the block and wakes the encoder. With 50 blocks
// waiting, the 51st is dropped and the older ones stay. m_dropping limits the report to one per
// run of drops; the next block that finds room resets it.
void CAudioCaptureManager::OnCaptured(const BYTE *data, int len, void *self)
{
    auto *manager = static_cast<CAudioCaptureManager *>(self);
    {
        CAutoLock guard(&manager->m_blockLock);
        if (manager->m_blocks.size() >= kMaxWaitingBlocks) {
            if (!manager->m_dropping)
                ReportAudioCapture("captured sound waits too long; new blocks dropped", __LINE__);
            manager->m_dropping = true;
            return;
        }
        manager->m_dropping = false;
        manager->m_blocks.emplace_back(data, data + len);
    }
    manager->m_blockEvent.Set();
}

void CAudioCaptureManager::EncodeThreadProc(void *self)
{
    static_cast<CAudioCaptureManager *>(self)->EncodeLoop();
}

void CAudioCaptureManager::EncodeLoop()
{
    while (m_encoding) {
        std::vector<BYTE> block;
        {
            CAutoLock guard(&m_blockLock);
            if (!m_blocks.empty()) {
                // Moved out so that the block lock is free during the coding and the capture
                // thread is not held up.
                block = std::move(m_blocks.front());
                m_blocks.pop_front();
            }
        }
        if (block.empty()) {
            // The queue is checked before each wait, so several blocks behind a single event are
            // all taken.
            m_blockEvent.Wait(kIdleMs);
            continue;
        }
        // Encoded under the capture lock, handed out after it is released;
        // StopCapture waits for the round (m_calls) before it returns.
        std::vector<std::pair<registration, std::vector<BYTE>>> round;
        {
            CAutoLock guard(&m_captureLock);
            for (auto &[format, entry] : m_formats) {
                BYTE out[2048];
                int len = 0;
                // A block that completes no frame brings no call for this format; its samples stay
                // in the encoder and count towards the next frame.
                if (!EncodeBlock(entry.encoder.get(), block.data(), int(block.size()), out, &len, int(sizeof out)))
                    continue;
                for (const registration &r : entry.registrations)
                    round.emplace_back(r, std::vector<BYTE>(out, out + len));
            }
            if (round.empty())
                continue;
            // Entered while the capture lock is still held. A StopCapture that gets the lock
            // afterwards therefore finds this round counted and waits for it; one that got it
            // earlier has already removed its registration from the round.
            m_calls.Enter(this);
        }
        CCallsInFlight::Scope inFlight(&m_calls, this);
        for (auto &[r, coded] : round)
            r.fn(r.port, coded.data(), int(coded.size()), r.user);
    }
}

// Codes as many whole frames as the input completes and keeps the rest in the encoder. With
// 320-byte frames and an empty encoder, 800 bytes give two coded frames and leave 160 bytes for
// the next call.
BOOL CAudioCaptureManager::EncodeBlock(CAudioEncoderBase *encoder, const BYTE *pcm, int len, BYTE *out, int *outLen,
                                       int outSize)
{
    // Cleared before the checks, so a refused call also reports no output.
    if (outLen)
        *outLen = 0;
    if (!encoder || !pcm || len < 0 || !out || !outLen) {
        ReportAudioCapture("encoder, pcm, out and outLen", __LINE__);
        return FALSE;
    }
    int pos = 0;
    while (pos < len) {
        // A frame can already be full here, left by a call that ran out of room; it is coded
        // before more input is taken.
        if (!encoder->FrameFull()) {
            int taken = encoder->Feed(pcm + pos, len - pos);
            pos += taken;
            // Still not full after feeding means the input is used up; leaving here also keeps an
            // encoder that takes nothing from looping forever.
            if (!encoder->FrameFull()) {
                if (pos != len)
                    ReportAudioCapture("the rest of the block taken", __LINE__);
                break;
            }
        }
        // Tested against the longest possible result before coding. With 1024-byte frames and 2048
        // bytes of room, the first needs 1032 and fits; if it codes to 1024, the second would need
        // 2056 and stays in the encoder.
        if (*outLen + encoder->FrameSize() + kMaxFrameHeader > outSize) {
            ReportAudioCapture("room for the coded frame", __LINE__);
            break;
        }
        int coded = 0;
        encoder->Encode(encoder->FrameData(), encoder->FrameSize(), out + *outLen, &coded);
        *outLen += coded;
        encoder->EmptyFrame();
    }
    // FALSE does not have to mean an error: input too short to complete a frame gives it too.
    return *outLen > 0;
}

BOOL CAudioCaptureManager::AddPortEncoder(int nPort, DWORD dwAudioFormat)
{
    CAutoLock guard(&m_portLock);
    // A second encoder is refused rather than swapped in, so the samples waiting in the first are
    // kept; changing the format takes a RemovePortEncoder first.
    if (m_portEncoders.count(nPort)) {
        ReportAudioCapture("the port has an encoder", __LINE__);
        return FALSE;
    }
    std::unique_ptr<CAudioEncoderBase> encoder(CreateAudioEncoder(dwAudioFormat));
    if (!encoder)
        return FALSE;
    m_portEncoders[nPort] = std::move(encoder);
    return TRUE;
}

BOOL CAudioCaptureManager::RemovePortEncoder(int nPort)
{
    CAutoLock guard(&m_portLock);
    return m_portEncoders.erase(nPort) ? TRUE : FALSE;
}

BOOL CAudioCaptureManager::EncodePort(int nPort, const BYTE *pcm, int len, BYTE *out, int *outLen, int outSize)
{
    // Held through the coding, so RemovePortEncoder cannot destroy the encoder in use. Calls for
    // different ports therefore also wait for each other.
    CAutoLock guard(&m_portLock);
    auto it = m_portEncoders.find(nPort);
    if (it == m_portEncoders.end()) {
        if (outLen)
            *outLen = 0;
        return FALSE;
    }
    return EncodeBlock(it->second.get(), pcm, len, out, outLen, outSize);
}
