#pragma once
// The status bar: a row of text parts docked at the bottom of its parent.
// Parts share the client width equally; the last ends at the right edge.
#include <vector>

#include "library/shell/CQWinWnd.h"

class CQWinStatusWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinStatusWnd)

public:
    // The height the bar takes inside its parent.
    enum : int { BAR_HEIGHT = 20 };

    CQWinStatusWnd();

    virtual bool Create(CQWinWnd* pParent, int iPartCount);
    // False for a part outside the bar.
    virtual bool SetText(int iPart, const char* pszText);
    void ArrangeChildren() override;

    int GetPartCount() const { return m_iPartCount; }
    // The right edge of every part, from the last layout.
    const std::vector<int>& GetPartEdges() const { return m_PartEdges; }
    CQString GetPartText(int iPart) const;

private:
    int m_iPartCount = 0;
    std::vector<CQString> m_Texts;
    std::vector<int> m_PartEdges;
};
