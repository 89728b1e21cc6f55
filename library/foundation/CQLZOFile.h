#pragma once
// Block-compressed files: the content cut into blocks of 52796 bytes, each a
// complete zlib stream, stored back to back and followed by a trailer of one
// u16 compressed size per block and the u16 block count (little-endian).
// The reader decompresses a block when a read first touches it and keeps the
// last 20 blocks it used.
#include <cstdint>

#include "library/foundation/CQFile.h"

enum : uint32_t
{
    LZO_BLOCK_SIZE = 52796,                    // uncompressed bytes per block
    LZO_CACHE_SLOTS = 20,
    LZO_MAX_BLOCKS = 0xFFFF,                   // the u16 count
    LZO_COMPRESS_BUFFER = 4 * LZO_BLOCK_SIZE,  // room for one compressed block
};

// A read-only file over a block-compressed file. The content's exact length
// is not stored: the size is a whole number of blocks, and the bytes past the
// real end of the last block read as zeros.
class CQLZOFile : public CQFile
{
    QCLASS_DECLARE(CQLZOFile)
public:
    // Takes ownership of the inner file and reads its trailer. A trailer whose
    // count or sizes do not add up to the inner file's size is logged and
    // refused: the file then has size 0 and every read fails.
    explicit CQLZOFile(CQFile* pInner);
    // Frees the cached blocks and deletes the inner file.
    ~CQLZOFile() override;

    // The count is cut to the bytes left; nothing left gives false. False
    // also when a block cannot be read or does not decompress to at most one
    // block: the out count then holds the bytes delivered before it.
    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead = nullptr) override;
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten = nullptr) override;   // false
    bool SetEnd() override;                                                                     // false
    // Block count x LZO_BLOCK_SIZE.
    uint32_t GetSize() override;
    uint32_t Tell() override;
    // Origin 2 sets size - offset. The result is clamped to 0 .. size and
    // returned.
    uint32_t Seek(int32_t iOffset, int iOrigin) override;
    // Forwarded to the inner file.
    bool GetTime(TSystemTime* pTime, int iKind) override;
    bool SetTime(const TSystemTime* pTime, int iKind) override;
    uint32_t GetAttributes() override;

    // Whether the trailer was accepted.
    bool IsValid() const { return m_bValid; }
    uint32_t GetBlockCount() const { return m_uBlocks; }
    // Blocks decompressed since the file was opened (cache misses).
    uint32_t GetDecompressCount() const { return m_uDecompressed; }

    // Writes the source's bytes, from its start, as a block-compressed file at
    // the destination's start. False when a read or write fails or the source
    // needs more than LZO_MAX_BLOCKS blocks.
    static bool Compress(CQFile* pSource, CQFile* pDestination);

private:
    struct TBlock
    {
        uint32_t m_uOffset;   // in the inner file
        uint16_t m_uSize;     // compressed bytes
    };
    struct TCacheSlot
    {
        uint8_t* m_pBuffer;   // LZO_BLOCK_SIZE bytes; null when the slot is empty
        uint16_t m_uBlock;
        uint16_t m_uUses;     // wraps
    };

    bool ReadTrailer();
    // The decompressed block holding the position, or null when it cannot be had.
    const uint8_t* GetBlock(uint32_t uPosition);

    CQFile* m_pInner;    // owned
    bool m_bValid;
    TBlock* m_pBlocks;   // m_uBlocks records
    uint32_t m_uBlocks;
    uint32_t m_uPosition;
    uint32_t m_uDecompressed;
    TCacheSlot m_aCache[LZO_CACHE_SLOTS];
};
