#pragma once
// A key's bound console line: the "bind" text of the string id of the
// key's name (CBindEvents.h makes the id and runs the line).
#include "library/foundation/CQString.h"

class CQSID;

// The key's bound line; empty when it has none.
CQString GetKeyBinding(const CQSID& sidKey);
