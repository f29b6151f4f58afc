#include "AllocationCount.h"

#include <atomic>
#include <cstddef>

// glibc's own allocator under its internal names: the replacements below count
// each call and hand it on, so memory from either side can be freed by the other.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<long long> g_allocations{0};

}  // namespace

// operator new, Qt's containers and C libraries all allocate through these.
extern "C" void* malloc(std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
extern "C" void free(void* p) noexcept {
    __libc_free(p);
}

namespace gs::bench {

long long AllocationCount() {
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace gs::bench
