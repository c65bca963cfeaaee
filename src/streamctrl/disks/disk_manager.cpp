/*
 * Keeps tables of the machine's disks and mounted volumes by reading /proc, /sys and /dev below a
 * root path that can be changed. A loop thread calls Refresh, which takes a light scan, compares
 * it with the last one and rereads details when something changed, a table is empty or a disk
 * could not be read. The tables and the remembered scan share m_lock, and observers are told after
 * it is released. StartRefreshThread fills the tables once before the thread exists;
 * StopRefreshThread must come before the manager goes away.
 */
#include "streamctrl/disks/disk_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char kDiskSource[] = "KIVO\\DiskManager";
const char kRefreshThreadName[] = "磁盘管理线程";


// The first line of a small sysfs-style file, at most 4095 bytes.
bool ReadLine(const std::string &path, std::string &out)
{
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f)
        return false;
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return false;
    out.assign(buf, n);
    size_t end = out.find('\n');
    if (end != std::string::npos)
        out.resize(end);
    return true;
}

bool Exists(const std::string &path)
{
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string &path)
{
    std::vector<std::string> names;
    DIR *d = ::opendir(path.c_str());
    if (!d)
        return names;
    while (dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    // readdir promises no order. Sorting gives the same set of disks the same numbers in each
    // round, so Refresh does not see changes that are not there.
    std::sort(names.begin(), names.end());
    return names;
}

bool StartsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool SameKeys(const std::map<int, physical_disk_info> &a, const std::map<int, physical_disk_info> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto &x, const auto &y) { return x.first == y.first; });
}

// A plain decimal number (trailing blanks allowed); false for anything else
// or a value past 64 bits.
bool ParseDecimal(std::string text, uint64_t &value)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    // The largest 64-bit value has 20 digits, so longer text is refused outright, leading zeros
    // included.
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t d = uint64_t(c - '0');
        // Tests v * 10 + d for overflow without computing it. After 1844674407370955161 a last
        // digit 5 gives exactly the 64-bit maximum and passes, while for 6 the limit falls to
        // 1844674407370955160 and the number is refused.
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

// A count of 512-byte sectors as bytes; false past 64 bits.
bool ParseSectors(const std::string &text, uint64_t &bytes)
{
    uint64_t sectors = 0;
    // The bound is checked before multiplying, so the product cannot wrap; "2048" gives 1048576
    // bytes.
    if (!ParseDecimal(text, sectors) || sectors > UINT64_MAX / 512)
        return false;
    bytes = sectors * 512;
    return true;
}

// Whole disks the discovery may offer: no RAM disks, and loop devices only
// while attached to a file.
bool IsCandidate(const std::string &block, const std::string &name)
{
    if (StartsWith(name, "ram") || StartsWith(name, "zram"))
        return false;
    if (StartsWith(name, "loop")) {
        std::string backing, size;
        if (!ReadLine(block + "/" + name + "/loop/backing_file", backing) || backing.empty())
            return false;
        uint64_t bytes = 0;
        return ReadLine(block + "/" + name + "/size", size) && ParseSectors(size, bytes) && bytes != 0;
    }
    return true;
}

std::string Basename(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CopyText(const std::string &text, char *out, size_t size)
{
    // Leaves room for the terminator, so longer text is cut to size - 1 bytes. The size must be at
    // least 1.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

// ---- texts ----

void disk_text::Model(const std::string &raw, char (&out)[64])
{
    std::string joined;
    size_t pos = 0;
    // Joins the first two words without a blank, up to 31 bytes of each, so "AB CD200 X" gives
    // "ABCD200". At most 62 bytes result, which fits the 64-byte field with its terminator.
    for (int word = 0; word < 2; ++word) {
        pos = raw.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string::npos)
            break;
        size_t end = raw.find_first_of(" \t\r\n", pos);
        if (end == std::string::npos)
            end = raw.size();
        joined += raw.substr(pos, std::min<size_t>(end - pos, 31));
        pos = end;
    }
    CopyText(joined, out, sizeof out);
}

void disk_text::Serial(const std::string &raw, char (&out)[64])
{
    // Text of blanks only gives an empty serial; otherwise leading blanks and trailing line ends
    // and spaces go, and blanks inside stay.
    size_t start = raw.find_first_not_of(" \t");
    std::string s = start == std::string::npos ? std::string() : raw.substr(start);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    CopyText(s, out, sizeof out);
}

std::string disk_text::Unescape(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // mountinfo writes blanks and similar characters as a backslash and three octal digits:
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. A first digit up to 3 keeps the value
        // within 255, and an incomplete sequence is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// ---- life ----

CDiskManager::CDiskManager() = default;

CDiskManager::~CDiskManager()
{
    // The host must stop the thread first; stopping it here still keeps the
    // thread from running on a freed manager.
    CheckReport(m_thread == nullptr, kDiskSource, ReportId(18));
    StopRefreshThread();
}

CDiskManager *CDiskManager::Instance()
{
    return CSingleton<CDiskManager>::Instance();
}

void CDiskManager::ReleaseInstance()
{
    CSingleton<CDiskManager>::DestroyInstance();
}

void CDiskManager::SetRoot(const std::string &root)
{
    CAutoLock guard(&m_lock);
    m_root = root;
}

std::string CDiskManager::DeviceFile(const std::string &devicePath)
{
    CAutoLock guard(&m_lock);
    // Only paths below /dev/ move under the root; others come back unchanged.
    return StartsWith(devicePath, "/dev/") ? m_root + devicePath : devicePath;
}

void CDiskManager::StartRefreshThread()
{
    // The first round runs on the caller's thread, so the tables are filled before this returns.
    Refresh();
    m_thread =
        CShareManager::CreateLoopThread(RefreshThreadProc, this, kDiskRefreshIntervalMs, kDiskSource, 189,
                                        kRefreshThreadName);
    CheckReport(m_thread != nullptr, kDiskSource, ReportId(190));
}

void CDiskManager::StopRefreshThread()
{
    // Makes a second stop harmless, which the destructor relies on after the host has already
    // stopped the thread.
    if (!m_thread)
        return;
    CShareManager::DestoryThread(m_thread, kDiskSource, 200);
    m_thread = nullptr;
}

void CDiskManager::RefreshThreadProc(void *param)
{
    static_cast<CDiskManager *>(param)->Refresh();
}

// ---- reading the machine ----

// The block-device mounts in mount order, at most 26. Lines cut short (no
// " - " separator or too few fields) are skipped.
std::vector<CDiskManager::Mount> CDiskManager::ReadMounts(const std::string &root)
{
    std::vector<Mount> mounts;
    std::ifstream in(root + "/proc/self/mountinfo");
    std::string line;
    while (mounts.size() < size_t(kMaxVolumes) && std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t pos = 0;
        while ((pos = line.find_first_not_of(' ', pos)) != std::string::npos) {
            size_t end = line.find(' ', pos);
            if (end == std::string::npos)
                end = line.size();
            fields.push_back(line.substr(pos, end - pos));
            pos = end;
        }
        auto dash = std::find(fields.begin(), fields.end(), "-");
        // Six fields stand before the separator, the fifth being the mount point. After it come
        // the file system type and the source, so the separator and two more fields are the least
        // that can be read.
        if (dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3)
            continue;
        Mount m{disk_text::Unescape(*(dash + 2)), disk_text::Unescape(fields[4])};
        if (!StartsWith(m.source, "/dev/"))
            continue;
        struct stat st;
        // Looks the source up below the root, and takes a regular file as well as a block device.
        if (::stat((root + m.source).c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)))
            continue;
        mounts.push_back(m);
    }
    return mounts;
}

CDiskManager::Scan CDiskManager::ScanMachine(const std::string &root, const std::vector<Mount> &mounts)
{
    Scan scan;
    const std::string block = root + "/sys/block";
    int number = 0;
    for (const std::string &name : ListDir(block)) {
        if (number > kMaxDiskNumber)
            break;
        // Only candidates use up a number: with loop0 unattached, sda and sdb become 0 and 1.
        if (IsCandidate(block, name))
            scan.disks[number++] = name;
    }
    for (const auto &disk : scan.disks) {
        const int n = disk.first;
        const std::string &name = disk.second;
        // An entry in holders means another block device, such as a mapper or RAID device, is
        // built on this disk.
        bool held = !ListDir(block + "/" + name + "/holders").empty();
        // This finds a file system mounted straight from the whole disk. A mounted partition has
        // another base name, but its disk already counts as partitioned in GetUnpartitionedDisks.
        bool mounted = std::any_of(mounts.begin(), mounts.end(),
                                   [&](const Mount &m) { return Basename(m.source) == name; });
        if (held || mounted)
            scan.inUse.insert(n);
    }
    for (size_t i = 0; i < mounts.size(); ++i)
        scan.volumeKeys.push_back(std::to_string(i) + '\t' + mounts[i].source + '\t' + mounts[i].point);
    return scan;
}

// False leaves the disk out: no size, a size that is not a decimal number,
// or a device node that is missing or cannot be opened for reading.
bool CDiskManager::ReadDisk(const std::string &root, int number, const std::string &name, physical_disk_info &out)
{
    // Clears the caller's uninitialised record, so texts that cannot be read below stay empty.
    std::memset(&out, 0, sizeof out);
    const std::string dir = root + "/sys/block/" + name;
    const std::string path = "/dev/" + name;
    if (path.size() >= sizeof out.devicePath)
        return false;
    out.driveNumber = uint8_t(number);
    CopyText(path, out.devicePath, sizeof out.devicePath);

    std::string text;
    if (!ReadLine(dir + "/size", text) || !ParseSectors(text, out.size))
        return false;
    int fd = ::open((root + path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);

    unsigned partitions = 0;
    // A partition shows as a subdirectory of its disk that holds an entry named partition; other
    // entries add nothing.
    for (const std::string &entry : ListDir(dir))
        partitions += Exists(dir + "/" + entry + "/partition") ? 1 : 0;
    // Capped before narrowing to one byte: 256 would otherwise become 0 and make the disk look
    // unpartitioned.
    out.partitionCount = uint8_t(std::min(partitions, 255u));

    if (ReadLine(dir + "/device/model", text))
        disk_text::Model(text, out.model);
    if (ReadLine(dir + "/device/serial", text) && text.find_first_not_of(" \t") != std::string::npos) {
        disk_text::Serial(text, out.serialNumber);
    } else if (ReadLine(dir + "/dev", text)) {
        // Without a serial from the device itself, the udev record is tried. It is named after the
        // device number, so "8:0" leads to the file b8:0.
        std::ifstream udev(root + "/run/udev/data/b" + text);
        const std::string key = "E:ID_SERIAL_SHORT=";
        for (std::string line; std::getline(udev, line);)
            if (StartsWith(line, key.c_str())) {
                disk_text::Serial(line.substr(key.size()), out.serialNumber);
                break;
            }
    }
    out.bytesPerSector = 512;
    if (ReadLine(dir + "/queue/logical_block_size", text)) {
        uint64_t bytes = 0;
        // A missing, zero or oversized value leaves the 512 set above.
        if (ParseDecimal(text, bytes) && bytes > 0 && bytes <= UINT32_MAX)
            out.bytesPerSector = uint32_t(bytes);
    }
    return true;
}

uint8_t CDiskManager::DiskOf(const std::string &root, const std::map<int, std::string> &disks,
                             const std::string &source)
{
    const std::string base = Basename(source);
    // A source belongs to a disk if it is the disk itself or a directory below it in /sys/block,
    // as sda1 is below sda. 0xFF tells that no listed disk matches, for instance for a mapper
    // device whose own entry got no number.
    for (const auto &[n, name] : disks)
        if (base == name || Exists(root + "/sys/block/" + name + "/" + base))
            return uint8_t(n);
    return 0xFF;
}

// One round. The disks are compared with the last round's by number and
// device name (and whether each is in use), the volumes by index, source
// and mount point. A table is rebuilt when its set changed or it is empty;
// observers hear 0 for volumes, then 1 for disks, once the lock is released.
// An empty volume set (an overlay root) is normal and tells nothing.
void CDiskManager::Refresh()
{
    bool volumesChanged = false;
    bool disksChanged = false;
    {
        // Held for the whole round, so readers wait for it to end and do not see a half-built
        // table.
        CAutoLock guard(&m_lock);
        const std::string root = m_root;
        std::vector<Mount> mounts = ReadMounts(root);
        Scan scan = ScanMachine(root, mounts);
        volumesChanged = scan.volumeKeys != m_volumeKeys;
        disksChanged = scan.disks != m_diskSet || scan.inUse != m_inUse;
        // A disk shows in /sys/block before its device node is made, so one
        // that cannot be read yet is tried again next round and announced
        // once it reads.
        if (disksChanged || m_disks.empty() || m_diskUnread) {
            std::map<int, physical_disk_info> disks;
            m_diskUnread = false;
            for (const auto &[n, name] : scan.disks) {
                physical_disk_info info;
                if (ReadDisk(root, n, name, info))
                    disks[n] = info;
                else
                    m_diskUnread = true;
            }
            // Catches a disk that reads one round late. If disk 1 shows up without its node, the
            // first round stores only disk 0; in the next the scan is unchanged, but {0, 1}
            // differs from {0} and is announced.
            disksChanged = disksChanged || !SameKeys(disks, m_disks);
            m_disks = std::move(disks);
        }
        if (volumesChanged || m_volumes.empty()) {
            m_volumes.clear();
            for (size_t i = 0; i < mounts.size(); ++i) {
                struct statvfs vfs;
                // A mount that cannot be queried is left out while the others keep their index, so
                // the numbers in m_volumes may have gaps.
                if (::statvfs((root + mounts[i].point).c_str(), &vfs) != 0)
                    continue;
                disk_volume_info v{};
                v.name = mounts[i].point;
                v.index = uint8_t(i);
                v.diskNumber = DiskOf(root, scan.disks, mounts[i].source);
                v.totalSize = uint64_t(vfs.f_blocks) * vfs.f_frsize;
                // f_bavail leaves out blocks reserved for privileged users, so free plus used
                // space can be less than the total. Both counts are in units of f_frsize: 1000
                // blocks of 4096 make 4096000 bytes.
                v.freeSize = uint64_t(vfs.f_bavail) * vfs.f_frsize;
                m_volumes[int(i)] = v;
            }
        }
        // Moved only now, because DiskOf still needed scan.disks for the volumes.
        m_diskSet = std::move(scan.disks);
        m_volumeKeys = std::move(scan.volumeKeys);
        m_inUse = std::move(scan.inUse);
    }
    if (volumesChanged)
        NotifyObservers(DISK_NOTIFY_VOLUMES);
    if (disksChanged)
        NotifyObservers(DISK_NOTIFY_DISKS);
}

void CDiskManager::GetUnpartitionedDisks(std::vector<physical_disk_info> &out)
{
    CAutoLock guard(&m_lock);
    // Appends to the caller's list without clearing it. A disk with no partitions is still left
    // out when it is mounted whole or held by another device.
    for (const auto &[n, info] : m_disks)
        if (info.partitionCount == 0 && m_inUse.count(n) == 0)
            out.push_back(info);
}

std::vector<disk_volume_info> CDiskManager::GetVolumes()
{
    CAutoLock guard(&m_lock);
    std::vector<disk_volume_info> out;
    for (const auto &[i, v] : m_volumes)
        out.push_back(v);
    return out;
}

void CDiskManager::Clear()
{
    CAutoLock guard(&m_lock);
    m_disks.clear();
    m_volumes.clear();
    // The remembered scan goes too, so the next Refresh compares against nothing, rebuilds the
    // tables and announces what it finds.
    m_diskSet.clear();
    m_volumeKeys.clear();
    m_inUse.clear();
}
