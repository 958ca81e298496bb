#pragma once
// A tmpfs of the test's own mounted on a fresh folder (as root), unmounted
// with the object: a small disk to fill, or a file system apart from the
// rest.
#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace velmora::testing {

class Tmpfs {
public:
    Tmpfs(const std::filesystem::path& where, int kib, unsigned long flags = 0) : m_path(where) {
        std::filesystem::create_directories(m_path);
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        m_mounted = mount("tmpfs", m_path.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~Tmpfs() {
        if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool Mounted() const { return m_mounted; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_mounted = false;
};

}  // namespace velmora::testing
