/*
 * Holds a file's whole content in one memory block, with a position, a size and an ownership flag
 * that the operations share. Read copies out of the block, while Write and Seek call Resize when
 * they would end past the size. The position therefore never passes the size, so SetEnd can only
 * shorten the file. SaveToPath passes the bytes to WriteFileReplacing through the WriteBuffer
 * callback.
 */
#include "library/foundation/CQMemFile.h"

#include <cstring>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQFileReplace.h"
#include "library/foundation/CQFiles.h"

CQMemFile::CQMemFile(const char* pszName, CQFileContainer* pContainer, void* pBuffer, uint32_t uSize, bool bOwned)
    : CQFile(pszName, pContainer), m_uPosition(0), m_strName(pszName ? pszName : ""),
      m_pBuffer(static_cast<uint8_t*>(pBuffer)), m_uSize(uSize), m_bOwned(bOwned)
{
    memset(m_aTimes, 0, sizeof(m_aTimes));
    // A block allocated here is owned whatever bOwned says. If the allocation fails, the size
    // drops to 0 so that it never promises bytes that do not exist.
    if (!m_pBuffer && m_uSize != 0)
    {
        m_bOwned = true;
        m_pBuffer = static_cast<uint8_t*>(QAlloc(m_uSize));
        if (m_pBuffer)
            memset(m_pBuffer, 0, m_uSize);
        else
            m_uSize = 0;
    }
}

CQMemFile::~CQMemFile()
{
    if (m_bOwned)
        QFree(m_pBuffer);
}

// The members change only once a new block is in hand, so a false result leaves the old buffer,
// size and ownership as they were.
bool CQMemFile::Resize(uint32_t uSize)
{
    uint8_t* pNew = nullptr;
    if (m_bOwned)
        pNew = static_cast<uint8_t*>(g_Allocator ? g_Allocator->Realloc(m_pBuffer, uSize) : nullptr);
    if (!pNew)
    {
        // Without an owned block (or a realloc) the bytes move to a new block.
        pNew = static_cast<uint8_t*>(QAlloc(uSize ? uSize : 1));
        if (!pNew)
            return false;
        if (m_pBuffer)
            memcpy(pNew, m_pBuffer, m_uSize < uSize ? m_uSize : uSize);
        if (m_bOwned)
            QFree(m_pBuffer);
        m_bOwned = true;
    }
    // SetEnd leaves the bytes it cuts off in the block; clearing from the old size keeps them from
    // reappearing when the file grows again.
    if (uSize > m_uSize)
        memset(pNew + m_uSize, 0, uSize - m_uSize);
    m_pBuffer = pNew;
    m_uSize = uSize;
    return true;
}

bool CQMemFile::Read(void* pBuffer, uint32_t uCount, uint32_t* puRead)
{
    const uint32_t uLeft = m_uPosition < m_uSize ? m_uSize - m_uPosition : 0;
    const uint32_t n = uCount < uLeft ? uCount : uLeft;
    if (puRead)
        *puRead = n;
    if (n == 0)
        return false;
    memcpy(pBuffer, m_pBuffer + m_uPosition, n);
    m_uPosition += n;
    return true;
}

bool CQMemFile::Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten)
{
    if (puWritten)
        *puWritten = 0;
    // Added in 64 bits so the sum cannot wrap: position 0xFFFFFFF0 plus 0x20 gives 0x100000010 and
    // is refused. A write that ends within the size goes straight into the current buffer, even
    // one the caller owns.
    const uint64_t uEnd = static_cast<uint64_t>(m_uPosition) + uCount;
    if (uEnd > 0xFFFFFFFFu)
        return false;
    if ((!m_pBuffer || uEnd > m_uSize) && !Resize(static_cast<uint32_t>(uEnd)))
        return false;
    if (uCount)
        memcpy(m_pBuffer + m_uPosition, pBuffer, uCount);
    m_uPosition += uCount;
    if (puWritten)
        *puWritten = uCount;
    return true;
}

bool CQMemFile::SetEnd()
{
    m_uSize = m_uPosition;
    return true;
}

uint32_t CQMemFile::GetSize()
{
    return m_uSize;
}

uint32_t CQMemFile::Tell()
{
    return m_uPosition;
}

uint32_t CQMemFile::Seek(int32_t iOffset, int iOrigin)
{
    // Any origin other than the two tested below counts from the start. The 64-bit type also lets
    // an offset of INT_MIN be negated.
    int64_t iTarget = iOffset;
    if (iOrigin == QFILE_SEEK_CUR)
        iTarget = static_cast<int64_t>(m_uPosition) + iOffset;
    else if (iOrigin == QFILE_SEEK_END)
        iTarget = static_cast<int64_t>(m_uSize) - (iOffset < 0 ? -static_cast<int64_t>(iOffset) : iOffset);
    if (iTarget < 0)
    {
        m_uPosition = 0;
        return 0;
    }
    // A failed growth leaves the position where it was.
    if (iTarget > 0xFFFFFFFF ||
        (iTarget > static_cast<int64_t>(m_uSize) && !Resize(static_cast<uint32_t>(iTarget))))
        return m_uPosition;
    m_uPosition = static_cast<uint32_t>(iTarget);
    return m_uPosition;
}

bool CQMemFile::GetTime(TSystemTime* pTime, int iKind)
{
    if (!pTime || iKind < 0 || iKind > 2)
        return false;
    *pTime = m_aTimes[iKind];
    return true;
}

bool CQMemFile::SetTime(const TSystemTime* pTime, int iKind)
{
    if (!pTime || iKind < 0 || iKind > 2)
        return false;
    m_aTimes[iKind] = *pTime;
    return true;
}

uint32_t CQMemFile::GetAttributes()
{
    return 0;
}

void* CQMemFile::Map(bool)
{
    return nullptr;
}

namespace
{
bool WriteBuffer(CQFile& file, void* pContext)
{
    CQMemFile* pFile = static_cast<CQMemFile*>(pContext);
    const uint32_t uSize = pFile->GetSize();
    // An empty file succeeds without a write, as its buffer may be null; a short write counts as a
    // failure.
    uint32_t uWritten = 0;
    return uSize == 0 || (file.Write(pFile->GetBuffer(), uSize, &uWritten) && uWritten == uSize);
}
}

bool CQMemFile::SaveToPath(const char* pszPath, CQMemFile* pFile)
{
    return pFile && WriteFileReplacing(pszPath, &WriteBuffer, pFile);
}

QCLASS_REGISTER_ABSTRACT(CQMemFile, CQFile)
