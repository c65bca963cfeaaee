/*
 * Tests the memory-block chains of CMemPoolManager, and the CFrameDataEx records and ShflFrameView
 * parser that read SHFL frames. A frame is a 44-byte head, 24 bytes of media info, 12 bytes of
 * extension in key frames, then the payload. MakeFrame builds a consistent one, which the tests
 * pass whole, cut short or damaged. A record takes either plain bytes with their length, or a
 * block with FRAME_LEN_MEMBLOCK in place of the length; its last argument decides whether it owns
 * its data or borrows it. Ownership is checked through the counts that the release calls return.
 */
#include "common/frame_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace frame_data_test {

namespace {

std::vector<BYTE> Bytes(size_t n, BYTE start = 0)
{
    std::vector<BYTE> v(n);
    // Values wrap at 256, so in a 300-byte buffer index 256 holds the same value as index 0.
    for (size_t i = 0; i < n; ++i)
        v[i] = BYTE(start + i);
    return v;
}

// One {capacity, length} pair per node, in chain order, so a test can see how appends were spread
// over the nodes.
std::vector<std::pair<int, int>> Shape(CMemBlock *b)
{
    std::list<const CMemNode *> nodes;
    CMemPoolManager::Instance()->GetMemBlockNodes(b, nodes);
    std::vector<std::pair<int, int>> shape;
    for (auto *n : nodes)
        shape.push_back({n->Capacity(), n->Length()});
    return shape;
}

// A frame with its head: key frames carry the 12-byte extension.
std::vector<BYTE> MakeFrame(bool key, uint32_t payload, uint8_t kind = SHFL_MEDIA_VIDEO)
{
    // For a key frame with a payload of 100, the frame is 68 + 12 + 100 = 180 bytes and
    // lengthAfterHead is 24 + 12 + 100 = 136.
    uint32_t ext = key ? SHFL_EXT_SIZE : 0;
    std::vector<BYTE> f(SHFL_MIN_FRAME + ext + payload, 0xAB);
    _shfl_frame_head h{};
    h.magic = SHFL_MAGIC;
    // Any value but 0 would do: GetFrameType returns 0 when there is no readable head, and the
    // tests must tell the two apart.
    h.frameType = 7;
    h.keyFrame = key;
    h.lengthAfterHead = SHFL_MEDIA_INFO_SIZE + ext + payload;
    _shfl_media_info m{};
    m.mediaKind = kind;
    m.extLength = uint8_t(ext);
    m.payloadLength = payload;
    std::memcpy(f.data(), &h, sizeof h);
    std::memcpy(f.data() + SHFL_HEAD_SIZE, &m, sizeof m);
    if (key) {
        _shfl_frame_ext e{};
        e.dwVideoFormat = MakeFourCC('H', '2', '6', '4');
        std::memcpy(f.data() + SHFL_MIN_FRAME, &e, sizeof e);
    }
    return f;
}

} // namespace

// The last argument sets the node size: with 0 a new node is exactly as large as its data, with
// 200 it has room for 200 and later appends fill that room first.
TEST(MemBlock, AppendRules)
{
    CMemPoolManager *pool = CMemPoolManager::Instance();
    auto ten = Bytes(10);
    CMemBlock *b = pool->CreateMemBlock(ten.data(), 10, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Shape(b), (std::vector<std::pair<int, int>>{{10, 10}}));
    pool->AppendMemBlock(b, ten.data(), 5, 0);
    EXPECT_EQ(Shape(b), (std::vector<std::pair<int, int>>{{10, 10}, {5, 5}}));
    EXPECT_EQ(pool->GetMemBlockLength(b), 15);
    EXPECT_EQ(pool->ReleaseMemBlock(b), 0);

    auto big = Bytes(300);
    b = pool->CreateMemBlock(big.data(), 68, 200);
    EXPECT_EQ(Shape(b), (std::vector<std::pair<int, int>>{{200, 68}}));
    // 68 + 132 fills the node exactly, and no empty node is added behind it. Only the next byte
    // opens a second one.
    pool->AppendMemBlock(b, big.data() + 68, 132, 200);
    EXPECT_EQ(Shape(b), (std::vector<std::pair<int, int>>{{200, 200}}));
    pool->AppendMemBlock(b, big.data(), 1, 200);
    EXPECT_EQ(Shape(b), (std::vector<std::pair<int, int>>{{200, 200}, {200, 1}}));
    // A split append fills the rest of the last node, then starts a new one.
    pool->AppendMemBlock(b, big.data(), 250, 200);
    // The last node had 199 bytes free, so the 250 split into 199 and 51.
    EXPECT_EQ(Shape(b), (std::vector<std::pair<int, int>>{{200, 200}, {200, 200}, {200, 51}}));
    std::vector<BYTE> out(451);
    EXPECT_EQ(pool->CopyMemBlock(b, 0, out.data(), 451), 451u);
    EXPECT_EQ(std::memcmp(out.data(), big.data(), 200), 0);
    // The single byte appended on its own sits between the two longer runs: 200 + 1 + 250 = 451.
    EXPECT_EQ(out[200], big[0]);
    EXPECT_EQ(std::memcmp(out.data() + 201, big.data(), 250), 0);
    // Only 11 bytes lie beyond offset 440, so the copy is cut short and returns what it copied.
    EXPECT_EQ(pool->CopyMemBlock(b, 440, out.data(), 100), 11u);
    pool->ReleaseMemBlock(b);

    // Nothing to store, or no source, gives no block at all rather than an empty one.
    EXPECT_EQ(pool->CreateMemBlock(ten.data(), 0, 0), nullptr);
    EXPECT_EQ(pool->CreateMemBlock(ten.data(), -4, 0), nullptr);
    EXPECT_EQ(pool->CreateMemBlock(nullptr, 4, 0), nullptr);
}

TEST(FrameData, ContiguousAndChainedForms)
{
    auto key = MakeFrame(true, 100);
    CFrameDataEx copy(reinterpret_cast<const char *>(key.data()), unsigned(key.size()), true);
    EXPECT_EQ(copy.GetLength(), key.size());
    EXPECT_NE(copy.GetData(), key.data()) << "own copies";
    ASSERT_NE(copy.Extension(), nullptr);
    EXPECT_EQ(reinterpret_cast<const BYTE *>(copy.Extension()) - reinterpret_cast<const BYTE *>(copy.Head()), 68);
    EXPECT_EQ(copy.GetFrameType(), 7);

    CMemPoolManager *pool = CMemPoolManager::Instance();
    CMemBlock *block = pool->CreateMemBlock(key.data(), 68, int(key.size()));
    // The first node was made with room for all 180 bytes and holds 68, so these 112 fill it
    // without a second node.
    pool->AppendMemBlock(block, key.data() + 68, int(key.size() - 68), int(key.size()));
    // On the heap, because the last Release of an owning record deletes the record itself. The
    // local records that own their data are never passed through AddRef and Release.
    auto *chained = new CFrameDataEx(reinterpret_cast<const char *>(block), FRAME_LEN_MEMBLOCK, true);
    // For a block, GetLength returns the marker and GetData the block itself; the byte count comes
    // from FrameLength.
    EXPECT_EQ(chained->GetLength(), FRAME_LEN_MEMBLOCK);
    EXPECT_EQ(chained->GetData(), block);
    EXPECT_EQ(chained->FrameLength(), key.size());
    // A new record starts with no reference counted, so AddRef has to come before the Release that
    // brings it back to 0.
    chained->AddRef();
    EXPECT_EQ(pool->ReleaseMemBlock(block), 1) << "the record holds a reference";
    EXPECT_EQ(chained->Release(), 0); // deletes itself and the block

    auto end = MakeFrame(false, 0, SHFL_MEDIA_END);
    CFrameDataEx eos(reinterpret_cast<const char *>(end.data()), 68, false);
    EXPECT_EQ(eos.Extension(), nullptr);
    EXPECT_EQ(eos.GetData(), end.data()) << "borrowed";
    eos.AddRef();
    EXPECT_EQ(eos.Release(), 0); // a borrowing record stays alive
    // Reads the record after its count fell to 0, which is valid only because it borrows its
    // bytes.
    EXPECT_EQ(eos.GetFrameType(), 7);

    const char junk[8] = {'X', 'H', 'F', 'L', 0, 0, 9, 1};
    CFrameDataEx notShfl(junk, sizeof junk, false);
    EXPECT_EQ(notShfl.GetFrameType(), 0);
}

TEST(FrameData, ShortFramesAndEmptyBlocksStayInBounds)
{
    auto key = MakeFrame(true, 10);
    // Each prefix of a key frame: pointers only where the bytes reach.
    for (unsigned len : {0u, 3u, 43u, 44u, 67u, 68u, 79u, 80u}) {
        // The prefix gets a buffer of its own, so a read past len cannot quietly land in the rest
        // of the key frame.
        std::vector<BYTE> prefix(key.begin(), key.begin() + len);
        CFrameDataEx f(len ? reinterpret_cast<const char *>(prefix.data()) : nullptr, len, true);
        EXPECT_EQ(f.Head() != nullptr, len >= 44) << len;
        EXPECT_EQ(f.MediaInfo() != nullptr, len >= 68) << len;
        EXPECT_EQ(f.Extension() != nullptr, len >= 80) << len;
        EXPECT_EQ(f.GetFrameType(), len >= 44 ? 7 : 0) << len;
        ShflFrameView v;
        // Even at 80 bytes, where all three headers are present, the 10 payload bytes are missing.
        EXPECT_FALSE(v.Parse(prefix.data(), len)) << len;
    }
    ShflFrameView v;
    EXPECT_TRUE(v.Parse(key.data(), key.size()));
    EXPECT_EQ(v.payloadLength, 10u);

    // A block with no node at all.
    CMemBlock *empty = new CMemBlock;
    CFrameDataEx f(reinterpret_cast<const char *>(empty), FRAME_LEN_MEMBLOCK, false);
    EXPECT_EQ(f.Head(), nullptr);
    EXPECT_EQ(f.GetFrameType(), 0);
    EXPECT_EQ(f.FrameLength(), 0u);
    EXPECT_EQ(f.ContiguousLength(), 0u);
    CFrameDataEx none(nullptr, 10, false);
    EXPECT_EQ(none.ContiguousLength(), 0u);
    // f still points to the block after this, so it must not be asked for anything further.
    EXPECT_EQ(CMemPoolManager::Instance()->ReleaseMemBlock(empty), 0) << "a borrowing record holds no reference";
    // Owning with a null block: both construction and destruction have to cope with having nothing
    // to release.
    CFrameDataEx noBlock(nullptr, FRAME_LEN_MEMBLOCK, true);
    EXPECT_EQ(noBlock.Head(), nullptr);
}

TEST(FrameData, OwningRecordOfEmptySourceNeverFreesTheSource)
{
    // The caller keeps its buffer: a record that borrowed it and then freed it
    // would make the caller's own delete[] below a double free.
    BYTE *src = new BYTE[16]();
    auto *f = new CFrameDataEx(reinterpret_cast<const char *>(src), 0, true);
    EXPECT_NE(f->GetData(), src);
    EXPECT_EQ(f->GetLength(), 0u);
    EXPECT_EQ(f->Head(), nullptr);
    f->AddRef();
    EXPECT_EQ(f->Release(), 0); // deletes itself
    src[0] = 1;                 // still the caller's
    delete[] src;
}

TEST(FrameData, ParseRejectsInconsistentLengths)
{
    struct Case {
        const char *what;
        void (*damage)(std::vector<BYTE> &);
    };
    // Offsets into the frame: the length after the head is at 24, the extension length at 45, the
    // payload length at 48 to 51, low byte first. The undamaged frame has 24 + 12 + 64 = 100 after
    // the head. With a payload length of 0xFFFFFFFF, a 32-bit sum of the parts would wrap to 35
    // and look small.
    const Case cases[] = {
        {"bad magic", [](std::vector<BYTE> &f) { f[0] = 'X'; }},
        {"payload beyond the bytes", [](std::vector<BYTE> &f) { f[48] = 0xFF; f[49] = 0xFF; }},
        {"extension length not 0 or 12", [](std::vector<BYTE> &f) { f[45] = 11; }},
        {"length after head below its parts", [](std::vector<BYTE> &f) { f[24] = 1; f[25] = 0; }},
        {"huge payload length", [](std::vector<BYTE> &f) { f[48] = f[49] = f[50] = f[51] = 0xFF; }},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so a frame carries one kind of damage only.
        auto f = MakeFrame(true, 64);
        c.damage(f);
        ShflFrameView v;
        EXPECT_FALSE(v.Parse(f.data(), f.size())) << c.what;
    }
}

} // namespace frame_data_test
