// The actor's state record (what a checkpoint keeps of it) and its part of
// the multiplayer state check.
#include <string_view>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Game/Actors/Actor.h"

#include "Src/Game/Actions/Action.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"

// ExportState copies these keys as they stand and ImportState applies them in this order. The
// array must list exactly STATE_KEYS names: a shorter list would leave null entries, which both
// loops would turn into ids.
const char* const Actor::s_apszStateKeys[STATE_KEYS] = {
    "hull",          "battery",      "power",          "armor",         "damage",       "cur_hull",
    "cur_power",     "obj_name",     "hidden",         "hold_fire",     "invulnerable", "sight",
    "sight_incombat", "chase_range", "aggro_range",    "attackable",    "passable",     "movable",
    "scale",         "path",         "faction",        "idle_follow",   "stealth_range", "actions_disabled",
    "name",          "name_var",     "conv_icon_row",  "conv_icon_col"};

namespace
{
CQSID StateKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The default ImportState applies to a missing key that the actor's own
// variables hold; null for none.
CQVariant* NewStateDefault(const char* pszKey)
{
    static const char* const s_apszZero[] = {"hidden", "hold_fire", "invulnerable", "passable", "idle_follow",
                                             "actions_disabled"};
    for (const char* pszZero : s_apszZero)
        if (std::string_view(pszKey) == pszZero)
            return new int_(0);
    for (const char* pszOne : {"attackable", "movable"})
        if (std::string_view(pszKey) == pszOne)
            return new int_(1);
    if (std::string_view(pszKey) == "scale")
        return new fixp(FixpFromInt(1));
    if (std::string_view(pszKey) == "path")
        return new str(CQString(""));
    // Keys such as "hull" have no neutral value, so ImportState leaves the actor's present value
    // alone when the definition has none either.
    return nullptr;
}

// The value the actor's own variables hold, else its creation variables';
// a new copy, or null.
CQVariant* CloneHeld(Actor& kActor, CQSID sidKey)
{
    // The actor's own variables hide creation variables of the same name. The caller must delete
    // the copy.
    if (CQVarList* pOwn = kActor.GetOwnVars())
        if (CQVariant* pValue = pOwn->CloneVar(sidKey))
            return pValue;
    if (CQVarObject* pInstance = kActor.GetInstanceVars())
        return pInstance->CloneVar(sidKey);
    return nullptr;
}

void CopyHeld(Actor& kActor, CQVarObject& kVars, const char* pszKey)
{
    const CQSID sidKey = StateKey(pszKey);
    // A key that neither place holds is not written. Its absence tells ImportState to fall back to
    // a default.
    if (CQVariant* pValue = CloneHeld(kActor, sidKey)) {
        kVars.SetVar(sidKey, *pValue);
        delete pValue;
    }
}

// Copied as the given variant class (text, int, string id).
template <class T>
void CopyHeldAs(Actor& kActor, CQVarObject& kVars, const char* pszKey)
{
    const CQSID sidKey = StateKey(pszKey);
    if (CQVariant* pValue = CloneHeld(kActor, sidKey)) {
        T kTyped;
        // A value that does not convert to T is left out of the record; the copy is deleted either
        // way.
        if (kTyped.AssignFrom(*pValue))
            kVars.SetVar(sidKey, kTyped);
        delete pValue;
    }
}
}  // namespace

// Writes nothing and returns false for a dead actor. The listed keys go first, so that the live
// members written after them, such as faction, hull and power, have the last word over held
// variables.
bool Actor::ExportState(CQVarObject& kVars)
{
    if (IsDead())
        return false;
    for (const char* pszKey : s_apszStateKeys)
        CopyHeld(*this, kVars, pszKey);
    if (m_pDefinition)
        kVars.SetVar(StateKey("id"), sid(m_pDefinition->m_kId));
    kVars.SetVar(StateKey("faction"), char_(static_cast<int8_t>(m_kFaction.m_Value.m_iValue)));
    const Vec3& kPos = GetPosition();
    CQVarObject::SetXPoint3(kPos.x, kPos.y, kPos.z, kVars, StateKey("position"));
    const Mat3 kRotation = GetRotation();
    // Forward is the negated second column of the rotation and up is its third. An unturned actor
    // (identity matrix) gives forward (0, -1, 0) and up (0, 0, 1). ImportState reads the current
    // rotation by the same layout, so both must change together.
    CQVarObject::SetXPoint3(-kRotation.m[0][1], -kRotation.m[1][1], -kRotation.m[2][1], kVars, StateKey("dir_forward"));
    CQVarObject::SetXPoint3(kRotation.m[0][2], kRotation.m[1][2], kRotation.m[2][2], kVars, StateKey("dir_up"));
    if (m_xScale != FixpFromInt(1))
        kVars.SetVar(StateKey("scale"), fixp(m_xScale));
    kVars.SetVar(StateKey("cur_hull"), fixp(m_fCurHull));
    kVars.SetVar(StateKey("cur_power"), fixp(m_fCurPower));
    // ImportState does not read "model", "destruction", "officer", "icon" or "id" back.
    CopyHeldAs<str>(*this, kVars, "model");
    CopyHeldAs<str>(*this, kVars, "destruction");
    CopyHeldAs<int_>(*this, kVars, "officer");
    kVars.SetVar(StateKey("attackable"), int_(m_kAttackable.m_Value.m_iValue));
    CopyHeld(*this, kVars, "icon");
    int iNoMouseTarget = 0;
    GetNoMouseTarget(iNoMouseTarget);
    kVars.SetVar(StateKey("no_mouse_targetable"), int_(iNoMouseTarget));
    CopyHeldAs<sid>(*this, kVars, "sounds_context");
    return true;
}

// Accepts a partial record: without a position the actor stays where it is, and without either
// direction it keeps its rotation.
bool Actor::ImportState(CQVarObject& kVars)
{
    TFixp axPoint[3] = {};
    if (kVars.GetXPoint3(StateKey("position"), axPoint))
        SetPos(Vec3{axPoint[0], axPoint[1], axPoint[2]});
    TFixp axForward[3] = {};
    TFixp axUp[3] = {};
    const bool bForward = kVars.GetXPoint3(StateKey("dir_forward"), axForward);
    const bool bUp = kVars.GetXPoint3(StateKey("dir_up"), axUp);
    if (bForward || bUp) {
        // The record may hold just one of the two vectors; the current rotation supplies the
        // other, so SetDirection gets a full pair.
        const Mat3 kRotation = GetRotation();
        Vec3 kForward{-kRotation.m[0][1], -kRotation.m[1][1], -kRotation.m[2][1]};
        Vec3 kUp{kRotation.m[0][2], kRotation.m[1][2], kRotation.m[2][2]};
        if (bForward)
            kForward = Vec3{axForward[0], axForward[1], axForward[2]};
        if (bUp)
            kUp = Vec3{axUp[0], axUp[1], axUp[2]};
        // A turn still in progress is stopped first, so that it does not carry the actor away from
        // the restored direction.
        if (COrientationController* pTurn = COrientationController::DynamicCast(GetOrientationController()))
            pTurn->Stop();
        SetDirection(kForward, kUp);
    }
    fixp kScale;
    if (kVars.GetVar(StateKey("scale"), kScale))
        SetScale(kScale.m_xValue);
    for (const char* pszKey : s_apszStateKeys) {
        const CQSID sidKey = StateKey(pszKey);
        if (CQVariant* pValue = kVars.CloneVar(sidKey)) {
            SetVar(sidKey, *pValue);
            delete pValue;
            continue;
        }
        // A key missing from the record matters only if the actor's own variables hold it, since
        // then it was changed after the record was made or is otherwise out of step with it. The
        // definition's value is applied, else the neutral default. With an own "hidden" of 1 and
        // no definition value, "hidden" becomes 0.
        if (!m_pOwnVars || !m_pOwnVars->FindVar(sidKey))
            continue;
        CQVariant* pDefault = GetDefinitionVars() ? GetDefinitionVars()->CloneVar(sidKey) : nullptr;
        if (!pDefault)
            pDefault = NewStateDefault(pszKey);
        if (pDefault) {
            SetVar(sidKey, *pDefault);
            delete pDefault;
        }
    }
    int_ kFlag;
    if (kVars.GetVar(StateKey("no_mouse_targetable"), kFlag))
        m_iMouseTarget = kFlag.m_iValue;
    // Actors of the "Mob" kind keep their "reset_prg"; the others have it set to 0 here.
    if (!IsKindOf(this, FindClassByName("Mob")))
        SetVar(StateKey("reset_prg"), int_(0));
    sid kContext;
    if (kVars.GetVar(StateKey("sounds_context"), kContext))
        SetVar(StateKey("sounds_context"), kContext);
    return true;
}

void Actor::DumpChecksum(CQVarObject& kOut, bool bVerbose)
{
    CGameObject::DumpChecksum(kOut, bVerbose);
    kOut.SetVar(StateKey("actor_hull"), fixp(m_fCurHull));
    kOut.SetVar(StateKey("actor_power"), fixp(m_fCurPower));
    CQVarObjectPtr spActions = kOut.GetChild(StateKey("actions"), true);
    if (!spActions)
        return;
    // The count goes in before the single actions, so two dumps with different numbers of actions
    // differ in this value as well. bVerbose is handed on to the base and to each action.
    spActions->SetVar(StateKey("actions"), int_(static_cast<int32_t>(m_kActions.size())));
    for (CAction* pAction : m_kActions)
        if (CQVarObjectPtr spChild = spActions->GetChild(pAction->GetName(), true))
            pAction->Save(*spChild, bVerbose);
}
