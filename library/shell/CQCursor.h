#pragma once
// Named mouse cursors. Activating a cursor makes it the current system
// cursor; the application keeps the list and the current name.
#include <cstdint>
#include <vector>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"

class CQCursor : public CQObject
{
    QCLASS_DECLARE(CQCursor)

public:
    explicit CQCursor(const CQSID& sidName = CQSID()) : m_sidName(sidName) {}

    const CQSID& GetNameId() const { return m_sidName; }
    virtual void Activate() {}

protected:
    CQSID m_sidName;
};

// A cursor that is one of the window system's own shapes (OSCURSOR_*), or a
// 32 x 32 colour picture read from a cursor file or a 32-bit bitmap in the
// virtual file system, shown with its hot spot at (0, 0).
class CQWinCursor : public CQCursor
{
    QCLASS_DECLARE(CQWinCursor)

public:
    explicit CQWinCursor(const CQSID& sidName = CQSID(), int iSystemCursor = 0)
        : CQCursor(sidName), m_iSystemCursor(iSystemCursor)
    {
    }
    // No picture when the file is missing or neither a cursor file nor a
    // 32 x 32 32-bit bitmap.
    CQWinCursor(const CQSID& sidName, const char* pszPath);
    // A picture made by the program: 32 x 32 RGBA pixels, rows top first.
    CQWinCursor(const CQSID& sidName, const uint8_t* pRGBA);

    int GetSystemCursor() const { return m_iSystemCursor; }
    // The picture when there is one, else the system shape; a file cursor
    // without picture sets nothing.
    void Activate() override;
    // Shows or hides the pointer.
    void Show(bool bVisible);

    bool IsFileCursor() const { return m_bFromFile; }
    bool HasImage() const { return !m_kImage.empty(); }
    // RGBA, rows top first.
    const std::vector<uint8_t>& GetImage() const { return m_kImage; }

    // Files larger than this are no cursors.
    enum : uint32_t { MAX_CURSOR_FILE = 1u << 20 };

private:
    int m_iSystemCursor = 0;
    bool m_bFromFile = false;
    std::vector<uint8_t> m_kImage;
};
