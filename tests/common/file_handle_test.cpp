#include "common/file_handle.h"
#include "platform/file.h"
#include "platform/last_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace file_handle_test {

namespace {

// One disk-backed folder (direct I/O possible) and one on tmpfs, where the
// file system refuses direct I/O and the layer falls back to buffered I/O.
std::vector<std::string> Bases()
{
    std::vector<std::string> bases = {KIVO_BINARY_DIR};
    if (plat::IsDirectory("/dev/shm"))
        bases.push_back("/dev/shm");
    return bases;
}

} // namespace

TEST(FileHandle, FlagWordsOnDiskAndTmpfs)
{
    for (const std::string &base : Bases()) {
        kivotest::TempDir dir(base);
        ASSERT_FALSE(dir.Path().empty()) << base;
        std::string path = dir.File("db.dat");
        SCOPED_TRACE(path);

        // 0x90F: read/write, unbuffered, open or create.
        CFileHandle f;
        ASSERT_TRUE(f.Open(0x90F, path.c_str()));
        std::vector<char> block(8192);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 7);
        EXPECT_TRUE(f.Write(block.data(), 8192)); // an unaligned buffer falls back
        EXPECT_EQ(f.GetSize(), 8192);
        EXPECT_EQ(f.Seek(100, 0), 100);
        EXPECT_TRUE(f.Write("xyz", 3)); // unaligned offset and length
        EXPECT_EQ(f.Seek(0, 1), 103);
        EXPECT_TRUE(f.Write("", 0)) << "writing nothing succeeds";
        EXPECT_EQ(f.Seek(0, 1), 103);
        EXPECT_EQ(f.Seek(-8192, 2), 0);
        EXPECT_TRUE(f.Close());

        // 0x88F: read/write, unbuffered, open existing.
        ASSERT_TRUE(f.Open(0x88F, path.c_str()));
        EXPECT_EQ(f.Seek(4096, 0), 4096);
        void *aligned = plat::AllocPages(4096);
        unsigned got = 0;
        ASSERT_TRUE(f.Read(aligned, 4096, &got)); // aligned: direct where possible
        EXPECT_EQ(got, 4096u);
        EXPECT_EQ(std::memcmp(aligned, block.data() + 4096, 4096), 0);
        plat::FreePages(aligned);
        f.Close();

        // 0x8D: read only, open existing (the probe of a raw drive).
        ASSERT_TRUE(f.Open(0x8D, path.c_str()));
        char head[106];
        ASSERT_TRUE(f.Read(head, sizeof head, &got));
        EXPECT_EQ(got, sizeof head);
        EXPECT_EQ(std::string(head + 100, 3), "xyz");
        EXPECT_EQ(head[103], block[103]);
        EXPECT_FALSE(f.Write("a", 1)); // read-only
        EXPECT_EQ(f.Seek(0, 2), 8192);
        ASSERT_TRUE(f.Read(head, sizeof head, &got));
        EXPECT_EQ(got, 0u); // end of file is a successful read of 0
        EXPECT_EQ(f.Seek(0, 3), -1);
    }
}

TEST(FileHandle, FailuresLeaveTheHandleClosed)
{
    kivotest::TempDir dir;
    CFileHandle f;
    EXPECT_FALSE(f.Open(0x8D, dir.File("missing").c_str()));
    EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
    unsigned got = 1234;
    char buf[4];
    EXPECT_FALSE(f.Read(buf, 4, &got));
    EXPECT_EQ(got, 1234u);
    EXPECT_FALSE(f.Write(buf, 4));
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_TRUE(f.Close());

    EXPECT_FALSE(f.Open(0x3, dir.File("x").c_str())) << "no creation bit";
    EXPECT_FALSE(f.Open(0x8D, dir.Path().c_str())) << "a directory is no file";
    ASSERT_TRUE(f.Open(0x23, dir.File("new").c_str()));
    f.Close();
    EXPECT_FALSE(f.Open(0x23, dir.File("new").c_str())) << "create-new on an existing file";
}

// Of the five creation bits the highest one set decides. Each creation kind
// shows itself on an existing 3-byte file (refused, kept or truncated) and on
// a missing one (created or refused).
TEST(FileHandle, TheHighestCreationBitDecides)
{
    constexpr int64_t kRefused = -1;
    struct Case {
        unsigned creation;
        int64_t existingSize; // size after opening the existing file, or kRefused
        bool createsMissing;
    };
    const Case cases[] = {
        {0x20, kRefused, true},         {0x40, 0, true},   {0x80, 3, false},  {0x100, 3, true},
        {0x200, 0, false},              {0x60, 0, true},   {0xC0, 3, false},  {0x180, 3, true},
        {0x300, 0, false},              {0x220, 0, false}, {0xA0, 3, false},  {0x120, 3, true},
        {0x3E0, 0, false},              {0x1E0, 3, true},  {0xE0, 3, false},
    };
    kivotest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "creation bits 0x" << c.creation);
        const std::string existing = dir.File("existing"), missing = dir.File("missing");
        std::ofstream(existing, std::ios::binary | std::ios::trunc) << "abc";
        std::remove(missing.c_str());

        CFileHandle f;
        const bool opened = f.Open(0x3 | c.creation, existing.c_str());
        EXPECT_EQ(opened, c.existingSize != kRefused);
        if (opened) {
            EXPECT_EQ(f.GetSize(), c.existingSize);
        }
        f.Close();
        EXPECT_EQ(f.Open(0x3 | c.creation, missing.c_str()), c.createsMissing);
        f.Close();
        EXPECT_EQ(FileExists(missing.c_str()), c.createsMissing);
    }
}

TEST(FileHandle, InjectedFaultsMapToErrorCodes)
{
    kivotest::TempDir dir;
    CFileHandle f;
    ASSERT_TRUE(f.Open(0x90F, dir.File("s").c_str()));
    const std::pair<int, uint32_t> cases[] = {{ENOSPC, plat::kErrorDiskFull},
                                              {EDQUOT, plat::kErrorDiskFull},
                                              {ENODEV, plat::kErrorDevNotExist},
                                              {ENXIO, plat::kErrorDevNotExist},
                                              {EIO, plat::kErrorCrc}};
    for (auto [err, code] : cases) {
        plat::SetFileFaultHook([err = err](plat::FileOp op, const std::string &, uint64_t, uint32_t) {
            return op == plat::FileOp::Write ? err : 0;
        });
        EXPECT_FALSE(f.Write("abc", 3));
        EXPECT_EQ(plat::GetLastError(), code) << err;
    }
    plat::SetFileFaultHook(nullptr);
    EXPECT_TRUE(f.Write("abc", 3));

    // A read that fails is no read of nothing: false, the count untouched.
    plat::SetFileFaultHook([](plat::FileOp op, const std::string &, uint64_t, uint32_t) {
        return op == plat::FileOp::Read ? EIO : 0;
    });
    EXPECT_EQ(f.Seek(0, 0), 0);
    char buf[3];
    unsigned got = 77;
    EXPECT_FALSE(f.Read(buf, 3, &got));
    EXPECT_EQ(got, 77u);
    plat::SetFileFaultHook(nullptr);
    EXPECT_TRUE(f.Read(buf, 3, &got));
    EXPECT_EQ(got, 3u);
}

TEST(ListDirectory, SkipsDotNamesAndSorts)
{
    kivotest::TempDir dir;
    std::ofstream(dir.File(".hidden")) << "x";
    std::ofstream(dir.File("c")) << "x";
    std::ofstream(dir.File("a")) << "x";
    plat::CreateFolder(dir.File("b"));
    std::list<std::string> names;
    ASSERT_TRUE(ListDirectory(dir.Path().c_str(), names));
    EXPECT_EQ(names, (std::list<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(ListDirectory(dir.File("none").c_str(), names));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(FileExists(dir.File("b").c_str()));
    EXPECT_FALSE(FileExists(dir.File("none").c_str()));
}

// A medium that refuses writes is told from the device or the mount, not
// from the open: a read-only block device opens for writing all the same.
TEST(PlatformFile, ReadOnlyMediumIsToldByTheDeviceAndTheMount)
{
    kivotest::TempDir dir(KIVO_BINARY_DIR);
    std::string image = dir.File("image");
    {
        std::ofstream out(image, std::ios::binary);
        out << std::string(1 << 20, '\1');
    }
    plat::FileOpenOptions rw;
    rw.read = rw.write = true;
    plat::File f;
    ASSERT_TRUE(f.Open(image, rw));
    EXPECT_FALSE(f.IsReadOnlyMedium()) << "a file on a writable mount";
    f.Close();
    EXPECT_FALSE(f.IsReadOnlyMedium()) << "a closed file";

    kivotest::LoopDevice readOnly(image, true), writable(image, false);
    KIVO_REQUIRE_SETUP(!readOnly.Path().empty() && !writable.Path().empty(), readOnly.Why() + writable.Why());
    ASSERT_TRUE(f.Open(readOnly.Path(), rw)) << "a read-only device opens for writing";
    EXPECT_TRUE(f.IsBlockDevice());
    EXPECT_TRUE(f.IsReadOnlyMedium());
    f.Close();
    ASSERT_TRUE(f.Open(writable.Path(), rw));
    EXPECT_FALSE(f.IsReadOnlyMedium());
    f.Close();

    // A file seen through a read-only bind mount opens for reading only.
    std::string mount = dir.File("ro");
    std::filesystem::create_directory(mount);
    int status = 0;
    std::string why = kivotest::RunCommand("mount --bind '" + dir.Path() + "' '" + mount + "' && mount -o remount,bind,ro '" +
                                               mount + "' 2>&1",
                                           &status);
    struct Unmount {
        std::string path;
        ~Unmount() { kivotest::RunCommand("umount '" + path + "' 2>/dev/null"); }
    } unmount{mount};
    KIVO_REQUIRE_SETUP(status == 0, "read-only bind mount refused: " + why);
    // Declared after the guard, so closed before it unmounts: an open file
    // keeps the mount busy and umount refuses it.
    plat::File viaMount;
    plat::FileOpenOptions ro;
    ro.read = true;
    EXPECT_FALSE(viaMount.Open(mount + "/image", rw));
    ASSERT_TRUE(viaMount.Open(mount + "/image", ro));
    EXPECT_TRUE(viaMount.IsReadOnlyMedium());
}

} // namespace file_handle_test
