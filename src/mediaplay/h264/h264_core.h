// The codec core under the H.264 driver: its two entry points (global and
// decoder) and the decoder instance that turns one packet into one picture.
#pragma once

#include "mediaplay/h264/avc_decoder.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDeinterlaceInterface;

namespace h264core {

constexpr int CORE_VERSION = 0x10103;

// Results of both entry points; 0 and above is success.
constexpr int CORE_FAIL = -1;
constexpr int CORE_MEMORY = -2;
constexpr int CORE_FORMAT = -3;
constexpr int CORE_BAD_VERSION = -4;

// Operations of the global entry.
constexpr int GLOBAL_INIT = 0;
constexpr int GLOBAL_INFO = 1;
constexpr int GLOBAL_CONVERT = 2;
// Operations of the decoder entry.
constexpr int DECODER_CREATE = 0;
constexpr int DECODER_DESTROY = 1;
constexpr int DECODER_DECODE = 2;

struct core_init {
    int version;
    int cpuFeatures;
    int debug;
};

struct core_create {
    int version;
    int width;
    int height;
    void *decoder; // out
};

// One packet to decode into the caller's picture.
struct core_frame {
    const uint8_t *bitstream;
    int length;
    int colourSpace;
    uint8_t *outPlane;
    int outStride;
    int outWidth;
    int outHeight; // rows, always positive
    int flags;     // carried along; the core has no use for it
    unsigned deinterlaceMode;
};

typedef int (*core_entry)(void *handle, int op, void *param1, void *param2);

int CoreGlobal(void *handle, int op, void *param1, void *param2);
int CoreDecoder(void *handle, int op, void *param1, void *param2);

// Sizes the core decodes: multiples of 16 and a short list of others.
bool CoreAcceptsSize(int width, int height);

// Second 32-bit word of a two-field packet, choosing how its second field is coded.
constexpr uint32_t FIELD_MARK_SHIFTED = 0x25080066; // own decoder, picture 7 rows lower
constexpr uint32_t FIELD_MARK_SEPARATE = 0x25040066; // own decoder

class CH264CoreDecoder {
public:
    CH264CoreDecoder();
    ~CH264CoreDecoder();
    CH264CoreDecoder(const CH264CoreDecoder &) = delete;
    CH264CoreDecoder &operator=(const CH264CoreDecoder &) = delete;

    int Create(int width, int height);
    // Bytes consumed, or a negative core result.
    int Decode(const core_frame &frame);

private:
    int DecodeFields(const core_frame &frame, const h264_picture &first, int firstLength, int width, int height);
    bool PlaceSecondField(uint32_t mark, const uint8_t *data, int length, int width, int height);

    CAvcDecoder m_main;
    std::unique_ptr<CAvcDecoder> m_second;
    std::unique_ptr<CDeinterlaceInterface> m_deinterlacer;
    std::vector<uint8_t> m_scratch; // gathered planes for the colour conversion
    struct AlignedFree {
        void operator()(uint8_t *p) const;
    };
    std::unique_ptr<uint8_t, AlignedFree> m_assembly;   // woven frame, then plain planes
    std::unique_ptr<uint8_t, AlignedFree> m_deinterlaced;
    size_t m_fieldBufferSize = 0;
};

} // namespace h264core
