// Fuzz target: whatever a web process sends, the program's frame reader
// either refuses it or decodes it into a request that encodes back to the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    uint32_t payload = 0;
    if (frame::PeekFrame(data, size, &payload) != frame::Peek::Ready) return 0;
    frame::Request req;
    if (frame::DecodeRequest(data + frame::kHeaderSize, payload, &req)) {
        std::string again = frame::EncodeRequest(req);
        if (again.size() != frame::kHeaderSize + payload ||
            again.compare(0, again.size(), reinterpret_cast<const char*>(data), again.size()) != 0)
            std::abort();
    }
    frame::Answer ans;
    frame::DecodeAnswer(data + frame::kHeaderSize, payload, &ans);
    return 0;
}
