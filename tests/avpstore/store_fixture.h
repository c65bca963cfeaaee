// Record databases laid out by the tests themselves: a header region and six
// areas, everything else zero (as a new database before its item areas are
// formatted), in a sparse file.
#pragma once

#include "avpstore/format/info_block_format.h"
#include "avpstore/format/item_area_format.h"
#include "platform/file.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace avptest {

constexpr int kSecondTableCopy = int(INFO_AREA_COUNT);

struct DatabaseLayout {
    uint64_t base = 0;
    uint32_t areaSizes[INFO_AREA_COUNT] = {2u << 20, 2u << 20, 2u << 20, 2u << 20, 2u << 20, 2u << 20};
    bool secondTableCopy = false;
    // The area placed after all the others (kSecondTableCopy: the section
    // table's second copy), so that a cut file loses it alone; -1: in order.
    int lastArea = -1;
    uint32_t sectionCount = 0;
    uint64_t sectionLength = 0;
    uint64_t lastSectionLength = 0;
};

// An area of exactly `slots` slots (a multiple of 64).
inline uint32_t AreaForSlots(uint32_t slots, uint32_t slotSize)
{
    return 512 + ITEM_BITMAP_REGION + slots * slotSize;
}

inline bool PatchFile(const std::string &path, uint64_t offset, const void *bytes, size_t len)
{
    int fd = ::open(path.c_str(), O_WRONLY);
    bool ok = fd >= 0 && ::pwrite(fd, bytes, len, off_t(offset)) == ssize_t(len);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

inline bool ReadFile(const std::string &path, uint64_t offset, void *bytes, size_t len)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    bool ok = fd >= 0 && ::pread(fd, bytes, len, off_t(offset)) == ssize_t(len);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

inline info_block_header MakeHeader(const DatabaseLayout &l, uint64_t &end)
{
    info_block_header h{};
    h.headerSize = INFO_BLOCK_HEADER_SIZE;
    h.magic = INFO_BLOCK_GUID;
    h.version = INFO_BLOCK_VERSION;
    h.sectorSize = 512;
    h.baseOffset = l.base;
    h.headerRegionSize = INFO_HEADER_REGION;
    uint64_t at = INFO_HEADER_REGION;
    auto place = [&](int area) {
        if (area == kSecondTableCopy) {
            h.areas[0].secondOffset = at;
            at += l.areaSizes[0];
            return;
        }
        h.areas[area].offset = at;
        h.areas[area].size = l.areaSizes[area];
        at += l.areaSizes[area];
    };
    for (int i = 0; i < int(INFO_AREA_COUNT); ++i)
        if (i != l.lastArea)
            place(i);
    if (l.secondTableCopy && l.lastArea != kSecondTableCopy)
        place(kSecondTableCopy);
    if (l.lastArea >= 0)
        place(l.lastArea);
    h.firstSectionOffset = at;
    h.sectionLength = l.sectionLength;
    h.lastSectionLength = l.lastSectionLength;
    h.sectionCount = l.sectionCount;
    end = l.base + at + (l.sectionCount ? (l.sectionCount - 1) * l.sectionLength + l.lastSectionLength : 0);
    return h;
}

// Writes the database header into a new sparse file that reaches to the end
// of its sections.
inline bool MakeDatabase(const std::string &path, const DatabaseLayout &l)
{
    uint64_t end = 0;
    info_block_header h = MakeHeader(l, end);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, off_t(end)) == 0 && ::pwrite(fd, &h, sizeof(h), off_t(l.base)) == ssize_t(sizeof(h));
    ::close(fd);
    return ok;
}

// Makes chosen file operations fail while it lives; counts the writes.
class FaultPlan {
public:
    // fails(op, path, offset, len) -> errno or 0
    template <class F> explicit FaultPlan(F fails)
    {
        plat::SetFileFaultHook([this, fails](plat::FileOp op, const std::string &path, uint64_t off, uint32_t len) {
            int err = fails(op, path, off, len);
            if (op == plat::FileOp::Write && !err)
                ++m_writes;
            return err;
        });
    }
    FaultPlan() : FaultPlan([](plat::FileOp, const std::string &, uint64_t, uint32_t) { return 0; }) {}
    ~FaultPlan() { plat::SetFileFaultHook(nullptr); }
    int Writes() const { return m_writes; }

private:
    std::atomic<int> m_writes{0};
};

} // namespace avptest
