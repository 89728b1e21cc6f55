#pragma once
// CCondition: a named boolean test of the game state that the simulation
// re-evaluates as game time passes, with the times it was last evaluated,
// last true, last false and last changed (-1: never). Root conditions belong
// to an object (or, with actor 0, to the map); and/or/not conditions own up
// to five sub-conditions. This is the base with the value history, the
// parents and the change marks; the kinds and their parameters build on it.
// Times are game seconds in the deterministic float.
#include <cstdint>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/TFixp.h"

class CCondition : public CQObject
{
    QCLASS_DECLARE(CCondition)

public:
    enum : int { SUB_CONDITIONS = 5 };

    CCondition();
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;
    ~CCondition() override;

    // Creates an object of the class registered as "condition" (the game's
    // run-time class) and parses it. Null when no such class exists, or when
    // parsing failed and there is no kind; a condition with a kind that
    // failed to parse is kept, invalid.
    static CCondition* Create(uint32_t uActor, CQSID sidKind, CQSID sidName, const char* pszText,
                              CQVarList* pParams);

    // Stored form: "name", "type", "actor" (only when not 0), then the
    // parameters, each its own variable.
    virtual bool Load(CQVarObject& vars);
    virtual bool Save(CQVarObject& vars);
    // Called before the new value is stored; the base prints the change of
    // a root condition on the debug output.
    virtual void OnValueChanged(TFixp fTime);
    // The kind is sidKind, else the first word of pszText (a word without a
    // string id fails at once), else the name.
    virtual bool Parse(uint32_t uActor, CQSID sidKind, CQSID sidName, const char* pszText, CQVarList* pParams);
    // The value at that time; the base has no kind to test and keeps it.
    virtual bool Evaluate(TFixp fTime);
    // Sets the changed mark on this condition and every parent.
    virtual void MarkChanged();
    virtual bool AreReferencesCached() const { return false; }
    // Game seconds between two evaluations; 0 evaluates at every request.
    virtual TFixp GetInterval() const;

    // The value at fTime, evaluated when due.
    bool Update(TFixp fTime);
    // Forces the value.
    void SetValue(bool bValue, TFixp fTime);
    // Sets the value and the four times (a checkpoint's load); every
    // sub-condition forgets its times and keeps its value.
    void RestoreState(bool bValue, TFixp fLastEvaluated, TFixp fLastTrue, TFixp fLastFalse, TFixp fLastChange,
                      bool bNotify);

    // Takes ownership; the slot's old sub-condition is destroyed.
    void SetSubCondition(int iSlot, CCondition* pSub);
    CCondition* GetSubCondition(int iSlot) const;

    bool GetValue() const { return m_bValue; }
    TFixp GetLastEvaluated() const { return m_fLastEvaluated; }
    TFixp GetLastTrue() const { return m_fLastTrue; }
    TFixp GetLastFalse() const { return m_fLastFalse; }
    TFixp GetLastChange() const { return m_fLastChange; }
    bool IsValid() const { return m_bValid; }
    CCondition* GetParent() const { return m_pParent; }
    uint32_t GetActor() const { return m_uActor; }
    CQSID GetKind() const { return m_sidKind; }
    CQSID GetName() const { return m_sidName; }
    CQVarList* GetParameters() const { return static_cast<CQVarList*>(m_spParameters.Get()); }
    bool IsChanged() const { return m_bChanged; }
    // Conditions read from a definition start unchanged.
    void ClearChanged() { m_bChanged = false; }

protected:
    bool m_bValue = false;
    TFixp m_fLastEvaluated;
    TFixp m_fLastTrue;
    TFixp m_fLastFalse;
    TFixp m_fLastChange;
    bool m_bValid = false;
    CCondition* m_pParent = nullptr;
    uint32_t m_uActor = 0;
    CQSID m_sidKind;
    CQSID m_sidName;
    CQVarObjectPtr m_spParameters; // always a CQVarList
    bool m_bChanged = true;
    CCondition* m_apSubConditions[SUB_CONDITIONS] = {};
};
