#pragma once
// The variable context: the world object whose values expression values
// (DataExpressions.h) read. Two process-wide references, taken by
// EnterVarContext and given back by LeaveVarContext; calls nest strictly and
// never interleave between threads (no lock is taken).
#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQVarObject.h"

// The current object's merged variables (its own before its definition's).
extern CQVarObjectPtr g_spVarContext;
// The current object's "stats" object (an outer object's when it has none).
extern CQVarObjectPtr g_spStatContext;

// The pair an EnterVarContext replaced, held until LeaveVarContext.
struct TVarContextSave
{
    CQVarObjectPtr m_spVars;
    CQVarObjectPtr m_spStats;
};

// Saves the current pair and makes the object's variables current; a null
// object clears both. The object caches the pair on its first entry.
void EnterVarContext(CWorldObject* pObject, TVarContextSave& save);
// The same for the controller's owner; a null controller or one without an
// owner clears both.
void EnterControllerVarContext(const CWorldObject::CController* pController, TVarContextSave& save);
// Makes the saved pair current again and empties the save record.
void LeaveVarContext(TVarContextSave& save);

// Enter on construction, leave on destruction.
class CVarContextScope
{
public:
    explicit CVarContextScope(CWorldObject* pObject) { EnterVarContext(pObject, m_Save); }
    ~CVarContextScope() { LeaveVarContext(m_Save); }
    CVarContextScope(const CVarContextScope&) = delete;
    CVarContextScope& operator=(const CVarContextScope&) = delete;

private:
    TVarContextSave m_Save;
};
