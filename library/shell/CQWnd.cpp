#include "library/shell/CQWnd.h"

#include "library/shell/CQApp.h"
#include "library/shell/CQInput.h"

CQWndEventSink::CQWndEventSink(CQWnd* pOwner, CQEventManager* pManager) : CQEventSink(pOwner, pManager)
{
}

void CQWndEventSink::UnsubscribeCategory(const uint32_t* pId)
{
    if (GetManager())
        GetManager()->RemoveHandler(this, pId);
}

bool CQWndEventSink::OnEvent(CQEvent* pEvent)
{
    CQWnd* pOwner = static_cast<CQWnd*>(GetOwner());
    if (!pOwner || !CQInput::CEvent::DynamicCast(pEvent))
        return true;
    return pOwner->OnInputEvent(pEvent);
}

namespace
{
CQEventManager* ApplicationEvents()
{
    CQApp* pApp = CQApp::GetGlobal();
    return pApp ? pApp->GetEventManager() : nullptr;
}
}  // namespace

CQWnd::CQWnd() : m_Events(this, ApplicationEvents())
{
}

CQWnd::~CQWnd() = default;

bool CQWnd::OnInputEvent(CQEvent*)
{
    return true;
}

QCLASS_REGISTER(CQWndEventSink, CQEventSink)
QCLASS_REGISTER_ABSTRACT(CQWnd, CQVarList)
