#pragma once
// A bar that fills part of its rectangle (or of its image) in proportion to
// a value, in one of four directions and in whole steps. Direction and step
// live in the widget's variables "progress_direction" and "progress_step".
#include <cstdint>

#include "library/shell/draw/CQWndUI.h"

class CQProgressUI : public CQWndUI
{
    QCLASS_DECLARE(CQProgressUI)
public:
    // "r2l" grows from the left edge, "l2r" from the right, "t2b" from the
    // top, "b2t" from the bottom.
    enum : int { DIR_R2L = 0, DIR_L2R = 1, DIR_T2B = 2, DIR_B2T = 3 };

    CQProgressUI() = default;
    ~CQProgressUI() override = default;

    // Draws the filled part only, no text.
    void DrawText(float fTime) override;
    // True at once: no font refresh, children not asked.
    bool ChildrenReady() override { return true; }

    virtual void SetDirection(int iCode);
    virtual int GetDirection();
    virtual void SetStep(int iStep);
    virtual int GetStep();
    virtual void SetMin(int32_t iValue);
    virtual int32_t GetMin() { return m_iMin; }
    virtual void SetMax(int32_t iValue);
    virtual int32_t GetMax() { return m_iMax; }
    // Not clamped: a value beyond the maximum fills beyond the rectangle.
    virtual void SetValue(int32_t iValue) { m_iValue = iValue; }
    virtual int32_t GetValue() { return m_iValue; }

    // The rectangle cut to the fill; false when nothing is filled because
    // the maximum equals the minimum.
    bool GetFillRect(const TRect& rcFull, TRect& rcOut);

private:
    int32_t m_iMin = 0;
    int32_t m_iMax = 100;
    int32_t m_iValue = 0;
};
