#pragma once

namespace gs::bench {

// Allocations made through operator new since the program started. The
// benchmark binary replaces the global operator new to count them.
long long AllocationCount();

}  // namespace gs::bench
