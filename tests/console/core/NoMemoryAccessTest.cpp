// The serving programs make themselves non-dumpable first thing; here in a child process, so the
// test program itself stays dumpable (the sanitizers' leak check attaches to it).
#include "core/NoMemoryAccess.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(NoMemoryAccess, TheProcessIsNoLongerDumpable) {
    ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool applied = NoMemoryAccess::Apply();
        ::_exit(applied && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
