#pragma once
// The side file of a map: records of a 20-byte name, a little-endian u32
// size and the data, ended by a record of size 0 (writers put 24 zero bytes).
// A chunk list holds the records in file order; names compare byte for byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

struct TMapChunk
{
    enum : int { NAME_SIZE = 20, HEADER_SIZE = 24 };

    char m_acName[NAME_SIZE] = {};
    uint32_t m_uSize = 0;
    std::vector<uint8_t, CQSTLAllocator<uint8_t>> m_vecData;
};

class ChunkList
{
public:
    // The first chunk of the name copied into *ppBuffer. A null *ppBuffer
    // gets a block of the engine allocator of the chunk's size; a given
    // buffer holds uCapacity bytes and a chunk that does not fit is refused.
    // Without the chunk: false, buffer and size untouched.
    static bool GetChunk(const ChunkList& kList, const char* pszName, void** ppBuffer, uint32_t* puSize,
                         size_t uCapacity = 0);
    bool GetChunk(const char* pszName, void** ppBuffer, uint32_t* puSize, size_t uCapacity = 0) const
    {
        return GetChunk(*this, pszName, ppBuffer, puSize, uCapacity);
    }
    // The first chunk of the name, or null.
    const TMapChunk* Find(const char* pszName) const;
    // Names longer than 19 bytes are cut.
    void Add(const char* pszName, const void* pData, uint32_t uSize);
    void Clear() { m_vecChunks.clear(); }
    bool IsEmpty() const { return m_vecChunks.empty(); }
    size_t GetCount() const { return m_vecChunks.size(); }
    const TMapChunk& Get(size_t i) const { return m_vecChunks[i]; }

    // Appends one chunk per record of the bytes. A record whose size runs
    // past the end refuses the whole input: false, and the list is as it was.
    bool ParseBytes(const uint8_t* pData, size_t uSize);
    // Every chunk, then the 24 zero bytes.
    void WriteBytes(std::vector<uint8_t>& vecOut) const;

private:
    std::vector<TMapChunk, CQSTLAllocator<TMapChunk>> m_vecChunks;
};

// The folder of the map path, its title lower-cased without the extension
// (a leading '.' stays), then ".bin".
CQString SideFilePath(const char* pszMapPath);

enum class EChunkFile
{
    READ,
    MISSING,
    DAMAGED,
};
// Reads the side file of the map path through the game's file system; the
// list is untouched unless the file reads in full.
EChunkFile ReadChunkFile(ChunkList& kList, const char* pszMapPath);
bool WriteChunkFile(const ChunkList& kList, const char* pszMapPath);
