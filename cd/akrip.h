#pragma once
// The CD-audio library as the listings and the rip job see it: the records
// they exchange with it, byte for byte, and its six calls.
//
// Records are packed without gaps; numbers wider than one byte are
// little-endian unless a field says otherwise.  The layouts are part of the
// interface (callers size buffers by them), so each is checked at compile
// time below.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

constexpr int kMaxCdDrives = 8;
constexpr int kMaxTocEntries = 100;     // tracks 1 to 99 and the lead-out
constexpr uint32_t kCdFrameBytes = 2352;  // one audio frame, 1/75 second
constexpr uint32_t kTrackBufFrames = 26;
constexpr uint32_t kTrackBufDataBytes = kTrackBufFrames * kCdFrameBytes;  // 61152

// ModifyCDParms parameter 36: nonzero makes ReadTOC report minute, second
// and frame addresses (the default), 0 makes it report logical block
// addresses.
constexpr int kCdParmMsf = 36;
constexpr uint8_t kTocControlData = 0x04;  // control bit 2: a data track
constexpr uint8_t kLeadOutTrack = 0xAA;

#pragma pack(push, 1)

// One drive.  Only the address (adapter, target, lun) and the product
// identification are filled; the bytes in between stay zero.
struct CDREC {
    uint8_t ha;
    uint8_t tgt;
    uint8_t lun;
    uint8_t reserved[75];
    char productId[43];  // zero-terminated
};

struct CDLIST {
    uint8_t max;  // passed as 0
    uint8_t num;  // drives found, at most kMaxCdDrives
    CDREC cd[kMaxCdDrives];
};

struct GETCDHAND {
    uint8_t size;  // 12
    uint8_t ver;   // 1
    uint8_t ha;
    uint8_t tgt;
    uint8_t lun;
    uint8_t readType;  // 0
    uint8_t reserved[6];
};

// One entry of the table of contents as READ TOC (format 0) answers it.
struct TOCTRACK {
    uint8_t reserved;
    uint8_t adrCtrl;  // address type in the high four bits, control bits in the low four
    uint8_t trackNumber;
    uint8_t reserved2;
    uint8_t addr[4];  // big-endian logical block address, or 0, M, S, F
};

struct TOC {
    uint8_t tocLen[2];  // big-endian length of what follows this field
    uint8_t firstTrack;
    uint8_t lastTrack;
    TOCTRACK tracks[kMaxTocEntries];
};

#pragma pack(pop)

// The read buffer.  Its header is naturally aligned, so it needs no packing.
struct TRACKBUF {
    uint32_t startFrame;   // first frame to read (logical block address)
    uint32_t numFrames;    // frames to read
    uint32_t maxLen;       // capacity of buf in bytes
    uint32_t len;          // bytes delivered
    uint32_t status;
    int32_t startOffset;   // offset of the first delivered byte within buf
    uint8_t buf[kTrackBufDataBytes];
};

static_assert(sizeof(CDREC) == 121);
static_assert(offsetof(CDREC, ha) == 0 && offsetof(CDREC, tgt) == 1 && offsetof(CDREC, lun) == 2);
static_assert(offsetof(CDREC, productId) == 78);
static_assert(sizeof(CDLIST) == 970);
static_assert(offsetof(CDLIST, max) == 0 && offsetof(CDLIST, num) == 1 && offsetof(CDLIST, cd) == 2);
static_assert(sizeof(GETCDHAND) == 12);
static_assert(offsetof(GETCDHAND, ha) == 2 && offsetof(GETCDHAND, readType) == 5);
static_assert(sizeof(TOCTRACK) == 8);
static_assert(offsetof(TOCTRACK, adrCtrl) == 1 && offsetof(TOCTRACK, addr) == 4);
static_assert(sizeof(TOC) == 804);
static_assert(offsetof(TOC, firstTrack) == 2 && offsetof(TOC, lastTrack) == 3);
static_assert(offsetof(TOC, tracks) == 4);
static_assert(sizeof(TRACKBUF) == 61176);
static_assert(offsetof(TRACKBUF, startFrame) == 0 && offsetof(TRACKBUF, numFrames) == 4);
static_assert(offsetof(TRACKBUF, maxLen) == 8 && offsetof(TRACKBUF, len) == 12);
static_assert(offsetof(TRACKBUF, status) == 16 && offsetof(TRACKBUF, startOffset) == 20);
static_assert(offsetof(TRACKBUF, buf) == 24);

// A drive handle; 0 is no handle.
using HCDROM = std::uintptr_t;

// The six calls.  Virtual so tests can stand a fake drive, or a flaky one,
// in front of the real layer.  Each handle is used by one thread at a time;
// different handles (also to the same drive) may be used from different
// threads at once.
class CdAudioLibrary {
public:
    virtual ~CdAudioLibrary() = default;
    // Fills the count and up to kMaxCdDrives records; answers the count.
    virtual int GetCDList(CDLIST* list) = 0;
    // Answers a handle to the drive at the request's address, or 0.
    virtual HCDROM GetCDHandle(const GETCDHAND* request) = 0;
    // Answers 1 when the parameter is known and set, 0 otherwise.
    virtual int ModifyCDParms(HCDROM cd, int which, uint32_t value) = 0;
    // Answers 1 with the table filled, anything else when no disc is readable.
    virtual uint32_t ReadTOC(HCDROM cd, TOC* toc) = 0;
    // Answers 1 with len and startOffset filled; anything else is a failed read.
    virtual uint32_t ReadCDAudioLBA(HCDROM cd, TRACKBUF* buffer) = 0;
    // Answers 1 when the handle was open and is now released.
    virtual int CloseCDHandle(HCDROM cd) = 0;
};

// The drives of the process: the entries of VELMORA_CD_DEVICES when it is
// set (read afresh on every GetCDList), libcdio's drive discovery otherwise.
std::shared_ptr<CdAudioLibrary> DefaultCdLibrary();

// A layer over libcdio with a fixed list of devices or disc images
// (.cue, .bin, .toc, .nrg); for tests and tools.
std::shared_ptr<CdAudioLibrary> MakeCdLibrary(std::vector<std::string> devices);

// The entries of a VELMORA_CD_DEVICES value: colon-separated, empty entries
// skipped, at most kMaxCdDrives.
std::vector<std::string> SplitCdDeviceList(const std::string& value);

// The start address of TOC entry `index` as its four bytes say, most
// significant first.
inline uint32_t TocEntryAddress(const TOC& toc, int index) {
    const uint8_t* a = toc.tracks[index].addr;
    return (uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | a[3];
}
// A table whose last track number points past its room for entries cannot
// be read safely; treat it like no table at all.
inline bool TocFitsRecord(const TOC& toc) { return toc.lastTrack < kMaxTocEntries; }
inline bool TocEntryIsData(const TOC& toc, int index) {
    return (toc.tracks[index].adrCtrl & kTocControlData) != 0;
}

}  // namespace velmora
