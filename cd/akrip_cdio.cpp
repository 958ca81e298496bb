// The CD-audio library over libcdio: real drives and disc images.
#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "cd/akrip.h"

namespace velmora {
namespace {

constexpr lsn_t kPregapFrames = 150;  // MSF 00:02:00 is logical block 0

// libcdio prints its warnings to standard output, which carries the
// program's own trace lines; its messages go to standard error instead.
void LogToStandardError(cdio_log_level_t level, const char message[]) {
    if (level < cdio_loglevel_default && level != CDIO_LOG_ASSERT) return;
    std::fprintf(stderr, "libcdio: %s\n", message);
    if (level == CDIO_LOG_ASSERT) std::abort();  // the library's own invariant broke
}

// libcdio is not safe to enter from two threads at once: its driver table
// and log handler are unlocked globals, and a message logged on one thread
// while another logs trips its recursion check and aborts the process.  A
// rip on its worker and a listing on the user-interface thread may both be
// in it, so every call into libcdio holds this lock.  It is never destroyed,
// because a worker may still be finishing while the process exits.
std::mutex& CdioLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Called with CdioLock held.
void EnsureCdioReady() {
    static bool ready = false;
    if (ready) return;
    cdio_log_set_handler(LogToStandardError);
    cdio_init();
    ready = true;
}

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[s.size() - n + i];
        if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
    }
    return true;
}

// Disc images are recognised by their name; anything else is a device.
driver_id_t DriverFor(const std::string& entry) {
    if (EndsWith(entry, ".cue") || EndsWith(entry, ".bin")) return DRIVER_BINCUE;
    if (EndsWith(entry, ".toc")) return DRIVER_CDRDAO;
    if (EndsWith(entry, ".nrg")) return DRIVER_NRG;
    return DRIVER_DEVICE;
}

// OpenEntry, DiscoveredDrives and ProductIdOf call into libcdio: CdioLock
// must be held.
CdIo_t* OpenEntry(const std::string& entry) {
    EnsureCdioReady();
    return cdio_open(entry.c_str(), DriverFor(entry));
}

std::vector<std::string> DiscoveredDrives() {
    EnsureCdioReady();
    std::vector<std::string> found;
    char** list = cdio_get_devices(DRIVER_DEVICE);
    for (char** p = list; p && *p && found.size() < size_t(kMaxCdDrives); ++p) found.emplace_back(*p);
    if (list) cdio_free_device_list(list);
    return found;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// The drive's model as libcdio reports it; an entry that cannot be opened
// (a missing image, a device we may not read) goes by its file name so the
// list still shows something the user recognises.
std::string ProductIdOf(const std::string& entry) {
    std::string model;
    if (CdIo_t* cd = OpenEntry(entry)) {
        cdio_hwinfo_t hw{};
        if (cdio_get_hwinfo(cd, &hw))
            model = TrimRight(std::string(hw.psz_model, strnlen(hw.psz_model, sizeof hw.psz_model)));
        cdio_destroy(cd);
    }
    if (model.empty()) {
        const size_t slash = entry.find_last_of('/');
        model = slash == std::string::npos ? entry : entry.substr(slash + 1);
    }
    return model;
}

// Copies `text` into a zero-terminated field, cut at a character boundary.
void CopyText(char* field, size_t size, const std::string& text) {
    size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void PutBigEndian16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void PutBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

class CdioLibrary final : public CdAudioLibrary {
public:
    explicit CdioLibrary(std::optional<std::vector<std::string>> devices)
        : m_fixed(std::move(devices)) {}
    ~CdioLibrary() override {
        std::lock_guard<std::mutex> lock(CdioLock());
        for (auto& [id, drive] : m_open) cdio_destroy(drive.cd);
    }

    int GetCDList(CDLIST* list) override {
        if (!list) return 0;
        std::lock_guard<std::mutex> lock(CdioLock());
        const std::vector<std::string> entries = Entries();
        list->num = 0;
        for (const std::string& entry : entries) {
            CDREC& rec = list->cd[list->num];
            std::memset(&rec, 0, sizeof rec);
            rec.ha = 0;
            rec.tgt = list->num;
            rec.lun = 0;
            CopyText(rec.productId, sizeof rec.productId, ProductIdOf(entry));
            ++list->num;
        }
        return list->num;
    }

    HCDROM GetCDHandle(const GETCDHAND* request) override {
        if (!request || request->ha != 0 || request->lun != 0) return 0;
        std::lock_guard<std::mutex> lock(CdioLock());
        const std::vector<std::string> entries = Entries();
        if (request->tgt >= entries.size()) return 0;
        CdIo_t* cd = OpenEntry(entries[request->tgt]);
        if (!cd) return 0;
        const HCDROM id = ++m_lastId;
        m_open.emplace(id, Drive{cd, true, CDIO_INVALID_LSN});
        return id;
    }

    int ModifyCDParms(HCDROM handle, int which, uint32_t value) override {
        std::lock_guard<std::mutex> lock(CdioLock());
        Drive* drive = Find(handle);
        if (!drive || which != kCdParmMsf) return 0;
        drive->msf = value != 0;
        return 1;
    }

    uint32_t ReadTOC(HCDROM handle, TOC* toc) override {
        std::lock_guard<std::mutex> lock(CdioLock());
        Drive* drive = Find(handle);
        if (!drive || !toc) return 0;
        const track_t first = cdio_get_first_track_num(drive->cd);
        const track_t count = cdio_get_num_tracks(drive->cd);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return 0;
        const int last = int(first) + int(count) - 1;
        if (first == 0 || last > 99) return 0;

        std::memset(toc, 0, sizeof *toc);
        toc->firstTrack = first;
        toc->lastTrack = uint8_t(last);
        int entry = 0;
        for (int t = first; t <= last + 1; ++t, ++entry) {
            const bool leadOut = t == last + 1;
            const track_t number = leadOut ? track_t(CDIO_CDROM_LEADOUT_TRACK) : track_t(t);
            const lsn_t start = cdio_get_track_lsn(drive->cd, number);
            if (start == CDIO_INVALID_LSN) return 0;
            TOCTRACK& e = toc->tracks[entry];
            e.trackNumber = leadOut ? kLeadOutTrack : uint8_t(t);
            e.adrCtrl = uint8_t(0x10 | (leadOut ? 0 : ControlBits(drive->cd, number)));
            if (drive->msf) {
                const lsn_t lba = start + kPregapFrames;
                e.addr[1] = uint8_t(lba / (75 * 60));
                e.addr[2] = uint8_t(lba / 75 % 60);
                e.addr[3] = uint8_t(lba % 75);
            } else {
                PutBigEndian32(e.addr, uint32_t(start));
            }
            if (leadOut) drive->leadOut = start;
        }
        PutBigEndian16(toc->tocLen, uint16_t(2 + entry * sizeof(TOCTRACK)));
        return 1;
    }

    uint32_t ReadCDAudioLBA(HCDROM handle, TRACKBUF* b) override {
        std::lock_guard<std::mutex> lock(CdioLock());
        Drive* drive = Find(handle);
        if (!drive || !b) return 0;
        b->len = 0;
        b->startOffset = 0;
        const uint32_t capacity = std::min<uint32_t>(b->maxLen, sizeof b->buf);
        if (b->numFrames == 0 || b->numFrames > capacity / kCdFrameBytes) return 0;
        // Images deliver whatever part of a frame their file still holds and
        // call it a success; a read that runs past the end of the disc must
        // fail instead of handing back stale bytes.
        if (drive->leadOut == CDIO_INVALID_LSN)
            drive->leadOut = cdio_get_track_lsn(drive->cd, CDIO_CDROM_LEADOUT_TRACK);
        if (drive->leadOut == CDIO_INVALID_LSN ||
            uint64_t(b->startFrame) + b->numFrames > uint64_t(std::max<lsn_t>(drive->leadOut, 0)))
            return 0;
        if (cdio_read_audio_sectors(drive->cd, b->buf, lsn_t(b->startFrame), b->numFrames) !=
            DRIVER_OP_SUCCESS)
            return 0;
        b->len = b->numFrames * kCdFrameBytes;
        return 1;
    }

    int CloseCDHandle(HCDROM handle) override {
        std::lock_guard<std::mutex> lock(CdioLock());
        auto it = m_open.find(handle);
        if (it == m_open.end()) return 0;
        cdio_destroy(it->second.cd);
        m_open.erase(it);
        return 1;
    }

private:
    struct Drive {
        CdIo_t* cd;
        bool msf;       // ReadTOC answers M:S:F addresses until told otherwise
        lsn_t leadOut;  // learnt from the first ReadTOC or read
    };

    static uint8_t ControlBits(CdIo_t* cd, track_t t) {
        uint8_t bits = 0;
        if (cdio_get_track_format(cd, t) != TRACK_FORMAT_AUDIO) bits |= kTocControlData;
        if (cdio_get_track_copy_permit(cd, t) == CDIO_TRACK_FLAG_TRUE) bits |= 0x02;
        if (cdio_get_track_preemphasis(cd, t) == CDIO_TRACK_FLAG_TRUE) bits |= 0x01;
        if (cdio_get_track_channels(cd, t) == 4) bits |= 0x08;
        return bits;
    }

    std::vector<std::string> Entries() const {
        if (m_fixed) {
            std::vector<std::string> e = *m_fixed;
            if (e.size() > size_t(kMaxCdDrives)) e.resize(kMaxCdDrives);
            return e;
        }
        if (const char* env = std::getenv("VELMORA_CD_DEVICES")) return SplitCdDeviceList(env);
        return DiscoveredDrives();
    }

    // Called with CdioLock held.
    Drive* Find(HCDROM handle) {
        auto it = m_open.find(handle);
        return it == m_open.end() ? nullptr : &it->second;
    }

    const std::optional<std::vector<std::string>> m_fixed;
    std::map<HCDROM, Drive> m_open;  // guarded by CdioLock
    HCDROM m_lastId = 0;
};

}  // namespace

std::vector<std::string> SplitCdDeviceList(const std::string& value) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= value.size() && entries.size() < size_t(kMaxCdDrives)) {
        size_t end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        if (end > start) entries.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::shared_ptr<CdAudioLibrary> DefaultCdLibrary() {
    static const std::shared_ptr<CdAudioLibrary> library =
        std::make_shared<CdioLibrary>(std::nullopt);
    return library;
}

std::shared_ptr<CdAudioLibrary> MakeCdLibrary(std::vector<std::string> devices) {
    return std::make_shared<CdioLibrary>(std::move(devices));
}

}  // namespace velmora
