/*
 * Turns raw bytes into a checked frame, sharing one set of rules between two callers. HeadFault
 * copies out the head and the media information and returns a fault text or null, along with the
 * length the frame declares and the length its parts need. Parse then compares the needed length
 * with the buffer, while StoredHeadFault demands that both lengths agree and limits the media
 * kind.
 */
#include "common/shfl_frame.h"

#include <cstring>

namespace {

// The rules every frame obeys, from its first 68 bytes; the frame's length
// in *declared.
const char *HeadFault(const uint8_t *bytes, uint64_t *declared, uint64_t *needed)
{
    _shfl_frame_head h;
    _shfl_media_info m;
    // Copied rather than cast, so bytes need not be aligned here.
    std::memcpy(&h, bytes, sizeof(h));
    std::memcpy(&m, bytes + SHFL_HEAD_SIZE, sizeof(m));
    if (h.magic != SHFL_MAGIC)
        return "it lacks the frame mark";
    if (m.extLength != 0 && m.extLength != SHFL_EXT_SIZE)
        return "its extension length is neither 0 nor 12";
    *needed = uint64_t(SHFL_MIN_FRAME) + m.extLength + m.payloadLength;
    *declared = uint64_t(SHFL_HEAD_SIZE) + h.lengthAfterHead;
    // A declared length above the needed one passes. With extension 12 and payload 100, needed is
    // 68 + 12 + 100 = 180.
    if (*declared < *needed)
        return "its payload runs past the frame's length";
    return nullptr;
}

} // namespace

bool ShflFrameView::Parse(const void *data, uint64_t len)
{
    *this = ShflFrameView();
    // Must come before HeadFault, which reads the fixed 68 bytes without knowing len.
    if (!data || len < SHFL_MIN_FRAME)
        return false;
    auto *bytes = static_cast<const uint8_t *>(data);
    uint64_t needed = 0, declared = 0;
    if (HeadFault(bytes, &declared, &needed) || needed > len)
        return false;
    // The pointers refer into the caller's buffer, so the view must not outlive it.
    head = reinterpret_cast<const _shfl_frame_head *>(bytes);
    media = reinterpret_cast<const _shfl_media_info *>(bytes + SHFL_HEAD_SIZE);
    ext = media->extLength ? reinterpret_cast<const _shfl_frame_ext *>(bytes + SHFL_MIN_FRAME) : nullptr;
    payload = bytes + SHFL_MIN_FRAME + media->extLength;
    payloadLength = media->payloadLength;
    frameLength = declared;
    return true;
}

const char *ShflFrameView::StoredHeadFault(const uint8_t *head)
{
    uint64_t needed = 0, declared = 0;
    if (const char *fault = HeadFault(head, &declared, &needed))
        return fault;
    if (declared != needed)
        return "its length after the head is not that of its extension and payload";
    uint8_t kind = head[SHFL_HEAD_SIZE];
    if (kind != SHFL_MEDIA_VIDEO && kind != SHFL_MEDIA_AUDIO)
        return "its media kind is none a recorder stores";
    return nullptr;
}
