#pragma once
// A timed effect on a widget: started when attached (the widget's input is
// suspended and it enters its desktop's updatable list), updated each frame,
// finished by itself or replaced by a newer one. The desktop deletes it then.
#include "library/foundation/CQVarList.h"

class CQWndUI;

class CQUITransition : public CQVarList
{
    QCLASS_DECLARE(CQUITransition)
public:
    CQUITransition() = default;
    ~CQUITransition() override = default;

    virtual bool SetWidget(CQWndUI* pWidget);
    // False without a desktop to update it.
    virtual bool Start();
    virtual void Finish();
    virtual bool IsDone() { return m_bDone; }
    // Empty here; derived transitions animate and call Finish.
    virtual void Update(float fTime);

    CQWndUI* GetWidget() const { return m_pWidget; }
    float GetStartTime() const { return m_fStartTime; }

protected:
    CQWndUI* m_pWidget = nullptr;
    float m_fStartTime = 0.0f;
    float m_fValue = 0.0f;
    bool m_bDone = false;
};
