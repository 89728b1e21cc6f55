#pragma once
// CFloatTextUI: a short label over a point of the battlefield that rises by
// 30 virtual pixels and fades out within one second of being set, then
// destroys itself. It is a child of the desktop's window "map", hidden until
// its first update, and follows the camera on a 0.2 s timer
// ("CFloatTextUI::FT_UPDATE") and on every camera change.
#include <cstdint>

#include "library/foundation/CQEvent.h"
#include "library/foundation/CQString.h"
#include "library/shell/draw/CQWndUI.h"

class CFloatTextUI;

// Hands every event to its label (the window's own member passes on only
// input events).
class CFloatTextSink : public CQEventSink
{
    QCLASS_DECLARE(CFloatTextSink)

public:
    CFloatTextSink(CFloatTextUI* pOwner, CQEventManager* pManager);
    bool OnEvent(CQEvent* pEvent) override;

private:
    CFloatTextUI* m_pLabel;
};

class CFloatTextUI : public CQWndUI
{
    QCLASS_DECLARE(CFloatTextUI)

public:
    static uint32_t FT_UPDATE;
    static constexpr float LIFETIME = 1.0f;
    static constexpr float RISE = 30.0f;
    static constexpr float PERIOD = 0.2f;

    CFloatTextUI();
    ~CFloatTextUI() override;

    bool ChildrenReady() override;
    // Every event is answered true; the timer and camera changes update the
    // label, which destroys itself once expired.
    bool OnEvent(CQEvent* pEvent) override;

    // Sets and measures the label: (0, 0, width + 2, line height + 3),
    // hidden; its second starts again.
    virtual void SetText(const CQString& strText);
    using CQWndUI::SetText;
    virtual void SetPosition(const float afPoint[3]);
    // Fades, rises and places the label; false once its second is over.
    virtual bool UpdatePosition();

    float GetStartTime() const { return m_fStartTime; }
    const float* GetWorldPoint() const { return m_afPoint; }
    const CQEvent* GetTimer() const { return m_pTimer; }

protected:
    // The application's clock, camera and desktop; tests give their own.
    virtual float GetNow();
    // Viewport fractions, x right and y up; false behind or outside the view.
    virtual bool Project(const float afPoint[3], float& fX, float& fY);
    virtual void GetVirtualSize(int32_t& iWidth, int32_t& iHeight);
    virtual void GetScreenSize(int32_t& iWidth, int32_t& iHeight);
    virtual CQEventManager* GetEventManager();

private:
    float m_fStartTime = 0.0f;
    float m_afPoint[3] = {0.0f, 0.0f, 0.0f};
    CFloatTextSink* m_pSink = nullptr;  // owned
    // The periodic timer: the event manager's while queued (it deletes it
    // when its period is 0 after a delivery).
    CQEvent* m_pTimer = nullptr;
};

// A label over the point, under the desktop's window "map"; null (and
// nothing made) without that window.
CFloatTextUI* ShowFloatingText(const CQString& strText, const float afPoint[3]);
