/*
 * Owns the console's two input handlers and ties their subscriptions to their lifetimes.
 * CConsoleKeyEvents subscribes in its constructor and unsubscribes in its destructor, so
 * installing and removing input comes down to creating and resetting the two static pointers.
 */
#include "Src/Game/Console/GameConsoleInput.h"

#include <memory>

#include "Src/Game/Console/CBindEvents.h"
#include "Src/Game/Console/CGameConsole.h"
#include "library/shell/CQInput.h"

namespace
{
std::unique_ptr<CConsoleKeyEvents> s_pConsoleKey;
std::unique_ptr<CBindEvents> s_pBindings;

uint32_t ConsoleKeyCategory()
{
    return CQInput::KEY_DOWN & EVENT_CATEGORY_MASK;
}
}  // namespace

CConsoleKeyEvents::CConsoleKeyEvents(CQEventManager* pManager, CGameConsole* pConsole)
    : m_pManager(pManager), m_pConsole(pConsole)
{
    if (!m_pManager)
        return;
    // The reference keeps the manager alive until the destructor has removed the handler from it.
    m_pManager->AddRef();
    const uint32_t uCategory = ConsoleKeyCategory();
    m_pManager->AddHandler(this, &uCategory, CONSOLE_KEY_PRIORITY);
}

CConsoleKeyEvents::~CConsoleKeyEvents()
{
    if (!m_pManager)
        return;
    const uint32_t uCategory = ConsoleKeyCategory();
    m_pManager->RemoveHandler(this, &uCategory);
    m_pManager->Release();
}

// Returning true lets the event go on to other handlers; false consumes it. The id is checked
// before the cast, since only then is the event known to carry a key code.
bool CConsoleKeyEvents::OnEvent(CQEvent* pEvent)
{
    if (!m_pConsole || !pEvent || pEvent->GetId() != CQInput::KEY_DOWN)
        return true;
    if (static_cast<CQInput::CEvent*>(pEvent)->m_iKeyCode != m_pConsole->GetConsoleKey())
        return true;
    m_pConsole->ToggleWindow();
    return false;
}

void InstallConsoleInput(CQEventManager* pManager, CGameConsole* pConsole)
{
    // The old handlers go first; otherwise make_unique would subscribe the new one while the old
    // one was still subscribed.
    RemoveConsoleInput();
    s_pBindings = std::make_unique<CBindEvents>(pManager);
    s_pConsoleKey = std::make_unique<CConsoleKeyEvents>(pManager, pConsole);
}

void RemoveConsoleInput()
{
    s_pConsoleKey.reset();
    s_pBindings.reset();
}

QCLASS_REGISTER_ABSTRACT(CConsoleKeyEvents, CQEventHandler)
