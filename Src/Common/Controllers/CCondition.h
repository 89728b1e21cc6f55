#pragma once
// CCondition: a named boolean test of the game state that the simulation
// re-evaluates as game time passes, with the times it was last evaluated,
// last true, last false and last changed (-1: never). Root conditions belong
// to an object (or, with actor 0, to the map); and/or/not conditions own up
// to five sub-conditions. This is the base with the value history, the
// parents and the change marks; the kinds and their parameters build on it.
// Times are game seconds in the deterministic float.
#include <cstdint>
#include <vector>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/TFixp.h"

class BaseMap;
class CMapObject;
class CMissionArea;
class CNamedGroup;
class CQVarIterator;

class CCondition : public CQObject
{
    QCLASS_DECLARE(CCondition)

public:
    enum : int
    {
        SUB_CONDITIONS = 5,
        // The deepest nesting of sub-conditions read from an entry.
        MAX_NESTING = 32
    };
    // The kinds, in table order; KIND_NONE for any other kind.
    enum EKind : int
    {
        KIND_NONE = -1,
        KIND_AND,
        KIND_OR,
        KIND_NOT,
        KIND_OBJECT_IN_AREA,
        KIND_AT_LEAST_ONE_IN_AREA,
        KIND_ALL_IN_AREA,
        KIND_IS_ALIVE,
        KIND_AT_LEAST_ONE_ALIVE,
        KIND_ALL_ALIVE,
        KIND_NUM_ALIVE,
        KIND_FLAG,
        KIND_CHECK_CONDITION,
        KIND_IN_COMBAT,
        KIND_AT_LEAST_ONE_IN_COMBAT,
        KIND_ALL_IN_COMBAT,
        KIND_ACTOR_ON_WAYPOINT,
        KIND_CHECK_VAR,
        KIND_ENEMY_IN_RANGE,
        KIND_ALLY_IN_RANGE,
        KIND_AT_LEAST_ONE_IN_RANGE,
        KIND_COUNT
    };
    static const char* const s_apszKinds[KIND_COUNT];
    // The table index of a kind's text, or KIND_NONE.
    static int KindOf(CQSID sidKind);
    static int IndexOfKindText(const char* pszText);
    // CheckVar and the three range kinds need the condition's own actor.
    static bool IsActorBoundKind(int iKind);
    // The map object of a handle (or of a world id), or null.
    static CMapObject* FindObject(uint32_t uHandle);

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
    // The values offered for a parameter (pszSecond not empty: the kind of a
    // condition that is being made); false when the parameter offers none.
    virtual bool ListChoices(const char* pszParameter, const char* pszSecond, std::vector<CQString>& rvecOut);
    virtual bool ValidateText(const char* pszParameter, const char* pszSecond, const char* pszText);
    // The condition that stands in this one's place afterwards (this one may
    // be destroyed). An empty parameter name sets the kind.
    virtual CCondition* SetParameter(const char* pszParameter, const char* pszText);
    // Sets the changed mark on this condition and every parent.
    virtual void MarkChanged();
    virtual bool AreReferencesCached() const { return false; }
    virtual bool IsRunTimeCondition() const { return false; }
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
    // Gives up the slot's sub-condition without destroying it.
    CCondition* DetachSubCondition(int iSlot);
    // A condition from one entry of a "conditions" list or of an and/or/not's
    // parameters: a stored condition (a sub-object with "type") is loaded;
    // otherwise the kind is the entry's type, else the first word of its
    // text, else its name, with the sub-object as parameters. Null when none.
    static CCondition* CreateFromEntry(uint32_t uActor, const CQVarIterator& kEntry);
    // Every visible entry of the source into the target (child objects are
    // shared).
    static void CopyEntries(CQVarObject& kSource, CQVarObject& kTarget);

    // The map the condition reads: its actor's, else the host's current map.
    BaseMap* GetMap() const;
    void SetActor(uint32_t uActor) { m_uActor = uActor; }
    void SetName(CQSID sidName) { m_sidName = sidName; }
    int GetKindIndex() const { return m_iKind; }
    const std::vector<CQSID>& GetMissingParameters() const { return m_vecMissing; }
    uint32_t GetTriggerObject() const { return m_uTrigger; }
    // The outermost condition.
    CCondition* GetRoot();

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
    int m_iKind = KIND_NONE;
    uint32_t m_uTrigger = 0;
    std::vector<CQSID> m_vecMissing;

private:
    // Resolved references, valid while the map's named-thing generation is
    // the one they were resolved at; names and handles are kept, never a
    // pointer that outlives its generation.
    struct TRefs
    {
        BaseMap* m_pMap = nullptr;
        uint32_t m_uGeneration = 0;
        bool m_bResolved = false;
        uint32_t m_uObject = 0;
        CMissionArea* m_pArea = nullptr;
        CNamedGroup* m_pGroup = nullptr;
        CCondition* m_pCondition = nullptr;
    };
    void ParseKind();
    void ParseComposite();
    // Resolves the references from the parameters; with bParse the missing
    // list is filled.
    void Resolve(bool bParse);
    // The references for an evaluation: resolved again unless cached and of
    // the map's current generation.
    const TRefs& RefsForEvaluation();
    bool EvaluateKind(TFixp fTime);
    bool EvaluateCheckCondition(TFixp fTime);
    bool EvaluateWaypoint();
    bool EvaluateRange();
    bool EvaluateCheckVar();
    void AddMissing(const char* pszName);
    void AddMissing(CQSID sidName);
    // Replaces this root or sub-condition by pNew in its parent's slot or in
    // the owner's list; this one is not destroyed.
    void ReplaceWith(CCondition* pNew);
    // The stored parameters of the composites from here up to the root are
    // rewritten from their sub-conditions, and marked changed.
    void RewritePath();
    bool CanBeRemoved() const;

    TRefs m_kRefs;
};

// The conditions of the object with that handle, then the map's global
// conditions, by name; null when none.
CCondition* FindObjectCondition(const CQSID& sidName, uint32_t uHandle);
