#pragma once
// Virtual memory at a chosen address, for tests that place allocator regions
// far apart in the address space.
#include <cstddef>

// Reserves and commits size bytes (read/write) exactly at pAddress, a multiple
// of the page size. Returns null when any part of the range is in use or the
// system refuses it; release with OSRelease.
void* OSReserveCommitAt(void* pAddress, size_t size);
