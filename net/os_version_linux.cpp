// The one place that asks the system for its version.
#include <sys/utsname.h>

#include "net/user_agent.h"

namespace velmora {

OsVersion CurrentOsVersion() {
    struct utsname names {};
    if (uname(&names) != 0) return OsVersionFromKernelRelease(nullptr);
    return OsVersionFromKernelRelease(names.release);
}

}  // namespace velmora
