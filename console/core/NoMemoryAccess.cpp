/*
 * Clears the process's dumpable flag through prctl and reports whether the kernel accepted it.
 */
#include "NoMemoryAccess.h"

#ifdef __linux__
#include <sys/prctl.h>
#else
#error "not ported: keep other processes out of the server's memory"
#endif

namespace NoMemoryAccess {

bool Apply() {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace NoMemoryAccess
