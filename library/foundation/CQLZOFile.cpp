/*
 * Presents a file of zlib-compressed blocks as a plain, seekable, read-only file, and packs plain
 * files into that form. The blocks lie back to back, followed by a 16-bit size for each and a
 * 16-bit block count. The constructor has ReadTrailer turn those sizes into a table of offsets;
 * Read maps the position to a block, which GetBlock takes from its cache or decompresses. Compress
 * uses none of that state and writes the same layout.
 */
#include "library/foundation/CQLZOFile.h"

#include <cstring>

#include <zlib.h>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQLog.h"

namespace
{
// Seek takes a signed 32-bit offset; positions past 2 GB take two steps.
bool SeekAbsolute(CQFile* pFile, uint32_t uPosition)
{
    // Position 3000000000 is reached as 2147483647 and then 852516353 more. The callers stay at
    // least 2 below the file size, which keeps the second step within the signed range.
    const uint32_t uStep = 0x7FFFFFFF;
    if (uPosition <= uStep)
        return pFile->Seek(static_cast<int32_t>(uPosition), QFILE_SEEK_SET) == uPosition;
    pFile->Seek(static_cast<int32_t>(uStep), QFILE_SEEK_SET);
    return pFile->Seek(static_cast<int32_t>(uPosition - uStep), QFILE_SEEK_CUR) == uPosition;
}

// Exactly uCount bytes or false.
bool ReadExact(CQFile* pFile, void* pBuffer, uint32_t uCount)
{
    // Starts at 0, so a read that fails without setting the count is taken as short.
    uint32_t uRead = 0;
    pFile->Read(pBuffer, uCount, &uRead);
    return uRead == uCount;
}

bool WriteExact(CQFile* pFile, const void* pBuffer, uint32_t uCount)
{
    uint32_t uWritten = 0;
    return pFile->Write(pBuffer, uCount, &uWritten) && uWritten == uCount;
}

uint16_t GetU16(const uint8_t* p)
{
    // Low byte first on any machine: the bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutU16(uint8_t* p, uint32_t uValue)
{
    p[0] = static_cast<uint8_t>(uValue);
    p[1] = static_cast<uint8_t>(uValue >> 8);
}
} // namespace

CQLZOFile::CQLZOFile(CQFile* pInner)
    : CQFile(pInner ? pInner->GetName() : nullptr, nullptr),
      m_pInner(pInner), m_bValid(false), m_pBlocks(nullptr), m_uBlocks(0), m_uPosition(0), m_uDecompressed(0)
{
    // A null buffer is what marks a cache slot as empty, so the slots must be cleared before the
    // first GetBlock.
    memset(m_aCache, 0, sizeof(m_aCache));
    m_bValid = m_pInner && ReadTrailer();
    if (m_pInner)
        m_pInner->Seek(0, QFILE_SEEK_SET);
}

CQLZOFile::~CQLZOFile()
{
    for (TCacheSlot& slot : m_aCache)
        QFree(slot.m_pBuffer);
    QFree(m_pBlocks);
    delete m_pInner;
}

bool CQLZOFile::ReadTrailer()
{
    // Positions are taken from the inner file's size rather than from an
    // end-relative seek, whose meaning differs between file classes.
    const uint32_t uFileSize = m_pInner->GetSize();
    const char* pszError = nullptr;
    uint8_t abCount[2];
    uint32_t uBlocks = 0;
    uint8_t* pSizes = nullptr;
    // Each test makes the arithmetic of the next one good, so their order matters: no subtraction
    // below can wrap. A file of 1000 bytes with 3 blocks has its size table at 1000 - 2 - 6 = 992,
    // and the block sizes must add up to 992. A file of exactly 2 bytes with count 0 is a valid
    // empty one.
    if (uFileSize < 2)
        pszError = "shorter than the block count";
    else if (!SeekAbsolute(m_pInner, uFileSize - 2) || !ReadExact(m_pInner, abCount, 2))
        pszError = "block count unreadable";
    else if ((uBlocks = GetU16(abCount)), 2 * uBlocks > uFileSize - 2)
        pszError = "size table larger than the file";
    else if (uBlocks == 0 && uFileSize != 2)
        pszError = "block sizes do not add up to the file size";
    else if (uBlocks > 0)
    {
        const uint32_t uTable = uFileSize - 2 - 2 * uBlocks;
        pSizes = static_cast<uint8_t*>(QAlloc(2 * uBlocks));
        m_pBlocks = static_cast<TBlock*>(QAlloc(sizeof(TBlock) * uBlocks));
        if (!pSizes || !m_pBlocks)
            pszError = "out of memory";
        else if (!SeekAbsolute(m_pInner, uTable) || !ReadExact(m_pInner, pSizes, 2 * uBlocks))
            pszError = "size table unreadable";
        else
        {
            // The blocks lie back to back from offset 0 up to the size table.
            uint32_t uOffset = 0;
            for (uint32_t i = 0; i < uBlocks && !pszError; ++i)
            {
                const uint16_t uSize = GetU16(pSizes + 2 * i);
                // uOffset does not pass uTable, because the loop ends at the first size that would
                // take it there, so the subtraction cannot wrap.
                if (uSize == 0 || uSize > uTable - uOffset)
                    pszError = "block sizes run past the size table";
                m_pBlocks[i] = {uOffset, uSize};
                uOffset += uSize;
            }
            if (!pszError && uOffset != uTable)
                pszError = "block sizes do not add up to the file size";
        }
    }
    QFree(pSizes);
    if (pszError)
    {
        LogPrintf("WARN", "block-compressed file '%s' refused: %s\r\n", GetName(), pszError);
        // m_uBlocks is still 0 here, so a refused file has size 0 and reads as empty, without
        // touching the freed table.
        QFree(m_pBlocks);
        m_pBlocks = nullptr;
        return false;
    }
    m_uBlocks = uBlocks;
    return true;
}

// The result points into the cache and holds only until the next call, which may reuse the buffer;
// Read copies from it at once. Null past the last block or when the block cannot be unpacked.
const uint8_t* CQLZOFile::GetBlock(uint32_t uPosition)
{
    const uint32_t uIndex = uPosition / LZO_BLOCK_SIZE;
    if (uIndex >= m_uBlocks)
        return nullptr;
    for (TCacheSlot& slot : m_aCache)
    {
        if (slot.m_pBuffer && slot.m_uBlock == uIndex)
        {
            ++slot.m_uUses;
            return slot.m_pBuffer;
        }
    }

    // The first empty slot, else the least used one (the lowest slot on ties).
    TCacheSlot* pSlot = nullptr;
    for (TCacheSlot& slot : m_aCache)
    {
        if (!slot.m_pBuffer)
        {
            pSlot = &slot;
            break;
        }
        if (!pSlot || slot.m_uUses < pSlot->m_uUses)
            pSlot = &slot;
    }
    // An evicted block's buffer is reused for the new one.
    if (!pSlot->m_pBuffer)
        pSlot->m_pBuffer = static_cast<uint8_t*>(QAlloc(LZO_BLOCK_SIZE));
    const TBlock& block = m_pBlocks[uIndex];
    uint8_t* pCompressed = static_cast<uint8_t*>(QAlloc(block.m_uSize));
    // On the way in the room in the buffer, on the way out the unpacked length. uncompress fails
    // if a block would need more room.
    uLongf uLength = LZO_BLOCK_SIZE;
    const bool bOk = pSlot->m_pBuffer && pCompressed && SeekAbsolute(m_pInner, block.m_uOffset) &&
                     ReadExact(m_pInner, pCompressed, block.m_uSize) &&
                     uncompress(pSlot->m_pBuffer, &uLength, pCompressed, block.m_uSize) == Z_OK;
    QFree(pCompressed);
    if (!bOk)
    {
        // Never serve a half-decompressed block.
        QFree(pSlot->m_pBuffer);
        pSlot->m_pBuffer = nullptr;
        LogPrintf("WARN", "block-compressed file '%s': block %u does not decompress\r\n", GetName(), uIndex);
        return nullptr;
    }
    // Clears what a short block leaves over, so that a reused buffer does not show bytes of the
    // block it held before.
    if (uLength < LZO_BLOCK_SIZE)
        memset(pSlot->m_pBuffer + uLength, 0, LZO_BLOCK_SIZE - uLength);
    pSlot->m_uBlock = static_cast<uint16_t>(uIndex);
    // Counts later hits only, so a block just loaded is the first to go unless it is asked for
    // again.
    pSlot->m_uUses = 0;
    ++m_uDecompressed;
    return pSlot->m_pBuffer;
}

// A request past the end is shortened and still gives true; false means nothing was left, nothing
// was asked for, or a block failed. In the last case the count and the position cover the bytes
// already copied.
bool CQLZOFile::Read(void* pBuffer, uint32_t uCount, uint32_t* puRead)
{
    const uint32_t uLeft = GetSize() - m_uPosition;
    const uint32_t uWant = uCount < uLeft ? uCount : uLeft;
    if (puRead)
        *puRead = uWant;
    if (uWant == 0)
        return false;
    uint8_t* pOut = static_cast<uint8_t*>(pBuffer);
    uint32_t uDone = 0;
    while (uDone < uWant)
    {
        const uint8_t* pBlock = GetBlock(m_uPosition);
        if (!pBlock)
        {
            if (puRead)
                *puRead = uDone;
            return false;
        }
        const uint32_t uAt = m_uPosition % LZO_BLOCK_SIZE;
        // Takes what the block still has or what is still wanted, whichever is less: 100 bytes
        // before a block's end, a request for 300 takes 100 and then goes on at the start of the
        // next block.
        const uint32_t uTake = LZO_BLOCK_SIZE - uAt < uWant - uDone ? LZO_BLOCK_SIZE - uAt : uWant - uDone;
        memcpy(pOut + uDone, pBlock + uAt, uTake);
        uDone += uTake;
        m_uPosition += uTake;
    }
    return true;
}

bool CQLZOFile::Write(const void*, uint32_t, uint32_t* puWritten)
{
    if (puWritten)
        *puWritten = 0;
    return false;
}

bool CQLZOFile::SetEnd()
{
    return false;
}

// The layout does not store the plain length, so the size is in whole blocks: a source of one
// block and one byte reports two blocks, the rest reading as zeros.
uint32_t CQLZOFile::GetSize()
{
    return m_uBlocks * LZO_BLOCK_SIZE;
}

uint32_t CQLZOFile::Tell()
{
    return m_uPosition;
}

uint32_t CQLZOFile::Seek(int32_t iOffset, int iOrigin)
{
    // Worked out in 64 bits so that neither sum nor difference overflows, then held between 0 and
    // the size. Read relies on that when it subtracts the position from the size.
    const int64_t iSize = GetSize();
    int64_t iTarget = iOffset;
    if (iOrigin == QFILE_SEEK_CUR)
        iTarget = static_cast<int64_t>(m_uPosition) + iOffset;
    else if (iOrigin == QFILE_SEEK_END)
        iTarget = iSize - iOffset;
    if (iTarget < 0)
        iTarget = 0;
    if (iTarget > iSize)
        iTarget = iSize;
    m_uPosition = static_cast<uint32_t>(iTarget);
    // The new position, as readers that check their seeks (pak archives) need.
    return m_uPosition;
}

bool CQLZOFile::GetTime(TSystemTime* pTime, int iKind)
{
    return m_pInner && m_pInner->GetTime(pTime, iKind);
}

bool CQLZOFile::SetTime(const TSystemTime* pTime, int iKind)
{
    return m_pInner && m_pInner->SetTime(pTime, iKind);
}

uint32_t CQLZOFile::GetAttributes()
{
    return m_pInner ? m_pInner->GetAttributes() : 0;
}

// Both files stay the caller's. On false the destination may already hold some blocks but no
// complete trailer.
bool CQLZOFile::Compress(CQFile* pSource, CQFile* pDestination)
{
    if (!pSource || !pDestination)
        return false;
    const uint32_t uSize = pSource->GetSize();
    const uint32_t uBlocks = uSize / LZO_BLOCK_SIZE + (uSize % LZO_BLOCK_SIZE ? 1 : 0);
    // The block count has to fit the 16 bits that PutU16 stores.
    if (uBlocks > LZO_MAX_BLOCKS)
        return false;
    pSource->Seek(0, QFILE_SEEK_SET);
    // The trailer is found from the end of the file, so the destination must not be longer than
    // what is written here.
    pDestination->Seek(0, QFILE_SEEK_SET);
    uint8_t* pPlain = static_cast<uint8_t*>(QAlloc(LZO_BLOCK_SIZE));
    uint8_t* pPacked = static_cast<uint8_t*>(QAlloc(LZO_COMPRESS_BUFFER));
    uint8_t* pTrailer = static_cast<uint8_t*>(QAlloc(2 * uBlocks + 2));
    bool bOk = pPlain && pPacked && pTrailer;
    for (uint32_t i = 0; bOk && i < uBlocks; ++i)
    {
        const uint32_t uLeft = uSize - i * LZO_BLOCK_SIZE;
        const uint32_t uChunk = uLeft < LZO_BLOCK_SIZE ? uLeft : LZO_BLOCK_SIZE;
        uLongf uPacked = LZO_COMPRESS_BUFFER;
        bOk = ReadExact(pSource, pPlain, uChunk) &&
              compress2(pPacked, &uPacked, pPlain, uChunk, Z_DEFAULT_COMPRESSION) == Z_OK &&
              uPacked <= 0xFFFF && WriteExact(pDestination, pPacked, static_cast<uint32_t>(uPacked));
        if (bOk)
            PutU16(pTrailer + 2 * i, static_cast<uint32_t>(uPacked));
    }
    if (bOk)
    {
        // The count comes last, where ReadTrailer starts. An empty source gives just these 2
        // bytes.
        PutU16(pTrailer + 2 * uBlocks, uBlocks);
        bOk = WriteExact(pDestination, pTrailer, 2 * uBlocks + 2);
    }
    QFree(pPlain);
    QFree(pPacked);
    QFree(pTrailer);
    return bOk;
}

QCLASS_REGISTER_ABSTRACT(CQLZOFile, CQFile)
