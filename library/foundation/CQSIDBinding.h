#pragma once
// The string-id table's one binding hook: whoever changes the binding object
// of an id ("bind" of its property list) calls NotifySIDBindingChanged, and
// the hook, when one is installed, sees the id.
#include "library/foundation/CQSID.h"

using TSIDBindingHook = void (*)(const CQSID& sid);

// Null removes the hook.
void SetSIDBindingHook(TSIDBindingHook pfnHook);
TSIDBindingHook GetSIDBindingHook();
void NotifySIDBindingChanged(const CQSID& sid);
