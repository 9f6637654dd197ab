// Keeping the server's memory, which holds the access password and the key that seals it, from
// other processes of the same user.
#pragma once

namespace NoMemoryAccess {

// Makes the process non-dumpable: the system then writes no core file of it, and processes of
// the same user can no longer attach to it (ptrace) or read its memory through /proc. Root still
// can. Called first thing by the programs that serve; false when the system refused.
bool Apply();

} // namespace NoMemoryAccess
