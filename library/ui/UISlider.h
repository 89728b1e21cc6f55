#pragma once
// uislider: a track with a draggable thumb button (its child ThumbBtn)
// holding a value between a minimum and a maximum, snapped to a step
// unless the step is 0. The thumb's place along the track is the offset of
// its first anchor. uiscroll: a scroll bar of three children the script
// declares (UpBtn, DownBtn, Slider); the arrows step the slider and every
// change of the value calls OnScroll with ui.argPos.
#include <cstdint>

#include "library/ui/UIElements.h"

class uibtn;

class uislider : public uiwnd
{
    QCLASS_DECLARE(uislider)

public:
    // The one event of the category "CQSlider::SCROLLED", sent to the
    // parent's OnChildEvent with the slider.
    static uint32_t SCROLLED;

    uislider() { m_bMouse = true; }

    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    bool HandleInput(CQInput::CEvent& kEvent) override;
    void LoadLayout() override;
    bool OnChildEvent(CQInput::CEvent& kEvent, uiwnd* pChild) override;
    void RemoveChild(uiwnd* pChild) override;
    virtual void SetPos(float fValue);
    virtual void MoveThumbTo(float fOffset);
    virtual void NotifyScrolled();

    // The length the thumb can travel: the slider's extent along the axis
    // less the thumb's, in virtual units.
    float GetTrack() const;
    // The value at an offset along the track (clamped to it); the minimum
    // on a track of no length.
    float PosFromOffset(float fOffset) const;
    // Snaps and clamps the value into m_fPos; the thumb's offset for it.
    float OffsetFromPos(float fValue);
    // A value snapped to the step (unchanged with a step of 0).
    float Snap(float fValue) const;

    float GetMin() const { return m_fMin; }
    float GetMax() const { return m_fMax; }
    float GetStep() const { return m_fStep; }
    float GetPos() const { return m_fPos; }
    bool IsVertical() const { return m_bVertical; }
    bool IsDragging() const { return m_bDragging; }
    uibtn* GetThumb() const { return m_pThumb; }
    // The range; the value becomes the minimum without moving the thumb.
    void SetRange(float fMin, float fMax, float fStep)
    {
        m_fMin = fMin, m_fMax = fMax, m_fStep = fStep;
        m_fPos = fMin;
    }

protected:
    bool m_bVertical = false;
    float m_fMin = 0.0f, m_fMax = 0.0f;
    float m_fStep = 1.0f;
    float m_fPos = 0.0f;
    uibtn* m_pThumb = nullptr;
    float m_afLastDrag[2] = {0.0f, 0.0f};
    bool m_bDragging = false;
};

class uiscroll : public uiwnd
{
    QCLASS_DECLARE(uiscroll)

public:
    void OnLoad() override;
    bool OnChildEvent(CQInput::CEvent& kEvent, uiwnd* pChild) override;
    void RemoveChild(uiwnd* pChild) override;

    uislider* GetSlider() const { return m_pSlider; }
    uibtn* GetUpButton() const { return m_pUpBtn; }
    uibtn* GetDownButton() const { return m_pDownBtn; }

protected:
    uibtn* m_pUpBtn = nullptr;
    uibtn* m_pDownBtn = nullptr;
    uislider* m_pSlider = nullptr;
};
