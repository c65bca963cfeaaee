// Sound in the recorder's frames: the format codes of the frame extension,
// the decoders to 16-bit PCM, the encoders from captured PCM, and the two
// factories. Three formats wrap their coded bytes in blocks of a small header
// ("framed"); a payload may hold several blocks back to back.
#pragma once

#include "kivo_types.h"

#include <memory>
#include <vector>

// dwAudioFormat of the frame extension. Codes 4 and 5 have no codec.
enum AUDIO_FORMAT : DWORD {
    AUDIO_FORMAT_PCM = 0,
    AUDIO_FORMAT_G711A = 1,
    AUDIO_FORMAT_FRAMED_ADPCM_DVI4 = 2,
    AUDIO_FORMAT_FRAMED_G711A = 3,
    AUDIO_FORMAT_G711U = 6,
    AUDIO_FORMAT_FRAMED_G711U = 7,
};

// The format block a decoder writes for its pictures.
#pragma pack(push, 1)
struct audio_format_block {
    WORD wFormatTag; // 1: PCM
    WORD wReserved;
    WORD nChannels;
    WORD wBitsPerSample;
    DWORD nSamplesPerSec;
};

// What an encoder produces, laid out like a WAVEFORMATEX.
struct audio_encode_format {
    WORD wFormatTag; // the dwAudioFormat code
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // always 18
};
#pragma pack(pop)
static_assert(sizeof(audio_format_block) == 12, "decoder format block is 12 bytes");
static_assert(sizeof(audio_encode_format) == 18, "encoder format record is 18 bytes");

constexpr WORD AUDIO_TAG_PCM = 1;

class CAudioDecoderBase {
public:
    virtual ~CAudioDecoderBase() = default;
    // Decodes one frame's payload; *pOutLen gets the PCM length in bytes.
    // The PCM never exceeds 2 * len bytes (G.711), len (PCM) or 4 * len
    // (ADPCM), so a caller can size pcm before the call. A framed payload
    // that ends inside a block is decoded up to its end and reported.
    virtual BOOL Decode(const BYTE *data, int len, short *pcm, int *pOutLen) = 0;
    // Describes the PCM from the frame's 12-byte extension.
    virtual BOOL GetFormat(const BYTE *extension, audio_format_block *out) = 0;

protected:
    // Reports a null or empty input; false when nothing can be decoded.
    static bool CheckInput(const BYTE *data, int len, const short *pcm, int *pOutLen);
};

class CAudioEncoderBase {
public:
    // The frame buffer collects frameSize bytes of PCM before Encode.
    explicit CAudioEncoderBase(int frameSize);
    virtual ~CAudioEncoderBase() = default;
    virtual BOOL GetFormat(audio_encode_format *out) = 0;
    // Encodes bytes of PCM; *pOutLen gets the coded length.
    virtual BOOL Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen) = 0;
    // Takes 16 kHz 16-bit PCM into the frame buffer while it has room and
    // returns the input bytes taken. Every codec but PCM keeps every second
    // sample (8 kHz).
    virtual int Feed(const BYTE *pcm16k, int bytes);

    const short *FrameData() const { return reinterpret_cast<const short *>(m_frame.data()); }
    int FrameSize() const { return m_frameSize; }
    int FrameFill() const { return m_fill; }
    bool FrameFull() const { return m_fill >= m_frameSize; }
    void EmptyFrame() { m_fill = 0; }

protected:
    // Reports a feed into a full buffer or from nothing; false then.
    bool CanFeed(const BYTE *pcm16k, int bytes) const;
    static bool CheckEncode(const short *pcm, int bytes, const BYTE *out, int *pOutLen);

    int m_frameSize;
    std::vector<BYTE> m_frame;
    int m_fill = 0;
};

// Null, after a failed-check report, for a code without a codec.
std::unique_ptr<CAudioDecoderBase> CreateAudioDecoder(DWORD dwAudioFormat);
std::unique_ptr<CAudioEncoderBase> CreateAudioEncoder(DWORD dwAudioFormat);
