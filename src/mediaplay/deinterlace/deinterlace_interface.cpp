// CDeinterlaceInterface: brings each input layout to the engine's planar
// fields and packs the engine's frame into the requested output layout.
#include "deinterlace.h"

#include "mediaplay/deinterlace/deinterlace_engine.h"
#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Bounds that keep every buffer size and offset far from overflow.
constexpr int kMaxDimension = 16384;
constexpr int kMaxLineSize = 65536;

// Has no destructor, so the owner must call Free. Allocate drops the old pages first, and a failed
// allocation leaves data null and size 0.
struct PageBuffer {
    BYTE *data = nullptr;
    size_t size = 0;
    void Allocate(size_t bytes)
    {
        Free();
        data = static_cast<BYTE *>(plat::AllocPages(bytes));
        size = data ? bytes : 0;
    }
    void Free()
    {
        plat::FreePages(data);
        data = nullptr;
        size = 0;
    }
};

// One field as the engine reads it.
struct FieldPlanes {
    const BYTE *y;
    const BYTE *u;
    const BYTE *v;
};

} // namespace

// Shared through refs by a CDeinterlaceInterface and its copies, so InitDeinterlace on one of them
// changes the others too; the last to go deletes it.
struct deinterlace_state {
    std::atomic<int> refs{1};
    int inFormat = 0;
    int outFormat = 0;
    int width = 0;
    int height = 0;
    int fieldHeight = 0;
    int inLineSize = 0;
    int outLineSize = 0;
    deinterlace_geometry geo;
    PageBuffer work[2]; // repacked fields: luma, then U and V rows
    PageBuffer frame;   // the engine's output frame
    deinterlace_planes planes;
    // Null when the engine refuses the processor or geometry, or a buffer cannot be had; then only
    // mode 0 of DeinterlaceProcess can write output.
    std::unique_ptr<CDeinterlaceEngine> engine;

    ~deinterlace_state()
    {
        for (auto &w : work)
            w.Free();
        frame.Free();
    }
    // True once InitDeinterlace has accepted the sizes, which does not mean that an engine exists.
    bool Initialised() const { return width > 0; }
    void Reset();
    void Allocate();
    FieldPlanes WorkField(int f) const;
    FieldPlanes RepackUyvy(int f, const BYTE *src);
    FieldPlanes RepackNv12(int f, const BYTE *y, const BYTE *uv);
    void Run(BYTE *y, BYTE *u, BYTE *v, BYTE *y2);
    void Pack(BYTE *out) const;
    void DoubleFirstField(const BYTE *src, BYTE *out) const;
};

// Returns the state to its uninitialised form but leaves refs alone, since the objects that share
// it live on.
void deinterlace_state::Reset()
{
    engine.reset();
    for (auto &w : work)
        w.Free();
    frame.Free();
    planes = {};
    geo = {};
    width = height = fieldHeight = inLineSize = outLineSize = inFormat = outFormat = 0;
}

void deinterlace_state::Allocate()
{
    // A 720 x 480 UYVY input with 1440-byte lines has lumaInLine 720, chromaInLine 360 and
    // fieldHeight 240, so each work buffer takes 172800 + 2 * 43200 = 259200 bytes.
    size_t luma = size_t(geo.lumaInLine) * fieldHeight;
    size_t chroma = size_t(geo.chromaInLine) * (fieldHeight / 2);
    for (auto &w : work)
        w.Allocate(luma + 2 * chroma);
    // W x H luma, then U and V of H/2 lines; wider line sizes widen the areas.
    size_t lumaArea = size_t(geo.lumaOutLine) * height;
    // In that example chromaOutLine is 360 but width is 720, so each chroma area is 720 * 240 =
    // 172800 bytes, and V starts at 345600 + 172800 = 518400. The planar output has these same
    // offsets, because Pack copies the buffer whole.
    size_t chromaArea = size_t(std::max(width, geo.chromaOutLine)) * (height / 2);
    frame.Allocate(lumaArea + 2 * chromaArea);
    if (!frame.data || !work[0].data || !work[1].data) {
        // Without its buffers the engine must go, as Run has it write through planes unchecked;
        // width stays set, so mode 0 keeps working.
        engine.reset();
        return;
    }
    planes = {frame.data, frame.data + lumaArea, frame.data + lumaArea + chromaArea};
}

FieldPlanes deinterlace_state::WorkField(int f) const
{
    BYTE *base = work[f].data;
    size_t luma = size_t(geo.lumaInLine) * fieldHeight;
    size_t chroma = size_t(geo.chromaInLine) * (fieldHeight / 2);
    return {base, base + luma, base + luma + chroma};
}

// A packed U Y0 V Y1 field picture: luma from every odd byte, chroma from
// every other row.
FieldPlanes deinterlace_state::RepackUyvy(int f, const BYTE *src)
{
    FieldPlanes dst = WorkField(f);
    BYTE *y = const_cast<BYTE *>(dst.y), *u = const_cast<BYTE *>(dst.u), *v = const_cast<BYTE *>(dst.v);
    for (int r = 0; r < fieldHeight; ++r) {
        const BYTE *line = src + size_t(r) * inLineSize;
        BYTE *out = y + size_t(r) * geo.lumaInLine;
        for (int x = 0; x < width; ++x)
            out[x] = line[2 * x + 1];
        if (r % 2)
            continue;
        BYTE *uo = u + size_t(r / 2) * geo.chromaInLine, *vo = v + size_t(r / 2) * geo.chromaInLine;
        for (int j = 0; j < width / 2; ++j) {
            uo[j] = line[4 * j];
            vo[j] = line[4 * j + 2];
        }
    }
    return dst;
}

// Luma lines alternate between the fields and are read in place; the chroma
// plane holds U V pairs, its lines alternating between the fields as well.
FieldPlanes deinterlace_state::RepackNv12(int f, const BYTE *y, const BYTE *uv)
{
    FieldPlanes dst = WorkField(f);
    BYTE *u = const_cast<BYTE *>(dst.u), *v = const_cast<BYTE *>(dst.v);
    size_t frameLine = size_t(inLineSize) / 2;
    for (int k = 0; k < fieldHeight / 2; ++k) {
        const BYTE *pairs = uv + (2 * size_t(k) + f) * frameLine;
        for (int j = 0; j < width / 2; ++j) {
            u[size_t(k) * geo.chromaInLine + j] = pairs[2 * j];
            v[size_t(k) * geo.chromaInLine + j] = pairs[2 * j + 1];
        }
    }
    // Luma is not copied; the engine steps from line to line by lumaInLine, which InitDeinterlace
    // doubled to pass over the other field.
    return {y + f * frameLine, dst.u, dst.v};
}

void deinterlace_state::Run(BYTE *y, BYTE *u, BYTE *v, BYTE *y2)
{
    FieldPlanes first{}, second{};
    switch (inFormat) {
    case DEINTERLACE_IN_UYVY_FIELDS:
        first = RepackUyvy(0, y);
        second = RepackUyvy(1, y2);
        break;
    case DEINTERLACE_IN_I420_WOVEN:
        first = {y, u, v};
        // The second field starts one line down, taking luma lines to lie exactly width bytes
        // apart and chroma lines width / 2.
        second = {y + width, u + width / 2, v + width / 2};
        break;
    case DEINTERLACE_IN_I420_STACKED: {
        size_t lumaSkip = size_t(geo.lumaInLine) * fieldHeight;
        size_t chromaSkip = size_t(geo.chromaInLine) * (fieldHeight / 2);
        first = {y, u, v};
        second = {y + lumaSkip, u + chromaSkip, v + chromaSkip};
        break;
    }
    case DEINTERLACE_IN_NV12_WOVEN:
        first = RepackNv12(0, y, u);
        second = RepackNv12(1, y, u);
        break;
    default:
        return; // a layout we do not know: leave the last frame as it is
    }
    engine->FirstField(first.y, first.u, first.v);
    engine->SecondField(second.y, planes);
}

// Packs the planar frame into Y0 U Y1 V (YUY2) or U Y0 V Y1 (UYVY) lines.
static void PackYuv422(const deinterlace_state &s, BYTE *out, bool uyvy)
{
    // A short output line limits the pairs: 1000 bytes hold 250 pairs, 500 pixels of a 720-pixel
    // line, and an outLineSize of 0 writes nothing.
    int pairs = std::min(s.width / 2, s.outLineSize / 4);
    for (int r = 0; r < s.height; ++r) {
        const BYTE *y = s.planes.y + size_t(r) * s.geo.lumaOutLine;
        const BYTE *u = s.planes.u + size_t(r / 2) * s.geo.chromaOutLine;
        const BYTE *v = s.planes.v + size_t(r / 2) * s.geo.chromaOutLine;
        BYTE *dst = out + size_t(r) * s.outLineSize;
        for (int j = 0; j < pairs; ++j, dst += 4) {
            BYTE px[4] = {y[2 * j], u[j], y[2 * j + 1], v[j]};
            if (uyvy)
                px[0] = u[j], px[1] = y[2 * j], px[2] = v[j], px[3] = y[2 * j + 1];
            std::memcpy(dst, px, 4);
        }
    }
}

void deinterlace_state::Pack(BYTE *out) const
{
    switch (outFormat) {
    case DEINTERLACE_OUT_PLANAR:
        // out must hold frame.size bytes, and outLineSize plays no part: the lines keep the
        // engine's distances.
        std::memcpy(out, frame.data, frame.size);
        break;
    case DEINTERLACE_OUT_YUY2:
        PackYuv422(*this, out, false);
        break;
    case DEINTERLACE_OUT_UYVY:
        PackYuv422(*this, out, true);
        break;
    default:
        std::memcpy(out, planes.y, size_t(geo.lumaOutLine) * height);
        break;
    }
}

void deinterlace_state::DoubleFirstField(const BYTE *src, BYTE *out) const
{
    // The smallest of the three keeps a copy from running past the line's pixels, its source line
    // or its output line.
    size_t bytes = std::min({size_t(width) * 2, size_t(inLineSize), size_t(outLineSize)});
    for (int r = 0; r < fieldHeight; ++r) {
        const BYTE *line = src + size_t(r) * inLineSize;
        std::memcpy(out + size_t(2 * r) * outLineSize, line, bytes);
        std::memcpy(out + size_t(2 * r + 1) * outLineSize, line, bytes);
    }
}

CDeinterlaceInterface::CDeinterlaceInterface() : m_state(new deinterlace_state) {}

CDeinterlaceInterface::~CDeinterlaceInterface()
{
    if (m_state->refs.fetch_sub(1) == 1)
        delete m_state;
}

CDeinterlaceInterface::CDeinterlaceInterface(const CDeinterlaceInterface &other) : m_state(other.m_state)
{
    m_state->refs.fetch_add(1);
}

CDeinterlaceInterface &CDeinterlaceInterface::operator=(const CDeinterlaceInterface &other)
{
    // Two objects may already share one state, in which case the count stays as it is.
    if (m_state == other.m_state)
        return *this;
    other.m_state->refs.fetch_add(1);
    if (m_state->refs.fetch_sub(1) == 1)
        delete m_state;
    m_state = other.m_state;
    return *this;
}

int CDeinterlaceInterface::InitDeinterlace(int width, int height, int inLineSize, int inFormat, int, int,
                                           int outLineSize, int outFormat)
{
    deinterlace_state &s = *m_state;
    // Reset comes before the checks, so refused arguments leave an uninitialised state and not the
    // earlier setup, and DeinterlaceProcess then writes nothing.
    s.Reset();
    if (width <= 0 || width > kMaxDimension || height <= 0 || height > kMaxDimension || inLineSize <= 0 ||
        inLineSize > kMaxLineSize || outLineSize < 0 || outLineSize > kMaxLineSize)
        return 1;
    s.inFormat = inFormat;
    s.outFormat = outFormat;
    s.width = width;
    s.height = height;
    s.fieldHeight = height / 2;
    s.inLineSize = inLineSize;
    s.outLineSize = outLineSize;

    deinterlace_geometry &g = s.geo;
    g.width = width;
    g.fieldHeight = s.fieldHeight;
    // The halves and quarters fit a packed line of two bytes per pixel: 1440 bytes give 720 luma
    // samples and 360 for each chroma plane. The branches below rescale them for woven layouts.
    g.lumaInLine = inLineSize / 2;
    g.chromaInLine = inLineSize / 4;
    g.lumaOutLine = inLineSize / 2;
    g.chromaOutLine = inLineSize / 4;
    if (inFormat == DEINTERLACE_IN_I420_WOVEN) {
        g.lumaInLine *= 2;
        g.chromaInLine *= 4;
        g.chromaOutLine *= 2;
    } else if (inFormat == DEINTERLACE_IN_NV12_WOVEN) {
        g.lumaInLine *= 2;
    }
    s.engine = CDeinterlaceEngine::Create(g);
    if (s.engine)
        s.Allocate();
    return 1;
}

int CDeinterlaceInterface::DeinterlaceProcess(BYTE *y, BYTE *u, BYTE *v, BYTE *y2, BYTE *, BYTE *, BYTE *out,
                                              unsigned mode)
{
    deinterlace_state &s = *m_state;
    if (!s.Initialised() || !y || !out)
        return 0;
    // Mode 0 bypasses the engine: it doubles the lines of the first field, for UYVY in and out
    // alone, and the ring learns nothing of this picture.
    if (mode == 0) {
        if (s.inFormat == DEINTERLACE_IN_UYVY_FIELDS && s.outFormat == DEINTERLACE_OUT_UYVY)
            s.DoubleFirstField(y, out);
        return 0;
    }
    if (!s.engine)
        return 0;
    // UYVY fields need the second picture in y2, NV12 needs u for its paired chroma, and other
    // layouts need both u and v.
    bool planar = s.inFormat != DEINTERLACE_IN_UYVY_FIELDS;
    if ((planar && (!u || (s.inFormat != DEINTERLACE_IN_NV12_WOVEN && !v))) || (!planar && !y2))
        return 0;
    s.Run(y, u, v, y2);
    s.Pack(out);
    return 0;
}
