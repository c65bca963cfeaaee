/*
 * Turns a format code into a new decoder or encoder that the caller owns. Both factories accept
 * the same six codes; for any other they report the code and return null, so callers have to test
 * the result. An encoder also gets its frame size here, which sets how much PCM Feed collects
 * before a frame is full.
 */
#include "common/share_manager.h"
#include "mediaplay/audio/audio_decoders.h"
#include "mediaplay/audio/audio_encoders.h"

#include <cstdio>
#include <memory>

namespace {

// 40 ms of sound: 16 kHz PCM, or 8 kHz PCM before it is coded.
constexpr int kFactoryPcmFrameBytes = 1280;
// 8000 samples a second for 0.04 s at 2 bytes each make 640. Feed drops every second sample, so
// filling this frame takes 1280 bytes of 16 kHz input.
constexpr int kCodedFrameBytes = 640;

} // namespace

std::unique_ptr<CAudioDecoderBase> CreateAudioDecoder(DWORD dwAudioFormat)
{
    switch (dwAudioFormat) {
    case AUDIO_FORMAT_PCM:
        return std::make_unique<CPCMAudioDecoder>();
    case AUDIO_FORMAT_G711A:
        return std::make_unique<CG711AAudioDecoder>();
    case AUDIO_FORMAT_FRAMED_ADPCM_DVI4:
        return std::make_unique<CFramedADPCMDVI4AudioDecoder>();
    case AUDIO_FORMAT_FRAMED_G711A:
        return std::make_unique<CFramedG711AAudioDecoder>();
    case AUDIO_FORMAT_G711U:
        return std::make_unique<CG711UAudioDecoder>();
    case AUDIO_FORMAT_FRAMED_G711U:
        return std::make_unique<CFramedG711UAudioDecoder>();
    default:
        break;
    }
    char text[160];
    std::snprintf(text, sizeof(text), "MediaPlay创建音频解码器失败: dwAudioFormat = %d\n", int(dwAudioFormat));
    CShareManager::ReportAssert("MediaDecoder\\DecoderFactory", text, ReportId(58));
    return nullptr;
}

std::unique_ptr<CAudioEncoderBase> CreateAudioEncoder(DWORD dwAudioFormat)
{
    switch (dwAudioFormat) {
    case AUDIO_FORMAT_PCM:
        return std::make_unique<CPCM16KAudioEncoder>(kFactoryPcmFrameBytes);
    case AUDIO_FORMAT_G711A:
        return std::make_unique<CG711AAudioEncoder>(kCodedFrameBytes);
    case AUDIO_FORMAT_FRAMED_ADPCM_DVI4:
        // A full frame codes to 640 / 4 = 160 bytes, even and below the 506 that one block can
        // announce.
        return std::make_unique<CFramedADPCMDVI4AudioEncoder>(kCodedFrameBytes);
    case AUDIO_FORMAT_FRAMED_G711A:
        return std::make_unique<CFramedG711AAudioEncoder>(kCodedFrameBytes);
    case AUDIO_FORMAT_G711U:
        return std::make_unique<CG711UAudioEncoder>(kCodedFrameBytes);
    case AUDIO_FORMAT_FRAMED_G711U:
        return std::make_unique<CFramedG711UAudioEncoder>(kCodedFrameBytes);
    default:
        break;
    }
    char text[160];
    // The cast matches %d, so a code above the int range prints as negative: 0xFFFFFFFF shows as
    // -1.
    std::snprintf(text, sizeof(text), "MediaPlay创建音频编码器失败: dwAudioFormat = %d\n", int(dwAudioFormat));
    CShareManager::ReportAssert("MediaEncoder\\EncoderFactory", text, ReportId(55));
    return nullptr;
}
