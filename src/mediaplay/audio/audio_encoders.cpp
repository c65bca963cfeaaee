#include "mediaplay/audio/audio_encoders.h"

#include "common/share_manager.h"

#include <algorithm>
#include <cstring>

namespace {

// A framed block announces its length in 16-bit words in one byte, so a
// block holds at most 510 coded bytes of G.711, or 4 state bytes and 506 of
// ADPCM (an even number, as the count is in words).
constexpr int kMaxFramedG711 = 2 * 255;
constexpr int kMaxFramedAdpcm = 2 * 255 - 4;

// Our own checks: no record gives them a line, so they carry ours.
void ReportAudioEncoders(int line)
{
    CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", line);
}

BOOL FillFormat(audio_encode_format *out, AUDIO_FORMAT code, DWORD rate, DWORD bytesPerSec, WORD align, WORD bits)
{
    if (!out)
        return FALSE;
    *out = {WORD(code), 1, rate, bytesPerSec, align, bits, 18};
    return TRUE;
}

template <BYTE (*Compress)(short)> void CompressG711(const short *pcm, int samples, BYTE *out)
{
    for (int i = 0; i < samples; ++i)
        out[i] = Compress(pcm[i]);
}

} // namespace

CAudioEncoderBase::CAudioEncoderBase(int frameSize) : m_frameSize(std::max(frameSize, 0))
{
    if (frameSize <= 0)
        ReportAudioEncoders(__LINE__);
    m_frame.resize(m_frameSize);
}

bool CAudioEncoderBase::CanFeed(const BYTE *pcm16k, int bytes) const
{
    if (FrameFull() || !pcm16k || bytes < 0) {
        ReportAudioEncoders(__LINE__);
        return false;
    }
    return true;
}

bool CAudioEncoderBase::CheckEncode(const short *pcm, int bytes, const BYTE *out, int *pOutLen)
{
    if (pOutLen)
        *pOutLen = 0;
    if (!pcm || !out || !pOutLen || bytes < 0) {
        ReportAudioEncoders(__LINE__);
        return false;
    }
    return true;
}

// 16 kHz to 8 kHz: keep the even samples, drop the odd ones.
int CAudioEncoderBase::Feed(const BYTE *pcm16k, int bytes)
{
    if (!CanFeed(pcm16k, bytes))
        return 0;
    int taken = 0;
    while (m_fill + 2 <= m_frameSize && bytes - taken >= 2) {
        std::memcpy(m_frame.data() + m_fill, pcm16k + taken, 2);
        m_fill += 2;
        taken += std::min(4, bytes - taken);
    }
    return taken;
}

int CPCM16KAudioEncoder::Feed(const BYTE *pcm16k, int bytes)
{
    if (!CanFeed(pcm16k, bytes))
        return 0;
    int n = std::min(bytes, m_frameSize - m_fill);
    std::memcpy(m_frame.data() + m_fill, pcm16k, n);
    m_fill += n;
    return n;
}

BOOL CPCM16KAudioEncoder::GetFormat(audio_encode_format *out)
{
    return FillFormat(out, AUDIO_FORMAT_PCM, 16000, 32000, 2, 16);
}

BOOL CPCM16KAudioEncoder::Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen)
{
    if (!CheckEncode(pcm, bytes, out, pOutLen))
        return FALSE;
    std::memcpy(out, pcm, bytes);
    *pOutLen = bytes;
    return TRUE;
}

template <AUDIO_FORMAT Code, BYTE (*Compress)(short), bool Framed>
BOOL CG711AudioEncoder<Code, Compress, Framed>::GetFormat(audio_encode_format *out)
{
    return FillFormat(out, Code, 8000, 8000, 1, 8);
}

// Framed: one block of 0x00, 0x01, words of coded data, 0x00, then the coded bytes.
template <AUDIO_FORMAT Code, BYTE (*Compress)(short), bool Framed>
BOOL CG711AudioEncoder<Code, Compress, Framed>::Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen)
{
    if (!CheckEncode(pcm, bytes, out, pOutLen))
        return FALSE;
    int n = bytes / 2;
    if (!Framed) {
        CompressG711<Compress>(pcm, n, out);
        *pOutLen = n;
        return TRUE;
    }
    if (n > kMaxFramedG711 || n % 2) {
        ReportAudioEncoders(__LINE__); // a header could not announce it: keep what it can
        n = std::min(n, kMaxFramedG711) & ~1;
    }
    const BYTE head[4] = {0x00, 0x01, BYTE(n / 2), 0x00};
    std::memcpy(out, head, sizeof(head));
    CompressG711<Compress>(pcm, n, out + sizeof(head));
    *pOutLen = n + int(sizeof(head));
    return TRUE;
}

template class CG711AudioEncoder<AUDIO_FORMAT_G711A, AlawFromLinear, false>;
template class CG711AudioEncoder<AUDIO_FORMAT_G711U, UlawFromLinear, false>;
template class CG711AudioEncoder<AUDIO_FORMAT_FRAMED_G711A, AlawFromLinear, true>;
template class CG711AudioEncoder<AUDIO_FORMAT_FRAMED_G711U, UlawFromLinear, true>;

BOOL CADPCMAudioEncoder::GetFormat(audio_encode_format *out)
{
    return FillFormat(out, AUDIO_FORMAT_FRAMED_ADPCM_DVI4, 8000, 16000, 2, 16);
}

BOOL CADPCMAudioEncoder::Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen)
{
    if (!CheckEncode(pcm, bytes, out, pOutLen))
        return FALSE;
    ImaAdpcmEncode(m_state, pcm, bytes / 4, out);
    *pOutLen = bytes / 4;
    return TRUE;
}

// Header: 0x00, 0x01, u16 words of state and data, s16 sample, u16 step index.
BOOL CFramedADPCMDVI4AudioEncoder::Encode(const short *pcm, int bytes, BYTE *out, int *pOutLen)
{
    if (!CheckEncode(pcm, bytes, out, pOutLen))
        return FALSE;
    int n = bytes / 4;
    if (n > kMaxFramedAdpcm || n % 2) {
        ReportAudioEncoders(__LINE__); // a header could not announce it: keep what it can
        n = std::min(n, kMaxFramedAdpcm) & ~1;
    }
    WORD words = WORD((n + 4) / 2), sample = WORD(m_state.predicted), index = WORD(m_state.index);
    const BYTE head[8] = {0x00, 0x01, BYTE(words), BYTE(words >> 8), BYTE(sample), BYTE(sample >> 8),
                          BYTE(index), BYTE(index >> 8)};
    std::memcpy(out, head, sizeof(head));
    ImaAdpcmEncode(m_state, pcm, n, out + sizeof(head));
    *pOutLen = n + int(sizeof(head));
    return TRUE;
}
