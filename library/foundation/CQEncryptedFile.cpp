/*
 * Wraps a file so that reads subtract the key, while EncodeFile adds the same key to a whole file
 * in place. Both take the key index from the absolute offset, so a read may start anywhere after a
 * Seek. The wrapper keeps no position of its own and relies on the inner file's. Without an inner
 * file, reads fail and the queries return 0 or false.
 */
#include "library/foundation/CQEncryptedFile.h"

namespace
{
// Changing any byte makes every file scrambled before unreadable.
const uint8_t s_abKey[SCRAMBLE_KEY_LENGTH] = {
    0x5A, 0xC3, 0x17, 0x8E, 0x42, 0xF9, 0x2D, 0x6B, 0xB0, 0x04, 0x93, 0x71, 0xDE, 0x38,
    0x0F, 0xA6, 0x59, 0xE2, 0x7C, 0x25, 0xBB, 0x4E, 0x96, 0x13, 0xCA, 0x67, 0x01, 0xF4,
    0x3B, 0x88, 0xD5, 0x2A, 0x7F, 0xB6, 0x1C, 0xE9, 0x50, 0x8B, 0x34, 0xC7, 0x62, 0x0D,
    0xAF, 0x76, 0x19, 0xD2, 0x45, 0x9C, 0xE7, 0x3E, 0x81, 0x28, 0xFB, 0x6D,
};
} // namespace

uint8_t CQEncryptedFile::KeyAt(uint32_t uPosition)
{
    return s_abKey[uPosition % SCRAMBLE_KEY_LENGTH];
}

CQEncryptedFile::CQEncryptedFile(CQFile* pInner)
    : CQFile(pInner ? pInner->GetName() : nullptr, nullptr), m_pInner(pInner)
{
}

CQEncryptedFile::~CQEncryptedFile()
{
    delete m_pInner;
}

bool CQEncryptedFile::Read(void* pBuffer, uint32_t uCount, uint32_t* puRead)
{
    if (!m_pInner)
    {
        if (puRead)
            *puRead = 0;
        return false;
    }
    // Must be taken before the read, which moves the inner position. A read starting at offset 60
    // begins with key index 6.
    const uint32_t uStart = m_pInner->Tell();
    uint32_t uRead = 0;
    const bool bOk = m_pInner->Read(pBuffer, uCount, &uRead);
    // Bytes past those delivered are the caller's and stay untouched.
    if (uRead > uCount)
        uRead = uCount;
    uint8_t* p = static_cast<uint8_t*>(pBuffer);
    uint32_t uKey = uStart % SCRAMBLE_KEY_LENGTH;
    for (uint32_t i = 0; i < uRead; ++i)
    {
        // The cast wraps modulo 256: plain 0xF0 with key byte 0x5A is stored as 0x4A, and 0x4A
        // minus 0x5A gives 0xF0 again.
        p[i] = static_cast<uint8_t>(p[i] - s_abKey[uKey]);
        if (++uKey == SCRAMBLE_KEY_LENGTH)
            uKey = 0;
    }
    if (puRead)
        *puRead = uRead;
    return bOk;
}

bool CQEncryptedFile::Write(const void*, uint32_t, uint32_t* puWritten)
{
    if (puWritten)
        *puWritten = 0;
    return false;
}

bool CQEncryptedFile::SetEnd()
{
    return false;
}

uint32_t CQEncryptedFile::GetSize()
{
    return m_pInner ? m_pInner->GetSize() : 0;
}

uint32_t CQEncryptedFile::Tell()
{
    return m_pInner ? m_pInner->Tell() : 0;
}

uint32_t CQEncryptedFile::Seek(int32_t iOffset, int iOrigin)
{
    return m_pInner ? m_pInner->Seek(iOffset, iOrigin) : 0;
}

bool CQEncryptedFile::GetTime(TSystemTime* pTime, int iKind)
{
    return m_pInner && m_pInner->GetTime(pTime, iKind);
}

bool CQEncryptedFile::SetTime(const TSystemTime* pTime, int iKind)
{
    return m_pInner && m_pInner->SetTime(pTime, iKind);
}

uint32_t CQEncryptedFile::GetAttributes()
{
    return m_pInner ? m_pInner->GetAttributes() : 0;
}

// Nothing marks a file as scrambled: a second call adds the key again, and one wrapper removes it
// only once.
bool CQEncryptedFile::EncodeFile(CQFile* pFile)
{
    if (!pFile)
        return false;
    // Runs are whole multiples of the key, so every run starts at key index 0.
    enum : uint32_t { RUN = SCRAMBLE_KEY_LENGTH * 64 };
    uint8_t abRun[RUN];
    const uint32_t uSize = pFile->GetSize();
    for (uint32_t uAt = 0; uAt < uSize; uAt += RUN)
    {
        // The last run may be shorter: with runs of 3456 bytes, a file of 4000 takes one full run
        // and one of 544.
        const uint32_t uCount = uSize - uAt < RUN ? uSize - uAt : static_cast<uint32_t>(RUN);
        uint32_t uDone = 0;
        if (pFile->Seek(static_cast<int32_t>(uAt), QFILE_SEEK_SET) != uAt ||
            !pFile->Read(abRun, uCount, &uDone) || uDone != uCount)
            return false;
        for (uint32_t i = 0; i < uCount; ++i)
            abRun[i] = static_cast<uint8_t>(abRun[i] + s_abKey[i % SCRAMBLE_KEY_LENGTH]);
        // The read moved the position past this run, so without seeking back the result would
        // overwrite the bytes after it.
        if (pFile->Seek(static_cast<int32_t>(uAt), QFILE_SEEK_SET) != uAt ||
            !pFile->Write(abRun, uCount, &uDone) || uDone != uCount)
            return false;
    }
    return true;
}

QCLASS_REGISTER_ABSTRACT(CQEncryptedFile, CQFile)
