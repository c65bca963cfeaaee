// Sound from the microphone: CAudioCapture reads 16 kHz mono 16-bit PCM in
// 40 ms blocks on its capture thread; CAudioCaptureManager encodes every
// block in each format that callers registered for and hands the coded
// bytes to their callbacks on the "Audio Encode Thread". It also keeps
// per-port encoders for PCM that callers supply themselves.
#pragma once

#include "common/calls_in_flight.h"
#include "common/critical_section.h"
#include "common/event.h"
#include "common/share_manager.h"
#include "mediaplay/audio/audio_codec.h"
#include "mediaplay/media_info.h"
#include "platform/sound/sound_device.h"
#include "platform/sync.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>


// 40 ms of 16 kHz mono 16-bit sound.
constexpr int kCaptureRate = 16000;
constexpr int kCaptureBlockBytes = 1280;

class CAudioCapture {
public:
    // Receives each captured block, on the capture thread.
    typedef void (*DataFun)(const BYTE *data, int len, void *user);

    explicit CAudioCapture(plat::sound_devices devices);
    ~CAudioCapture();
    CAudioCapture(const CAudioCapture &) = delete;
    CAudioCapture &operator=(const CAudioCapture &) = delete;

    // Selects the microphone, opens the device and starts the capture
    // thread. False, reported, when the device does not open or start.
    BOOL Open(DataFun fn, void *user);
    // Stops the thread and closes the device; nothing when closed.
    void Close();
    bool IsOpen() const { return m_thread != nullptr; }

    // On a selector, the first microphone item alone; on switches, every
    // microphone switch on and the others as they were. False, the mixer
    // untouched, when it has no microphone item.
    static bool SelectMicrophone(plat::Mixer &mixer);

private:
    static void ThreadProc(void *self);
    void Run();

    plat::sound_devices m_devices;
    // Set by Open before the thread starts, read by it until Close joins it.
    DataFun m_fn = nullptr;
    void *m_user = nullptr;
    std::unique_ptr<plat::PcmDevice> m_pcm;
    HTHREAD m_thread = nullptr;
    std::atomic<bool> m_run{false};
};

class CAudioCaptureManager {
public:
    explicit CAudioCaptureManager(plat::sound_devices devices);
    ~CAudioCaptureManager();
    // The process's one manager, on the default capture device; never destroyed.
    static CAudioCaptureManager &Instance();

    // Registers fn for sound in dwAudioFormat; the first registration
    // starts the encode thread and the capture, and its result is theirs
    // (a failure leaves nothing registered or running). A callback runs
    // with no lock of the manager held, but must not start or stop captures:
    // the last stop joins the thread that calls it.
    BOOL StartCapture(int nPort, DWORD dwAudioFormat, AudioCaptureCBFun fn, void *user);
    // Removes one registration of the port; the last one stops the capture
    // and the encode thread before it returns. FALSE when the port has none.
    BOOL StopCapture(int nPort);
    // Drops every registration and stops the capture and the encode thread
    // (the player's end). The per-port encoders stay.
    void StopAllCaptures();
    // Whether the capture and encode threads run.
    bool IsCapturing();

    // The per-port encoders. Adding fails (reported) when the port has one
    // and for a format without an encoder.
    BOOL AddPortEncoder(int nPort, DWORD dwAudioFormat);
    BOOL RemovePortEncoder(int nPort);
    // Encodes the caller's 16 kHz PCM with the port's encoder.
    BOOL EncodePort(int nPort, const BYTE *pcm, int len, BYTE *out, int *outLen, int outSize);

    // Feeds pcm into the encoder's frame and encodes each frame it fills
    // into out, one after the other; a partly filled frame waits for the
    // next call. *outLen gets the coded bytes; TRUE when there are any. A
    // frame that might not fit the outSize bytes of out is left for later
    // (reported).
    static BOOL EncodeBlock(CAudioEncoderBase *encoder, const BYTE *pcm, int len, BYTE *out, int *outLen,
                            int outSize);

private:
    struct registration {
        int port;
        AudioCaptureCBFun fn;
        void *user;
    };
    struct format_entry {
        std::unique_ptr<CAudioEncoderBase> encoder;
        std::vector<registration> registrations;
    };

    static void OnCaptured(const BYTE *data, int len, void *self);
    static void EncodeThreadProc(void *self);
    void EncodeLoop();
    void StopAll();

    // Held by StartCapture and StopCapture for their whole length, so that
    // the threads start and stop in the order the calls come.
    plat::Mutex m_lifeLock;

    CCriticalSection m_captureLock; // guards m_formats; never held while a callback runs
    std::map<DWORD, format_entry> m_formats GUARDED_BY(m_captureLock);
    CCallsInFlight m_calls; // the encode thread's round of callbacks
    std::atomic<bool> m_encoding{false};
    HTHREAD m_encodeThread = nullptr; // changed under m_lifeLock

    CCriticalSection m_portLock; // guards m_portEncoders
    std::map<int, std::unique_ptr<CAudioEncoderBase>> m_portEncoders GUARDED_BY(m_portLock);

    CCriticalSection m_blockLock; // guards m_blocks and m_dropping
    std::deque<std::vector<BYTE>> m_blocks GUARDED_BY(m_blockLock);
    bool m_dropping GUARDED_BY(m_blockLock) = false;
    CEvent m_blockEvent; // a block came, or the encoding stops

    CAudioCapture m_capture;
};
