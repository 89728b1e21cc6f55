#pragma once
// Text access to the system clipboard through the current event source
// (in memory when the source has no video). Without any source the
// clipboard does not open: it holds nothing and takes nothing.
#include "library/foundation/CQObject.h"
#include "library/foundation/CQString.h"

class CQClipboard : public CQObject
{
    QCLASS_DECLARE(CQClipboard)

public:
    CQClipboard() = default;

    // Replaces the contents; a null text places an empty text.
    virtual void SetText(const char16_t* pszText);
    // An empty text when the clipboard holds no text.
    virtual CQStringW GetText();
    virtual bool HasText();
    virtual bool Clear();
};
