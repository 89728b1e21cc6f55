// The checkpoint's save and load, in the order the mission code relies on:
// what appeared since goes before anything is restored, and the timers move
// by the game time that passed.
#include "Src/Game/Missions/Checkpoint.h"

#include <cstring>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/TFixp.h"

namespace
{
CQSID Key(const char* pszName)
{
    return CQSID(pszName, true);
}

// Merges into a fresh list, so a variable set later on the live object does not show up in the
// copy.
CQVarObjectPtr CopyVars(CQVarObject& source)
{
    CQVarObjectPtr spCopy(new CQVarList);
    spCopy->MergeFrom(source);
    return spCopy;
}

// Walks from the class up through its bases, so a class derived from "artifact" counts too. A null
// class gives false.
bool IsArtifactClass(const TClassRecord* pClass)
{
    for (; pClass; pClass = pClass->m_pBaseClass)
        if (pClass->m_pszName && std::strcmp(pClass->m_pszName, "artifact") == 0)
            return true;
    return false;
}

// Copies the value when the state holds it.
void CopyIfSaved(CQVarObject& state, CQVarObject& target, const char* pszName)
{
    CQVariant* pValue = state.FindVar(Key(pszName));
    if (pValue)
        target.SetVar(Key(pszName), *pValue);
}
}  // namespace

namespace
{
// Set only while Load creates and restores actors. The time beside it has meaning only while this
// flag is true.
bool s_bCheckpointLoading = false;
TFixp s_xCheckpointLoadTime{};
}  // namespace

bool GetLoadingStateTime(TFixp& out)
{
    if (s_bCheckpointLoading)
        out = s_xCheckpointLoadTime;
    return s_bCheckpointLoading;
}

// Remembers both values but clears only the flag, which is what GetLoadingStateTime tests. The
// destructor puts both back, so nested scopes unwind to the state each one found.
CHideLoadingState::CHideLoadingState() : m_bHad(s_bCheckpointLoading), m_xTime(s_xCheckpointLoadTime)
{
    s_bCheckpointLoading = false;
}

CHideLoadingState::~CHideLoadingState()
{
    s_bCheckpointLoading = m_bHad;
    s_xCheckpointLoadTime = m_xTime;
}

// Releasing the state object makes HasCheckpoint false, so objects started afterwards are no
// longer noted until the next Save.
void TCheckpoint::Clear()
{
    m_strName = CQString();
    m_lstActors.clear();
    m_lstConditions.clear();
    for (CQVarObjectPtr& spVars : m_aspFactionVars)
        spVars = CQVarObjectPtr();
    m_spState = CQVarObjectPtr();
    m_lstCreatedSince.clear();
}

void TCheckpoint::NoteObjectStarted(uint32_t hObject)
{
    if (HasCheckpoint())
        m_lstCreatedSince.push_back(hObject);
}

// Replaces whatever was held. A refusal by an actor or a condition turns the result false, yet the
// record is kept and can still be loaded.
bool TCheckpoint::Save(ICheckpointWorld& world, const char* pszName)
{
    Clear();
    m_strName = CQString(pszName ? pszName : "");
    m_spState = CQVarObjectPtr(new CQVarList);
    m_spState->SetVar(Key("time"), FLOAT(world.GetGameTime()));

    // Owner 0 comes first, so the map's own conditions precede those of the actors in the shared
    // list.
    bool bOk = world.SaveConditions(0, m_lstConditions);
    THandleList lstActors;
    world.CollectActors(lstActors);
    for (uint32_t hActor : lstActors)
    {
        TSavedActor saved;
        saved.m_hActor = hActor;
        saved.m_spState = CQVarObjectPtr(new CQVarList);
        // A refusal marks the checkpoint, but the others are still saved.
        if (!world.SaveActor(hActor, saved.m_pClass, *saved.m_spState))
            bOk = false;
        m_lstActors.push_back(saved);
        if (!world.SaveConditions(hActor, m_lstConditions))
            bOk = false;
    }
    for (int i = 0; i < FACTION_SLOTS; ++i)
    {
        CQVarObject* pVars = world.GetFactionVars(i + 1);
        // Array index i belongs to faction slot i + 1, so index 0 holds slot 1. A slot without
        // variables keeps a null pointer, which Load passes on as null.
        m_aspFactionVars[i] = pVars ? CopyVars(*pVars) : CQVarObjectPtr();
    }
    return bOk;
}

// Clears away newer objects, then restores actors, faction variables and conditions in that order.
// Both exits have to call LeaveDeterministic to match the call at the top.
bool TCheckpoint::Load(ICheckpointWorld& world)
{
    world.EnterDeterministic();
    world.ResetUIFlags();
    world.ActivateCursor("ingame");

    // A noted object may have ended by itself since, so its handle is checked before use.
    for (uint32_t hObject : m_lstCreatedSince)
        if (world.Exists(hObject) && !world.IsPersistent(hObject))
            world.RemoveObject(hObject);
    THandleList lstObjects;
    world.CollectObjects(lstObjects);
    // The handles were collected before the loop, and a removal may take other objects along, so
    // each one is checked again.
    for (uint32_t hObject : lstObjects)
    {
        if (!world.Exists(hObject) || world.IsPersistent(hObject))
            continue;
        // A destroyed destructible is removed here only if it is no actor; actors get their saved
        // state back below.
        if (world.IsProjectile(hObject) || (!world.IsActor(hObject) && world.IsDestroyedDestructible(hObject)))
            world.RemoveObject(hObject);
    }

    // The clean-up above has run even when no checkpoint is held; only the restoring is skipped.
    if (!HasCheckpoint())
    {
        world.LeaveDeterministic();
        return false;
    }
    float fSaved = 0.0f;
    if (const FLOAT* pTime = FLOAT::DynamicCast(m_spState->FindVar(Key("time"))))
        fSaved = pTime->m_fValue;
    // Saved at 100 and loaded at 130, the offset is 30. A timer of 105 becomes 135 and still has 5
    // seconds to go.
    const float fOffset = world.GetGameTime() - fSaved;

    bool bOk = true;
    s_bCheckpointLoading = true;
    s_xCheckpointLoadTime = FixpDetail::FromFloat(fSaved);
    for (TSavedActor& saved : m_lstActors)
    {
        CQVarObject& state = *saved.m_spState;
        uint32_t hActor = saved.m_hActor;
        if (!(world.Exists(hActor) && world.IsActor(hActor)))
        {
            // An artifact that is gone stays gone; one that still exists is restored like other
            // actors.
            if (IsArtifactClass(saved.m_pClass))
                continue;
            int iId = 0;
            CQSID sidId;
            if (!state.GetSID(Key("id"), sidId, true))
                state.GetSID(Key("id"), sidId, false);
            // Without a usable definition id there is nothing to create from, so the actor is
            // skipped and the result stays as it was.
            if (sidId.IsNull() || (state.GetInt(Key("id"), iId) && iId == 0))
                continue;
            float afPosition[3] = {0.0f, 0.0f, 0.0f};
            // The position may be stored as floats or as fixed-point numbers. If neither form
            // reads, the origin is used.
            if (!state.GetFloat3(Key("position"), afPosition))
            {
                TFixp axPosition[3] = {};
                if (state.GetXPoint3(Key("position"), axPosition))
                    for (int k = 0; k < 3; ++k)
                        afPosition[k] = FixpDetail::ToFloat(axPosition[k]);
            }
            const int iFaction = state.GetIntDefault(Key("faction"), 0);
            CQVarObjectPtr spParams(new CQVarList);
            spParams->SetVar(Key("handle"), int_(static_cast<int32_t>(saved.m_hActor)));
            for (const char* pszName : {"model", "destruction", "officer", "icon"})
                CopyIfSaved(state, *spParams, pszName);
            hActor = world.CreateObject(sidId, afPosition, iFaction, *spParams);
            if (hActor == 0)
                continue;
            // Needed only for an actor just created, and done before its own restore.
            world.LoadConditionsState(hActor, state);
        }
        if (!world.RestoreActor(hActor, state))
            bOk = false;
    }
    s_bCheckpointLoading = false;

    for (int i = 0; i < FACTION_SLOTS; ++i)
    {
        if (!world.HasFaction(i + 1))
            continue;
        // The faction gets a copy, so play after this load does not alter the record and it can be
        // loaded again.
        world.SetFactionVars(i + 1, m_aspFactionVars[i] ? CopyVars(*m_aspFactionVars[i]).Get() : nullptr);
    }

    for (const TSavedCondition& saved : m_lstConditions)
    {
        // The shift is made on a copy. Shifting the saved times themselves would add the offset
        // twice on a second load.
        TSavedCondition moved = saved;
        for (float& fTime : moved.m_afTimes)
            if (!(fTime < 0.0f))
                fTime += fOffset;
        world.ReinitCondition(moved);
    }

    // Actors created during this load may have been noted as new. Dropping the notes keeps the
    // next load from removing them.
    m_lstCreatedSince.clear();
    world.LeaveDeterministic();
    return bOk;
}

bool SaveCheckpoint(TCheckpoint& record, ICheckpointWorld& world, const char* pszName)
{
    return record.Save(world, pszName);
}

bool LoadCheckpoint(TCheckpoint& record, ICheckpointWorld& world)
{
    return record.Load(world);
}
