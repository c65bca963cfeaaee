// A port's data record as the decode threads drive it: every input packet
// of the port is written before it is decoded, and each write is reported
// to the port's WriteFileCBFun.
//
// The engine writes AVI files: the compressed video as it is, the sound
// decoded to PCM, both laid on a fixed frame clock of 40 ms (25 fps) or
// 33 ms (30000/1001 fps). A key frame of another size, codec or rate, or a
// file that reached the size limit, starts a new file named after the
// prefix and the local time of its first frame.
//
// Threads: Write runs on one decode thread at a time (the step that holds
// the port); the report slot hands the callback over to other threads.
#pragma once

#include "mediaplay/decode/decode_engine.h"
#include "mediaplay/media_info.h"
#include "mediaplay/record/avi_layout.h"
#include "mediaplay/record/write_report_slot.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CAudioDecoderBase;
class CAVIFileWriter;

// Result of one write, which also decides its report.
enum WRITE_STATUS : int {
    WRITE_STATUS_WRITTEN = 1,       // written, or skipped without error
    WRITE_STATUS_ERROR = 2,         // the out-code holds the reason
    WRITE_STATUS_NO_DECODER = 3,    // no audio decoder for the frame's format
    WRITE_STATUS_UNDECODABLE = 4,   // the audio frame could not be decoded
    WRITE_STATUS_NO_PAYLOAD = 5,    // nothing written
    WRITE_STATUS_END = 6,           // end of stream: the file is finished, nothing written
};

// Out-codes of WRITE_STATUS_ERROR.
enum WRITE_ERROR_CODE : int {
    WRITE_ERROR_OTHER = 1, // also every failure that is not a file operation
    WRITE_ERROR_DISK_FULL = 2,
    WRITE_ERROR_NOT_FOUND = 3,
    WRITE_ERROR_NOT_READY = 4,
    WRITE_ERROR_DEVICE_GONE = 5,
    WRITE_ERROR_IO = 6,
};

// The out-code of a failed file operation's errno.
int WriteErrorCode(int err);

// The name of a file that starts at startMs (milliseconds since 1601): the
// prefix, "_", the local time "%Y%m%d%H%M%S" and ".avi"; suffix n > 0 adds
// "(%03d)" before the extension.
std::string MakeAviFileName(const std::string &prefix, uint64_t startMs, int suffix = 0);

// Test seams of the engine; files are written with the defaults.
struct write_engine_limits {
    uint64_t fileSize = 0x2A800000; // a key frame starts a new file from here on
    uint32_t bufferSize = 0x180000;
};

class CWriteFileEngine {
public:
    static constexpr size_t kMaxPrefix = 511;
        static constexpr int64_t kGapCapMs = 3000;
    static constexpr int64_t kMaxSilenceBytes = 0x80000;

    // prefix: where the files go, at most kMaxPrefix characters of it.
    explicit CWriteFileEngine(const std::string &prefix = std::string(),
                              const write_engine_limits &seams = write_engine_limits());
    // As the player's export hands it on; null is an empty prefix.
    explicit CWriteFileEngine(const char *prefix, const write_engine_limits &seams = write_engine_limits())
        : CWriteFileEngine(std::string(prefix ? prefix : ""), seams)
    {
    }
    // Closes the current file properly.
    virtual ~CWriteFileEngine();
    CWriteFileEngine(const CWriteFileEngine &) = delete;
    CWriteFileEngine &operator=(const CWriteFileEngine &) = delete;

    // Writes one packet: its fields and copy (the extension of a key or
    // audio frame, then the payload) of length bytes. *code gets the
    // out-code of WRITE_STATUS_ERROR, else 0. Returns a WRITE_STATUS.
    virtual int Write(const decode_packet_fields &packet, const BYTE *bytes, int length, int *code);

    // For tests: the file being written ("" without one) and the slot of
    // the last video frame.
    std::string CurrentPath() const { return m_path; }
    uint64_t SlotForTest() const { return m_slot; }

    // The callback of the reports; shared, so that a caller replacing it
    // can wait for a report in flight after the engine is gone.
    const std::shared_ptr<CWriteReportSlot> m_reports = std::make_shared<CWriteReportSlot>();

private:
    int WriteAudio(const decode_packet_fields &packet, const BYTE *bytes, int *code);
    int PlaceAudio(uint64_t t, const avi::wave_format &format, int *code);
    int StartFileIfChanged(const decode_packet_fields &packet, const BYTE *bytes, int *code, int *closeCode);
    bool OpenFile(int *code);
    int WriteVideo(const decode_packet_fields &packet, const BYTE *bytes, int *code);
    int Failed(int *code);
    int EndOfStream(int *code);
    bool FileOpen() const { return m_video.biWidth != 0 && m_video.biHeight != 0; }

    std::string m_prefix;
    const write_engine_limits m_limits;
    // The current file's video header; width 0: no file is open.
    BITMAPINFOHEADER m_video{};
    bool m_rate33 = false;
    int64_t m_audioFormat = -1;
    std::unique_ptr<CAudioDecoderBase> m_audioDecoder;
    std::vector<short> m_pcm;
    int m_pcmLength = 0;
    std::unique_ptr<CAVIFileWriter> m_writer;
    std::string m_path;
    // Per file: its start, the frame clock and the sound placed so far.
    uint64_t m_startMs = 0;
    std::optional<uint64_t> m_lastVideoMs;
    uint64_t m_slot = 0;
    std::optional<uint64_t> m_lastAudioMs;
    int64_t m_audioPlaced = 0;
    std::optional<avi::wave_format> m_fileAudio; // the format of the file's first sound
};
