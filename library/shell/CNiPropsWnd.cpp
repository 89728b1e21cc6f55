/*
 * Turns what happens in a property's edit controls into queued events. The focus and input
 * handlers choose an event id and pass its address to QueueEvent, which hands a new event to the
 * application's manager. The ids are shared statics, listed in a category table that a static
 * registrar takes before main runs.
 */
#include "library/shell/CNiPropsWnd.h"

#include "library/foundation/CQSID.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQEventCategory.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQWinWnd.h"

uint32_t CNiPropsWnd::EVENT_CREATEEDIT = 0;
uint32_t CNiPropsWnd::EVENT_DESTROYEDIT = 0;
uint32_t CNiPropsWnd::EVENT_ACCEPTEDIT = 0;
uint32_t CNiPropsWnd::EVENT_ADVANCEDEDIT = 0;

void CNiPropsWnd::QueueEvent(const uint32_t* pId)
{
    CQApp* pApp = CQApp::GetGlobal();
    CQEventManager* pManager = pApp ? pApp->GetEventManager() : nullptr;
    if (!pManager)
        return;
    // The manager owns the event once Queue succeeds; if it refuses, the event is still ours to
    // delete. Without an application or manager none is made.
    CQEvent* pEvent = new CQEvent(pId);
    if (pEvent && !pManager->Queue(pEvent))
        delete pEvent;
}

void CNiPropsWnd::OnEditKillFocus(CQWinWnd* pReceiving)
{
    static const CQSID s_sidEditPart("prop_edit_part");
    // A nonzero prop_edit_part marks a window as part of the edit. A null receiver does not count
    // as one, so the edit ends.
    if (pReceiving && pReceiving->GetIntDefault(s_sidEditPart, 0) != 0)
        return;
    QueueEvent(&EVENT_DESTROYEDIT);
}

bool CNiPropsWnd::OnEditInputEvent(CQEvent* pEvent)
{
    CQInput::CEvent* pInput = CQInput::CEvent::DynamicCast(pEvent);
    if (pInput && pInput->GetId() == CQInput::KEY_UP)
    {
        if (pInput->m_iKeyCode == CQInput::KEY_RETURN)
            QueueEvent(&EVENT_ACCEPTEDIT);
        else if (pInput->m_iKeyCode == CQInput::KEY_ESCAPE)
            QueueEvent(&EVENT_DESTROYEDIT);
    }
    // A key press queues nothing above but is still held back here.
    return !CQInput::IsKeyOrMouseEvent(pEvent);
}

namespace
{
TEventEntry s_aPropsEvents[] = {
    {"CNiPropsWnd::EVENT_CREATEEDIT", &CNiPropsWnd::EVENT_CREATEEDIT},
    {"CNiPropsWnd::EVENT_DESTROYEDIT", &CNiPropsWnd::EVENT_DESTROYEDIT},
    {"CNiPropsWnd::EVENT_ACCEPTEDIT", &CNiPropsWnd::EVENT_ACCEPTEDIT},
    {"CNiPropsWnd::EVENT_ADVANCEDEDIT", &CNiPropsWnd::EVENT_ADVANCEDEDIT},
};
// The 4 must match the number of table entries.
TEventCategory s_PropsCategory = {0, 4, s_aPropsEvents};
}  // namespace

static const CQEventCategoryRegistrar s_PropsEventRegistrar(s_PropsCategory);
