/*
 * Ties a transition to its widget's desktop: Start enters it in the updatable list and suspends
 * the widget's input, and Finish undoes both and hands the object to the desktop for deletion.
 */
#include "library/shell/CQUITransition.h"

#include "library/shell/CQApp.h"
#include "library/shell/CQUIDesktop.h"
#include "library/shell/draw/CQWndUI.h"

bool CQUITransition::SetWidget(CQWndUI* pWidget)
{
    m_pWidget = pWidget;
    return true;
}

bool CQUITransition::Start()
{
    CQUIDesktop* pDesktop = m_pWidget ? m_pWidget->GetDesktop() : nullptr;
    if (!pDesktop)
        return false;
    CQApp* pApp = CQApp::GetGlobal();
    m_fStartTime = pApp ? pApp->GetTime() : 0.0f;
    m_fValue = 0.0f;
    pDesktop->AddUpdatable(this);
    m_pWidget->SuspendInput();
    return true;
}

void CQUITransition::Finish()
{
    m_bDone = true;
    CQWndUI* pWidget = m_pWidget;
    if (!pWidget)
        return;
    pWidget->ResumeInput();
    pWidget->SetTransform(nullptr);
    if (CQUIDesktop* pDesktop = pWidget->GetDesktop())
    {
        pDesktop->RemoveUpdatable(this);
        // The widget lets go of it; the desktop deletes it after this update.
        if (pWidget->GetTransition() == this)
            pWidget->ForgetTransition();
        // Cleared before retiring, because outside an update pass RetireTransition deletes this
        // object at once; no member may be used after that call.
        m_pWidget = nullptr;
        pDesktop->RetireTransition(this);
    }
}

void CQUITransition::Update(float)
{
}

QCLASS_REGISTER(CQUITransition, CQVarList)
