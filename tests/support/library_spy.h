#pragma once
// Stands in front of a CD library to count handles and to watch, or spoil,
// audio reads.  The hooks are set before a rip starts and run on its worker.
#include <atomic>
#include <functional>
#include <memory>

#include "cd/akrip.h"

namespace velmora::testing {

class LibrarySpy : public CdAudioLibrary {
public:
    explicit LibrarySpy(std::shared_ptr<CdAudioLibrary> inner) : m_inner(std::move(inner)) {}

    // Answers false to make a read attempt fail without reaching the drive.
    std::function<bool(const TRACKBUF&)> beforeRead;
    std::function<void(const TRACKBUF&, uint32_t result)> afterRead;
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};

    // Whether every handle that was opened has been closed again.
    bool AllClosed() const { return closed.load() == opened.load(); }

    int GetCDList(CDLIST* list) override { return m_inner->GetCDList(list); }
    HCDROM GetCDHandle(const GETCDHAND* request) override {
        const HCDROM cd = m_inner->GetCDHandle(request);
        if (cd) ++opened;
        return cd;
    }
    int ModifyCDParms(HCDROM cd, int which, uint32_t value) override {
        return m_inner->ModifyCDParms(cd, which, value);
    }
    uint32_t ReadTOC(HCDROM cd, TOC* toc) override { return m_inner->ReadTOC(cd, toc); }
    uint32_t ReadCDAudioLBA(HCDROM cd, TRACKBUF* buffer) override {
        if (beforeRead && !beforeRead(*buffer)) return 0;
        const uint32_t result = m_inner->ReadCDAudioLBA(cd, buffer);
        if (afterRead) afterRead(*buffer, result);
        return result;
    }
    int CloseCDHandle(HCDROM cd) override {
        const int result = m_inner->CloseCDHandle(cd);
        if (result == 1) ++closed;
        return result;
    }

private:
    std::shared_ptr<CdAudioLibrary> m_inner;
};

}  // namespace velmora::testing
