/*
 * Carries a construction site from payment to the finished building. Create checks and pays the
 * cost, makes the site and starts it; Start claims a deposit nearby, sets the time span and reads
 * the phases. From then on UpdatePhase3 turns elapsed time into progress, UpdateProgress raises
 * hull and power and switches phases through InitModel, and Complete puts the building in the
 * site's place. InitModel also rebuilds the spots where workers stand, whose handles carry the
 * phase so that old ones can be told apart. The placement test at the end also serves objects that
 * are not sites.
 */
#include "Src/Game/Buildings/Construction.h"

#include <lua.h>

#include <cstdio>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Common/Collisions/CollisionShapes.h"
#include "Src/Common/Collisions/PlacementTests.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseEnvironmentChanger.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/ConstructionLooks.h"
#include "Src/Game/Buildings/SafeArea.h"
#include "Src/Game/Buildings/Xenolite.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Script/LuaController.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/collision/NiCollisionGroup.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

namespace
{
const char* const CONSTRUCTION_RANDOM_TAG = "Src/Game/Construction";

CQSID SiteKey(const char* pszName)
{
    return CQSID(pszName, true);
}

CQSID SitePhaseKey(int i)
{
    char sz[24];
    std::snprintf(sz, sizeof(sz), "phase_%d", i);
    return SiteKey(sz);
}

CFaction* SiteFaction(BaseMap* pMap, int iFaction)
{
    // Factions count from 1 while the vector counts from 0, so faction 1 is element 0. Numbers of
    // 0 or less, or beyond the vector, give null, which callers treat as having no one to charge
    // or refund.
    if (!pMap || iFaction <= 0)
        return nullptr;
    BaseMap::TFactionVector& vec = pMap->GetFactionVector();
    if (static_cast<size_t>(iFaction) > vec.size())
        return nullptr;
    return dynamic_cast<CFaction*>(vec[static_cast<size_t>(iFaction - 1)]);
}

CMapObject* SiteObjectOf(uint32_t h)
{
    if (h == 0)
        return nullptr;
    // The site keeps handles instead of pointers and looks them up at each use, so an object that
    // has gone gives null instead of a dangling pointer. A dead object still on the map counts as
    // gone too.
    CMapObject* p = CMapObject::DynamicCast(FindObjectByID(h));
    return p && !(p->GetStateBits() & CMapObject::STATE_DEAD) ? p : nullptr;
}

TFixp SiteDistSq(TFixp ax, TFixp ay, TFixp bx, TFixp by)
{
    // Distances are only compared with each other, so the square root is not needed.
    const TFixp dx = ax - bx;
    const TFixp dy = ay - by;
    return dx * dx + dy * dy;
}
}  // namespace

// ----------------------------------------------------------------- looks

namespace
{
IConstructionLooks* g_pConstructionLooks = nullptr;
IConstructionLooks* g_pDefaultConstructionLooks = nullptr;
}

IConstructionLooks& IConstructionLooks::Get()
{
    // The order is the installed looks, then the default, then this plain instance, so callers
    // always get an object and need no null check.
    static IConstructionLooks s_None;
    if (g_pConstructionLooks)
        return *g_pConstructionLooks;
    return g_pDefaultConstructionLooks ? *g_pDefaultConstructionLooks : s_None;
}

void IConstructionLooks::SetDefault(IConstructionLooks* pLooks)
{
    g_pDefaultConstructionLooks = pLooks;
}

void IConstructionLooks::SetCurrent(IConstructionLooks* pLooks)
{
    g_pConstructionLooks = pLooks;
}

TFixp ConstructionPulse(TFixp xSinceProgress)
{
    // Full strength for the first tenth after progress, then a straight fall to zero at 1. At 0.55
    // the result is 1 - 0.45 / 0.9 = 0.5.
    const TFixp xTenth = FixpFromInt(1) / FixpFromInt(10);
    if (!(xSinceProgress > xTenth))
        return FixpFromInt(1);
    if (!(xSinceProgress < FixpFromInt(1)))
        return TFixp{};
    return FixpFromInt(1) - (xSinceProgress - xTenth) / (FixpFromInt(9) / FixpFromInt(10));
}

CConstruction::CConstruction() = default;

CConstruction* CastToConstruction(CQObject* pObject)
{
    return CConstruction::DynamicCast(pObject);
}

IConstructionSite* IWorkSubjects::FindConstructionSite(CMapObject& kObject)
{
    return CastToConstruction(&kObject);
}

// ---------------------------------------------------------------- create

CConstruction* CConstruction::Create(int iFaction, const Vec3& kPos, const TClassRecord* pRecord,
                                     const CQSID& sidDef)
{
    // A null id, an unknown definition or a missing map ends the call here, before anything has
    // been paid.
    CObjectDef* pDef = g_Data && !sidDef.IsNull() ? g_Data->GetObjectDef(sidDef, iFaction) : nullptr;
    BaseMap* pMap = IMapHost::GetCurrent() ? IMapHost::GetCurrent()->GetCurrentMap() : nullptr;
    if (!pDef || !pMap)
        return nullptr;
    CFaction* pFaction = SiteFaction(pMap, iFaction);
    CRes kCost = pDef->m_kCost;
    if (pFaction) {
        // All four amounts are checked before any is paid, so a shortage in one leaves the others
        // untouched. Amounts of 0 are skipped, so a faction with nothing of that kind can still
        // build.
        const int aiNeed[4] = {kCost.m_iRes, kCost.m_iPoints, kCost.m_iSpare, kCost.m_iPower};
        const int aiHave[4] = {pFaction->GetRes().m_iRes, pFaction->GetRes().m_iPoints, pFaction->GetRes().m_iSpare,
                               pFaction->GetRes().m_iPower};
        for (int i = 0; i < 4; ++i)
            if (aiNeed[i] > 0 && aiHave[i] < aiNeed[i]) {
                // Only the local player is told; other factions just get null.
                if (iFaction == IGameObjectServices::Get().GetLocalPlayerSlot())
                    IUIEvents::Send("ERR_NOTENOUGHRES", {});
                return nullptr;
            }
        pFaction->PayCost(kCost);
    }
    const TClassRecord* pClass = pRecord ? pRecord : &CConstruction::s_ClassRecord;
    const CQString strModel = GetConstructionModelName(*pDef);
    CMapObject* pMade =
        CMapObject::Create(sidDef, kPos, iFaction, nullptr, strModel.GetText(), pClass, CMapObject::CREATE_NO_START);
    CConstruction* pSite = CastToConstruction(pMade);
    if (!pSite) {
        // A failed placement gives the cost back, as a failed start does.
        if (pMade)
            DestroyMapObject(pMade);
        if (pFaction)
            pFaction->RefundCost(kCost);
        return nullptr;
    }
    // The site exists from here on, so a failed start refunds through the site itself, and this
    // must happen before it is destroyed.
    if (!pSite->Start()) {
        pSite->RefundCost();
        DestroyMapObject(pSite);
        return nullptr;
    }
    return pSite;
}

void CConstruction::RefundCost()
{
    // The definition's full cost is given back, however far the site has progressed.
    CObjectDef* pDef = GetDefinition();
    if (CFaction* pFaction = SiteFaction(m_pMap, GetFaction()); pFaction && pDef)
        pFaction->RefundCost(pDef->m_kCost);
}

TFixp CConstruction::GetBuildTime() const
{
    // GetDefinition is not const, hence the cast; nothing is changed here. Without a definition
    // the build time is 0, which the progress code takes as finished at once.
    CObjectDef* pDef = const_cast<CConstruction*>(this)->GetDefinition();
    return pDef ? FixpFromInt(pDef->m_kCost.m_iTime) : TFixp{};
}

// ---------------------------------------------------------- model, start

CQString CConstruction::GetConstructionModelName(CObjectDef& kDef)
{
    CQString strModel;
    if (kDef.m_spTree && kDef.m_spTree->GetStr(strModel, SiteKey("constr_model")) && !strModel.IsEmpty())
        return strModel;
    return kDef.m_sModel;
}

bool CConstruction::CreateDefinitionControllers(CWorldObject& kObject, const TClassRecord* pBase)
{
    CQVarObject* pDefVars = kObject.GetDefinitionVars();
    // An object without definition variables has nothing to attach, which counts as success.
    if (!pDefVars)
        return true;
    bool bAttached = true;
    CQVarIterator* pChain = nullptr;
    pDefVars->CreateIterator(pChain);
    while (pChain) {
        const CQSID sidType = pChain->GetType();
        // Definition children of other kinds share this list, so only those whose type names a
        // registered class derived from pBase are restored as controllers.
        const TClassRecord* pRecord = sidType.IsNull() || sidType.IsNumeric() ? nullptr : FindClassById(sidType);
        if (pRecord && IsClassDerivedFrom(pRecord, pBase)) {
            CQVarObjectPtr spParams = pChain->GetVarObject();
            if (!kObject.RestoreController(sidType, pChain->GetName(), spParams.Get())) {
                // The rest of them are not attached.
                CQVarIterator::FreeChain(pChain);
                bAttached = false;
                break;
            }
        }
        CQVarIterator::NextVisible(pChain);
    }
    return bAttached;
}

bool CConstruction::CreateSafeAreaControllers(CWorldObject& kObject)
{
    // The result is not used. What counts is whether a safe area is attached afterwards; if none
    // is, one without parameters is added.
    CreateDefinitionControllers(kObject, &CSafeArea::s_ClassRecord);
    if (!kObject.FindController(&CSafeArea::s_ClassRecord))
        kObject.RestoreController(CQSID(CSafeArea::s_ClassRecord.m_pszName, true), SiteKey("safe_area"), nullptr);
    return true;
}

bool CConstruction::HasConstructionModel(CWorldObject& kObject)
{
    CObjectDef* pDef = kObject.GetDefinition();
    CQString strModel;
    return pDef && pDef->m_spTree && pDef->m_spTree->GetStr(strModel, SiteKey("constr_model")) &&
           !strModel.IsEmpty();
}

void CConstruction::SetupModelVisuals(CWorldObject& kObject)
{
    // The second argument tells the looks whether the object is a site, because other objects with
    // a construction model may be passed in as well.
    if (HasConstructionModel(kObject))
        IConstructionLooks::Get().AttachProjection(kObject, CastToConstruction(&kObject) != nullptr);
}

bool CConstruction::CreateControllersFromVars()
{
    return CreateSafeAreaControllers(*this);
}

bool CConstruction::GetVar(CQSID sidName, CQVariant& out)
{
    // A site reports no radar range even if its definition, shared with the finished building, has
    // one.
    if (sidName == SiteKey("radar_range"))
        return false;
    if (sidName == SiteKey("maxpoplimit")) {
        // Read straight from the definition, without asking Actor.
        CQVarObject* pDefVars = GetDefinitionVars();
        return pDefVars && pDefVars->GetVar(sidName, out);
    }
    return Actor::GetVar(sidName, out);
}

bool CConstruction::SetupModel()
{
    GetFixp(SiteKey("hull"), m_fHull);
    m_fMaxPower = GetBuildTime();
    SetupModelVisuals(*this);
    return Actor::SetupModel();
}

bool CConstruction::OnModelReady()
{
    if (!Actor::OnModelReady())
        return false;
    TFixp x{};
    if (GetFixp(SiteKey("hull"), x)) {
        m_fHull = x;
        m_fCurHull = x;
    }
    // Power doubles as the progress counter: it runs from 0 to the build time.
    m_fMaxPower = GetBuildTime();
    m_fCurPower = TFixp{};
    // A "battery" value replaces the build time as the maximum and fills the counter at once, so
    // UpdatePhase3 finds the site already built and goes on to completion.
    if (GetFixp(SiteKey("battery"), x)) {
        m_fMaxPower = x;
        m_fCurPower = x;
    }
    return true;
}

bool CConstruction::Start()
{
    if (!Actor::Start() || !m_pMap)
        return false;
    const Vec3 kPos = GetPosition();
    const float afCentre[3] = {FixpDetail::ToFloat(kPos.x), FixpDetail::ToFloat(kPos.y), FixpDetail::ToFloat(kPos.z)};
    // A site can only start with a living deposit within 10 units. The first one the iterator
    // yields is taken, which need not be the nearest.
    CMap::CObjIterator it(m_pMap, afCentre, 10.0f, &CXenolite::s_ClassRecord, false);
    CMapObject* pDeposit = nullptr;
    while (CMapObject* pObject = it.Next())
        if (CXenolite::DynamicCast(pObject) && !(pObject->GetStateBits() & CMapObject::STATE_DEAD)) {
            pDeposit = pObject;
            break;
        }
    if (!pDeposit)
        return false;
    // A deposit that another living site holds stays with it.
    int iHolder = 0;
    // The deposit stores its holder's handle. A handle whose object is dead, gone or not a
    // construction does not block, so a claim left behind cannot lock the deposit.
    if (pDeposit->GetInt(SiteKey("construction"), iHolder) && iHolder != 0 &&
        iHolder != GetHandle() &&
        CastToConstruction(SiteObjectOf(static_cast<uint32_t>(iHolder))))
        return false;
    m_hDeposit = pDeposit->GetHandle();
    // Site and deposit now refer to each other by handle. Done sets this back to 0 and so releases
    // the deposit.
    pDeposit->SetVar(SiteKey("construction"), int_(static_cast<int32_t>(GetHandle())));
    ShowConstructGauge();
    m_xStartTime = m_pMap->GetLogicTime();
    m_xEndTime = m_xStartTime + GetBuildTime();
    // The phases must be read before InitModel, which ignores any phase number not below
    // m_iPhaseCount. The site begins in phase 1.
    ReadPhases();
    InitModel(1);
    return true;
}

void CConstruction::ReadPhases()
{
    m_iPhaseCount = 0;
    for (TFixp& x : m_axShares)
        x = TFixp{};
    CQVarObjectPtr spConstruction = GetChild(SiteKey("construction"), false);
    if (!spConstruction)
        return;
    for (int i = 0;; ++i) {
        // Phases are numbered from 0 without gaps: the first missing one ends the list, even if
        // later ones exist.
        CQVarObjectPtr spPhase = spConstruction->GetChild(SitePhaseKey(i), false);
        if (!spPhase)
            break;
        if (i >= MAX_PHASES) {
            LogPrintf("ERROR", "%s: more than %d construction phases, the rest are ignored\r\n",
                      GetDefinition() ? GetDefinition()->m_kId.GetTextPointer() : "?", MAX_PHASES);
            break;
        }
        TFixp xPerc{};
        spPhase->GetFixp(SiteKey("perc"), xPerc);
        // Percent becomes a fraction: a "perc" of 25 is stored as 0.25.
        m_axShares[i] = xPerc / FixpFromInt(100);
        m_iPhaseCount = i + 1;
    }
    m_bHasEnvChangerTime = spConstruction->GetFixp(SiteKey("env_changer_time"), m_xEnvChangerTime);
    // Phases from 1 on that have no share split what the others leave. With phase 1 at 40 percent
    // and phases 2 and 3 without a value, the rest is 0.6 and each gets 0.3. Phase 0 is left out
    // of the sum.
    TFixp xRest = FixpFromInt(1);
    int iZero = 0;
    for (int i = 1; i < m_iPhaseCount; ++i) {
        xRest = xRest - m_axShares[i];
        if (m_axShares[i] == TFixp{})
            ++iZero;
    }
    if (iZero > 0)
        for (int i = 1; i < m_iPhaseCount; ++i)
            if (m_axShares[i] == TFixp{})
                m_axShares[i] = xRest / FixpFromInt(iZero);
}

void CConstruction::InitModel(int iPhase)
{
    // The spots are built anew, so all occupied marks are lost. A handle taken in another phase no
    // longer matches afterwards, which is how workers learn that they must choose again.
    m_vecSpots.clear();
    const Vec3 kPos = GetPosition();
    CQVarObjectPtr spConstruction = GetChild(SiteKey("construction"), false);
    // A phase number out of range keeps the current model and phase. Only the ring of spots
    // further down is then filled in.
    if (iPhase >= 0 && iPhase < m_iPhaseCount && spConstruction) {
        m_iCurPhase = iPhase;
        CQVarObjectPtr spPhase = spConstruction->GetChild(SitePhaseKey(iPhase), false);
        if (spPhase) {
            CQString strModel;
            // The model has to be switched before the spots are read, because FindNode below looks
            // up the spot nodes in it.
            if (spPhase->GetStr(strModel, SiteKey("model")) && !strModel.IsEmpty())
                SetModelByName(strModel.GetText());
            m_sidReadyAnim = CQSID();
            m_sidReadyModel = CQSID();
            m_sidPlayAnim = CQSID();
            spPhase->GetSID(SiteKey("ready_anim"), m_sidReadyAnim, false);
            spPhase->GetSID(SiteKey("ready_anim_model"), m_sidReadyModel, false);
            spPhase->GetSID(SiteKey("play_anim"), m_sidPlayAnim, false);
            for (int m = 1;; ++m) {
                char sz[24];
                std::snprintf(sz, sizeof(sz), "pt_work_%d", m);
                CQVarObjectPtr spSpot = spPhase->GetChild(SiteKey(sz), false);
                // Spots count from 1, and the first one without an "animations" child ends the
                // list.
                CQVarObjectPtr spAnims = spSpot ? spSpot->GetChild(SiteKey("animations"), false) : CQVarObjectPtr();
                if (!spAnims)
                    break;
                TBuildSpot kSpot;
                for (TVarEntry* pEntry = spAnims->GetFirstEntry(); pEntry; pEntry = pEntry->m_pNext) {
                    const char* psz = pEntry->m_sidName.GetTextPointer();
                    // Names that begin with '%' are not taken as animations.
                    if (psz && psz[0] != '%')
                        kSpot.m_vecAnims.push_back(pEntry->m_sidName);
                }
                // The site's own position stands in for a spot whose node the model does not have.
                kSpot.x = kPos.x;
                kSpot.y = kPos.y;
                if (NiAVObject* pNode = FindNode(SiteKey(sz), false)) {
                    const Point3& kAt = pNode->GetWorldTranslate();
                    kSpot.x = FixpDetail::FromFloat(kAt.x);
                    kSpot.y = FixpDetail::FromFloat(kAt.y);
                }
                kSpot.z = m_pMap ? m_pMap->GetGroundHeightExact(kSpot.x, kSpot.y) : kPos.z;
                m_vecSpots.push_back(std::move(kSpot));
            }
        }
        PlayAnim(m_sidPlayAnim.IsNull() ? SiteKey("idle") : m_sidPlayAnim, 0, TFixp{}, this);
    }
    int iWanted = 0;
    if (CQVarObjectPtr spRef = GetChild(SiteKey("refpoints"), false); spRef && spRef->GetInt(SiteKey("construct"), iWanted)) {
        if (iWanted < 0)
            iWanted = 0;
        TFixp xSize{};
        CWorldObject::GetSize(xSize);
        const TFixp xRadius = xSize * FixpFromInt(13) / FixpFromInt(10);
        // Spots the model does not supply are placed on a circle of 1.3 times the object's size.
        // The angle follows the spot's number: with 4 wanted and 1 from the model, the new ones
        // stand at 90, 180 and 270 degrees.
        for (int n = static_cast<int>(m_vecSpots.size()); n < iWanted; ++n) {
            const TFixp xAngle = FixpFromInt(n * 360) / FixpFromInt(iWanted) * g_fixpPi / FixpFromInt(180);
            TBuildSpot kSpot;
            kSpot.x = kPos.x + xRadius * FixpCos(xAngle);
            kSpot.y = kPos.y + xRadius * FixpSin(xAngle);
            kSpot.z = m_pMap ? m_pMap->GetGroundHeightExact(kSpot.x, kSpot.y) : kPos.z;
            m_vecSpots.push_back(std::move(kSpot));
        }
        // Spots beyond the wanted number are dropped from the end. Without a "construct" value the
        // model's spots stay as they are.
        if (static_cast<int>(m_vecSpots.size()) > iWanted)
            m_vecSpots.resize(static_cast<size_t>(iWanted));
    }
}

// -------------------------------------------------------------- progress

TFixp CConstruction::GetProgressFraction() const
{
    // A maximum of 0 counts as finished, which also avoids dividing by it.
    return m_fMaxPower == TFixp{} ? FixpFromInt(1) : m_fCurPower / m_fMaxPower;
}

int CConstruction::UpdateProgress(TFixp xAmount, int iSpotHandle)
{
    // The result tells the caller how to go on: 0 to continue, 1 when the phase has changed or the
    // spot handle belongs to another phase, 2 when the power is full. Callers without a spot pass
    // -1.
    if (m_pMap)
        m_xLastProgressTime = m_pMap->GetLogicTime();
    // Taken before the power changes, since the steps for the first progress depend on it further
    // down.
    const bool bFirst = m_fCurPower == TFixp{};
    // One construction look for the site's life.
    if (bFirst && !m_bBuildingLook)
        m_bBuildingLook = IConstructionLooks::Get().CreateBuildingLook(*this, !HasConstructionModel(*this));
    const TFixp xTime = GetBuildTime();
    // The hull grows in step with the work: with a hull of 500 and a build time of 50, an amount
    // of 2 adds 20. A build time of 0 adds the whole hull at once.
    const TFixp xIncrement = xTime == TFixp{} ? m_fHull : m_fHull * xAmount / xTime;
    m_fCurHull = m_fCurHull + xIncrement;
    if (m_fCurHull > m_fHull)
        m_fCurHull = m_fHull;
    // The amount may be negative. The floor of 1 keeps lost progress from destroying the site, as
    // UpdatePhase3 lets it die at 0.
    if (m_fCurHull < FixpFromInt(1))
        m_fCurHull = FixpFromInt(1);
    int iResult = 0;
    m_fCurPower = m_fCurPower + xAmount;
    if (m_fCurPower < TFixp{})
        m_fCurPower = TFixp{};
    if (!(m_fCurPower < m_fMaxPower)) {
        m_fCurPower = m_fMaxPower;
        iResult = 2;
    }
    // The ground stays passable until work has really begun. Complete makes it passable again
    // before the building starts.
    if (bFirst && m_fCurPower != TFixp{})
        SetPassable(false, true);
    const TFixp xFraction = GetProgressFraction();
    // Progress is published as a fraction of 1, so the maximum stays 1 whatever the build time.
    SetVar(SiteKey("cur_progress"), fixp(xFraction));
    SetVar(SiteKey("max_progress"), fixp(FixpFromInt(1)));
    if (m_bBuildingLook)
        IConstructionLooks::Get().SetBuildingProgress(*this, xFraction);
    if (iResult != 2 && xFraction != TFixp{}) {
        int iPhase = 0;
        if (m_iPhaseCount >= 3) {
            // The last phase is the default and needs no share of its own. With four phases and
            // shares of 0.3, 0.3 and 0.4 for phases 1 to 3, a fraction of 0.5 passes the first
            // sum, stays below 0.6 and gives phase 2; 0.7 gives phase 3.
            iPhase = m_iPhaseCount - 1;
            TFixp xSum{};
            for (int i = 1; i <= m_iPhaseCount - 2; ++i) {
                xSum = xSum + m_axShares[i];
                if (xSum > xFraction) {
                    iPhase = i;
                    break;
                }
            }
        } else if (m_iPhaseCount >= 1) {
            iPhase = 1;
        }
        if (iPhase != m_iCurPhase && iPhase < m_iPhaseCount) {
            InitModel(iPhase);
            return 1;
        }
    }
    // The phase may have changed during someone else's call, so a worker with an older handle is
    // told here, on its own next call.
    if (iResult == 0 && iSpotHandle != -1 && (iSpotHandle >> 16) != m_iCurPhase)
        return 1;
    return iResult;
}

// ------------------------------------------------------------------ steps

int32_t CConstruction::UpdatePhase2(TFixp xTime)
{
    // Results above 3 from the base class are passed on before the site does any checks of its
    // own.
    const int32_t iResult = Actor::UpdatePhase2(xTime);
    if (iResult > 3)
        return iResult;
    if (m_hDeposit != 0 && !SiteObjectOf(m_hDeposit))
        return 5;
    // The changer is made once, after its delay has passed; the stored handle prevents another.
    // Its settings are read before Start so that it starts with them.
    if (m_bHasEnvChangerTime && m_hEnvChanger == 0 && m_xStartTime + m_xEnvChangerTime < xTime) {
        CMapObject* pChanger = CMapObject::Create(SiteKey("HiddenEnvChanger"), GetPosition(), 0, nullptr, "",
                                                  nullptr, CMapObject::CREATE_NO_START);
        if (auto* pEnv = CBaseEnvironmentChanger::DynamicCast(pChanger)) {
            if (CQVarObjectPtr spSettings = GetChild(SiteKey("env_changer"), false))
                CBaseEnvironmentChanger::ReadSettings(*pEnv, *spSettings);
            pEnv->SetVar(SiteKey("appearrange"), FLOAT(4.0f));
            pEnv->Start();
            m_hEnvChanger = pEnv->GetHandle();
        } else if (pChanger) {
            DestroyMapObject(pChanger);
        }
    }
    // The placement is only tested while hardly any progress has been made, that is with a power
    // below 1.
    if (!(m_fCurPower < FixpFromInt(1)))
        return 0;
    if (!m_bPlacementTested || !(xTime < FixpFromInt(FixpToIntTrunc(m_xLastPlacementTest)))) {
        m_bPlacementTested = true;
        m_xLastPlacementTest = xTime;
        m_iPlacementState = TestPlacement(0, nullptr, *this);
    }
    return 1;
}

int32_t CConstruction::UpdatePhase3(TFixp xTime)
{
    if (!(m_fCurHull > TFixp{})) {
        Die();
        return 4;
    }
    if (m_xEndTime == m_xStartTime) {
        m_fCurPower = m_fMaxPower;
    } else if (m_fCurPower < m_fMaxPower) {
        // The target comes from the clock and only the difference is added, so long or skipped
        // updates are made up for. Started at 100 with an end at 140 and a maximum of 40, the
        // target at 110 is 10; with 8 reached, 2 are added.
        const TFixp xTarget = m_fMaxPower * (xTime - m_xStartTime) / (m_xEndTime - m_xStartTime);
        UpdateProgress(xTarget - m_fCurPower, -1);
    }
    if (m_fCurPower < m_fMaxPower)
        return 0;
    // Completion takes at least two updates: the first fixes the time and starts the ready
    // animation, a later one makes the building. Without a ready animation the wait is just until
    // the next update.
    if (m_iCompletion == 0) {
        m_iCompletion = 1;
        m_xCompletionTime = xTime;
        if (!m_sidReadyAnim.IsNull()) {
            // The animation may exist only in the ready model, so the model is set before the
            // search. If the animation is not found, there is no extra wait.
            if (!m_sidReadyModel.IsNull())
                SetModelByName(m_sidReadyModel.GetTextPointer());
            if (CAnimation* pAnim = FindAnim(m_sidReadyAnim, true)) {
                m_xCompletionTime = xTime + pAnim->GetLength();
                PlayAnim(m_sidReadyAnim, 0, TFixp{}, this);
            }
        }
        return 0;
    }
    if (m_xCompletionTime > xTime)
        return 0;
    Complete();
    return 4;
}

void CConstruction::PostUpdate(TFixp xTime)
{
    Actor::PostUpdate(xTime);
    // The pulse fades with the time since the last UpdateProgress call, and is left alone before
    // the first progress.
    if (m_fCurPower != TFixp{} && m_bBuildingLook)
        IConstructionLooks::Get().SetBuildingPulse(*this, ConstructionPulse(xTime - m_xLastProgressTime));
}

CMapObject* CConstruction::Complete()
{
    CObjectDef* pDef = GetDefinition();
    if (!pDef)
        return nullptr;
    // Created without starting, so that rotation, health and damage stage are in place when Start
    // runs. The site itself is not removed here.
    CMapObject* pMade = CMapObject::Create(pDef->m_kId, GetPosition(), GetFaction(), nullptr, "", nullptr,
                                           CMapObject::CREATE_NO_START);
    Actor* pBuilding = Actor::DynamicCast(pMade);
    if (!pMade)
        return nullptr;
    pMade->SetOrientation(GetRotation());
    if (pBuilding) {
        // The building inherits the site's condition in proportion: a site at 300 of 600 hands on
        // 500 to a building with a hull of 1000. A site without a hull value gives full health.
        const TFixp xHealth = m_fHull == TFixp{} ? pBuilding->GetHull()
                                                 : pBuilding->GetHull() * m_fCurHull / m_fHull;
        pBuilding->SetHealth(xHealth);
    }
    if (Building* p = CastToBuilding(pMade))
        p->UpdateDamageStage();
    SetPassable(true, true);
    // A selected site passes its selection on, but only once the building has started.
    const bool bSelected = IsSelected();
    pMade->Start();
    if (bSelected)
        pMade->SelectObject(true, false);
    return pMade;
}

void CConstruction::Done()
{
    // The deposit is released here so that another site can claim it. A changer marked as kept
    // stays on the map.
    if (CMapObject* pDeposit = SiteObjectOf(m_hDeposit))
        pDeposit->SetVar(SiteKey("construction"), int_(0));
    if (CMapObject* pChanger = SiteObjectOf(m_hEnvChanger); pChanger && !pChanger->IsKept())
        DestroyMapObject(pChanger);
    m_hEnvChanger = 0;
    HideConstructGauge();
    Actor::Done();
}

bool CConstruction::OnDeath()
{
    // The site dies with the look of its last phase. With no phases the number is -1, which leaves
    // the model as it is.
    InitModel(m_iPhaseCount - 1);
    return Actor::OnDeath();
}

void CConstruction::InitActions(const CQSID&)
{
    ClearActions();
    AddAction(SiteKey("CancelConstruction"), SiteKey("CancelConstruction"), nullptr, nullptr);
    AddAction(SiteKey("Stop"), SiteKey("Stop"), nullptr, nullptr);
}

void CConstruction::BuildStatsText(lua_State* L)
{
    Actor::BuildStatsText(L);
    TFixp xProgress = FixpFromInt(100);
    // Counted from the clock and not from the power: started at 100 with an end at 140, the value
    // at 110 is 25. Without a build time or a map it stays at 100.
    if (m_xEndTime != m_xStartTime && m_pMap)
        xProgress = FixpFromInt(100) * (m_pMap->GetLogicTime() - m_xStartTime) / (m_xEndTime - m_xStartTime);
    // A table must already be on top of the Lua stack. The new table gets "progress", is then
    // stored in the one below as "construct" and is popped by that, so the stack ends as it began.
    lua_newtable(L);
    lua_pushnumber(L, FixpDetail::ToFloat(xProgress));
    lua_setfield(L, -2, "progress");
    lua_setfield(L, -2, "construct");
}

// ----------------------------------------------------------------- gauge

void CConstruction::ShowConstructGauge()
{
    // Only the local player's own sites show a gauge, and one already shown is kept.
    if (m_pGauge || GetFaction() == 0 || GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return;
    m_pGauge = IWorkSubjects::Get().CreateProgressDisplay(*this, "construct", *this);
}

void CConstruction::HideConstructGauge()
{
    if (m_pGauge)
        IWorkSubjects::Get().RemoveProgressDisplay(m_pGauge);
    m_pGauge = nullptr;
}

// ----------------------------------------------------------- build spots

int CConstruction::SpotIndexOf(int iHandle) const
{
    // A handle holds the phase in its upper bits and the spot's index in the lower 16: phase 2 and
    // spot 3 make 131075. Once the phase differs, the index could mean another spot, so the handle
    // is refused.
    if (iHandle == -1 || (iHandle >> 16) != m_iCurPhase)
        return -1;
    const int iIndex = iHandle & 0xFFFF;
    return iIndex < static_cast<int>(m_vecSpots.size()) ? iIndex : -1;
}

int CConstruction::ChooseBuildSpot(CMapObject* pWorker, int iMode)
{
    if (m_vecSpots.empty())
        return -1;
    const Vec3 kFrom = pWorker ? pWorker->GetPosition() : GetPosition();
    int iChosen = -1;
    // Mode 0 picks the free spot nearest to the worker, the lower index winning a tie; mode 1
    // picks any free one at random; other modes find none. Choosing does not reserve the spot, so
    // TakeBuildSpot has to follow.
    if (iMode == 0) {
        TFixp xBest{};
        for (size_t i = 0; i < m_vecSpots.size(); ++i) {
            const TBuildSpot& k = m_vecSpots[i];
            if (k.m_bOccupied)
                continue;
            const TFixp d = SiteDistSq(k.x, k.y, kFrom.x, kFrom.y);
            if (iChosen < 0 || d < xBest) {
                iChosen = static_cast<int>(i);
                xBest = d;
            }
        }
    } else if (iMode == 1) {
        std::vector<int> vecFree;
        for (size_t i = 0; i < m_vecSpots.size(); ++i)
            if (!m_vecSpots[i].m_bOccupied)
                vecFree.push_back(static_cast<int>(i));
        // With a single free spot no random number is drawn.
        if (vecFree.size() == 1)
            iChosen = vecFree[0];
        else if (vecFree.size() > 1 && m_pMap)
            iChosen = vecFree[m_pMap->GetRandom(CONSTRUCTION_RANDOM_TAG, __LINE__) % vecFree.size()];
    }
    return iChosen < 0 ? -1 : (m_iCurPhase << 16) | iChosen;
}

bool CConstruction::TakeBuildSpot(int iHandle)
{
    const int i = SpotIndexOf(iHandle);
    // Fails for an outdated handle as well as for a spot that someone took since it was chosen.
    if (i < 0 || m_vecSpots[static_cast<size_t>(i)].m_bOccupied)
        return false;
    m_vecSpots[static_cast<size_t>(i)].m_bOccupied = true;
    return true;
}

void CConstruction::FreeBuildSpot(int iHandle)
{
    const int i = SpotIndexOf(iHandle);
    // An outdated handle is ignored, so a worker that leaves late cannot free a spot which another
    // has taken in the new phase.
    if (i >= 0)
        m_vecSpots[static_cast<size_t>(i)].m_bOccupied = false;
}

Vec3 CConstruction::GetBuildSpotPos(int iHandle) const
{
    const int i = SpotIndexOf(iHandle);
    // An outdated handle gives the zero vector.
    if (i < 0)
        return Vec3{};
    const TBuildSpot& k = m_vecSpots[static_cast<size_t>(i)];
    return Vec3{k.x, k.y, k.z};
}

CQSID CConstruction::GetBuildAnim(int iIndex)
{
    // Takes a plain index and not a handle, so the phase is not checked. An index out of range or
    // a spot without animations gives "work".
    if (iIndex < 0 || iIndex >= static_cast<int>(m_vecSpots.size()) ||
        m_vecSpots[static_cast<size_t>(iIndex)].m_vecAnims.empty())
        return SiteKey("work");
    const std::vector<CQSID>& vec = m_vecSpots[static_cast<size_t>(iIndex)].m_vecAnims;
    if (vec.size() == 1 || !m_pMap)
        return vec[0];
    return vec[m_pMap->GetRandom(CONSTRUCTION_RANDOM_TAG, __LINE__) % vec.size()];
}

bool CConstruction::IsAnySpotOccupied() const
{
    for (const TBuildSpot& k : m_vecSpots)
        if (k.m_bOccupied)
            return true;
    return false;
}

bool CConstruction::IsBuilderOf(CMapObject& kActor)
{
    Actor* pActor = Actor::DynamicCast(&kActor);
    CLuaController* pController = pActor ? pActor->GetLuaController(false) : nullptr;
    // A builder is known by its running script: the program must be PrgBuild and its argument "h"
    // this site's handle. Builders of other sites do not count.
    if (!pController || pController->GetProgram() != SiteKey("PrgBuild") || !pController->GetArgs())
        return false;
    int h = 0;
    return pController->GetArgs()->GetInt(SiteKey("h"), h) && h == GetHandle();
}

// ------------------------------------------------------------- placement

namespace
{
class CSitePlacementRules : public IConstructionRules
{
public:
    int CanBlock(CMapObject& kPlaced, CMapObject& kOther, void* pState) override
    {
        int iDummy = 0;
        // Passes the placement test's state through the untyped pointer of the rules interface.
        // Without a state the result goes into a dummy and only the return value counts.
        return CConstruction::CanBlock(kPlaced, kOther, pState ? *static_cast<int*>(pState) : iDummy);
    }
};
}  // namespace

int CConstruction::CanBlock(CMapObject& kPlaced, CMapObject& kOther, int& riState)
{
    // The state ends as 0 for free, 1 for movable objects in the way or 2 for blocked, and it only
    // rises. The return value is 2 when kOther blocks and 0 otherwise. An object with a "place"
    // child is not blocked by anything here.
    if (kPlaced.GetChild(SiteKey("place"), false))
        return 0;
    int iMovable = 0;
    if (kOther.GetInt(SiteKey("movable"), iMovable) && iMovable != 0) {
        CConstruction* pSite = CastToConstruction(&kPlaced);
        // Movable objects do not block, they only raise the state from 0 to 1. The site's own
        // builders are left out, since they have to stand close to it.
        if (riState == 0 && ObjectsOverlap(kPlaced, kOther) && !(pSite && pSite->IsBuilderOf(kOther)))
            riState = 1;
        return 0;
    }
    // For a site only movable objects matter; everything below applies to other objects being
    // placed.
    if (CastToConstruction(&kPlaced))
        return 0;
    // Where both have a safe area, the safe areas decide, not the shapes.
    CSafeArea* pOtherArea = static_cast<CSafeArea*>(kOther.FindController(&CSafeArea::s_ClassRecord));
    CSafeArea* pOwnArea = static_cast<CSafeArea*>(kPlaced.FindController(&CSafeArea::s_ClassRecord));
    if (pOtherArea && pOtherArea->GetRoot() && pOwnArea && pOwnArea->GetRoot()) {
        // Both areas are brought to their objects' present positions first, or the collision test
        // would use old ones.
        pOtherArea->UpdateTransform();
        pOwnArea->UpdateTransform();
        CollisionGroup kGroup;
        kGroup.AddCollider(pOwnArea->GetRoot());
        kGroup.AddCollider(pOtherArea->GetRoot());
        if (kGroup.TestCollisions(0.0f)) {
            riState = 2;
            return 2;
        }
        return 0;
    }
    if (riState == 2)
        return 0;
    if (ObjectsOverlap(kPlaced, kOther)) {
        riState = 2;
        return 2;
    }
    return 0;
}

int CConstruction::TestPlacement(int iStartState, std::vector<CMapObject*>* pBlockers, CMapObject& kObject)
{
    static CSitePlacementRules s_Rules;
    IConstructionRules* pOld = &IConstructionRules::Get();
    // The site rules replace the current ones just for this test, and the former ones are put back
    // right after. The static object keeps the installed pointer valid.
    IConstructionRules::SetCurrent(&s_Rules);
    int iState = iStartState;
    IsObjectPlaceFree(kObject, PLACE_NO_FLATNESS | (pBlockers ? PLACE_ALL_BLOCKERS : 0u), pBlockers, &iState);
    IConstructionRules::SetCurrent(pOld);
    // Indexed by the final state: 0 shows the projection as free, 1 as hindered by units, 2 as
    // blocked. A state outside that range leaves the projection unchanged.
    const int aiProjection[3] = {IConstructionLooks::PROJECTION_FREE, IConstructionLooks::PROJECTION_UNITS,
                                 IConstructionLooks::PROJECTION_BLOCKED};
    if (iState >= 0 && iState <= 2)
        IConstructionLooks::Get().SetProjectionState(kObject, aiProjection[iState]);
    return iState;
}

QCLASS_REGISTER(CConstruction, Actor)
