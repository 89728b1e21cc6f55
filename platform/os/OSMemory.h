#pragma once
// Virtual memory of the operating system: whole pages, reserved and committed
// in one step, read/write.
#include <cstddef>
#include <cstdint>

// Returns null when the system refuses the memory.
void* OSReserveCommit(size_t size);
// Releases a region given by OSReserveCommit; size is the size asked for.
void OSRelease(void* base, size_t size);
uint32_t OSPageSize();
// Asks for [base, base + size), whole 2 MB pages, to be backed by huge pages
// where the system offers them; only a hint.
void OSAdviseHugePages(void* base, size_t size);
