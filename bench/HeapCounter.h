#pragma once

// Included once by each benchmark program: it replaces the global operator
// new and delete of that program, and measures and prints the heap a piece
// of work takes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>

// Heap counting. Every C++ allocation of the program (ours and the standard
// library's) goes through the operators below; while counting is on they add
// up the usable size of each live block, keep the peak, and sort live blocks
// by size. Off, they are plain malloc and free, so timed runs pay nothing.
namespace {

struct HeapCounter {
    // Live blocks by usable size in steps of 8 bytes; the last slot takes
    // every larger block.
    static constexpr size_t slots = 129;

    bool enabled { false };
    int64_t live { 0 };
    int64_t peak { 0 };
    uint64_t allocations { 0 };
    std::array<int64_t, slots> liveBlocks {};
    std::array<int64_t, slots> liveBytes {};

    void start()
    {
        live = peak = 0;
        allocations = 0;
        liveBlocks.fill(0);
        liveBytes.fill(0);
        enabled = true;
    }
};

HeapCounter heap;

size_t slotFor(size_t usable)
{
    return std::min(usable / 8, HeapCounter::slots - 1);
}

void noteAllocation(void* block)
{
    if (!heap.enabled || !block)
        return;
    auto usable = static_cast<int64_t>(malloc_usable_size(block));
    heap.live += usable;
    heap.peak = std::max(heap.peak, heap.live);
    ++heap.allocations;
    auto slot = slotFor(size_t(usable));
    ++heap.liveBlocks[slot];
    heap.liveBytes[slot] += usable;
}

void noteRelease(void* block)
{
    if (!heap.enabled || !block)
        return;
    auto usable = static_cast<int64_t>(malloc_usable_size(block));
    heap.live -= usable;
    auto slot = slotFor(size_t(usable));
    --heap.liveBlocks[slot];
    heap.liveBytes[slot] -= usable;
}

void* allocate(size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    noteAllocation(block);
    return block;
}

void* allocateAligned(size_t size, std::align_val_t alignment)
{
    void* block = nullptr;
    auto boundary = std::max(static_cast<size_t>(alignment), sizeof(void*));
    if (posix_memalign(&block, boundary, size ? size : 1) != 0)
        throw std::bad_alloc();
    noteAllocation(block);
    return block;
}

void release(void* block) noexcept
{
    noteRelease(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}

void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept
{
    release(block);
}

void operator delete[](void* block) noexcept
{
    release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    release(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}

void operator delete(void* block, std::nothrow_t const&) noexcept
{
    release(block);
}

void operator delete[](void* block, std::nothrow_t const&) noexcept
{
    release(block);
}

void operator delete(void* block, std::align_val_t, std::nothrow_t const&) noexcept
{
    release(block);
}

void operator delete[](void* block, std::align_val_t, std::nothrow_t const&) noexcept
{
    release(block);
}

// What one measured piece of work left on the heap: bytes still held after
// it, the peak while it ran, the allocator's own count of retained bytes,
// the allocations made, and the live blocks and bytes by size class.
struct MemoryFigures {
    int64_t retained { 0 };
    int64_t peak { 0 };
    int64_t mallinfoRetained { 0 };
    uint64_t allocations { 0 };
    std::array<int64_t, HeapCounter::slots> liveBlocks {};
    std::array<int64_t, HeapCounter::slots> liveBytes {};
};

// Heap taken by making something, counted by the operators above and
// cross-checked with malloc's own figure. What `make` returns is handed to
// `result`, still alive when the figures are taken; everything else it made
// is gone.
template<typename Make, typename Result> MemoryFigures measureHeap(Make make, Result& result)
{
    MemoryFigures figures;
    auto before = int64_t(mallinfo2().uordblks);
    heap.start();
    result = make();
    figures.retained = heap.live;
    figures.peak = heap.peak;
    figures.allocations = heap.allocations;
    figures.liveBlocks = heap.liveBlocks;
    figures.liveBytes = heap.liveBytes;
    heap.enabled = false;
    figures.mallinfoRetained = int64_t(mallinfo2().uordblks) - before;
    return figures;
}

// The live blocks by size, per reading; the sizes that hold less than
// `othersBelowPercent` of the bytes are summed up in one row.
inline void printHeapBySize(MemoryFigures const& figures, size_t events, int64_t othersBelowPercent = 0)
{
    std::printf("  %-20s %12s %12s %14s\n", "block (usable bytes)", "blocks", "per reading", "bytes/reading");
    auto printRow = [&](char const* size, int64_t blocks, int64_t bytes) {
        std::printf("  %-20s %12lld %12.2f %14.1f\n", size, static_cast<long long>(blocks),
            double(blocks) / double(events), double(bytes) / double(events));
    };
    int64_t otherBlocks = 0;
    int64_t otherBytes = 0;
    for (size_t slot = 0; slot < HeapCounter::slots; ++slot) {
        if (figures.liveBlocks[slot] == 0)
            continue;
        if (figures.liveBytes[slot] * 100 < figures.retained * othersBelowPercent) {
            otherBlocks += figures.liveBlocks[slot];
            otherBytes += figures.liveBytes[slot];
            continue;
        }
        char size[32];
        if (slot + 1 == HeapCounter::slots)
            std::snprintf(size, sizeof size, ">= %zu", slot * 8);
        else
            std::snprintf(size, sizeof size, "%zu", slot * 8);
        printRow(size, figures.liveBlocks[slot], figures.liveBytes[slot]);
    }
    if (otherBlocks) {
        char others[32];
        std::snprintf(
            others, sizeof others, "others (< %lld %% each)", static_cast<long long>(othersBelowPercent));
        printRow(others, otherBlocks, otherBytes);
    }
}
