#include "core/utils/concurrency/memory_release.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void releaseLargeBlocksAtOnce()
{
#ifdef __GLIBC__
    // A fixed threshold also keeps the library from moving it.
    constexpr int kMappedFromBytes = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
#endif
}
