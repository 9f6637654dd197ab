// The process's limit of open files: a server with many clients needs more descriptors than the
// soft limit a terminal usually gives (1024), and may take up to the hard limit itself.
#pragma once

namespace DescriptorLimit {

// Raises the soft limit to the hard one; gives the limit in force afterwards (-1 if unknown).
long RaiseToHard();

} // namespace DescriptorLimit
