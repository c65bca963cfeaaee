#include "mediaplay/audio/audio_decoders.h"

#include "common/share_manager.h"
#include "common/shfl_frame.h"

#include <algorithm>
#include <cstring>

namespace {

// Framed blocks: 0x00, 0x01, a count of 16-bit words, then the coded bytes.
constexpr int kG711BlockHead = 4;  // ..., words of coded data, 0x00
constexpr int kAdpcmBlockHead = 8; // ..., u16 words of state and data, s16 sample, u16 step index
constexpr int kAdpcmStateBytes = 4;

// Our own checks: no record gives them a line, so they carry ours.
void ReportAudioDecoders(int line)
{
    CShareManager::ReportAssert(__FILE_NAME__, "ASSERT", line);
}

template <short (*Expand)(BYTE)> void ExpandG711(const BYTE *data, int len, short *pcm)
{
    for (int i = 0; i < len; ++i)
        pcm[i] = Expand(data[i]);
}

// Decodes block after block; a block that runs past the payload is decoded
// up to the payload's end, and it and any header that does not fit are
// reported instead of read beyond the data.
template <short (*Expand)(BYTE)> BOOL DecodeFramedG711(const BYTE *data, int len, short *pcm, int *pOutLen)
{
    for (int pos = 0; pos < len;) {
        if (len - pos < kG711BlockHead) {
            ReportAudioDecoders(__LINE__);
            break;
        }
        int announced = 2 * data[pos + 2];
        int present = std::min(announced, len - pos - kG711BlockHead);
        ExpandG711<Expand>(data + pos + kG711BlockHead, present, pcm + *pOutLen / 2);
        *pOutLen += 2 * present;
        if (present < announced) {
            ReportAudioDecoders(__LINE__);
            break;
        }
        pos += kG711BlockHead + announced;
    }
    return TRUE;
}

WORD ReadAudioU16(const BYTE *p)
{
    return WORD(p[0] | p[1] << 8);
}

} // namespace

bool CAudioDecoderBase::CheckInput(const BYTE *data, int len, const short *pcm, int *pOutLen)
{
    if (pOutLen)
        *pOutLen = 0;
    if (!data || len <= 0 || !pcm)
        ReportAudioDecoders(__LINE__);
    return data && pcm && pOutLen && len >= 0;
}

BOOL CExtensionFormatDecoder::GetFormat(const BYTE *extension, audio_format_block *out)
{
    if (!out)
        return FALSE;
    *out = {AUDIO_TAG_PCM, 0, 0, 0, 0};
    if (!extension) {
        ReportAudioDecoders(__LINE__);
        return TRUE;
    }
    _shfl_frame_ext ext;
    std::memcpy(&ext, extension, sizeof(ext));
    out->nChannels = ext.rateOrChannels;
    out->wBitsPerSample = ext.audio.bitsPerSample;
    out->nSamplesPerSec = ext.samplesPerSec;
    return TRUE;
}

BOOL CG711FormatDecoder::GetFormat(const BYTE *extension, audio_format_block *out)
{
    if (!out)
        return FALSE;
    *out = {AUDIO_TAG_PCM, 0, 0, 16, 8000};
    if (!extension)
        ReportAudioDecoders(__LINE__);
    else
        out->nChannels = extension[1];
    return TRUE;
}

BOOL CPCMAudioDecoder::Decode(const BYTE *data, int len, short *pcm, int *pOutLen)
{
    if (!CheckInput(data, len, pcm, pOutLen))
        return FALSE;
    std::memcpy(pcm, data, len);
    *pOutLen = len;
    return TRUE;
}

template <short (*Expand)(BYTE), bool Framed>
BOOL CG711AudioDecoder<Expand, Framed>::Decode(const BYTE *data, int len, short *pcm, int *pOutLen)
{
    if (!CheckInput(data, len, pcm, pOutLen))
        return FALSE;
    if (Framed)
        return DecodeFramedG711<Expand>(data, len, pcm, pOutLen);
    ExpandG711<Expand>(data, len, pcm);
    *pOutLen = 2 * len;
    return TRUE;
}

template class CG711AudioDecoder<AlawToLinear, false>;
template class CG711AudioDecoder<UlawToLinear, false>;
template class CG711AudioDecoder<AlawToLinear, true>;
template class CG711AudioDecoder<UlawToLinear, true>;

BOOL CADPCMAudioDecoder::Decode(const BYTE *data, int len, short *pcm, int *pOutLen)
{
    if (!CheckInput(data, len, pcm, pOutLen))
        return FALSE;
    ImaAdpcmDecode(m_state, data, len, pcm);
    *pOutLen = 4 * len;
    return TRUE;
}

// Only the low bytes of the word count and of the step index are read. A
// count below 2 would announce fewer bytes than the state itself, and a step
// index beyond the table cannot come from an encoder: both end the decoding.
BOOL CFramedADPCMDVI4AudioDecoder::Decode(const BYTE *data, int len, short *pcm, int *pOutLen)
{
    if (!CheckInput(data, len, pcm, pOutLen))
        return FALSE;
    for (int pos = 0; pos < len;) {
        const BYTE *head = data + pos;
        if (len - pos < kAdpcmBlockHead || head[2] * 2 < kAdpcmStateBytes || head[6] > kImaMaxIndex) {
            ReportAudioDecoders(__LINE__);
            break;
        }
        int announced = 2 * head[2] - kAdpcmStateBytes;
        int present = std::min(announced, len - pos - kAdpcmBlockHead);
        m_state.predicted = short(ReadAudioU16(head + 4));
        m_state.index = head[6];
        ImaAdpcmDecode(m_state, head + kAdpcmBlockHead, present, pcm + *pOutLen / 2);
        *pOutLen += 4 * present;
        if (present < announced) {
            ReportAudioDecoders(__LINE__);
            break;
        }
        pos += kAdpcmBlockHead + announced;
    }
    return TRUE;
}
