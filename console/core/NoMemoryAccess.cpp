#include "NoMemoryAccess.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace NoMemoryAccess {

bool Apply() {
#ifdef __linux__
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return true;
#endif
}

} // namespace NoMemoryAccess
