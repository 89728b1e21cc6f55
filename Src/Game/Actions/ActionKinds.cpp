/*
 * Adapts the general action to construction, production, rally points, spells, upgrades, effects
 * and sub-menus. On the issuing side WriteEventArgs adds each kind's extra values to the event;
 * Execute later reads them from the parameters and creates objects, starts programs or fills
 * production queues. A failed check makes Execute return false, and the event then skips
 * AfterExecute. Construction also keeps a placement preview by handle, which BeginTargeting
 * creates or takes over, UpdateTargeting moves and colours, and Cancel destroys.
 */
#include "Src/Game/Actions/ActionKinds.h"

#include <cmath>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Movement/OrientationController.h"
#include "Src/Common/Vars/VarContext.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Game/Actions/ActionInput.h"
#include "Src/Game/Actions/PlacementPreviews.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/CompositeConstruction.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Buildings/WorkSubjects.h"
#include "Src/Game/Data/CGameObjectDef.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

namespace
{
CQSID KindKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The definition's name value (text or id); null when missing or empty.
CQSID DefName(CAction::CTemplate* pTemplate, const char* pszKey)
{
    CQString text;
    if (!pTemplate || !pTemplate->GetStr(text, KindKey(pszKey)) || text.IsEmpty())
        return CQSID();
    return CQSID(text.GetText(), true);
}

// The cost of a game-object definition for the faction's slot.
bool DefinitionCost(const CQSID& sidDefinition, int iSlot, CRes& out)
{
    // Only definitions whose class derives from CGameObject have a cost here. Missing data, an
    // unknown id or another class gives false and leaves the output untouched.
    CObjectDef* pDef = g_Data && !sidDefinition.IsNull() ? g_Data->GetObjectDef(sidDefinition, iSlot) : nullptr;
    if (!pDef || !pDef->m_pClass || !IsClassDerivedFrom(pDef->m_pClass, FindClassByName("CGameObject")))
        return false;
    out = pDef->m_kCost;
    out.OnChanged();
    return true;
}

// Money or population of the cost that the faction's stock cannot give.
bool CostExceedsStock(const CRes& kCost, CBaseFaction& kFaction)
{
    // Stock 1 is compared with m_iRes and stock 2 with m_iPoints. A part below 1 is never short,
    // so something free passes even when the stock is empty.
    IActionServices& kServices = IActionServices::Get();
    return (kCost.m_iRes >= 1 && kCost.m_iRes > kServices.GetStock(kFaction, 1)) ||
           (kCost.m_iPoints >= 1 && kCost.m_iPoints > kServices.GetStock(kFaction, 2));
}

bool IsLocalPlayers(Actor* pActor)
{
    return pActor && pActor->GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot();
}

// The object's facing for a rotation step of 16 to the turn, from the
// fixed-point sine table (4096 steps to the turn).
void SetStepYaw(CWorldObject& kObject, int iStep)
{
    // The double remainder brings negative steps into 0 to 15: -1 becomes 15 and the table index
    // 3840. The cosine is the sine a quarter turn further on, wrapped at the end of the table:
    // (3840 + 1024) % 4096 = 768.
    const int iTable = ((iStep % 16) + 16) % 16 * 256;
    const TFixp xSin = FixpSinTable(iTable);
    const TFixp xCos = FixpSinTable((iTable + 1024) % 4096);
    // A turn in progress would undo it.
    if (COrientationController* pTurn = COrientationController::DynamicCast(kObject.GetOrientationController()))
        pTurn->Stop();
    // Step 0 has sine 0 and cosine 1 and faces (0, -1, 0); step 4 is a quarter turn and faces (1,
    // 0, 0).
    kObject.SetDirection(Vec3{xSin, -xCos, TFixp{}}, Vec3{TFixp{}, TFixp{}, g_fixpOne});
}

// The preview is only shown: a float facing is enough.
void SetPreviewYaw(CWorldObject& kObject, float fDegrees)
{
    // Same convention as SetStepYaw, so that preview and building agree: 90 degrees faces (1, 0,
    // 0), as step 4 does.
    const double dRadians = fDegrees * 3.14159265358979323846 / 180.0;
    kObject.SetDirection(Vec3{FixpFromDouble(std::sin(dRadians)), FixpFromDouble(-std::cos(dRadians)), TFixp{}},
                         Vec3{TFixp{}, TFixp{}, g_fixpOne});
}

// Callers must look at bHas, because the returned point alone cannot tell a missing value from a
// real target at the origin.
Vec3 ParamPoint(CQVarList& kParams, bool& bHas)
{
    Vec3 kPoint{};
    bHas = kParams.GetXPoint3(KindKey("pt"), &kPoint.x);
    return kPoint;
}

// A building placed on a host (its definition's "place"): the first actor
// of the host's definition within the sticky radius of the point, in the
// map's order. bRequired tells whether the building needs one.
Actor* FindPlacementHost(BaseMap* pMap, const CQSID& sidBuilding, const Vec3& kPoint, bool& bRequired)
{
    // There are three outcomes: no host needed (false and null), one needed but not found or no
    // map to search (true and null), and one found (true and the actor). UpdateTargeting blocks
    // the placement in the second case.
    bRequired = false;
    CObjectDef* pDef = g_Data && !sidBuilding.IsNull() ? g_Data->GetObjectDef(sidBuilding, 0) : nullptr;
    CGameObjectDef::TPlaceInfo kPlace;
    if (!pDef || !CGameObjectDef::ReadPlaceInfo(pDef->m_spTree, kPlace) || kPlace.m_sidPlaceOnId.IsNull())
        return nullptr;
    const CGameObjectDef::TPlaceInfo* pPlace = &kPlace;
    bRequired = true;
    if (!pMap)
        return nullptr;
    const float afCentre[3] = {static_cast<float>(FixpToDouble(kPoint.x)), static_cast<float>(FixpToDouble(kPoint.y)),
                               static_cast<float>(FixpToDouble(kPoint.z))};
    CMap::CObjIterator kIterator(pMap, afCentre, static_cast<float>(FixpToDouble(pPlace->m_kStickyRadius)),
                                 &Actor::s_ClassRecord, false);
    while (CMapObject* pObject = kIterator.Next()) {
        Actor* pActor = CastToActor(pObject);
        if (pActor && pActor->GetDefinitionId() == pPlace->m_sidPlaceOnId)
            return pActor;
    }
    return nullptr;
}

// bNamed tells a command without a handle from one whose handle is 0 or leads to no object. All of
// these return null, but CConstructAction::Execute builds in the first case and refuses in the
// others.
CMapObject* ParamObject(CQVarList& kParams, bool& bNamed)
{
    int_ kHandle;
    bNamed = kParams.GetVar(KindKey("h"), kHandle);
    return bNamed && kHandle.m_iValue != 0
               ? CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(kHandle.m_iValue)))
               : nullptr;
}
}  // namespace

// A site known to IWorkSubjects refunds itself. For any other actor the cost text is parsed and
// given back to its faction; without such a text the refund is a default CRes.
void RefundConstructionSite(Actor& kSite)
{
    if (IConstructionSite* pSite = IWorkSubjects::Get().FindConstructionSite(kSite)) {
        pSite->RefundCost();
        return;
    }
    CRes kCost;
    CQString text;
    if (kSite.GetStr(text, KindKey("cost")) && !text.IsEmpty()) {
        TTextCursor cursor(text.GetText());
        CRes::Parse(cursor, kCost);
    }
    if (CBaseFaction* pFaction = kSite.GetFactionObject())
        IActionServices::Get().Refund(*pFaction, kCost);
}

bool IActionServices::IsUnfinishedUpgrade(CAction& kAction)
{
    CUpgradeAction* pUpgrade = CUpgradeAction::DynamicCast(&kAction);
    return pUpgrade && !pUpgrade->IsUpgradeDone();
}

// ---------------------------------------------------------- construction

bool CConstructAction::Init(int iIndex, CWorldObject* pOwner, CTemplate* pTemplate, const CQSID& sidName,
                            CQVariant* pValue, CQVarObject* pParams)
{
    if (!CAction::Init(iIndex, pOwner, pTemplate, sidName, pValue, pParams))
        return false;
    // An action named like its template takes the building from the construct value and fails
    // without one. Under any other name, that name is itself the building, so one template can
    // serve several buildings.
    if (sidName == pTemplate->m_sidName) {
        m_sidBuilding = DefName(pTemplate, "construct");
        if (m_sidBuilding.IsNull())
            return false;
    } else {
        m_sidBuilding = sidName;
    }
    // The base name is kept apart because ChooseVariant appends a number on each call. Building on
    // the last result would pile the digits up, from Hut to Hut2 to Hut21.
    m_sidBaseBuilding = m_sidBuilding;
    ChooseVariant();
    return true;
}

// Appends a number from the inclusive construct_variation range to the base name. With the range 1
// to 3 and a draw of 7, 7 % 3 = 1 is added to 1, and Hut becomes Hut2. Without the range the
// building stays as it is.
void CConstructAction::ChooseVariant()
{
    int aiRange[2] = {0, 0};
    if (!m_pTemplate || !m_pTemplate->GetInt2(KindKey("construct_variation"), aiRange))
        return;
    int n = aiRange[0];
    // A range with equal ends takes no draw, so it does not advance the map's random sequence.
    if (aiRange[1] != aiRange[0]) {
        BaseMap* pMap = GetMap();
        const uint32_t uSpan = static_cast<uint32_t>(aiRange[1] - aiRange[0]) + 1u;
        const uint32_t uDraw = pMap ? pMap->GetRandom("Src/Game/ActionKinds.cpp", __LINE__) : 0u;
        n = aiRange[0] + static_cast<int>(uDraw % (uSpan == 0 ? 1u : uSpan));
    }
    char acName[160];
    std::snprintf(acName, sizeof(acName), "%s%d", ActionText(m_sidBaseBuilding), n);
    m_sidBuilding = CQSID(acName, true);
}

// The preview is held by handle and looked up anew each time, so one that has been destroyed
// elsewhere reads as null instead of leaving a dangling pointer.
CMapObject* CConstructAction::GetPreview() const
{
    return m_hPreview ? CMapObject::DynamicCast(FindObjectByID(m_hPreview)) : nullptr;
}

void CConstructAction::DestroyPreview()
{
    if (CMapObject* pPreview = GetPreview())
        IActionServices::Get().DestroyFeedbackObject(*pPreview);
    m_hPreview = 0;
}

int CConstructAction::RotationByte(int iStep)
{
    const int iRest = iStep % 16;
    return iRest < 0 ? iRest + 16 : iRest;
}

// Returns false for an event used up as a rotation step and true for all others. One step is a
// sixteenth of a turn, 22.5 degrees.
bool CConstructAction::HandleInput(const void* pEvent)
{
    const int iTurn = ControlWheelTurn(pEvent);
    if (iTurn > 0) {
        ++m_iRotationStep;
        return false;
    }
    if (iTurn < 0) {
        --m_iRotationStep;
        return false;
    }
    return true;
}

void CConstructAction::PostUpdate(float fTime)
{
    CWorldObject::CController::PostUpdate(fTime);
    if (std::fabs(fTime - m_fLastPreviewUpdate) < 0.01f)
        return;
    const float fPrevious = m_fLastPreviewUpdate;
    // The time is noted even when there is no preview, so a preview made later does not start with
    // one large jump.
    m_fLastPreviewUpdate = fTime;
    CMapObject* pPreview = GetPreview();
    if (!pPreview)
        return;
    const float fTarget = static_cast<float>(m_iRotationStep) * 360.0f / 16.0f;
    if (std::fabs(m_fPreviewAngle - fTarget) < 0.01f)
        return;
    // Closes a part of the gap that grows with the time passed: after 0.02 the factor is 0.02 * 20
    // = 0.4, and a gap of 22.5 degrees shrinks by 9.
    m_fPreviewAngle += (fTarget - m_fPreviewAngle) * (fTime - fPrevious) * 20.0f;
    SetPreviewYaw(*pPreview, m_fPreviewAngle);
}

// Starts the placement. Cost and requirements are checked before anything changes, so a refusal
// leaves the previous action and its preview as they were.
void CConstructAction::BeginTargeting(CAction* pPrevious)
{
    IActionServices& kServices = IActionServices::Get();
    CRes kCost;
    CBaseFaction* pLocal = nullptr;
    if (BaseMap* pMap = GetMap())
        pLocal = pMap->GetFaction(static_cast<uint8_t>(IGameObjectServices::Get().GetLocalPlayerSlot()));
    if (!DefinitionCost(m_sidBuilding, 0, kCost))
        return;
    if (pLocal && CostExceedsStock(kCost, *pLocal)) {
        IUIEvents::Send("ERR_NOTENOUGHRES", {});
        return;
    }
    std::vector<CQSID> lstRequired;
    if (!GetRequirements(lstRequired)) {
        IUIEvents::Send("ERR_REQNOTMET", {});
        return;
    }
    // The preview is taken from the previous action before the base call. Should that call cancel
    // the previous action, its Cancel finds handle 0 and leaves the preview standing.
    uint32_t hTaken = 0;
    if (CConstructAction* pOther = CConstructAction::DynamicCast(pPrevious); pOther && pOther != this) {
        hTaken = pOther->m_hPreview;
        pOther->m_hPreview = 0;
    }
    CAction::BeginTargeting(pPrevious);
    // If the action is not pending after the base call, no placement follows. The preview taken
    // above then belongs to no action and would stay on the map, so it is destroyed here.
    if (!m_bPending) {
        if (CMapObject* pTaken = hTaken ? CMapObject::DynamicCast(FindObjectByID(hTaken)) : nullptr)
            kServices.DestroyFeedbackObject(*pTaken);
        return;
    }
    if (hTaken) {
        // The action's own preview has to go first; overwriting its handle would leave it on the
        // map with nothing pointing to it.
        DestroyPreview();
        m_hPreview = hTaken;
    }
    if (!GetPreview()) {
        m_sidPreviewDef = m_sidBuilding;
        if (CMapObject* pPreview = CreatePlacementPreview()) {
            m_hPreview = pPreview->GetHandle();
            // The first facing is drawn from the feedback numbers and not from the map's
            // generator, because a preview must not move the map's random sequence. The step
            // reaches Execute through the bt parameter. Setting the angle as well spares the new
            // preview a turn at the start.
            m_iRotationStep = static_cast<int>(kServices.DrawFeedbackNumber() % 16u);
            m_fPreviewAngle = static_cast<float>(m_iRotationStep) * 360.0f / 16.0f;
            SetPreviewYaw(*pPreview, m_fPreviewAngle);
        }
    }
    // Makes the next UpdateTargeting colour the preview, since a new or taken-over one may not
    // show this action's state.
    m_bPreviewTinted = false;
}

CMapObject* CConstructAction::CreatePlacementPreview()
{
    // "drag_construction" names the preview's class: the plain kind, or the
    // composite kind, which reads the building's composite description.
    CQString strClass;
    const TClassRecord* pRecord = nullptr;
    if (m_pTemplate && m_pTemplate->GetStr(strClass, KindKey("drag_construction")) && !strClass.IsEmpty())
        pRecord = FindClassByName(strClass.GetText());
    if (pRecord && IsCompositeDraggedConstruction(pRecord))
        return CreateCompositeDraggedConstruction(m_kTargetPoint, ActionText(m_sidPreviewDef), m_sidPreviewDef);
    // Without a named class pRecord is null here. If no dragged construction comes back, a plain
    // feedback object of the same definition takes its place.
    if (CMapObject* pPreview = CreateDraggedConstruction(pRecord, m_kTargetPoint, m_sidPreviewDef))
        return pPreview;
    return IActionServices::Get().CreateFeedbackObject(m_sidPreviewDef, m_kTargetPoint);
}

// Returns the base class's score unchanged. The work lies in the side effects: the target snaps to
// a required host, the preview follows it, and m_bTargetAvailable is settled before the colour is
// chosen.
int CConstructAction::UpdateTargeting()
{
    const int iScore = CAction::UpdateTargeting();
    bool bHostRequired = false;
    Vec3 kAt = m_kTargetPoint;
    Actor* pHost = FindPlacementHost(GetMap(), m_sidBuilding, m_kTargetPoint, bHostRequired);
    if (bHostRequired) {
        // The handle travels in the event as h, and Execute then builds at the host's position.
        // Writing 0 without a host clears a target that the base call may have set.
        m_hTarget = pHost ? pHost->CMapObject::GetHandle() : 0;
        if (pHost)
            kAt = pHost->GetPosition();
    }
    // The preview follows the target point (or its host); a placement
    // preview checks its own place, any other stays available.
    if (CMapObject* pPreview = GetPreview()) {
        pPreview->SetPos(kAt);
        bool bAvailable = false;
        if (UpdateDraggedPlacement(*pPreview, bAvailable))
            m_bTargetAvailable = bAvailable;
    }
    // This comes after the placement check, which may just have set the flag to true: a missing
    // host outweighs a free place.
    if (bHostRequired && !pHost)
        m_bTargetAvailable = false;
    if (CMapObject* pPreview = GetPreview()) {
        // The preview is coloured only when it is new or the answer has changed, not on each
        // update.
        if (!m_bPreviewTinted || m_bPreviewAvailable != m_bTargetAvailable) {
            const float afGreen[3] = {0.0f, 1.0f, 0.0f};
            const float afRed[3] = {1.0f, 0.0f, 0.0f};
            const float* pColour = m_bTargetAvailable ? afGreen : afRed;
            pPreview->Colorize(pColour, pColour, pColour);
            m_bPreviewTinted = true;
            m_bPreviewAvailable = m_bTargetAvailable;
        }
    }
    return iScore;
}

bool CConstructAction::WriteEventArgs(CQVarList* pParams)
{
    const bool bResult = CAction::WriteEventArgs(pParams);
    pParams->SetVar(KindKey("bt"), char_(static_cast<int8_t>(RotationByte(m_iRotationStep))));
    return bResult;
}

bool CConstructAction::GetCost(CRes& out)
{
    Actor* pOwner = m_pOwnerActor;
    return DefinitionCost(m_sidBuilding, pOwner ? pOwner->GetFaction() : 0, out);
}

bool CConstructAction::GetRequirements(std::vector<CQSID>& lstOut)
{
    return CAction::GetRequirements(lstOut);
}

void CConstructAction::Cancel()
{
    CAction::Cancel();
    DestroyPreview();
}

// Checks cost and requirements again, because both can change between the order and its run. Then
// it creates the site or building, turns it and starts the owner's program on it.
bool CConstructAction::Execute(CQVarList* pParams)
{
    // The variant is drawn before the cost is read, so the price checked is that of the building
    // that is made.
    ChooseVariant();
    const int iSlot = m_pOwnerActor ? m_pOwnerActor->GetFaction() : 0;
    CRes kCost;
    if (!DefinitionCost(m_sidBuilding, iSlot, kCost))
        return false;
    CBaseFaction* pFaction = m_pOwnerActor ? m_pOwnerActor->GetFactionObject() : nullptr;
    if (pFaction && CostExceedsStock(kCost, *pFaction)) {
        if (IsLocalPlayers(m_pOwnerActor))
            IUIEvents::Send("ERR_NOTENOUGHRES", {});
        return false;
    }
    std::vector<CQSID> lstRequired;
    if (!GetRequirements(lstRequired)) {
        IUIEvents::Send("ERR_REQNOTMET", {});
        return false;
    }
    bool bPoint = false;
    Vec3 kAt = ParamPoint(*pParams, bPoint);
    bool bNamed = false;
    // A named object replaces the point. A command without h builds at pt, but an h whose object
    // is gone builds nothing.
    if (CMapObject* pHost = ParamObject(*pParams, bNamed))
        kAt = pHost->GetPosition();
    else if (bNamed)
        return false;
    CMapObject* pMade = nullptr;
    // With this flag the building itself is created at once. Otherwise the construction value
    // chooses the class of the site, CConstruction by default; a name that is not registered
    // creates nothing and the run fails.
    if (DefFlag("no_construction_phase")) {
        pMade = CMapObject::Create(m_sidBuilding, kAt, iSlot, nullptr, "", nullptr, 0);
    } else {
        CQString strClass;
        const char* pszClass = m_pTemplate->GetStr(strClass, KindKey("construction")) && !strClass.IsEmpty()
                                   ? strClass.GetText()
                                   : "CConstruction";
        const TClassRecord* pRecord = FindClassByName(pszClass);
        // The composite class is tested first, because the CConstruction test below would also
        // match it if it derives from that class.
        if (pRecord && IsClassDerivedFrom(pRecord, &CCompositeConstruction::s_ClassRecord)) {
            pMade = CompositeBuilding::CreateConstruction(iSlot, kAt, ActionText(m_sidBuilding), m_sidBuilding);
        } else if (pRecord && IsClassDerivedFrom(pRecord, &CConstruction::s_ClassRecord)) {
            pMade = CConstruction::Create(iSlot, kAt, pRecord, m_sidBuilding);
        } else if (pRecord) {
            // A class of neither kind goes through the general Create and learns its building from
            // the building variable. The list is needed only for that call and is released right
            // after it.
            CQVarList* pVars = new CQVarList;
            pVars->AddRef();
            pVars->SetVar(KindKey("building"), sid(m_sidBuilding));
            pMade = CMapObject::Create(m_sidBuilding, kAt, iSlot, pVars, "", pRecord, 0);
            pVars->Release();
        }
    }
    if (!pMade)
        return false;
    // Without bt the object keeps the facing it was created with.
    char_ kByte;
    if (pParams->GetVar(KindKey("bt"), kByte))
        SetStepYaw(*pMade, kByte.m_cValue);
    // From here on h names the new object and no longer the host, so the program started below
    // finds what it has to work on.
    pParams->SetVar(KindKey("h"), int_(static_cast<int32_t>(pMade->GetHandle())));
    if (m_pOwnerActor) {
        const CQSID sidProgram = m_pTemplate->m_sidProgram.IsNull() ? KindKey("PrgBuild") : m_pTemplate->m_sidProgram;
        m_pOwnerActor->RunProgram(sidProgram, pParams);
    }
    return true;
}

// ------------------------------------------------------ sequence step

bool CSequenceAction::WriteEventArgs(CQVarList* pParams)
{
    CAction::WriteEventArgs(pParams);
    Actor* pTarget = m_hTarget ? CastToActor(FindObjectByID(m_hTarget)) : nullptr;
    IStateSequence* pSequence = pTarget ? FindStateSequence(*pTarget) : nullptr;
    if (!pSequence)
        return false;
    pParams->SetVar(KindKey("h"), int_(static_cast<int32_t>(m_hTarget)));
    // The count as the sender sees it goes along. Execute passes this number to Confirm, not the
    // count at the time the command runs.
    pParams->SetVar(KindKey("int"), int_(pSequence->GetActivationCount()));
    return true;
}

bool CSequenceAction::Execute(CQVarList* pParams)
{
    bool bNamed = false;
    Actor* pTarget = CastToActor(ParamObject(*pParams, bNamed));
    IStateSequence* pSequence = pTarget ? FindStateSequence(*pTarget) : nullptr;
    if (!pSequence)
        return false;
    int_ kCount;
    pParams->GetVar(KindKey("int"), kCount);
    pSequence->Confirm(kCount.m_iValue);
    return true;
}

// ------------------------------------------------------------ production

bool CProduceAction::Init(int iIndex, CWorldObject* pOwner, CTemplate* pTemplate, const CQSID& sidName,
                          CQVariant* pValue, CQVarObject* pParams)
{
    if (!CAction::Init(iIndex, pOwner, pTemplate, sidName, pValue, pParams))
        return false;
    // An action named like its template takes the unit from the produce value and fails without
    // one. Under another name, that name is the unit.
    if (sidName == pTemplate->m_sidName) {
        m_sidUnit = DefName(pTemplate, "produce");
        return !m_sidUnit.IsNull();
    }
    m_sidUnit = sidName;
    return true;
}

// Counts the faction's objects of this unit and those waiting in its production queues. With
// max_objects 5, three standing and two queued make 5, which is not below the limit, so the answer
// is no. A missing or zero limit, or no faction, answers yes.
bool CProduceAction::WithinObjectLimit()
{
    int_ kMax;
    if (!ReadDef("max_objects", kMax) || kMax.m_iValue == 0)
        return true;
    CBaseFaction* pFaction = m_pOwnerActor ? m_pOwnerActor->GetFactionObject() : nullptr;
    if (!pFaction)
        return true;
    IActionServices& kServices = IActionServices::Get();
    IWorkSubjects& kSubjects = IWorkSubjects::Get();
    int iCount = 0;
    for (CQObject* pObject : IFactionView::Get().GetObjects(*pFaction)) {
        Actor* pActor = Actor::DynamicCast(pObject);
        if (!pActor || kServices.IsConstructionSite(*pActor))
            continue;
        if (pActor->GetDefinitionId() == m_sidUnit)
            ++iCount;
        if (IProductionQueue* pQueue = kSubjects.FindProductionQueue(*pActor, false))
            iCount += pQueue->CountOfDef(m_sidUnit);
    }
    return iCount < kMax.m_iValue;
}

bool CProduceAction::IsEnabled()
{
    return WithinObjectLimit() && CAction::IsEnabled();
}

// An object meets a requirement by its own definition or by its req_type, so several definitions
// can stand for one requirement. Construction sites do not count.
bool CProduceAction::HasRequiredObject(const CQSID& sidDefinition)
{
    CBaseFaction* pFaction = m_pOwnerActor ? m_pOwnerActor->GetFactionObject() : GetPayingFaction();
    if (!pFaction)
        return false;
    IActionServices& kServices = IActionServices::Get();
    for (CQObject* pObject : IFactionView::Get().GetObjects(*pFaction)) {
        Actor* pActor = Actor::DynamicCast(pObject);
        if (!pActor || kServices.IsConstructionSite(*pActor))
            continue;
        CQString strType;
        const bool bMatch = pActor->GetDefinitionId() == sidDefinition ||
                            (pActor->GetStr(strType, KindKey("req_type")) && !strType.IsEmpty() &&
                             CQSID(strType.GetText(), true) == sidDefinition);
        if (!bMatch)
            continue;
        int_ kRange;
        // An object with req_produce_range counts only within the producer's produce_radius, which
        // is 0 if not set. One too far away is skipped and the search goes on, since another may
        // be near enough.
        if (m_pOwnerActor && pActor->GetVar(KindKey("req_produce_range"), kRange) && kRange.m_iValue != 0) {
            const TFixp xRadius = GetVarOrDefault(m_pOwnerActor, TFixp{}, "produce_radius");
            if (DistanceBetweenObjects(*pActor, *m_pOwnerActor) > xRadius)
                continue;
        }
        return true;
    }
    return false;
}

// Only the entries added by the base call are checked; whatever the caller had in the list before
// is left alone. When an object is missing, the list still holds the whole set, met requirements
// included.
bool CProduceAction::GetRequirements(std::vector<CQSID>& lstOut)
{
    const size_t uFirst = lstOut.size();
    if (!CAction::GetRequirements(lstOut))
        return false;
    for (size_t i = uFirst; i < lstOut.size(); ++i)
        if (!HasRequiredObject(lstOut[i]))
            return false;
    return true;
}

bool CProduceAction::GetCost(CRes& out)
{
    return DefinitionCost(m_sidUnit, m_pOwnerActor ? m_pOwnerActor->GetFaction() : 0, out);
}

bool CProduceAction::Execute(CQVarList* pParams)
{
    (void)pParams;
    LogPrintf("NET", "CProduceAction::Execute->: %s, %s (%d)\r\n", ActionText(m_kName), ActionText(m_sidUnit),
              m_pOwnerActor ? static_cast<int>(m_pOwnerActor->CMapObject::GetHandle()) : 0);
    // The limit is tested again here, because objects or queued orders may have been added since
    // the button was enabled.
    if (!m_pOwnerActor || !WithinObjectLimit())
        return false;
    std::vector<CQSID> lstRequired;
    if (!GetRequirements(lstRequired)) {
        IUIEvents::Send("ERR_REQNOTMET", {});
        return false;
    }
    m_pOwnerActor->RunProgram(CQSID(), nullptr);
    const bool bInstant = DefFlag("instant_produce");
    int_ kCount(1);
    ReadDef("produce_count", kCount);
    IProductionQueue* pQueue = IWorkSubjects::Get().FindProductionQueue(*m_pOwnerActor, true);
    if (!pQueue)
        return false;
    // The first refused item ends the order with false, while those before it stay started: if the
    // third of five is refused, two remain in production.
    for (int i = 0; i < kCount.m_iValue; ++i)
        if (!pQueue->StartProduction(false, bInstant, m_sidUnit))
            return false;
    return true;
}

// ------------------------------------------------------------ rally point

bool CRallyPointAction::Execute(CQVarList* pParams)
{
    if (!m_pOwnerActor)
        return true;
    bool bNamed = false;
    bool bPoint = false;
    // An object wins over a point. Both cases store rally_point, but only the object case stores a
    // handle; a plain point writes 0, so that the rally point is no longer tied to an earlier
    // object.
    if (CMapObject* pObject = ParamObject(*pParams, bNamed)) {
        const Vec3& kAt = pObject->GetPosition();
        m_pOwnerActor->SetVar(KindKey("rally_point_h"), int_(static_cast<int32_t>(pObject->GetHandle())));
        CQVarObject::SetXPoint3(kAt.x, kAt.y, kAt.z, *m_pOwnerActor, KindKey("rally_point"));
    } else if (const Vec3 kAt = ParamPoint(*pParams, bPoint); bPoint) {
        CQVarObject::SetXPoint3(kAt.x, kAt.y, kAt.z, *m_pOwnerActor, KindKey("rally_point"));
        m_pOwnerActor->SetVar(KindKey("rally_point_h"), int_(0));
    }
    if (m_pOwnerActor->IsSelected()) {
        // Hiding and showing it again makes a marker already on display take the new place.
        m_pOwnerActor->ShowRallyPoint(false);
        m_pOwnerActor->ShowRallyPoint(true);
    }
    return true;
}

// ------------------------------------------------------------------ spell

bool CSpellAction::Init(int iIndex, CWorldObject* pOwner, CTemplate* pTemplate, const CQSID& sidName,
                        CQVariant* pValue, CQVarObject* pParams)
{
    if (!CAction::Init(iIndex, pOwner, pTemplate, sidName, pValue, pParams))
        return false;
    // The spell-casting state starts the cooldown once the spell is paid.
    if (!pTemplate->FindVar(KindKey("delay_cooldown")))
        pTemplate->SetVar(KindKey("delay_cooldown"), int_(1));
    return true;
}

// Replaces the general Execute: it fills the parameters and then always uses PrgSpell, whatever
// program the template names.
bool CSpellAction::Execute(CQVarList* pParams)
{
    CVarContextScope kContext(m_pOwnerActor);
    pParams->SetVar(KindKey("str"), str(CQString(ActionText(m_kName))));
    // A spell tagged TAG_SELF is aimed at its caster, replacing any target that came with the
    // event.
    if (m_pOwnerActor && ((m_pTemplate->m_uTags | m_pTemplate->m_uTags2) & TAG_SELF) != 0)
        pParams->SetVar(KindKey("h"), int_(static_cast<int32_t>(m_pOwnerActor->CMapObject::GetHandle())));
    fixp kRange;
    if (ReadDef("max_range", kRange))
        pParams->SetVar(KindKey("maxRange"), kRange);
    pParams->SetVar(KindKey("action"), str(CQString(ActionText(m_pTemplate->m_sidName))));
    if (m_pOwnerActor)
        m_pOwnerActor->RunProgram(KindKey("PrgSpell"), pParams);
    bool bPoint = false;
    const Vec3 kAt = ParamPoint(*pParams, bPoint);
    const CQSID sidSpawn = DefName(m_pTemplate, "spawn");
    // The spawn depends only on a point and a spawn name. Without an owner the object is created
    // for slot 0.
    if (bPoint && !sidSpawn.IsNull())
        CMapObject::Create(sidSpawn, kAt, m_pOwnerActor ? m_pOwnerActor->GetFaction() : 0, nullptr, "", nullptr, 0);
    return true;
}

// ---------------------------------------------------------------- upgrade

bool CUpgradeAction::Execute(CQVarList* pParams)
{
    // The name and the duration, 10 if the definition has none, must be set before the base call,
    // because that call hands the parameters to the program.
    pParams->SetVar(KindKey("str"), str(CQString(ActionText(m_kName))));
    int_ kDuration(10);
    ReadDef("duration", kDuration);
    pParams->SetVar(KindKey("int"), kDuration);
    if (!CAction::Execute(pParams))
        return false;
    // While this is set, IsVisible answers false and the running upgrade is not offered again.
    m_bRunning = true;
    IActionServices::Get().UpdateSelectedFlags();
    if (m_pOwnerActor) {
        m_pOwnerActor->UpdateBossInfo();
        if (m_pOwnerActor->IsSelected() && IsLocalPlayers(m_pOwnerActor))
            IUIEvents::Send("BUILDING_UPGRADEBEGIN", {});
    }
    return true;
}

bool CUpgradeAction::WriteEventArgs(CQVarList* pParams)
{
    return CAction::WriteEventArgs(pParams);
}

bool CUpgradeAction::IsVisible(bool bAll)
{
    if (m_bRunning || m_bDone || !CAction::IsVisible(bAll))
        return false;
    // OnUpgradeComplete records a global upgrade in the faction under the template's name. Once
    // one building has finished it, the action disappears from all buildings of that faction.
    if (DefFlag("global_upgrade") && m_pOwnerActor)
        if (CFaction* pFaction = CFaction::DynamicCast(m_pOwnerActor->GetFactionObject()))
            return !pFaction->HasGlobalUpgrade(static_cast<int32_t>(m_pTemplate->m_sidName.GetValue()));
    return true;
}

// An upgrade that replaces its building costs what the new building's definition says; any other
// uses the general cost.
bool CUpgradeAction::GetCost(CRes& out)
{
    const CQSID sidReplace = DefName(m_pTemplate, "replace");
    if (!sidReplace.IsNull())
        return DefinitionCost(sidReplace, m_pOwnerActor ? m_pOwnerActor->GetFaction() : 0, out);
    return CAction::GetCost(out);
}

void CUpgradeAction::OnUpgradeComplete()
{
    if (DefFlag("global_upgrade") && m_pOwnerActor)
        if (CFaction* pFaction = CFaction::DynamicCast(m_pOwnerActor->GetFactionObject()))
            pFaction->AddGlobalUpgrade(static_cast<int32_t>(m_pTemplate->m_sidName.GetValue()));
    // A replacing upgrade ends here: the done flag and the interface event are for a building that
    // stays.
    if (!DefName(m_pTemplate, "replace").IsNull())
        return;
    m_bDone = true;
    if (m_pOwnerActor && m_pOwnerActor->IsSelected() && IsLocalPlayers(m_pOwnerActor))
        IUIEvents::Send("BUILDING_UPGRADEDONE", {});
}

// Creates the new building in the old one's place and carries over faction, facing, scale and
// selection. It does not destroy the old one; on false nothing has been changed.
bool CUpgradeAction::ReplaceBuilding()
{
    const CQSID sidReplace = DefName(m_pTemplate, "replace");
    Actor* pOld = m_pOwnerActor;
    if (sidReplace.IsNull() || !pOld)
        return false;
    CMapObject* pNew = CMapObject::Create(sidReplace, pOld->GetPosition(), pOld->GetFaction(), nullptr, "", nullptr, 0);
    if (!pNew)
        return false;
    const Mat3 kRotation = pOld->GetRotation();
    // The negated second column is the facing and the third column the up vector. An identity
    // matrix gives (0, -1, 0) and (0, 0, 1), the same as step 0 in SetStepYaw.
    pNew->SetDirection(Vec3{-kRotation.m[0][1], -kRotation.m[1][1], -kRotation.m[2][1]},
                       Vec3{kRotation.m[0][2], kRotation.m[1][2], kRotation.m[2][2]});
    TFixp xScale = g_fixpOne;
    pOld->GetScale(xScale);
    pNew->SetScale(xScale);
    pOld->SetPassable(false, true);
    if (Actor* pNewActor = CastToActor(pNew))
        pNewActor->RunProgram(CQSID(), nullptr);
    IMapObjectServices& kSelection = IMapObjectServices::Get();
    // The new building enters the selection only if the old one was in it, so an upgrade that
    // finishes elsewhere does not disturb what the player has selected.
    if (pOld->IsSelected() && pOld->GetMap() && kSelection.HasSelection(*pOld->GetMap())) {
        kSelection.RemoveFromSelection(*pOld);
        kSelection.AddToSelection(*pNew, true);
    }
    return true;
}

// ------------------------------------------------------ cancel a site

bool CCancelConstructionAction::Execute(CQVarList*)
{
    if (!m_pOwnerActor)
        return false;
    // Either test is enough for a refund. An owner that is no site is ended all the same, but
    // without money back.
    if (IActionServices::Get().IsConstructionSite(*m_pOwnerActor) ||
        IWorkSubjects::Get().FindConstructionSite(*m_pOwnerActor))
        RefundConstructionSite(*m_pOwnerActor);
    LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", __FILE__, __LINE__);
    // The event destroys the owner after the steps, when nothing uses it any more; the false below
    // keeps AfterExecute from charging for the cancellation.
    m_bEndOwner = true;
    return false;
}

// ------------------------------------------------------------- fire sweep

bool CFireSweepAction::Execute(CQVarList*)
{
    if (!CastToUnit(m_pOwnerActor))
        return false;
    CQVarList* pVars = new CQVarList;
    pVars->AddRef();
    // The sweep is created for slot 0, so this handle is its only link to the unit that started
    // it.
    pVars->SetVar(KindKey("src_handle"), int_(static_cast<int32_t>(m_pOwnerActor->CMapObject::GetHandle())));
    CMapObject::Create(KindKey("HellfireSweep"), m_pOwnerActor->GetPosition(), 0, pVars, "", nullptr, 0);
    pVars->Release();
    return true;
}

// ----------------------------------------------------------------- effect

bool CEffectAction::Execute(CQVarList* pParams)
{
    CQString strEffect;
    if (!m_pTemplate || !m_pTemplate->GetStr(strEffect, KindKey("effect")) || strEffect.IsEmpty())
        return false;
    const CQSID sidEffect(strEffect.GetText(), true);
    // The type written beside the effect value names the effect's class. Without a type, or with a
    // class not derived from CEffect, Create gets a null class further down.
    TVarTreeItem* pItem = m_pTemplate->m_pDefinition ? m_pTemplate->m_pDefinition->FindChild(KindKey("effect")) : nullptr;
    const TClassRecord* pClass = pItem && !pItem->m_sidType.IsNull() ? FindClassByName(ActionText(pItem->m_sidType))
                                                                     : nullptr;
    CVarContextScope kContext(m_pOwnerActor);
    TEffectTarget kTarget;
    // An instant action works on its owner. Any other, or one without an owner, takes handle and
    // point from the event.
    if (m_pOwnerActor && m_pTemplate->m_bInstant) {
        kTarget.m_hTarget = m_pOwnerActor->CMapObject::GetHandle();
        kTarget.m_kPos = m_pOwnerActor->GetPosition();
    } else {
        int_ kHandle;
        if (pParams->GetVar(KindKey("h"), kHandle))
            kTarget.m_hTarget = static_cast<uint32_t>(kHandle.m_iValue);
        pParams->GetXPoint3(KindKey("pt"), &kTarget.m_kPos.x);
    }
    CQVarList* pSource = nullptr;
    CQObject* pCreator = m_pOwnerActor;
    // Without an owner a small variable list stands in as creator, holding just the faction, so
    // the effect can still read whose it is. It has to live until Create has returned.
    if (!m_pOwnerActor) {
        pSource = new CQVarList;
        pSource->AddRef();
        char_ kFaction;
        if (pParams->GetVar(KindKey("faction"), kFaction))
            pSource->SetVar(KindKey("faction"), kFaction);
        pCreator = pSource;
    }
    CQVarObjectPtr spBlock = m_pTemplate->GetChild(KindKey("effect"), false);
    const TClassRecord* pFactory = pClass && IsClassDerivedFrom(pClass, &CEffect::s_ClassRecord) ? pClass : nullptr;
    DisposeStartedEffect(CEffect::Create(pFactory, sidEffect, pCreator, spBlock.Get(), &kTarget));
    if (pSource)
        pSource->Release();
    return true;
}

// --------------------------------------------------------------- sub-menu

bool CSubMenuAction::WriteEventArgs(CQVarList*)
{
    // Places count from 1 and the interface's index from 0, so place 21 is sent as 20. A button
    // that is not on the panel sends nothing.
    const int iPlace = IActionServices::Get().FindActionButton(*this);
    if (iPlace >= 1 && iPlace <= 30)
        IUIEvents::Send("ACTION_SUBMENU", {{"argActionIdx", static_cast<double>(iPlace - 1)}});
    return false;
}

QCLASS_REGISTER(CConstructAction, CAction)
QCLASS_REGISTER(CSequenceAction, CAction)
QCLASS_REGISTER(CProduceAction, CAction)
QCLASS_REGISTER(CRallyPointAction, CAction)
QCLASS_REGISTER(CSpellAction, CAction)
QCLASS_REGISTER(CUpgradeAction, CAction)
QCLASS_REGISTER(CCancelConstructionAction, CAction)
QCLASS_REGISTER(CFireSweepAction, CAction)
QCLASS_REGISTER(CEffectAction, CAction)
QCLASS_REGISTER(CSubMenuAction, CAction)
