/*
 * Turns a cursor file, a bitmap or ready pixels into a stored picture, and hands it or a system
 * shape to the current event source on activation. Loading happens once, in the constructor; a
 * failed load shows only as HasImage being false.
 */
#include "library/shell/CQCursor.h"

#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/shell/CQCursorImage.h"
#include "platform/window/OSEventSource.h"

CQWinCursor::CQWinCursor(const CQSID& sidName, const char* pszPath) : CQCursor(sidName), m_bFromFile(true)
{
    // Read straight from the virtual file system, so a cursor in a pak needs no copy.
    CQFile* pFile = g_Files && pszPath ? g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_READ) : nullptr;
    if (!pFile)
        return;
    const uint32_t uSize = pFile->GetSize();
    std::vector<uint8_t> kBytes;
    uint32_t uRead = 0;
    if (uSize > 0 && uSize <= MAX_CURSOR_FILE)
    {
        kBytes.resize(uSize);
        pFile->Read(kBytes.data(), uSize, &uRead);
    }
    delete pFile;
    // An empty or oversized file was never read, so its buffer is still empty and it stops here
    // together with short reads.
    if (uRead != uSize || kBytes.empty())
        return;
    if (!ReadCursorFile(kBytes.data(), kBytes.size(), m_kImage) &&
        !ReadCursorBitmap(kBytes.data(), kBytes.size(), m_kImage))
        m_kImage.clear();
}

CQWinCursor::CQWinCursor(const CQSID& sidName, const uint8_t* pRGBA) : CQCursor(sidName), m_bFromFile(true)
{
    if (pRGBA)
        m_kImage.assign(pRGBA, pRGBA + CURSOR_IMAGE_BYTES);
}

void CQWinCursor::Activate()
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    if (!pSource)
        return;
    // The flag, not the picture, decides: a file cursor whose load failed must not fall back to
    // system shape 0.
    if (!m_bFromFile)
        pSource->SetSystemCursor(m_iSystemCursor);
    else if (HasImage())
        pSource->SetColorCursor(m_kImage.data(), CURSOR_IMAGE_SIZE, CURSOR_IMAGE_SIZE);
}

void CQWinCursor::Show(bool bVisible)
{
    if (OSEventSource* pSource = OSEventSource::GetCurrent())
        pSource->ShowCursor(bVisible);
}

QCLASS_REGISTER(CQCursor, CQObject)
QCLASS_REGISTER(CQWinCursor, CQCursor)
