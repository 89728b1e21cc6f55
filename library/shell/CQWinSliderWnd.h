#pragma once
// A track bar: a range and a thumb position within it.
#include "library/shell/CQWinWnd.h"

class CQWinSliderWnd : public CQWinWnd
{
    QCLASS_DECLARE(CQWinSliderWnd)

public:
    enum : int { THUMB_WIDTH = 10 };

    virtual bool Create(CQWinWnd* pParent, const TRect& rect, uint32_t uExtraStyle);
    // The position is kept within the range.
    virtual void SetRange(int iMinimum, int iMaximum);
    virtual int GetRangeMin() { return m_iMinimum; }
    virtual int GetRangeMax() { return m_iMaximum; }
    virtual void SetPos(int iPosition, bool bRedraw);
    virtual int GetPos() { return m_iPosition; }
    // The thumb's place along the client width, in client coordinates.
    virtual TRect GetThumbRect();

private:
    int m_iMinimum = 0;
    int m_iMaximum = 100;
    int m_iPosition = 0;
};
