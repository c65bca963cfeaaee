// Disk discovery: the whole disks attached to the machine and the mounted
// block-device volumes, refreshed every 2000 ms on the host's loop thread.
// Observers get 0 when the volumes changed and 1 when the disks changed,
// on the refreshing thread and after the manager's lock is released; the
// observable's own lock lets the user-interface thread remove an observer
// at any time (removal waits for a notification in flight).
//
// On Linux the disks are the entries of /sys/block and the volumes the
// mounts of /proc/self/mountinfo; SetRoot points every path at a fake tree
// for tests, where regular files stand in for device nodes.
#pragma once

#include "common/critical_section.h"
#include "common/observer.h"
#include "common/share_manager.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One whole disk; zeroed before it is filled. Texts are NUL-terminated.
struct physical_disk_info {
    uint8_t driveNumber;
    uint8_t partitionCount;
    char devicePath[32]; // "/dev/NAME"
    char serialNumber[64];
    char model[64]; // first two words of the drive's model, joined
    uint64_t size;  // bytes
    uint32_t bytesPerSector;
};
static_assert(sizeof(physical_disk_info::devicePath) == 32);
static_assert(sizeof(physical_disk_info::serialNumber) == 64);
static_assert(sizeof(physical_disk_info::model) == 64);

// One mounted block-device volume.
struct disk_volume_info {
    std::string name;   // the mount point
    uint8_t index;      // 0..25, in mount order
    uint8_t diskNumber; // the found disk that holds it, 0xFF when none
    char rootPath[16];  // unused here (no drive letters); empty
    char label[32];     // no label on Linux; empty
    uint64_t totalSize;
    uint64_t freeSize; // available to the caller
};

constexpr unsigned kDiskRefreshIntervalMs = 2000;
constexpr int kMaxDiskNumber = 31;
constexpr int kMaxVolumes = 26;
constexpr unsigned DISK_NOTIFY_VOLUMES = 0;
constexpr unsigned DISK_NOTIFY_DISKS = 1;

// Text helpers of the discovery, exposed for tests.
namespace disk_text {
// The first two blank-separated words, each cut at 31 characters, joined.
void Model(const std::string &raw, char (&out)[64]);
// Leading blanks and the trailing line end removed, at most 63 characters.
void Serial(const std::string &raw, char (&out)[64]);
// A mountinfo field with its octal escapes (\040 and the like) decoded.
std::string Unescape(const std::string &field);
} // namespace disk_text

class CDiskManager : public CObservable<unsigned int> {
public:
    CDiskManager();
    ~CDiskManager() override;

    static CDiskManager *Instance();
    static void ReleaseInstance();

    // Prefix of the sysfs, /dev, udev and mountinfo paths; "" is the machine.
    void SetRoot(const std::string &root);
    // The file to open for a device path of the found disks ("/dev/NAME"):
    // under a fake tree its stand-in there, else the path itself.
    std::string DeviceFile(const std::string &devicePath);

    // One discovery round; see the .cpp for the rules.
    void Refresh();
    // Appends every found disk without partitions that is not in use, in
    // number order. Safe on any thread.
    void GetUnpartitionedDisks(std::vector<physical_disk_info> &out);
    std::vector<disk_volume_info> GetVolumes();
    // Shutdown: empties both tables.
    void Clear();

    // Host start-up: one Refresh, then the loop thread. Shutdown stops it.
    void StartRefreshThread();
    void StopRefreshThread();
    bool HasRefreshThread() const { return m_thread != nullptr; }
    static void RefreshThreadProc(void *param);

private:
    // What one scan of the machine found.
    struct Scan {
        std::map<int, std::string> disks;  // number -> kernel name
        std::vector<std::string> volumeKeys; // "index source mount point"
        std::set<int> inUse;               // disks mounted or held
    };
    struct Mount {
        std::string source;
        std::string point;
    };

    std::vector<Mount> ReadMounts(const std::string &root);
    Scan ScanMachine(const std::string &root, const std::vector<Mount> &mounts);
    bool ReadDisk(const std::string &root, int number, const std::string &name, physical_disk_info &out);
    uint8_t DiskOf(const std::string &root, const std::map<int, std::string> &disks, const std::string &source);

    CCriticalSection m_lock;                     // guards everything below
    std::map<int, physical_disk_info> m_disks GUARDED_BY(m_lock);
    std::map<int, disk_volume_info> m_volumes GUARDED_BY(m_lock);
    std::map<int, std::string> m_diskSet GUARDED_BY(m_lock); // last found disks
    bool m_diskUnread GUARDED_BY(m_lock) = false; // a found disk could not be read yet
    std::vector<std::string> m_volumeKeys GUARDED_BY(m_lock); // last found volumes
    std::set<int> m_inUse GUARDED_BY(m_lock);
    std::string m_root GUARDED_BY(m_lock);

    HTHREAD m_thread = nullptr; // host thread only
};
