/*
 * Passes the scene engine's stream calls on to a CQFile that the adapter owns and deletes with
 * itself. Both adapters share the two transfer helpers, which report the bytes actually moved; a
 * short count is the sign of a failure or the file's end. CQNiFile adds seeking, size and the
 * last-write time.
 */
#include "library/scenegraph/CQNiFile.h"

#include "library/foundation/CQDateTime.h"
#include "library/foundation/CQFile.h"

namespace
{
uint32_t ReadFrom(CQFile* pFile, void* pDest, uint32_t uiCount)
{
    // Starts at 0, so a missing file, a zero count or a read that sets nothing all report 0 bytes.
    uint32_t uiRead = 0;
    if (pFile && uiCount)
        pFile->Read(pDest, uiCount, &uiRead);
    return uiRead;
}

uint32_t WriteTo(CQFile* pFile, const void* pSource, uint32_t uiCount)
{
    uint32_t uiWritten = 0;
    if (pFile && uiCount)
        pFile->Write(pSource, uiCount, &uiWritten);
    return uiWritten;
}
} // namespace

CQNiFile::CQNiFile(CQFile* pFile) : SceneFileStream(nullptr, MODE_READ, 0), m_pkFile(pFile)
{
    // The base class gets no path to open, so the stream's state depends on the file passed in.
    m_bGood = pFile != nullptr;
}

CQNiFile::~CQNiFile()
{
    delete m_pkFile;
}

uint32_t CQNiFile::Read(void* pDest, uint32_t uiCount)
{
    return ReadFrom(m_pkFile, pDest, uiCount);
}

uint32_t CQNiFile::Write(const void* pSource, uint32_t uiCount)
{
    return WriteTo(m_pkFile, pSource, uiCount);
}

void CQNiFile::Seek(int32_t iOffset, int iOrigin)
{
    if (!m_pkFile)
        return;
    const int iFileOrigin = iOrigin == SEEK_FROM_CURRENT ? QFILE_SEEK_CUR
                            : iOrigin == SEEK_FROM_END   ? QFILE_SEEK_END
                                                         : QFILE_SEEK_SET;
    m_pkFile->Seek(iOffset, iFileOrigin);
}

uint32_t CQNiFile::GetSize()
{
    return m_pkFile ? m_pkFile->GetSize() : 0;
}

uint64_t CQNiFile::GetFileTime()
{
    TSystemTime time{};
    // 0 stands for failure, so callers can't tell it from a time that packs to 0.
    if (!m_pkFile || !m_pkFile->GetTime(&time, QFILE_TIME_LAST_WRITE))
        return 0;
    return PackDateTime(time);
}

bool CQNiFile::SetFileTime(uint64_t uiPacked)
{
    TSystemTime time{};
    UnpackDateTime(uiPacked, &time);
    return m_pkFile && m_pkFile->SetTime(&time, QFILE_TIME_LAST_WRITE);
}

//----------------------------------------------------------------------------

CQNiStream::CQNiStream(CQFile* pFile) : m_pkFile(pFile)
{
}

CQNiStream::~CQNiStream()
{
    delete m_pkFile;
}

uint32_t CQNiStream::Read(void* pDest, uint32_t uiCount)
{
    return ReadFrom(m_pkFile, pDest, uiCount);
}

uint32_t CQNiStream::Write(const void* pSource, uint32_t uiCount)
{
    return WriteTo(m_pkFile, pSource, uiCount);
}
