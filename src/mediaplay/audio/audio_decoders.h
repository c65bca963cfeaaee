// The decoders of the six formats (and plain IMA ADPCM, which no code names).
#pragma once

#include "mediaplay/audio/audio_codec.h"
#include "mediaplay/audio/g711.h"
#include "mediaplay/audio/ima_adpcm.h"

// Bits and rate come from the extension (codes 0 and 2).
class CExtensionFormatDecoder : public CAudioDecoderBase {
public:
    BOOL GetFormat(const BYTE *extension, audio_format_block *out) override;
};

// G.711 is always 16-bit PCM at 8000 samples per second.
class CG711FormatDecoder : public CAudioDecoderBase {
public:
    BOOL GetFormat(const BYTE *extension, audio_format_block *out) override;
};

class CPCMAudioDecoder : public CExtensionFormatDecoder {
public:
    BOOL Decode(const BYTE *data, int len, short *pcm, int *pOutLen) override;
};

// The G.711 decoders differ only in the companding law and the block framing.
template <short (*Expand)(BYTE), bool Framed> class CG711AudioDecoder : public CG711FormatDecoder {
public:
    BOOL Decode(const BYTE *data, int len, short *pcm, int *pOutLen) override;
};

class CG711AAudioDecoder : public CG711AudioDecoder<AlawToLinear, false> {};
class CG711UAudioDecoder : public CG711AudioDecoder<UlawToLinear, false> {};
class CFramedG711AAudioDecoder : public CG711AudioDecoder<AlawToLinear, true> {};
class CFramedG711UAudioDecoder : public CG711AudioDecoder<UlawToLinear, true> {};

// Plain IMA ADPCM; the state runs on from call to call.
class CADPCMAudioDecoder : public CExtensionFormatDecoder {
public:
    BOOL Decode(const BYTE *data, int len, short *pcm, int *pOutLen) override;

protected:
    ima_adpcm_state m_state;
};

// Every block carries the state it starts from, so blocks decode on their own.
class CFramedADPCMDVI4AudioDecoder : public CADPCMAudioDecoder {
public:
    BOOL Decode(const BYTE *data, int len, short *pcm, int *pOutLen) override;
};
