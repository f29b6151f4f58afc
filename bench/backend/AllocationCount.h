#pragma once

namespace gs::bench {

// Heap allocations (malloc, calloc, realloc; operator new and Qt's containers
// included) since the program started. A benchmark program that links
// AllocationCount.cpp replaces the C allocator's entry points to count them.
long long AllocationCount();

}  // namespace gs::bench
