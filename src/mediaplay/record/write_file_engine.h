// A port's data record as the decode threads drive it: every input packet
// of the port is written before it is decoded, and each write is reported
// to the port's WriteFileCBFun. The AVI writer implements Write; tests use
// fakes.
#pragma once

#include "common/critical_section.h"
#include "mediaplay/decode/decode_engine.h"
#include "mediaplay/media_info.h"

// Result of one write, which also decides its report.
enum WRITE_STATUS : int {
    WRITE_STATUS_WRITTEN = 1,       // written, or skipped without error
    WRITE_STATUS_ERROR = 2,         // the out-code holds the reason
    WRITE_STATUS_NO_DECODER = 3,    // no audio decoder for the frame's format
    WRITE_STATUS_UNDECODABLE = 4,   // the audio frame could not be decoded
    WRITE_STATUS_NO_PAYLOAD = 5,    // nothing written
    WRITE_STATUS_END = 6,           // end of stream, nothing written
};

class CWriteFileEngine {
public:
    virtual ~CWriteFileEngine() = default;

    // Writes one packet: its fields and copy (the extension of a key or
    // audio frame, then the payload). *code gets the code passed on with
    // the report. Returns a WRITE_STATUS.
    virtual int Write(const decode_packet_fields &packet, const BYTE *bytes, int *code) = 0;

    // Guards the callback and its user value against StopDataRecord.
    CCriticalSection m_callbackLock;
    WriteFileCBFun m_writeCallback = nullptr;
    void *m_writeUser = nullptr;

    // As the decode engine's: under the input queues' lock.
    bool m_busy = false;
    bool m_dying = false;
};
