#include "common/shfl_frame.h"

bool ShflFrameView::Parse(const void *data, uint64_t len)
{
    *this = ShflFrameView();
    if (!data || len < SHFL_MIN_FRAME)
        return false;
    auto *bytes = static_cast<const uint8_t *>(data);
    auto *h = reinterpret_cast<const _shfl_frame_head *>(bytes);
    auto *m = reinterpret_cast<const _shfl_media_info *>(bytes + SHFL_HEAD_SIZE);
    if (h->magic != SHFL_MAGIC)
        return false;
    if (m->extLength != 0 && m->extLength != SHFL_EXT_SIZE)
        return false;
    uint64_t needed = uint64_t(SHFL_MIN_FRAME) + m->extLength + m->payloadLength;
    uint64_t declared = uint64_t(SHFL_HEAD_SIZE) + h->lengthAfterHead;
    if (needed > len || declared < needed)
        return false;
    head = h;
    media = m;
    ext = m->extLength ? reinterpret_cast<const _shfl_frame_ext *>(bytes + SHFL_MIN_FRAME) : nullptr;
    payload = bytes + SHFL_MIN_FRAME + m->extLength;
    payloadLength = m->payloadLength;
    frameLength = declared;
    return true;
}
