/*
 * Plays the program around a decoder and checks how the decoder behaves towards it. Param passes
 * the harness itself as user data, so the static callbacks find the block maps, counters and log
 * they update while a handle from Create is in use. The destructor deletes those handles first and
 * then looks for blocks left over, so a leak fails the test that caused it. FeedStream moves
 * through the data by the byte count the decoder reports, checks that count against the return
 * code, and ends with Flush, whose errors and pictures it adds to its own.
 */
#include "hevc_harness.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hevctest {

Harness::Harness() = default;

Harness::~Harness()
{
    // The decoders give their blocks back through Free, so the deletes must come before the
    // checks. A test must not delete a handle from Create itself, or it would be deleted twice.
    for (HEVCD_HANDLE h : m_handles)
        EXPECT_EQ(HEVCD_Delete(h), HEVCD_OK);
    EXPECT_TRUE(liveBlocks.empty()) << liveBlocks.size() << " blocks left behind";
    EXPECT_EQ(freeOfUnknown, 0);
}

HEVCD_INIT_PARAM Harness::Param(int32_t width, int32_t height, int32_t maxRefNum) const
{
    HEVCD_INIT_PARAM p{};
    // The callbacks change the harness through this pointer, so it must stay at its address until
    // the decoders made with these settings are gone.
    p.pUserData = const_cast<Harness *>(this);
    p.iMaxWidth = width;
    p.iMaxHeight = height;
    p.iMaxRefNum = maxRefNum;
    p.eThreadType = HEVCD_SINGLE_THREAD;
    p.eOutputOrder = HEVCD_DECODE_ORDER;
    p.MallocFxn = &Malloc;
    p.FreeFxn = &Free;
    p.LogFxn = &Log;
    return p;
}

HEVCD_HANDLE Harness::Create(int32_t width, int32_t height, int32_t maxRefNum)
{
    HEVCD_INIT_PARAM p = Param(width, height, maxRefNum);
    HEVCD_HANDLE h = nullptr;
    EXPECT_EQ(HEVCD_Create(&h, &p), HEVCD_OK);
    if (h) {
        m_handles.push_back(h);
        // Tests that drive the decoder's parts without HEVCD_Decode get the
        // work areas zeroed as the first decoding call would.
        HevcTrackerClearLater(&static_cast<HevcDecoder *>(h)->stAllocTracker);
    }
    return h;
}

void *Harness::Malloc(void *user, size_t size)
{
    auto *self = static_cast<Harness *>(user);
    // Refused calls count too, so refuseCall 3 refuses the third call and lets the fourth through;
    // 0 never matches, as the count is at least 1 here.
    if (++self->mallocCalls == self->refuseCall)
        return nullptr;
    // Addresses off every alignment, so the decoder must align them itself.
    auto *raw = static_cast<uint8_t *>(malloc(size + 8));
    if (!raw)
        return nullptr;
    // Dirty, as reused memory is: the decoder must clear what it reads
    // before writing (the first megabytes show it).
    memset(raw, 0xA5, std::min(size + 8, size_t(4) << 20));
    // The offset runs from 1 to 7, which the 8 spare bytes cover: call 6 gets raw + 7, call 7 gets
    // raw + 1.
    void *block = raw + 1 + self->mallocCalls % 7;
    self->liveBlocks[block] = size;
    self->rawBlocks[block] = raw;
    return block;
}

void Harness::Free(void *user, void *block)
{
    auto *self = static_cast<Harness *>(user);
    auto it = self->rawBlocks.find(block);
    // block is not the address malloc gave, so the map has to lead back to it. A null pointer is
    // never a key and counts as unknown.
    if (it == self->rawBlocks.end() || !self->liveBlocks.erase(block)) {
        ++self->freeOfUnknown;
        return;
    }
    free(it->second);
    self->rawBlocks.erase(it);
}

void Harness::Log(void *user, int level, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    static_cast<Harness *>(user)->logs.push_back({level, text});
}

NalRecorder::NalRecorder(HEVCD_HANDLE handle)
{
    // Nothing unhooks the recorder, so it must outlive the last decoding call on the handle.
    auto *dec = static_cast<HevcDecoder *>(handle);
    dec->pfnNalTrace = &OnNal;
    dec->pNalTraceCtx = this;
}

void NalRecorder::OnNal(void *ctx, const HevcNalHeader &h, const uint8_t *payload, int32_t len)
{
    static_cast<NalRecorder *>(ctx)->seen.push_back(
        {h.nal_unit_type, h.nuh_layer_id, h.nuh_temporal_id, std::vector<uint8_t>(payload, payload + len)});
}

FeedResult FeedStream(HEVCD_HANDLE handle, const std::vector<uint8_t> &data, const std::function<size_t(size_t)> &next)
{
    FeedResult r;
    size_t offset = 0;
    while (offset < data.size()) {
        size_t n = std::min(next(offset), data.size() - offset);
        HEVCD_INARGS in{};
        in.pStream = data.data() + offset;
        in.iStreamLen = int32_t(n);
        HEVCD_OUTARGS out{};
        HEVCD_ERROR rc = HEVCD_Decode(handle, &in, &out);
        // Asking for more data is right only when the whole chunk was taken; the other outcomes
        // may take a part, and the rest is offered again from the new offset.
        if (rc == HEVCD_NEED_MORE_DATA) {
            r.consumedAsSaid &= out.uiBytesConsumed == n && out.eDecodeStatus == HEVCD_STATUS_NO_PICTURE;
        } else if (rc == HEVCD_OK) {
            ++r.pictures;
            r.consumedAsSaid &= out.uiBytesConsumed <= n && out.eDecodeStatus == HEVCD_STATUS_PICTURE;
        } else {
            r.errors.push_back(rc);
            r.consumedAsSaid &= out.uiBytesConsumed <= n && out.eDecodeStatus == HEVCD_STATUS_ERROR;
        }
        offset += out.uiBytesConsumed;
        if (out.uiBytesConsumed == 0 && rc != HEVCD_OK && rc != HEVCD_NEED_MORE_DATA && n > 0) {
            // An error with nothing taken would loop forever.
            ADD_FAILURE() << "decoder took nothing of " << n << " bytes at " << offset;
            break;
        }
    }
    FeedResult f = Flush(handle);
    r.errors.insert(r.errors.end(), f.errors.begin(), f.errors.end());
    r.pictures += f.pictures;
    return r;
}

FeedResult Flush(HEVCD_HANDLE handle)
{
    FeedResult r;
    // The bound turns a decoder that never reports itself empty into a failed test instead of a
    // hang; calls that return errors count towards it.
    for (int i = 0; i < 1000; ++i) {
        HEVCD_INARGS in{};
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
        HEVCD_OUTARGS out{};
        HEVCD_ERROR rc = HEVCD_Decode(handle, &in, &out);
        if (rc != HEVCD_OK) {
            r.errors.push_back(rc);
            continue;
        }
        if (out.eDecodeStatus == HEVCD_STATUS_FLUSHED)
            return r;
        if (out.eDecodeStatus == HEVCD_STATUS_PICTURE)
            ++r.pictures;
    }
    ADD_FAILURE() << "flush never reported an empty decoder";
    return r;
}

} // namespace hevctest
