/*
 * Carries events from the application's manager to a window: the sink reduces an event id to its
 * category, subscribes with that, and passes the input events it receives to its owner's
 * OnInputEvent, whose default lets processing go on.
 */
#include "library/shell/CQWnd.h"

#include "library/shell/CQApp.h"
#include "library/shell/CQInput.h"

CQWndEventSink::CQWndEventSink(CQWnd* pOwner, CQEventManager* pManager) : CQEventSink(pOwner, pManager)
{
}

bool CQWndEventSink::SubscribeCategory(const uint32_t* pId, int iPriority)
{
    uint32_t uCategory = pId ? *pId & EVENT_CATEGORY_MASK : 0;
    if (!GetManager() || !uCategory)
        return false;
    for (uint32_t& uSlot : m_auCategories)
    {
        // Slots fill from the front and are never cleared, so a category subscribed before is met
        // ahead of the first free slot and gets its own slot again. The manager keeps the slot's
        // address, hence a member and not the local.
        if (uSlot == uCategory || uSlot == 0)
        {
            uSlot = uCategory;
            return Subscribe(&uSlot, iPriority);
        }
    }
    return false;
}

void CQWndEventSink::UnsubscribeCategory(const uint32_t* pId)
{
    uint32_t uCategory = pId ? *pId & EVENT_CATEGORY_MASK : 0;
    for (uint32_t& uSlot : m_auCategories)
    {
        if (uCategory && uSlot == uCategory && GetManager())
            GetManager()->RemoveHandler(this, &uSlot);
    }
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
