/*
 * Replaces the global operator new and delete with versions over malloc, posix_memalign and free,
 * and tallies allocations per thread. AllocationCounter remembers the tally at construction and
 * reports how far it has moved since. Releases leave the tally alone, so a block allocated and
 * freed within a scope still counts.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so other threads neither disturb a scope nor need a lock. Read a scope on the
// thread that built it: count() subtracts its start from the calling thread's own tally.
thread_local long allocationsOnThisThread = 0;

void* allocate (std::size_t size)
{
    ++allocationsOnThisThread;
    // malloc (0) may return null, which would look like exhaustion here, while operator new owes
    // its caller a non-null pointer even for size zero; hence the one byte.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    ++allocationsOnThisThread;
    void* p = nullptr;
    // posix_memalign wants a power of two that is a multiple of sizeof (void*). With 8-byte
    // pointers a request for 4 is raised to 8, and 64 stays 64.
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    if (posix_memalign (&p, align, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
}

AllocationCounter::AllocationCounter() noexcept : start (allocationsOnThisThread) {}

long AllocationCounter::count() const noexcept { return allocationsOnThisThread - start; }

// Every form of the global allocation functions, so no allocation slips past the count and every
// pointer is released by the matching allocator.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The helper reports failure by throwing, and an exception leaving a noexcept function would
    // end the program, so it becomes null here.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
// Memory from posix_memalign is released by plain free, so the alignment is not needed.
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
// The sized forms exist only where the compiler has sized deallocation (GCC's default; clang 14
// only with -fsized-deallocation). Without them, the library's own forward to the unsized ones.
#ifdef __cpp_sized_deallocation
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif
