#pragma once

// Blocks of 1 MiB and more (a downloaded list, the arrays of a section's records) are mapped on
// their own and go back to the system as soon as they are freed. The C library otherwise raises
// that limit to the size of the largest block freed so far, so the next lists of a sync come
// from the per-thread heaps, which keep their memory after it; giving it back later
// (malloc_trim) locks each heap while it runs, and every thread that allocates meanwhile waits
// (the screens' queries and the user's writes, for 50-150 ms). Called once at start-up, before
// the work it is for.
void releaseLargeBlocksAtOnce();
