/*
 * Runs a whole stream through a decoder and keeps the outcome of each call, so that tests can
 * compare two thread modes call by call. DecodeCalls creates the decoder, feeds it chunks, flushes
 * it and deletes it; Record turns each call's output into a CallResult, which the comparing and
 * counting functions then read. The rest supplies input streams, made by external commands through
 * MadeOnce and kept in the build tree.
 */
#include "mt_calls.h"

#include "hevc_harness.h"
#include "scoped_env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace hevcmt {

using namespace hevctest;

namespace {

// Packs a picture only from a call that succeeded and reported one. Otherwise the picture stays
// empty, which PictureCalls relies on.
CallResult Record(HEVCD_ERROR rc, const HEVCD_OUTARGS &out)
{
    CallResult r{rc, out.eDecodeStatus, out.uiBytesConsumed, {out.ulTimeStamp[0], out.ulTimeStamp[1]}, {}};
    if (rc == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_PICTURE)
        r.picture = PackFrame(out);
    return r;
}

// Flushes until the decoder says it is empty, recording each call.
void FlushCalls(HEVCD_HANDLE handle, std::vector<CallResult> *calls)
{
    // The bound ends the loop even if the decoder never reports that it is flushed. A failing call
    // does not stop it and is recorded like the others.
    for (int i = 0; i < 64; ++i) {
        HEVCD_INARGS in{};
        in.eDecodeMode = HEVCD_DECODE_FLUSH;
        HEVCD_OUTARGS out{};
        const HEVCD_ERROR rc = HEVCD_Decode(handle, &in, &out);
        calls->push_back(Record(rc, out));
        if (rc == HEVCD_OK && out.eDecodeStatus == HEVCD_STATUS_FLUSHED)
            break;
    }
}

} // namespace

std::vector<CallResult> DecodeCalls(const std::vector<uint8_t> &data, int32_t threadType, int32_t order,
                                    DecodeOptions opt)
{
    size_t midFlush = opt.midFlush;
    std::vector<CallResult> calls;
    Harness h;
    HEVCD_INIT_PARAM param = h.Param(opt.maxWidth, opt.maxHeight, HEVCD_MAX_REF_NUM);
    param.eThreadType = threadType;
    param.eOutputOrder = order;
    HEVCD_HANDLE handle = nullptr;
    HEVCD_ERROR created;
    {
        // A pointer, so that the variable can be set conditionally and still last past
        // HEVCD_Create to the end of the block.
        std::unique_ptr<ScopedEnv> portable;
        if (opt.portable)
            portable = std::make_unique<ScopedEnv>("KIVO_FORCE_PORTABLE", "1");
        g_iHevcMtWorkers = opt.workers;
        g_iHevcStageMinSamples = opt.stageMinSamples;
        created = HEVCD_Create(&handle, &param);
        g_iHevcMtWorkers = kHevcMtWorkers;
        g_iHevcStageMinSamples = kHevcStageMinSamples;
    }
    if (created != HEVCD_OK) {
        ADD_FAILURE() << "create failed in mode " << threadType;
        return calls;
    }
    // With 10000 bytes, all taken as offered, the calls get 4096, 777 and then the remaining 5127,
    // not 20000.
    const size_t sizes[] = {4096, 777, 20000, 1};
    size_t offset = 0;
    // The offset moves by what the decoder consumed, so bytes it left are offered again in the
    // next chunk. The call limit ends a run in which calls succeed without consuming anything.
    for (uint32_t call = 0; offset < data.size() && call < 100000; ++call) {
        HEVCD_INARGS in{};
        in.pStream = data.data() + offset;
        in.iStreamLen = int32_t(std::min(sizes[call % 4], data.size() - offset));
        // Call 5 carries 1005 and 2, so a picture stamped from a different call in one mode shows
        // up as a difference.
        in.ulTimeStamp[0] = 1000 + call;
        in.ulTimeStamp[1] = call % 3;
        HEVCD_OUTARGS out{};
        const HEVCD_ERROR rc = HEVCD_Decode(handle, &in, &out);
        calls.push_back(Record(rc, out));
        // An error that consumed bytes does not end the run; feeding goes on behind them.
        if (out.uiBytesConsumed == 0 && rc != HEVCD_OK)
            break;
        offset += out.uiBytesConsumed;
        // Checked between calls, so the flush comes after the call that reaches the mark: with
        // 5000 and full consumption of a long stream, offsets run 4096, 4873, 24873, and it
        // follows the third call.
        if (offset >= midFlush) {
            FlushCalls(handle, &calls);
            midFlush = SIZE_MAX;
        }
    }
    FlushCalls(handle, &calls);
    if (threadType == HEVCD_MULTI_THREAD) {
        EXPECT_EQ(HevcMtRunningWorkers(static_cast<const HevcDecoder *>(handle)), opt.workers);
    }
    // The counters are read through the handle, so this must stay ahead of HEVCD_Delete.
    if (opt.counts) {
        const auto *dec = static_cast<const HevcDecoder *>(handle);
        for (int way = 0; way < kHevcMtWays; ++way)
            opt.counts->ways[way] = HevcMtWayCount(dec, HevcMtWay(way));
        opt.counts->jobs = HevcMtJobCount(dec);
        opt.counts->restored = HevcMtRestoredRows(dec);
        opt.counts->staged = HevcMtStagedSegments(dec);
    }
    EXPECT_EQ(HEVCD_Delete(handle), HEVCD_OK);
    EXPECT_TRUE(h.liveBlocks.empty()) << "blocks left after delete in mode " << threadType;
    return calls;
}

// When one run is a prefix of the other, the result is the shorter length: 10 calls against 12
// equal so far give 10.
long FirstDifferentCall(const std::vector<CallResult> &a, const std::vector<CallResult> &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i]))
            return long(i);
    return a.size() == b.size() ? -1 : long(n);
}


size_t PictureCalls(const std::vector<CallResult> &calls)
{
    return size_t(std::count_if(calls.begin(), calls.end(), [](const CallResult &c) { return !c.picture.yuv.empty(); }));
}

// HEVCD_NEED_MORE_DATA is not counted, being an ordinary answer to a partial chunk.
size_t ErrorCalls(const std::vector<CallResult> &calls)
{
    return size_t(std::count_if(calls.begin(), calls.end(),
                                [](const CallResult &c) { return c.rc != HEVCD_OK && c.rc != HEVCD_NEED_MORE_DATA; }));
}

namespace {

std::string StreamDir()
{
    const std::string dir = std::string(KIVO_BINARY_DIR) + "/hevc_mt_streams";
    kivotest::RunCommand("mkdir -p " + dir);
    return dir;
}

// Runs the maker of a stream file once: later calls read the kept file.
std::vector<uint8_t> MadeOnce(const std::string &path, const std::string &make)
{
    // The command must write to the path with ".part" added. The rename happens only after it
    // succeeds, so an interrupted run leaves no partial file under the final name to be read
    // later.
    std::ifstream kept(path, std::ios::binary);
    if (!kept) {
        int status = -1;
        const std::string err = kivotest::RunCommand("(" + make + ") 2>&1 && mv " + path + ".part " + path, &status);
        if (status != 0) {
            ADD_FAILURE() << make << ":\n" << err;
            return {};
        }
        kept.open(path, std::ios::binary);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(kept), {});
}

} // namespace

// The name alone picks the kept file: changing the size, frame count or arguments under an old
// name still returns the old stream.
std::vector<uint8_t> X265Stream(const std::string &name, int width, int height, int frames, const std::string &args)
{
    const std::string dir = StreamDir(), path = dir + "/" + name + ".hevc", raw = dir + "/" + name + ".yuv";
    const std::string size = std::to_string(width) + "x" + std::to_string(height), n = std::to_string(frames);
    return MadeOnce(path, "ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i testsrc2=size=" + size +
                              ":rate=25,noise=alls=12:allf=t -frames:v " + n +
                              " -pix_fmt yuv420p -f rawvideo -y " + raw + " && x265 --input " + raw +
                              " --input-res " + size + " --fps 25 --frames " + n +
                              " --pools 2 --frame-threads 1 --log-level error " + args + " -o " + path +
                              ".part && rm -f " + raw);
}

bool HaveGenerator()
{
    std::ifstream gen(std::string(KIVO_SOURCE_DIR) + "/tools/hevcgen.py");
    return bool(gen);
}

std::vector<uint8_t> GeneratedStream(const std::string &name, const std::string &args)
{
    const std::string path = StreamDir() + "/" + name + ".265";
    return MadeOnce(path, "python3 " + std::string(KIVO_SOURCE_DIR) + "/tools/hevcgen.py " + args + " -o " + path +
                              ".part");
}

} // namespace hevcmt
