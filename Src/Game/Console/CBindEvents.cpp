/*
 * Turns a key event into a console line: the key code and flags give a name, the name an id, and
 * the id the bound text. An event that yields no line returns true and passes on to the later
 * handlers. Subscribing and unsubscribing take the category from one helper so that they match.
 */
#include "Src/Game/Console/CBindEvents.h"

#include "Src/Common/App/CBaseApp.h"
#include "library/foundation/CQString.h"
#include "library/shell/CQInput.h"

namespace
{
uint32_t KeyCategory()
{
    return CQInput::KEY_DOWN & EVENT_CATEGORY_MASK;
}
}  // namespace

CQSID BindingId(const CQString& keyName, bool bCreate)
{
    if (keyName.GetText()[0] == '#')
        return CQSID(CQString::ConcatToText("#", keyName).GetText(), bCreate);
    return CQSID(keyName.GetText(), bCreate);
}

CBindEvents::CBindEvents(CQEventManager* pManager) : m_pManager(pManager)
{
    if (!m_pManager)
        return;
    m_pManager->AddRef();
    const uint32_t uCategory = KeyCategory();
    m_pManager->AddHandler(this, &uCategory, BIND_PRIORITY);
}

CBindEvents::~CBindEvents()
{
    if (!m_pManager)
        return;
    const uint32_t uCategory = KeyCategory();
    m_pManager->RemoveHandler(this, &uCategory);
    m_pManager->Release();
}

bool CBindEvents::OnEvent(CQEvent* pEvent)
{
    const uint32_t uId = pEvent ? pEvent->GetId() : 0;
    if (!uId || (uId != CQInput::KEY_DOWN && uId != CQInput::KEY_UP && uId != CQInput::KEY_CHAR))
        return true;
    const CQInput::CEvent* pKey = static_cast<const CQInput::CEvent*>(pEvent);
    // Looked up without creating, so pressing an unbound key stores no new id.
    const CQSID sidKey = BindingId(CQInput::KeyName(pKey->m_iKeyCode, pKey->m_uFlags), false);
    if (sidKey.IsNull() || sidKey.IsNumeric())
        return true;
    const CQString line = GetKeyBinding(sidKey);
    if (line.IsEmpty())
        return true;
    // Key-up and character events reach the console too, with the flag false.
    if (CBaseApp* pApp = CBaseApp::GetBaseApp())
        pApp->ExecuteConsole(line, uId == CQInput::KEY_DOWN);
    return false;
}

QCLASS_REGISTER_ABSTRACT(CBindEvents, CQEventHandler)
