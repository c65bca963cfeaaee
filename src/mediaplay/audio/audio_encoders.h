// The encoders of the six formats; each encodes one 40 ms frame at a time.
#pragma once

#include "mediaplay/audio/audio_codec.h"
#include "mediaplay/audio/g711.h"
#include "mediaplay/audio/ima_adpcm.h"

// Keeps 16 kHz PCM as it is (1280-byte frames).
class CPCM16KAudioEncoder : public CAudioEncoderBase {
public:
    using CAudioEncoderBase::CAudioEncoderBase;
    BOOL GetFormat(audio_encode_format *out) override;
    BOOL Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen) override;
    int Feed(const BYTE *pcm16k, int bytes) override;
};

// The G.711 encoders differ only in the companding law and the block framing.
template <AUDIO_FORMAT Code, BYTE (*Compress)(short), bool Framed> class CG711AudioEncoder : public CAudioEncoderBase {
public:
    using CAudioEncoderBase::CAudioEncoderBase;
    BOOL GetFormat(audio_encode_format *out) override;
    BOOL Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen) override;
};

class CG711AAudioEncoder : public CG711AudioEncoder<AUDIO_FORMAT_G711A, AlawFromLinear, false> {
    using CG711AudioEncoder::CG711AudioEncoder;
};
class CG711UAudioEncoder : public CG711AudioEncoder<AUDIO_FORMAT_G711U, UlawFromLinear, false> {
    using CG711AudioEncoder::CG711AudioEncoder;
};
class CFramedG711AAudioEncoder : public CG711AudioEncoder<AUDIO_FORMAT_FRAMED_G711A, AlawFromLinear, true> {
    using CG711AudioEncoder::CG711AudioEncoder;
};
class CFramedG711UAudioEncoder : public CG711AudioEncoder<AUDIO_FORMAT_FRAMED_G711U, UlawFromLinear, true> {
    using CG711AudioEncoder::CG711AudioEncoder;
};

// Plain IMA ADPCM; the state runs on from frame to frame.
class CADPCMAudioEncoder : public CAudioEncoderBase {
public:
    using CAudioEncoderBase::CAudioEncoderBase;
    BOOL GetFormat(audio_encode_format *out) override;
    BOOL Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen) override;

protected:
    ima_adpcm_state m_state;
};

// Each block's header carries the state the block starts from.
class CFramedADPCMDVI4AudioEncoder : public CADPCMAudioEncoder {
public:
    using CADPCMAudioEncoder::CADPCMAudioEncoder;
    BOOL Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen) override;
};
