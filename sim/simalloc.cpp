// SPDX-License-Identifier: MIT
// Preload library of the router simulator's benchmark: counts the heap
// allocations a process makes (malloc, calloc, realloc and, through them,
// operator new). The simulated clock reports the count at each pass boundary.
#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* ptr, std::size_t size);
}

namespace {
std::atomic<unsigned long long> g_allocations{0};
}

extern "C" {

__attribute__((visibility("default"))) unsigned long long simalloc_count() {
    return g_allocations.load(std::memory_order_relaxed);
}

__attribute__((visibility("default"))) void* malloc(std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* ptr, std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(ptr, size);
}

}  // extern "C"
