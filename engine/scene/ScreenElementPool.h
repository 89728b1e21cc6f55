#pragma once
// The process-wide pool of screen elements: a free list (an array that
// doubles its capacity) over blocks of elements, each block twice the size
// of the one before. Made when the scene library starts, destroyed with every
// element when it shuts down; not locked (screen geometry is built on one
// thread).
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class ScreenElement;

class ScreenElementPool : public CQHeapObject
{
public:
    enum : uint32_t
    {
        FIRST_BLOCK_SIZE = 8,
        FIRST_FREE_CAPACITY = 1,
    };

    static void Create();
    static void Destroy();
    // The pool, made on first use when the library has not made it.
    static ScreenElementPool& Get();

    // The first free element (the last one moves into its place); a new
    // block fills the free list when it is empty.
    ScreenElement* Take();
    // Appends the element to the free list unless it is on it already.
    void Return(ScreenElement* pkElement);

    uint32_t GetFreeCount() const { return m_uiFreeCount; }
    uint32_t GetFreeCapacity() const { return m_uiFreeCapacity; }
    uint32_t GetBlockCount() const;
    uint32_t GetNextBlockSize() const { return m_uiNextBlockSize; }

private:
    struct Block;

    ScreenElementPool() = default;
    ~ScreenElementPool();
    void AddBlock();
    void PushFree(ScreenElement* pkElement);

    ScreenElement** m_ppkFree = nullptr;
    uint32_t m_uiFreeCount = 0;
    uint32_t m_uiFreeCapacity = 0;
    uint32_t m_uiNextBlockSize = FIRST_BLOCK_SIZE;
    Block* m_pkBlocks = nullptr;

    static ScreenElementPool* ms_pkPool;
};
