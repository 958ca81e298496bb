/*
 * Turns a screen resolution into page sizes, and gives each running copy a window slot that sets
 * where its window goes. The sizing functions are plain arithmetic without shared state:
 * ZoomThatFits lowers a zoom to what the screen holds, and ScaledPageArea turns a zoom into
 * pixels. TakeWindowSlot keeps its state in small files, one per working folder, and SlotPosition
 * turns the number it returns into coordinates.
 */
#include "app/gtk/desktop_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace velmora {
namespace {

constexpr double kPlainDpi = 96.0;
constexpr const char* kSlotFile = "window-slot";

constexpr double kLargestSide = 1 << 30;

int ScaledSide(int64_t side, double zoom) {
    // A hair of tolerance: 760 * 1.25 is 950, not 951 from rounding noise.
    const double scaled = std::ceil(double(side) * zoom - 1e-6);
    // Clamped while still a double, because converting a value outside int's range is undefined.
    return static_cast<int>(std::clamp(scaled, 1.0, kLargestSide));
}

// Where along one side a slot's window begins: centred, then on by `step`
// per slot, wrapping round the free room.
int SlotStart(int start, int room, int slot, int step) {
    // Without this, a room of -1 would make the divisor below zero.
    if (room <= 0) return start;
    // With room 100 and step 48, slots 0, 1 and 2 get offsets 50, 98 and 146 % 101 = 45.
    const long offset = room / 2 + static_cast<long>(slot) * step;
    return start + static_cast<int>(offset % (room + 1));
}

std::string WithoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The slot noted in `folder` for `display` ("<slot> <display>"), or -1.
int ReadSlot(const std::string& folder, const std::string& display) {
    int fd = open((folder + "/" + kSlotFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return -1;
    char* end = nullptr;
    long v = std::strtol(buf, &end, 10);
    if (end == buf || v < 0 || v >= 1000 || *end != ' ') return -1;
    std::string on(end + 1);
    if (!on.empty() && on.back() == '\n') on.pop_back();
    // A note for another display counts as none, so each display numbers its slots from 0.
    return on == display ? static_cast<int>(v) : -1;
}

bool WriteSlot(const std::string& folder, int slot, const std::string& display) {
    int fd = open((folder + "/" + kSlotFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = std::to_string(slot) + " " + display + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close runs first, so the descriptor is released even after a failed write.
    return close(fd) == 0 && ok;
}

}  // namespace

double TextZoomForResolution(double dpi) {
    // Written as a negation so that NaN is caught too.
    if (!(dpi > 0) || !std::isfinite(dpi)) return 1.0;
    return dpi / kPlainDpi;
}

WindowSize ScaledPageArea(int64_t width, int64_t height, double zoom) {
    if (!(zoom > 0) || !std::isfinite(zoom)) zoom = 1.0;
    return {ScaledSide(width, zoom), ScaledSide(height, zoom)};
}

double ZoomThatFits(WindowSize page, double zoom, WindowSize frame, WindowSize screen) {
    double fit = zoom;
    if (screen.width > 0 && page.width > 0)
        fit = std::min(fit, double(screen.width - std::max(0, frame.width)) / page.width);
    if (screen.height > 0 && page.height > 0)
        fit = std::min(fit, double(screen.height - std::max(0, frame.height)) / page.height);
    // A frame larger than the screen would otherwise give a zero or negative zoom.
    return std::max(fit, 0.1);
}

Position SlotPosition(WindowSize window, ScreenArea area, int slot, int step) {
    slot = std::max(0, slot);
    step = std::max(1, step);
    return {SlotStart(area.x, area.width - window.width, slot, step),
            SlotStart(area.y, area.height - window.height, slot, step)};
}

int TakeWindowSlot(const std::string& base, const std::string& prefix, const std::string& ownFolder,
                   const std::string& display) {
    const std::string own = WithoutSlash(ownFolder);
    int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return 0;
    // Held until the slot is noted, otherwise two copies could both find the same number free.
    flock(baseFd, LOCK_EX);  // released with the descriptor
    std::set<int> taken;
    if (DIR* dir = opendir(base.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string folder = WithoutSlash(base) + "/" + name;
            // A note this copy left earlier must not block its own slot.
            if (folder == own) continue;
            int slot = ReadSlot(folder, display);
            if (slot >= 0) taken.insert(slot);
        }
        closedir(dir);
    }
    // Gaps are refilled: with 0 and 2 taken, the answer is 1.
    int slot = 0;
    while (taken.count(slot)) ++slot;
    // Other copies cannot see a slot that was not noted, so the window falls back to the centre.
    if (!WriteSlot(own, slot, display)) slot = 0;
    close(baseFd);
    return slot;
}

}  // namespace velmora
