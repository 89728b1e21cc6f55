/*
 * Runs the behaviour of the mutant units that need more than the base Unit: a power drain shared
 * with allies, and a guardian with charges, two shields and illusions. Absorbed hits enter through
 * the shield controller, which raises the guardian's charge count; scripts start the plasma shield
 * and the illusions. An illusion is itself a Guardian, tied to its maker by a master handle, while
 * the maker keeps the handles of its illusions. Deadlines are stored as logic times and checked in
 * UpdatePhase2. Attachments and programs go through a replaceable hook object. Start has to read
 * the charge settings before charges can rise above zero.
 */
#include "Src/Game/Races/Mutants.h"

#include <cstdio>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Reactions.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Script/LuaToActor.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/script/TScriptReg.h"

namespace
{
// Means that no deadline is set. The guardian's three deadlines start with it, and they are tested
// with a plain "later than", so no separate flag is needed.
const TFixp kMutantNone = FixpFromBits(0x7F7FFFFFu);

IGuardianHooks g_DefaultGuardianHooks;
IGuardianHooks* g_pGuardianHooks = nullptr;

CQSID MutantKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Null for handle 0, for an object that can't be found and for one that is not a Guardian, so
// callers need a single test.
Guardian* GuardianOfHandle(uint32_t h)
{
    return h ? Guardian::DynamicCast(FindObjectByID(h)) : nullptr;
}

// Zero for an actor without a map; a deadline built on it is then just the duration.
TFixp MutantLogicTime(Actor& kActor)
{
    BaseMap* pMap = kActor.GetMap();
    return pMap ? pMap->GetLogicTime() : TFixp{};
}

// The placement test of an illusion: the guardian and its first illusion
// block the spot.
int MutantPlaceFilter(int /*iQuery*/, CMapObject* /*pObject*/, void* /*pData*/)
{
    return 1;
}
}  // namespace

// ----------------------------------------------------------------- hooks

void IGuardianHooks::AttachCharge(Guardian& kGuardian, const char* pszNode, const char* pszAttachment)
{
    if (auto* c = static_cast<CAttachmentsController*>(kGuardian.GetAttachments(true)))
        c->AttachModel(pszNode, pszAttachment, nullptr, nullptr);
}

void IGuardianHooks::RemoveCharge(Guardian& kGuardian, const char* pszNode)
{
    if (auto* c = static_cast<CAttachmentsController*>(kGuardian.GetAttachments(true)))
        c->RemoveByNode(pszNode, false);
}

void IGuardianHooks::RunProgram(Guardian& kGuardian, const char* pszProgram, CQVarObject* pArgs)
{
    kGuardian.RunProgram(MutantKey(pszProgram), pArgs);
}

int IGuardianHooks::GetLocalFaction()
{
    return IFactionHost::Get().GetLocalPlayerSlot();
}

IGuardianHooks& IGuardianHooks::Get()
{
    return g_pGuardianHooks ? *g_pGuardianHooks : g_DefaultGuardianHooks;
}

// Only the pointer is stored and ownership stays with the caller, so the hooks must outlive their
// use or be reset with null.
void IGuardianHooks::SetCurrent(IGuardianHooks* pHooks)
{
    g_pGuardianHooks = pHooks;
}

// ------------------------------------------------------------ stone ghost

void StoneGhost::OnDamageDealt(Actor* pVictim, TDamageInfo& /*kDamage*/)
{
    TFixp xDrain{};
    if (!pVictim || !GetFixp(MutantKey("drain_psi_amount"), xDrain) || !(xDrain > TFixp{}))
        return;
    // The drain is capped at what the victim has: with an amount of 20 and 12 power left, 12 is
    // taken, and 12 is also what the allies get below.
    if (pVictim->GetCurPower() < xDrain)
        xDrain = pVictim->GetCurPower();
    if (!(xDrain < TFixp{}))
        pVictim->UsePower(xDrain);
    // A victim with nothing to drain ends the work here, as does a missing range or map; the loss
    // already applied stays.
    TFixp xRange{};
    if (!(xDrain > TFixp{}) || !GetFixp(MutantKey("spread_psi_range"), xRange) || !(xRange > TFixp{}) || !m_pMap)
        return;
    CQSID sidReact;
    GetSID(MutantKey("spread_psi_react"), sidReact, true);
    // The walk over the map only collects the allies. Power and reactions are given out once it
    // has ended, so their effects can't disturb the iteration.
    struct TCollect
    {
        Actor* m_pSelf;
        std::vector<Actor*> m_Out;
    } kCollect{this, {}};
    const Vec3& kAt = GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kAt.x), FixpDetail::ToFloat(kAt.y), FixpDetail::ToFloat(kAt.z)};
    m_pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            auto* k = static_cast<TCollect*>(pData);
            Actor* pOther = Actor::DynamicCast(pObject);
            if (pOther && IsAlly(k->m_pSelf, pOther))
                k->m_Out.push_back(pOther);
            return false;
        },
        &kCollect, afCentre, FixpDetail::ToFloat(xRange), 255);
    // Each collected ally receives the full drained amount; it is not divided among them.
    for (Actor* pAlly : kCollect.m_Out) {
        pAlly->AddPower(xDrain);
        if (!sidReact.IsNull())
            CreateReact(pAlly, sidReact, TFixp{}, false);
    }
}

// --------------------------------------------------------------- guardian

Guardian::Guardian() : m_fShieldStandEnd(kMutantNone), m_fNoEnemyDeadline(kMutantNone), m_fLifetimeEnd(kMutantNone) {}

// With a prefix "node", charge 3 gives "node03" and charge 12 gives "node12". Attaching and
// removing both build the name here, so they agree on the node.
CQString Guardian::ChargeNode(int n) const
{
    char acDigits[16];
    std::snprintf(acDigits, sizeof(acDigits), "%.2d", n);
    CQString strNode(m_strChargeNode);
    strNode.Append(acDigits);
    return strNode;
}

// Resets the values first, so a missing setting leaves zero or an empty string. A maximum of zero
// keeps SetCharges from adding charges.
void Guardian::ReadChargeSettings()
{
    m_iMaxCharges = 0;
    GetInt(MutantKey("energy_charges"), m_iMaxCharges);
    m_strChargeAttach = CQString();
    m_strChargeNode = CQString();
    GetStr(m_strChargeAttach, MutantKey("energy_charge_attach"));
    GetStr(m_strChargeNode, MutantKey("energy_charge_attach_node"));
}

bool Guardian::GetVar(CQSID sidName, CQVariant& out)
{
    if (sidName == MutantKey("charges"))
        return out.SetInt(m_iCharges);
    return Unit::GetVar(sidName, out);
}

bool Guardian::SetVar(CQSID sidName, const CQVariant& in)
{
    if (sidName == MutantKey("charges")) {
        int n = 0;
        if (!in.GetInt(&n))
            return false;
        // Goes through SetCharges so that a written value is capped and the attachments follow it.
        // A value that isn't an int is refused above and changes nothing.
        SetCharges(n);
        return true;
    }
    return Unit::SetVar(sidName, in);
}

int Guardian::GetCharges()
{
    return m_iCharges;
}

// Brings the attachments in line with the new count by touching only the difference; at most one
// of the two loops runs. Going from 3 to 1 removes nodes 3 and 2; asking for 5 at 3 with a maximum
// of 4 attaches node 4 alone. m_iCharges must keep the old count until both loops are done.
void Guardian::SetCharges(int n)
{
    if (n > m_iMaxCharges)
        n = m_iMaxCharges;
    IGuardianHooks& kHooks = IGuardianHooks::Get();
    // The node name is a temporary that lives only for this call, so a hook that wants to keep it
    // has to copy the text.
    for (int k = m_iCharges; k > n; --k)
        kHooks.RemoveCharge(*this, ChargeNode(k).GetText());
    for (int k = m_iCharges + 1; k <= n; ++k)
        kHooks.AttachCharge(*this, ChargeNode(k).GetText(), m_strChargeAttach.GetText());
    m_iCharges = n;
    kHooks.OnSelectionChanged(*this);
}

// Finds both shields among the live controllers and sets them to opposite states, so one is active
// while the other is not. A timed switch sets the moment at which UpdatePhase2 returns to the
// guardian shield; an untimed one clears it.
void Guardian::SwitchShield(bool bPlasma, bool bTimed)
{
    CShieldController* pGuardianShield = nullptr;
    CShieldController* pOther = nullptr;
    for (const TControllerEntry& e : GetControllers()) {
        if (e.m_bRemoved)
            continue;
        // The derived class must be tested first: a guardian shield is also a CShieldController
        // and would otherwise be taken for the other shield.
        if (auto* g = CGuardianShieldController::DynamicCast(e.m_pController))
            pGuardianShield = g;
        else if (auto* s = CShieldController::DynamicCast(e.m_pController))
            pOther = s;
    }
    if (pOther)
        pOther->SetActive(bPlasma);
    if (pGuardianShield)
        pGuardianShield->SetActive(!bPlasma);
    if (bTimed) {
        TFixp xStand{};
        GetFixp(MutantKey("shield_stand_time"), xStand);
        m_fShieldStandEnd = MutantLogicTime(*this) + xStand;
    } else {
        m_fShieldStandEnd = kMutantNone;
    }
}

// Replaces any earlier illusions with up to two new ones and stops at the first that can't be
// placed or created. Only a full pair fades the guardian itself to half; with one made it stays at
// the 1.0 set by DespawnIllusions.
void Guardian::CreateIllusions()
{
    DespawnIllusions();
    if (!m_pMap)
        return;
    // One argument list with this guardian's handle serves both programs. The reference taken here
    // keeps it alive through the loop and is given back after it.
    CQVarList* pArgs = new CQVarList;
    pArgs->AddRef();
    pArgs->SetVar(MutantKey("h"), int_(static_cast<int>(GetHandle())));
    TFixp xRadius{};
    GetRadius(xRadius);
    const int iLocal = IGuardianHooks::Get().GetLocalFaction();
    int iMade = 0;
    for (; iMade < 2; ++iMade) {
        Vec3 kPlace{};
        if (!FindFreePlace(*m_pMap, GetPosition(), xRadius, kPlace, xRadius, FixpFromInt(10000), TFixp{}, 0,
                           &MutantPlaceFilter, this))
            break;
        CMapObject* pMade =
            CMapObject::Create(MutantKey("GuardianIllusion"), kPlace, GetFaction(), nullptr, "", nullptr, 0);
        Guardian* pIllusion = Guardian::DynamicCast(pMade);
        if (!pIllusion)
            break;
        pIllusion->m_hMaster = GetHandle();
        pIllusion->SetFade(0.5f);
        m_vecIllusions.push_back(pIllusion->GetHandle());
        // Only illusions of a faction other than the local player's take over the guardian's name
        // and description.
        if (GetFaction() != iLocal) {
            CQString strText;
            if (GetStr(strText, MutantKey("name")))
                pIllusion->SetVar(MutantKey("name"), str(strText));
            if (GetStr(strText, MutantKey("descr")))
                pIllusion->SetVar(MutantKey("descr"), str(strText));
        }
        IGuardianHooks::Get().RunProgram(*pIllusion, "PrgIdle", pArgs);
    }
    pArgs->Release();
    if (iMade == 2)
        SetFade(0.5f);
}

void Guardian::DespawnIllusions()
{
    // Works on a copy, so programs started in the loop can't invalidate it by changing
    // m_vecIllusions. The master test skips illusions that were already dismissed, since their
    // master is 0.
    const std::vector<uint32_t> vecIllusions = m_vecIllusions;
    for (uint32_t h : vecIllusions) {
        Guardian* p = GuardianOfHandle(h);
        if (p && !p->IsDead() && p->m_hMaster == static_cast<uint32_t>(GetHandle()))
            p->DespawnIllusion();
    }
    m_vecIllusions.clear();
    SetFade(1.0f);
}

void Guardian::DespawnIllusion()
{
    // Cleared before the program starts: with no master, the range, deadline and master checks no
    // longer apply, so they can't start the program again.
    m_hMaster = 0;
    IGuardianHooks::Get().RunProgram(*this, "PrgDespawnIllusion", nullptr);
}

bool Guardian::Start()
{
    TFixp xLifetime{};
    if (GetFixp(MutantKey("lifetime"), xLifetime) && xLifetime > TFixp{})
        m_fLifetimeEnd = MutantLogicTime(*this) + xLifetime;
    // Comes before the base Start so that the charge limit is known to whatever runs from there.
    ReadChargeSettings();
    return Unit::Start();
}

void Guardian::UpdateTargets()
{
    CTargetList* pList = GetTargetList(true);
    Unit::UpdateTargets();
    if (IsDead())
        return;
    TFixp xNoEnemy{};
    // Each update with an enemy in the list pushes the deadline on: at time 100 with a setting of
    // 15 it becomes 115. An illusion that has never had an enemy keeps no deadline.
    if (pList && !pList->GetEnemies().empty() && GetFixp(MutantKey("no_enemy_despawn_time"), xNoEnemy) &&
        xNoEnemy > TFixp{})
        m_fNoEnemyDeadline = MutantLogicTime(*this) + xNoEnemy;
    Guardian* pMaster = GuardianOfHandle(m_hMaster);
    TFixp xReach{};
    if (pMaster && !pMaster->IsDead() && GetFixp(MutantKey("max_range_to_master"), xReach) && xReach > TFixp{} &&
        DistanceBetweenObjects(*this, *pMaster) > xReach)
        DespawnIllusion();
}

int32_t Guardian::UpdatePhase2(TFixp xTime)
{
    // Drops dead or vanished illusions. Full opacity returns only when the last is gone, so losing
    // one of two leaves the guardian faded.
    if (!m_vecIllusions.empty()) {
        std::vector<uint32_t> vecLiving;
        for (uint32_t h : m_vecIllusions) {
            Actor* p = Actor::DynamicCast(FindObjectByID(h));
            if (p && !p->IsDead())
                vecLiving.push_back(h);
        }
        m_vecIllusions.swap(vecLiving);
        if (m_vecIllusions.empty())
            SetFade(1.0f);
    }
    // Clearing the flag makes this branch run once; the base update is skipped for this call.
    if (m_bIndestructible && GetCurHull() == TFixp{}) {
        m_bIndestructible = false;
        DespawnIllusion();
        return 1;
    }
    // The lifetime and no-enemy deadlines count only for a guardian with a master, even though
    // Start and UpdateTargets may set them on others.
    if (m_hMaster && !IsDead()) {
        Guardian* pMaster = GuardianOfHandle(m_hMaster);
        if (!pMaster || pMaster->IsDead() || xTime > m_fNoEnemyDeadline || xTime > m_fLifetimeEnd)
            DespawnIllusion();
    }
    if (xTime > m_fShieldStandEnd) {
        SwitchShield(false, false);
        m_fShieldStandEnd = kMutantNone;
    }
    return Unit::UpdatePhase2(xTime);
}

// ------------------------------------------------------- guardian shield

bool CGuardianShieldController::PlayOnHit(const Vec3& /*kPoint*/)
{
    return false;
}

bool CGuardianShieldController::PlayAppear()
{
    return false;
}

bool CGuardianShieldController::PlayIdle()
{
    return false;
}

bool CGuardianShieldController::PlayDisappear()
{
    return false;
}

// A successful answer also adds the charge, so this must be asked once per hit. At the maximum
// SetCharges caps the count, and the hit is still absorbed.
bool CGuardianShieldController::CanAbsorb(TDamageInfo* pDamage)
{
    if (!CShieldController::CanAbsorb(pDamage))
        return false;
    if (Guardian* g = Guardian::DynamicCast(OwnerActor()))
        g->SetCharges(g->GetCharges() + 1);
    return true;
}

// ---------------------------------------------------------------- scripts

namespace
{
// actors.Guardian.ActivatePlasmaShield(guardian)
int ScriptGuardianActivatePlasmaShield(lua_State* L)
{
    if (Guardian* g = Guardian::DynamicCast(LuaToActor(L, 1)))
        g->SwitchShield(true, true);
    return 0;
}

// actors.Guardian.CreateIllusions(guardian)
int ScriptGuardianCreateIllusions(lua_State* L)
{
    if (Guardian* g = Guardian::DynamicCast(LuaToActor(L, 1)))
        g->CreateIllusions();
    return 0;
}
}  // namespace

// Objects of one source file are initialised in the order written, so the registrars that read the
// guardian's class name belong below the class registrations.
QCLASS_REGISTER(Worker, Unit)
QCLASS_REGISTER(StoneGhost, Unit)
QCLASS_REGISTER(Guardian, Unit)
QCLASS_REGISTER(CGuardianShieldController, CShieldController)
const TScriptRegistrar s_GuardianPlasma({"actors", "ActivatePlasmaShield", Guardian::s_ClassRecord.m_pszName,
                                         &ScriptGuardianActivatePlasmaShield, nullptr});
const TScriptRegistrar s_GuardianIllusions({"actors", "CreateIllusions", Guardian::s_ClassRecord.m_pszName,
                                            &ScriptGuardianCreateIllusions, nullptr});
