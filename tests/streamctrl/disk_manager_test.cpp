// Disk discovery over fake trees of /sys/block, /dev, /run/udev and
// /proc/self/mountinfo built by each test: the set comparisons and their
// notices, which disks are offered, the field rules, the mountinfo reader,
// the refresh thread, and observers leaving while refreshes notify.
#include "avpstore.h"
#include "avpstore/tool_fixture.h"
#include "common/guid_text.h"
#include "stream_test_support.h"
#include "streamctrl/disks/disk_manager.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace disk_manager_test {

namespace {

namespace fs = std::filesystem;

const char kDiskSource[] = "DiskManager";

void Write(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A fake machine under a temporary root.
class FakeTree {
public:
    const std::string &Root() const { return m_dir.Path(); }
    std::string Block(const std::string &name) const { return Root() + "/sys/block/" + name; }

    // A whole disk of sectors * 512 bytes with its device node.
    void AddDisk(const std::string &name, const std::string &sectors, const std::string &model = "",
                 int partitions = 0)
    {
        Write(Block(name) + "/size", sectors + "\n");
        Write(Block(name) + "/queue/logical_block_size", "512\n");
        Write(Block(name) + "/dev", "8:0\n");
        fs::create_directories(Block(name) + "/holders");
        if (!model.empty())
            Write(Block(name) + "/device/model", model + "\n");
        for (int p = 1; p <= partitions; ++p)
            Write(Block(name) + "/" + name + std::to_string(p) + "/partition", std::to_string(p) + "\n");
        Write(Root() + "/dev/" + name, "");
    }
    void RemoveDisk(const std::string &name)
    {
        fs::remove_all(Block(name));
        fs::remove(Root() + "/dev/" + name);
    }
    // mountinfo lines; every mount point gets a folder so statvfs works.
    void SetMounts(const std::vector<std::string> &lines, const std::vector<std::string> &points = {})
    {
        std::string text;
        for (const auto &l : lines)
            text += l + "\n";
        Write(Root() + "/proc/self/mountinfo", text);
        for (const auto &p : points)
            fs::create_directories(Root() + p);
    }
    static std::string MountLine(int id, const std::string &point, const std::string &source)
    {
        return std::to_string(id) + " 1 8:1 / " + point + " rw,relatime shared:1 - ext4 " + source + " rw";
    }

private:
    kivotest::TempDir m_dir;
};

class Recorder : public CObserver<unsigned int> {
public:
    void OnNotify(unsigned int value, CObservable<unsigned int> *) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_values.push_back(value);
        m_cv.notify_all();
    }
    std::vector<unsigned> Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_values, {});
    }
    bool WaitFor(unsigned value, int timeoutMs)
    {
        return streamtest::WaitUntil(
            m_lock, m_cv, [&] { return std::find(m_values.begin(), m_values.end(), value) != m_values.end(); },
            timeoutMs);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<unsigned> m_values;
};

class DiskDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager.SetRoot(m_tree.Root());
        m_manager.AddObserver(&m_seen);
    }
    void TearDown() override { m_manager.RemoveObserver(&m_seen); }
    std::vector<physical_disk_info> Offered()
    {
        std::vector<physical_disk_info> out;
        m_manager.GetUnpartitionedDisks(out);
        return out;
    }
    std::vector<std::string> OfferedPaths()
    {
        std::vector<std::string> paths;
        for (const auto &d : Offered())
            paths.push_back(d.devicePath);
        return paths;
    }

    streamtest::AssertionSink m_asserts;
    FakeTree m_tree;
    CDiskManager m_manager;
    Recorder m_seen;
};

TEST_F(DiskDiscovery, AttachingAndDetachingADiskTellsOneUnchangedTellsNothing)
{
    m_tree.AddDisk("sda", "100");
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), std::vector<unsigned>{1});
    m_manager.Refresh();
    EXPECT_TRUE(m_seen.Take().empty());

    m_tree.AddDisk("sdb", "200");
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), std::vector<unsigned>{1});
    EXPECT_EQ(OfferedPaths(), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));

    m_tree.RemoveDisk("sdb");
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), std::vector<unsigned>{1});
    EXPECT_EQ(OfferedPaths(), std::vector<std::string>{"/dev/sda"});
    m_manager.Refresh();
    EXPECT_TRUE(m_seen.Take().empty());
}

// Under a fake tree a found disk's device path names the tree's stand-in,
// an image there; on the machine itself the path is the device.
TEST_F(DiskDiscovery, AFoundDisksDeviceFileIsItsStandInUnderAFakeTree)
{
    m_tree.AddDisk("sda", "100");
    m_manager.Refresh();
    ASSERT_EQ(OfferedPaths(), std::vector<std::string>{"/dev/sda"});
    const std::string file = m_manager.DeviceFile("/dev/sda");
    EXPECT_EQ(file, m_tree.Root() + "/dev/sda");
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(m_manager.DeviceFile("/elsewhere/disk.img"), "/elsewhere/disk.img");
    CDiskManager machine;
    EXPECT_EQ(machine.DeviceFile("/dev/sda"), "/dev/sda");
}

// udev makes the device node after the disk shows in /sys/block: a round
// between the two must not hide the disk until the next change.
TEST_F(DiskDiscovery, ADiskFoundBeforeItsDeviceNodeIsOfferedOnceItReads)
{
    m_tree.AddDisk("sda", "100");
    m_manager.Refresh();
    m_seen.Take();
    m_tree.AddDisk("sdb", "200");
    fs::remove(m_tree.Root() + "/dev/sdb");
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), std::vector<unsigned>{1});
    EXPECT_EQ(OfferedPaths(), std::vector<std::string>{"/dev/sda"});
    m_manager.Refresh(); // still unreadable: nothing new to tell
    EXPECT_TRUE(m_seen.Take().empty());

    Write(m_tree.Root() + "/dev/sdb", "");
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), std::vector<unsigned>{1});
    EXPECT_EQ(OfferedPaths(), (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
    m_manager.Refresh();
    EXPECT_TRUE(m_seen.Take().empty());
}

TEST_F(DiskDiscovery, FirstRefreshTellsBothAndAChangeOfBothTellsVolumesFirst)
{
    m_tree.AddDisk("sda", "100", "", 1);
    m_tree.SetMounts({FakeTree::MountLine(20, "/data", "/dev/sda1")}, {"/data"});
    Write(m_tree.Root() + "/dev/sda1", "");
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), (std::vector<unsigned>{0, 1}));
    auto volumes = m_manager.GetVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].name, "/data");
    EXPECT_EQ(volumes[0].diskNumber, 0);
    EXPECT_GT(volumes[0].totalSize, 0u);

    m_tree.AddDisk("sdb", "100");
    m_tree.SetMounts({FakeTree::MountLine(20, "/data", "/dev/sda1"), FakeTree::MountLine(21, "/more", "/dev/sda1")},
                     {"/more"});
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), (std::vector<unsigned>{0, 1}));

    // Only the mounts change.
    m_tree.SetMounts({FakeTree::MountLine(20, "/data", "/dev/sda1")});
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), std::vector<unsigned>{0});
}

TEST_F(DiskDiscovery, OffersOnlyWholeDisksWithoutPartitionsThatAreFreeAndOpenable)
{
    m_tree.AddDisk("sda", "100");                  // offered
    m_tree.AddDisk("sdb", "100", "", 2);           // partitioned
    m_tree.AddDisk("sdc", "100");                  // mounted whole
    m_tree.AddDisk("sdd", "100");                  // held by a mapper device
    Write(m_tree.Block("sdd") + "/holders/dm-0", "");
    m_tree.AddDisk("sde", "100");                  // node missing
    fs::remove(m_tree.Root() + "/dev/sde");
    m_tree.AddDisk("sdf", "100");                  // node cannot be opened
    fs::remove(m_tree.Root() + "/dev/sdf");
    fs::create_symlink("sdf", m_tree.Root() + "/dev/sdf");
    m_tree.AddDisk("sdg", "12ab");                 // size not a number
    m_tree.AddDisk("sdh", "100");                  // offered
    m_tree.AddDisk("ram0", "100");                 // never a candidate
    m_tree.AddDisk("zram0", "100");
    m_tree.AddDisk("loop0", "100");                // loop without a backing file
    m_tree.AddDisk("loop1", "100");                // attached loop
    Write(m_tree.Block("loop1") + "/loop/backing_file", "/images/a.img\n");
    m_tree.AddDisk("loop2", "0");                  // attached, empty
    Write(m_tree.Block("loop2") + "/loop/backing_file", "/images/b.img\n");
    m_tree.SetMounts({FakeTree::MountLine(20, "/c", "/dev/sdc")}, {"/c"});

    m_manager.Refresh();
    auto offered = Offered();
    EXPECT_EQ(OfferedPaths(), (std::vector<std::string>{"/dev/loop1", "/dev/sda", "/dev/sdh"}));
    // Numbers follow name order among the candidates: loop1, sda .. sdh.
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].driveNumber, 0);
    EXPECT_EQ(offered[1].driveNumber, 1);
    EXPECT_EQ(offered[2].driveNumber, 8);

    // Unmounting the whole disk offers it at the next refresh.
    m_seen.Take();
    m_tree.SetMounts({});
    m_manager.Refresh();
    EXPECT_EQ(m_seen.Take(), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(OfferedPaths(), (std::vector<std::string>{"/dev/loop1", "/dev/sda", "/dev/sdc", "/dev/sdh"}));
}

// A volume names the found disk it lies on, whole or in a partition, by
// that disk's number; a volume on no found disk names 0xFF, never disk 0.
TEST_F(DiskDiscovery, EachVolumeNamesTheDiskItLiesOnOr0xFF)
{
    m_tree.AddDisk("ram0", "100");       // in /sys/block, never a candidate
    m_tree.AddDisk("sda", "100", "", 2); // disk 0
    m_tree.AddDisk("sdb", "100");        // disk 1
    const struct {
        const char *point, *source;
        int disk;
    } cases[] = {
        {"/first", "/dev/sda1", 0},   {"/second", "/dev/sda2", 0},     {"/whole", "/dev/sdb", 1},
        {"/ram", "/dev/ram0", 0xFF},  {"/gone", "/dev/sdz1", 0xFF},    {"/lvm", "/dev/mapper/vg-home", 0xFF},
    };
    std::vector<std::string> lines, points;
    for (const auto &c : cases) {
        lines.push_back(FakeTree::MountLine(20 + int(lines.size()), c.point, c.source));
        points.push_back(c.point);
        Write(m_tree.Root() + c.source, "");
    }
    m_tree.SetMounts(lines, points);
    m_manager.Refresh();
    const auto volumes = m_manager.GetVolumes();
    ASSERT_EQ(volumes.size(), std::size(cases));
    for (size_t i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(volumes[i].name, cases[i].point);
        EXPECT_EQ(int(volumes[i].diskNumber), cases[i].disk) << cases[i].source;
    }
}

TEST_F(DiskDiscovery, FieldsFollowTheRecordRules)
{
    const std::string longWord(40, 'W');
    m_tree.AddDisk("sda", "1953525168", "ABC DEF-123 GHI");
    Write(m_tree.Block("sda") + "/device/serial", "   S123\n");
    Write(m_tree.Block("sda") + "/queue/logical_block_size", "4096\n");
    m_tree.AddDisk("sdb", "1", longWord + " " + longWord + " X");
    // No serial in sysfs: udev's database gives it.
    Write(m_tree.Block("sdb") + "/dev", "8:16\n");
    Write(m_tree.Root() + "/run/udev/data/b8:16", "S:disk/by-id/x\nE:ID_SERIAL_SHORT=  U77\nE:ID_MODEL=x\n");

    m_manager.Refresh();
    auto disks = Offered();
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_STREQ(disks[0].model, "ABCDEF-123");
    EXPECT_STREQ(disks[0].serialNumber, "S123");
    EXPECT_EQ(disks[0].size, 1000204886016ull);
    EXPECT_EQ(disks[0].bytesPerSector, 4096u);
    EXPECT_EQ(disks[0].partitionCount, 0);
    EXPECT_STREQ(disks[1].model, (longWord.substr(0, 31) + longWord.substr(0, 31)).c_str());
    EXPECT_STREQ(disks[1].serialNumber, "U77");
    EXPECT_EQ(disks[1].size, 512u);
    EXPECT_EQ(disks[1].bytesPerSector, 512u);
}

// A size past 64 bits leaves the disk out; a sector size that is 0, not a
// number or past 32 bits falls back to 512.
TEST_F(DiskDiscovery, SizesOutsideTheirFieldsAreRefused)
{
    struct Case {
        const char *sectors, *blockSize;
        bool offered;
        uint32_t bytesPerSector;
    } cases[] = {
        {"36028797018963967", "4294967295", true, 4294967295u}, // (2^64 - 1) / 512, 2^32 - 1
        {"36028797018963968", "512", false, 0},                 // one sector more overflows
        {"99999999999999999999", "512", false, 0},
        {"100", "4294967296", true, 512},
        {"100", "0", true, 512},
        {"100", "x", true, 512},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sectors) + " " + c.blockSize);
        m_tree.RemoveDisk("sda");
        m_manager.Refresh();
        m_tree.AddDisk("sda", c.sectors);
        Write(m_tree.Block("sda") + "/queue/logical_block_size", std::string(c.blockSize) + "\n");
        m_manager.Refresh();
        auto disks = Offered();
        ASSERT_EQ(disks.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            EXPECT_EQ(disks[0].bytesPerSector, c.bytesPerSector);
        }
    }
}

TEST(DiskText, ModelAndSerialStayInsideTheirFields)
{
    struct Case {
        std::string raw, model;
    } cases[] = {
        {"ABC DEF-123 GHI", "ABCDEF-123"},
        {"  ONE", "ONE"},
        {"", ""},
        {std::string(31, 'a') + " b", std::string(31, 'a') + "b"},
        {std::string(32, 'a') + " b", std::string(31, 'a') + "b"},
        {std::string(200, 'a') + " " + std::string(200, 'b'), std::string(31, 'a') + std::string(31, 'b')},
    };
    for (const auto &c : cases) {
        char out[64];
        std::memset(out, 'X', sizeof out);
        disk_text::Model(c.raw, out);
        EXPECT_EQ(std::string(out), c.model) << c.raw;
    }
    char serial[64];
    disk_text::Serial("   S123", serial);
    EXPECT_STREQ(serial, "S123");
    disk_text::Serial(std::string(63, 's') + "tail", serial);
    EXPECT_EQ(std::string(serial), std::string(63, 's'));
}

TEST_F(DiskDiscovery, ThirtyThreeDisksGiveTheNumbersZeroToThirtyOne)
{
    char name[8];
    for (int i = 0; i < 33; ++i) {
        std::snprintf(name, sizeof name, "vd%03d", i);
        m_tree.AddDisk(name, "8");
    }
    m_manager.Refresh();
    auto disks = Offered();
    ASSERT_EQ(disks.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(disks[i].driveNumber, i);
    EXPECT_STREQ(disks[31].devicePath, "/dev/vd031");
}

TEST_F(DiskDiscovery, MountinfoEscapesAreDecodedAndShortLinesSkipped)
{
    m_tree.AddDisk("sda", "100", "", 1);
    Write(m_tree.Root() + "/dev/sda1", "");
    m_tree.SetMounts({"20 1 8:1 / /my\\040disk rw - ext4 /dev/sda1 rw",  // no optional fields
                      "25 1 8:1 / /noopts - ext4 /dev/sda1 rw",          // one field missing
                      "21 1 8:1 / /cut rw,relatime - ext4",       // cut short
                      "22 1 8:1 / /short",                        // cut shorter
                      FakeTree::MountLine(23, "/proc", "proc"),   // no block device
                      FakeTree::MountLine(24, "/gone", "/dev/sdz9")},
                     {"/my disk", "/noopts", "/cut", "/short", "/gone"});
    m_manager.Refresh();
    auto volumes = m_manager.GetVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].name, "/my disk");
    EXPECT_EQ(volumes[0].index, 0);
    EXPECT_EQ(disk_text::Unescape("a\\011b\\134c\\0"), "a\tb\\c\\0");
    // Three octal digits up to \377; a first digit past 3 stays as it is.
    EXPECT_EQ(disk_text::Unescape("\\377\\477"), "\xff\\477");
}

TEST_F(DiskDiscovery, OverlayRootWithoutBlockMountsGivesNoVolumesAndNoReport)
{
    m_tree.SetMounts({"30 1 0:40 / / rw,relatime - overlay overlay rw,lowerdir=/a"});
    m_tree.AddDisk("sda", "100");
    m_manager.Refresh();
    m_manager.Refresh();
    EXPECT_TRUE(m_manager.GetVolumes().empty());
    EXPECT_EQ(m_seen.Take(), std::vector<unsigned>{1});
    EXPECT_EQ(m_asserts.Total(), 0);
}

TEST_F(DiskDiscovery, RefreshThreadFindsANewDiskWithinTwoRoundsAndStops)
{
    m_tree.AddDisk("sda", "100");
    m_manager.StartRefreshThread();
    // The host's start refreshes once before the thread runs.
    EXPECT_EQ(Offered().size(), 1u);
    EXPECT_TRUE(m_manager.HasRefreshThread());
    m_seen.Take();
    m_tree.AddDisk("sdb", "100");
    // A round may catch the disk half made (no device node yet) and tell
    // it before the next round reads it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kDiskRefreshIntervalMs);
    bool offered = false;
    while (!offered) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                           .count());
        if (left <= 0 || !m_seen.WaitFor(DISK_NOTIFY_DISKS, left))
            break;
        m_seen.Take();
        offered = Offered().size() == 2u;
    }
    EXPECT_TRUE(offered) << "the new disk was not offered within 6 s";
    m_manager.StopRefreshThread();
    EXPECT_FALSE(m_manager.HasRefreshThread());
}

TEST_F(DiskDiscovery, DestroyingWithTheThreadRunningIsReportedAndStopsIt)
{
    m_asserts.Expect(kDiskSource, 18);
    {
        CDiskManager manager;
        manager.SetRoot(m_tree.Root());
        manager.StartRefreshThread();
    }
    EXPECT_EQ(m_asserts.Count(kDiskSource, 18), 1);
}

// A refresh notifying while the user-interface thread reads the list and
// its observers come and go: removal waits for a notification in flight,
// so no observer is called after it is gone.
TEST_F(DiskDiscovery, ObserversLeaveSafelyWhileRefreshesNotify)
{
    m_tree.AddDisk("sda", "100");
    m_manager.Refresh();
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread refresher([&] {
        for (int i = 0; !stop; ++i, ++rounds) {
            if (i % 2)
                m_tree.AddDisk("sdb", "100");
            else
                m_tree.RemoveDisk("sdb");
            m_manager.Refresh();
        }
    });
    struct Counting : CObserver<unsigned int> {
        int calls = 0;
        void OnNotify(unsigned int, CObservable<unsigned int> *) override { ++calls; }
    };
    size_t reads = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; (round < 300 || rounds < 100) && std::chrono::steady_clock::now() < limit; ++round) {
        auto *observer = new Counting;
        m_manager.AddObserver(observer);
        reads += Offered().size();
        m_manager.RemoveObserver(observer);
        delete observer;
    }
    stop = true;
    refresher.join();
    EXPECT_GE(rounds, 100) << "the refresher did not get going within 20 s";
    EXPECT_GE(reads, 300u);
}

// A format-tool disk image on a real loop device, read through the machine's
// own /sys/block. Attaching a loop device needs root and /dev/loop-control,
// so the test skips with a message where the machine refuses it.
TEST(DiskDiscoveryLoop, AttachedImageIsFoundOpensAndIsGoneWhenDetached)
{
    KIVO_REQUIRE_COMMANDS("python3", "ffmpeg", "flock", "losetup");
    streamtest::AssertionSink asserts;
    std::string fixture = avptest::MakeFixture("scenarios/reader_records.json");
    ASSERT_FALSE(fixture.empty());
    kivotest::TempDir tmp;
    std::string image = avptest::CopyFixture(fixture, tmp);
    int status = 0;
    std::string device = kivotest::RunCommand("losetup --show -f -r '" + image + "' 2>&1", &status);
    while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
        device.pop_back();
    if (status != 0 || device.compare(0, 9, "/dev/loop") != 0)
        GTEST_SKIP() << "losetup cannot attach a loop device here: " << device;
    struct Detach {
        std::string device;
        ~Detach() { kivotest::RunCommand("losetup -d '" + device + "' 2>&1"); }
    } detach{device};

    CDiskManager manager;
    auto find = [&](physical_disk_info &found) {
        manager.Refresh();
        std::vector<physical_disk_info> disks;
        manager.GetUnpartitionedDisks(disks);
        for (const auto &d : disks)
            if (device == d.devicePath) {
                found = d;
                return true;
            }
        return false;
    };
    physical_disk_info disk{};
    ASSERT_TRUE(find(disk)) << device << " was not offered";
    EXPECT_EQ(disk.size, fs::file_size(image));

    ASSERT_TRUE(AVPSTORE_Initial(nullptr, nullptr, 0));
    avp_dir_handle dir = AVPSTORE_AddPlayBackDir(disk.devicePath, nullptr);
    EXPECT_NE(dir, 0u);
    GUID channel = StringToGuid("{5EC0C0DE-0000-4000-8000-000000000003}"), node;
    CreateGuid(&node);
    EXPECT_TRUE(AVPSTORE_ConnectDirHandelAndNode(dir, &node, &channel));
    AVPSTORE_Quit();

    kivotest::RunCommand("losetup -d '" + device + "' 2>&1");
    detach.device.clear();
    EXPECT_FALSE(find(disk)) << device << " is still offered after detaching";
}

} // namespace

} // namespace disk_manager_test
