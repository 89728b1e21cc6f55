// The spells the casting state performs: the definition, its costs, the
// cast animation's timing, the beam, the target's temporary variables, the
// projectiles and effects of each performance, and the cast animation
// itself.
#include <cfloat>

#include <lua.hpp>

#include "Src/Common/Animation/CSpellCast.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/ActorUtilities.h"
#include "Src/Game/Effects/EffectHelpers.h"
#include "Src/Game/Effects/EffectKeys.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/Projectile.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/TScriptState.h"

namespace
{
const TFixp kMax = FixpFromBits(0x7F7FFFFFu);

CQSID Sid(const char* psz)
{
    return CQSID(psz, true);
}

// The hit effects of a performance, tied to the cast.
class CApplicationsCollector : public IHitEffectCollector
{
public:
    explicit CApplicationsCollector(CEffectApplications& k) : m_kApplications(k) {}
    // Effects gathered here land in the cast's own list, which EndCast empties.
    void Add(uint32_t hTarget, CQObject* pEffect) override
    {
        m_kApplications.Add(CEffect::DynamicCast(pEffect), ResolveHandle(hTarget));
    }

private:
    CEffectApplications& m_kApplications;
};

Vec3 CentreOf(CWorldObject& k)
{
    Vec3 v{};
    k.GetCenter(v);
    return v;
}

// A caster without the variable counts as having no charges.
int CasterCharges(Actor& kCaster)
{
    int_ k;
    return kCaster.GetVar(Sid("charges"), k) ? k.m_iValue : 0;
}
}  // namespace

// -------------------------------------------------------- CStateSpellCast

CStateSpellCast::CStateSpellCast() : m_pApplications(new CEffectApplications) {}

CStateSpellCast::~CStateSpellCast()
{
    StopCast();
    delete m_pApplications;
}

// Stops the animation before freeing it. The pointer is cleared, so BeginCast, EndCast and the
// destructor can each call this whether or not a cast is running.
void CStateSpellCast::StopCast()
{
    if (m_pCast)
        m_pCast->Stop();
    delete m_pCast;
    m_pCast = nullptr;
}

// Looks in three places, nearest first: the caster's action of that id, a child of the caster,
// then the data root. An action's template may hold the spell in a "spell" child or be the spell
// itself. ppAction is filled just in the first case and is null otherwise; an action without a
// template falls through to the other places.
CQVarObjectPtr CStateSpellCast::FindSpell(Actor& kCaster, const CQSID& sidSpell, CAction** ppAction)
{
    if (ppAction)
        *ppAction = nullptr;
    if (sidSpell.IsNull())
        return CQVarObjectPtr();
    if (CAction* pAction = kCaster.FindAction(sidSpell))
        if (CAction::CTemplate* pTemplate = pAction->GetTemplate()) {
            if (ppAction)
                *ppAction = pAction;
            CQVarObjectPtr sp = pTemplate->GetChild(Sid("spell"), false);
            return sp ? sp : CQVarObjectPtr(pTemplate);
        }
    if (CQVarObjectPtr sp = kCaster.GetChild(sidSpell, false))
        return sp;
    if (g_Data && g_Data->GetRoot())
        return g_Data->GetRoot()->GetChild(sidSpell, false);
    return CQVarObjectPtr();
}

// Checks the costs, fills the plan and starts the cast animation, returning an error name or null.
// Nothing is paid here; PayCast does that. Null doesn't mean an animation is running: a missing or
// lost target and a spell without a usable cast definition return null too.
const char* CStateSpellCast::BeginCast(Actor& kCaster, const CQSID& sidSpell, const CQSID& sidCast,
                                       const CTarget& kTarget, TSpellPlan& kPlan)
{
    CAction* pAction = nullptr;
    CQVarObjectPtr spDef = FindSpell(kCaster, sidSpell, &pAction);
    if (!spDef)
        return "INVALID_ACTION";
    CQVarObject* pDef = spDef.Get();
    m_fPowerCost = TFixp{};
    m_iChargesCost = 0;
    // Both reads fill the same variable, the spell's after the action's, so a "charges" in the
    // spell definition replaces the template's.
    if (pAction)
        EffectKeys::ReadInt(pAction->GetTemplate(), "charges", m_iChargesCost);
    EffectKeys::ReadInt(pDef, "charges", m_iChargesCost);
    CVarContextScope kContext(&kCaster);
    if (EffectKeys::ReadFixp(pDef, "power", m_fPowerCost) && kCaster.GetCurPower() < m_fPowerCost)
        return "NOT_POWER";
    if (m_iChargesCost != 0 && CasterCharges(kCaster) < m_iChargesCost)
        return "NOT_CHARGES";
    TFixp xCooldown{};
    // The caster's cooldown counts just when the spell itself names a nonzero "cooldown".
    if (EffectKeys::ReadFixp(pDef, "cooldown", xCooldown) && xCooldown != TFixp{} &&
        kCaster.GetCooldown(sidSpell.GetValue()) != TFixp{})
        return "COOLDOWN";
    kPlan = TSpellPlan();
    kPlan.m_fCooldown = xCooldown;
    EffectKeys::ReadFixp(pDef, "repeat_interval", kPlan.m_fRepeatInterval);
    EffectKeys::ReadInt(pDef, "repeat", kPlan.m_iRepeat);
    // The cast's state is replaced once the cost checks have passed, so a refusal above leaves the
    // former definition and target in place. PerformCast, ChangeTempVars and EndCast work from
    // these members.
    m_spDefinition = spDef;
    m_kTarget = kTarget;
    m_iPerformed = 0;
    m_hTempVarsTarget = 0;
    if (kTarget.m_uHandle == 0 && !kTarget.HasPoint())
        return nullptr;
    // The check runs on a copy, so the caller's target and m_kTarget stay as they were given.
    CTarget kCheck = kTarget;
    if (!kCheck.IsValid(g_fixpZero, false))
        return nullptr;   // the state answers "TARGET_LOST"
    // An earlier cast must go before m_pCast is overwritten, or it would be leaked while still
    // playing.
    StopCast();
    if (CQVarObjectPtr spCastDef = pDef->GetChild(sidCast, false)) {
        m_pCast = new CSpellCast(spCastDef.Get());
        // The speed is set before Start and before the length and key time are read, so the plan
        // is taken from a cast that already has its haste. A zero or negative haste is ignored.
        fixp kHaste;
        if (kCaster.GetVar(Sid("spell_haste"), kHaste) && kHaste.m_xValue > TFixp{})
            m_pCast->SetSpeed(kHaste.m_xValue);
        if (m_pCast->Start(&kCaster, kCaster.Now()) && m_pCast->GetLength() > TFixp{}) {
            kPlan.m_fCastLength = m_pCast->GetLength();
            kPlan.m_fActionKey = m_pCast->GetTextKeyTime("action", -kMax);
        } else {
            // A cast that fails to start or has no length is dropped; with no cast length in the
            // plan, the beam and the temporary variables below are skipped as well.
            StopCast();
        }
    }
    if (kPlan.m_fCastLength > TFixp{}) {
        // The beam between caster and target.
        CMapObject* pTargetObject = ResolveHandle(kTarget.m_uHandle);
        CQSID sidBeam;
        // A beam is made for a target given as a point or for an existing object other than the
        // caster. A handle that no longer resolves gets none.
        if ((kTarget.m_uHandle == 0 || (pTargetObject && pTargetObject != &kCaster)) &&
            EffectKeys::ReadId(pDef, "p2pray", sidBeam) && !sidBeam.IsNull()) {
            if (CMapObject* pBeam = CMapObject::Create(sidBeam, EffectHelpers::PosOf(kCaster), kCaster.GetFaction(),
                                                       nullptr, "", nullptr, 0)) {
                // Just a point-to-point object is kept as the beam; whatever else the id creates
                // is ended at once.
                if (CastToP2PGameObject(pBeam))
                    m_hBeam = pBeam->GetHandle();
                else
                    pBeam->Done();
            }
        }
        if (pTargetObject) {
            // The handle is stored first because ChangeTempVars finds its target through it, and
            // EndCast later uses it to undo the change on the same object.
            m_hTempVarsTarget = kTarget.m_uHandle;
            ChangeTempVars(kCaster, true);
        }
    }
    const Vec3 kCentre = CentreOf(kCaster);
    Vec3 kDiff = Vec3Sub(kTarget.m_kPoint, kCentre);
    kDiff.z = TFixp{};
    // The caster turns when the target lies more than 100 away along x or y. An offset of (80,
    // -90) leaves the facing alone; (120, 0) turns it. Height was cleared above, so the caster
    // doesn't tilt.
    if (kDiff.x > FixpFromInt(100) || kDiff.x < FixpFromInt(-100) || kDiff.y > FixpFromInt(100) ||
        kDiff.y < FixpFromInt(-100))
        kCaster.SetDirection(kDiff, Vec3{TFixp{}, TFixp{}, g_fixpOne});
    return nullptr;
}

// Adds the amounts in "target_temp_vars" to the target's variables, or takes them off again. A
// variable of 10 with an amount of 5 becomes 15 and then 10; one the target lacks starts from 0.
// If the target is gone there is nothing to change.
void CStateSpellCast::ChangeTempVars(Actor& kCaster, bool bAdd)
{
    CMapObject* pTarget = ResolveHandle(m_hTempVarsTarget);
    CQVarTree* pVars = CQVarTree::DynamicCast(EffectKeys::Child(m_spDefinition.Get(), "target_temp_vars").Get());
    if (!pTarget || !pVars)
        return;
    CVarContextScope kContext(&kCaster);
    for (int i = 0; i < pVars->GetItemCount(); ++i) {
        const TVarTreeItem* pItem = pVars->GetItem(i);
        fixp kChange;
        // Entries without a name or without a numeric value are passed over.
        if (!pItem || pItem->m_sidName.IsNull() || !pVars->GetVar(pItem->m_sidName, kChange))
            continue;
        fixp kValue;
        const TFixp xOld = pTarget->GetVar(pItem->m_sidName, kValue) ? kValue.m_xValue : TFixp{};
        pTarget->SetFixp(pItem->m_sidName, bAdd ? xOld + kChange.m_xValue : xOld - kChange.m_xValue);
    }
}

// Checks power and charges again, since they may have changed after BeginCast. Both checks come
// before the first deduction, so a refused payment costs nothing.
const char* CStateSpellCast::PayCast(Actor& kCaster, const CQSID&, const CQSID& sidCooldownAction)
{
    if (m_fPowerCost > TFixp{} && kCaster.GetCurPower() < m_fPowerCost)
        return "NOT_POWER";
    const int iCharges = CasterCharges(kCaster);
    if (m_iChargesCost > iCharges)
        return "NOT_CHARGES";
    if (m_fPowerCost > TFixp{})
        kCaster.UsePower(m_fPowerCost);
    if (!sidCooldownAction.IsNull())
        if (CAction* pAction = kCaster.FindAction(sidCooldownAction))
            pAction->StartCooldown();
    // With 5 charges and a cost of 3, 2 remain. The variable is written even when the cost is 0.
    kCaster.SetInt(Sid("charges"), iCharges - m_iChargesCost);
    return nullptr;
}

namespace
{
// The map script's function of that name, called with the spell's id, the
// caster and the target (nil when it is no actor).
void CallSpellMapLua(const CQString& strFunction, const CQSID& sidSpell, Actor& kCaster, const CTarget& kTarget)
{
    lua_State* L = CLuaController::GetScriptState();
    if (!L || strFunction.IsEmpty())
        return;
    // The stack height is recorded so that the final lua_settop clears the table field and
    // leftovers, whether or not the function was found.
    const int iTop = lua_gettop(L);
    GetGlobalTableField(L, "map", strFunction.GetText());
    if (!lua_isnil(L, -1)) {
        const CQString strSpell = sidSpell.GetText();
        // lua_pushstring turns a null pointer into nil, so an id without text is passed as an
        // empty string instead.
        lua_pushstring(L, strSpell.GetText() ? strSpell.GetText() : "");
        PushActorTable(L, &kCaster);
        Actor* pTarget = kTarget.m_uHandle ? CastToActor(FindObjectByID(kTarget.m_uHandle)) : nullptr;
        if (pTarget)
            PushActorTable(L, pTarget);
        else
            lua_pushnil(L);
        // The argument count of 3 matches the pushes above; nil stands in for a missing actor to
        // keep it so.
        CallScript(L, 3, 0, nullptr);
    }
    lua_settop(L, iTop);
}
}  // namespace

// Carries out one performance of the spell: sound, script call, spawned object, main projectile,
// then the extra ones. It can run several times between BeginCast and EndCast, and does nothing
// without the definition BeginCast stored.
void CStateSpellCast::PerformCast(Actor& kCaster, const CQSID& sidSpell, const CTarget& kTarget)
{
    CQVarObject* pDef = m_spDefinition.Get();
    if (!pDef)
        return;
    CVarContextScope kContext(&kCaster);
    // The finishing sound belongs to the first performance; repeats stay silent.
    if (m_iPerformed == 0) {
        CQString strSound;
        CQVarObjectPtr spFinish = EffectKeys::Child(EffectKeys::Child(pDef, "cast").Get(), "finish");
        if (EffectKeys::ReadText(spFinish.Get(), "sound", strSound) && !strSound.IsEmpty())
            kCaster.PlaySound(strSound.GetText(), 8);
    }
    ++m_iPerformed;
    if (ActorDetailTraceOn())
        LogPrintf("NET", "CProjectile::Create: %s(%d)\r\n", "Src/Game/SpellCast.cpp", __LINE__);
    CQString strMapLua;
    if (EffectKeys::ReadText(pDef, "call_map_lua", strMapLua))
        CallSpellMapLua(strMapLua, sidSpell, kCaster, kTarget);
    CQSID sidSpawn;
    // The object appears at the target point, and the "spawn" entry's own children go along as its
    // parameters.
    if (EffectKeys::ReadId(pDef, "spawn", sidSpawn) && !sidSpawn.IsNull())
        CMapObject::Create(sidSpawn, kTarget.m_kPoint, kCaster.GetFaction(), EffectKeys::Child(pDef, "spawn").Get(), "",
                           nullptr, 0);
    // With "remove_effects" the projectile's effects go to m_pApplications and end with the cast.
    // Otherwise the collector already in force stays in use.
    bool bTie = false;
    EffectKeys::ReadBool(pDef, "remove_effects", bTie);
    {
        // The collector is declared before the scope that points to it, so it is destroyed after
        // that scope has ended.
        CApplicationsCollector kCollector(*m_pApplications);
        CProjectile::CollectorScope kScope(bTie ? &kCollector : CProjectile::GetEffectCollector());
        CProjectile::Create(pDef, &kCaster, kTarget, true);
    }
    CQVarObjectPtr spAlt = EffectKeys::Child(pDef, "alt_projectile");
    if (!spAlt)
        return;
    int iCount = 1;
    TFixp xCone = FixpFromInt(30);
    EffectKeys::ReadInt(spAlt.Get(), "count", iCount);
    EffectKeys::ReadFixp(spAlt.Get(), "cone_angle", xCone);
    TFixp xRange = FixpFromInt(2000);
    fixp kRange;
    if (kCaster.GetVar(Sid("range"), kRange))
        xRange = kRange.m_xValue;
    // The test uses 1 - cos, which grows with the angle. For the default 30 degrees the threshold
    // is about 0.134: an actor 20 degrees off the aim gives 0.060 and is taken, one at 45 gives
    // 0.293 and isn't. The angle is thus measured from the axis to the edge, not across the whole
    // cone.
    const TFixp xThreshold = g_fixpOne - FixpCos(xCone * g_fixpPi / FixpFromInt(180));
    const Vec3 kCentre = CentreOf(kCaster);
    Vec3 kDir = Vec3Sub(kTarget.m_kPoint, kCentre);
    Vec3Normalize(kDir);
    std::vector<CTarget> vecTargets;
    EffectHelpers::ForObjectsNear(EffectHelpers::PosOf(kCaster), xRange, &Actor::s_ClassRecord, false,
                                  [&](CMapObject* pObject) {
                                      // The search ends once iCount actors are held, so they are
                                      // taken in the order found, not sorted by distance. A count
                                      // of 0 takes none.
                                      if (static_cast<int>(vecTargets.size()) >= iCount)
                                          return false;
                                      Actor* pActor = Actor::DynamicCast(pObject);
                                      // The main target already has its projectile, so it is left
                                      // out here.
                                      if (!pActor || static_cast<uint32_t>(pActor->GetHandle()) == kTarget.m_uHandle ||
                                          !IsEnemy(&kCaster, pActor) || !pActor->IsTargetable())
                                          return true;
                                      const Vec3 kOther = CentreOf(*pActor);
                                      Vec3 v = Vec3Sub(kOther, kCentre);
                                      Vec3Normalize(v);
                                      if (g_fixpOne - Vec3Dot(kDir, v) <= xThreshold)
                                          vecTargets.emplace_back(pActor->GetHandle(), kOther, TFixp{}, TFixp{});
                                      return true;
                                  });
    // Projectiles are created after the search has finished, so new objects don't enter the map
    // while it is being walked.
    for (const CTarget& kAlt : vecTargets) {
        if (ActorDetailTraceOn())
            LogPrintf("NET", "CProjectile::Create: %s(%d)\r\n", "Src/Game/SpellCast.cpp", __LINE__);
        CApplicationsCollector kCollector(*m_pApplications);
        CProjectile::CollectorScope kScope(bTie ? &kCollector : CProjectile::GetEffectCollector());
        CProjectile::Create(spAlt.Get(), &kCaster, kAlt, true);
    }
}

void CStateSpellCast::RemoveBeam()
{
    if (CMapObject* pBeam = ResolveHandle(m_hBeam)) {
        // The extra reference keeps the beam alive until Done has returned.
        pBeam->AddRef();
        pBeam->Done();
        pBeam->Release();
    }
    m_hBeam = 0;
}

// Undoes what BeginCast and the performances left behind. The definition and the target handle are
// cleared after ChangeTempVars because it needs both to take the amounts off again.
void CStateSpellCast::EndCast(Actor& kCaster, const CQSID&)
{
    m_pApplications->Remove(nullptr);
    RemoveBeam();
    StopCast();
    if (m_hTempVarsTarget != 0)
        ChangeTempVars(kCaster, false);
    m_hTempVarsTarget = 0;
    m_iPerformed = 0;
    m_spDefinition = CQVarObjectPtr();
}

