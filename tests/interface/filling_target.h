// A target folder that fills up: a small tmpfs where the machine allows
// mounts (unmounted at scope end), else a seam in the file layer that
// answers ENOSPC to a write that would take the files under the folder
// past the capacity (their sizes as they stand, so that a cut file frees
// its bytes again).
#pragma once

#include "platform/file.h"
#include "support/test_support.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace uitest {

class FillingTarget {
public:
    explicit FillingTarget(uint64_t capacity) : m_mount(std::make_unique<kivotest::SmallMount>(capacity, false))
    {
        if (!m_mount->Path().empty())
            return;
        m_mount.reset();
        m_dir = std::make_unique<kivotest::TempDir>();
        const std::string dir = m_dir->Path();
        plat::SetFileFaultHook([dir, capacity](plat::FileOp op, const std::string &path, uint64_t offset,
                                               uint32_t len) {
            if (op != plat::FileOp::Write || path.rfind(dir + "/", 0) != 0)
                return 0;
            std::error_code ec;
            uint64_t used = 0, size = 0;
            for (const auto &e : std::filesystem::recursive_directory_iterator(dir, ec))
                if (e.is_regular_file(ec))
                    used += e.file_size(ec);
            if (std::filesystem::exists(path, ec))
                size = std::filesystem::file_size(path, ec);
            const uint64_t end = offset + len;
            return end > size && used + (end - size) > capacity ? ENOSPC : 0;
        });
    }
    ~FillingTarget()
    {
        if (m_dir)
            plat::SetFileFaultHook(nullptr);
    }
    FillingTarget(const FillingTarget &) = delete;
    FillingTarget &operator=(const FillingTarget &) = delete;

    const std::string &Path() const { return m_mount ? m_mount->Path() : m_dir->Path(); }
    bool Mounted() const { return m_mount != nullptr; }

private:
    std::unique_ptr<kivotest::SmallMount> m_mount;
    std::unique_ptr<kivotest::TempDir> m_dir;
};

} // namespace uitest
