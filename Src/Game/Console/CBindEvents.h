#pragma once
// Key bindings: a key's console line is the "bind" text of the string id of
// the key's name. The handler runs the line when its key goes down and keeps
// every event of a bound key from the handlers after it.
#include "Src/Game/Data/KeyBinding.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQSID.h"

class CQString;

class CBindEvents : public CQEventHandler
{
    QCLASS_DECLARE(CBindEvents)

public:
    // Below every other input handler.
    enum : int { BIND_PRIORITY = -1 };

    // Subscribes to the input events of the manager and holds a reference
    // to it until destroyed.
    explicit CBindEvents(CQEventManager* pManager);
    ~CBindEvents() override;
    CBindEvents(const CBindEvents&) = delete;
    CBindEvents& operator=(const CBindEvents&) = delete;

    bool OnEvent(CQEvent* pEvent) override;

private:
    CQEventManager* m_pManager;
};

// The id a binding of the key name lives on: names of keys without a name of
// their own ("#65") get a second "#", so that they name a text and not the
// number. Null when bCreate is clear and the name was never stored.
CQSID BindingId(const CQString& keyName, bool bCreate);
