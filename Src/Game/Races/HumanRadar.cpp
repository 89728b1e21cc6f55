/*
 * Turns radar coverage into fading pings over moving enemies. A scan on the radar's side picks the
 * enemies and gives each one detection controller, adding the radar to that controller's list.
 * From there the detection controller runs by itself: it prunes its list, tests its distance to
 * the remaining radars, and raises or lowers one opacity that its ping draws with. Radars and
 * pings are held as handles and looked up again at each use, because those objects can go at
 * different times. A ping's scene has to be prepared before an opacity is applied, since the
 * opacity scales an alpha stored during preparation.
 */
#include "Src/Game/Races/HumanRadar.h"

#include <algorithm>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/BuildingRadars.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiProperty.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
CQSID RadarKey(const char* pszName)
{
    return CQSID(pszName, true);
}

CMapObject* RadarObjectOf(uint32_t h)
{
    return h ? CMapObject::DynamicCast(FindObjectByID(h)) : nullptr;
}

bool RadarObjectDead(CMapObject& kObject)
{
    return (kObject.GetStateBits() & CMapObject::STATE_DEAD) != 0;
}

// Leaves xRange untouched when the object has no range, so the result must be tested before xRange
// is read.
bool RadarRangeOf(CMapObject& kRadar, TFixp& xRange)
{
    fixp kValue;
    if (!kRadar.GetVar(RadarKey("radar_range"), kValue))
        return false;
    xRange = kValue.m_xValue;
    return true;
}

// Each geometry gets a material of its own whose first alpha is kept under
// "alpha_store", and draws with the pings' render number.
int RadarPingPrepare(NiAVObject* pObject, const char*, void*)
{
    auto* pGeometry = ::DynamicCast<NiGeometry>(pObject);
    if (!pGeometry)
        return 1;
    static const CQSID s_sidStore("alpha_store", true);
    auto* pMaterial = static_cast<NiMaterialProperty*>(pObject->GetPropertyByType(NiProperty::MATERIAL));
    // The stored alpha also marks a material as prepared. A second pass finds it and leaves the
    // material alone; otherwise it would store an alpha that a fade had already lowered.
    if (pMaterial && !::DynamicCast<NiFloatExtraData>(pMaterial->GetExtraData(s_sidStore))) {
        // A material may be shared with other models, so fading it in place would fade them too.
        // The clone belongs to this geometry alone.
        RefPtr<NiObject> spClone(pMaterial->Clone());
        if (auto* pOwn = ::DynamicCast<NiMaterialProperty>(spClone.Get())) {
            RefPtr<NiProperty> spOld = pObject->RemovePropertyByType(NiProperty::MATERIAL);
            pOwn->AddExtraDataNamed(s_sidStore, new NiFloatExtraData(pOwn->GetAlpha()));
            pObject->AttachProperty(pOwn);
        }
    }
    pGeometry->SetRenderClass(25);
    return 1;
}

int RadarPingTakeOpacity(NiAVObject* pObject, const char*, void* pvOpacity)
{
    static const CQSID s_sidStore("alpha_store", true);
    auto* pMaterial = ::DynamicCast<NiGeometry>(pObject)
                          ? static_cast<NiMaterialProperty*>(pObject->GetPropertyByType(NiProperty::MATERIAL))
                          : nullptr;
    auto* pStore = pMaterial ? ::DynamicCast<NiFloatExtraData>(pMaterial->GetExtraData(s_sidStore)) : nullptr;
    // Scales the stored alpha and not the current one, so repeated steps don't compound: a stored
    // 0.8 at opacity 0.5 gives 0.4, however many steps came before.
    if (pStore)
        pMaterial->SetAlpha(pStore->GetValue() * *static_cast<const float*>(pvOpacity));
    return 1;
}

// The radar of a building with "radar_range".
class CHumanBuildingRadars : public IBuildingRadars
{
public:
    // Reuses the radar controller that is already there, so setting the range again only changes
    // the radius.
    void SetRadarRange(Building& kBuilding, TFixp xRange) override
    {
        auto* pRadar =
            static_cast<CRadarController*>(kBuilding.FindController(&CRadarController::s_ClassRecord));
        if (!pRadar) {
            auto* pMade = new CRadarController;
            // This reference keeps the new controller alive through Attach, whether it succeeds or
            // not. After Release the pointer is used only if Attach succeeded, when the building
            // holds the controller.
            pMade->AddRef();
            if (pMade->Attach(&kBuilding, nullptr))
                pRadar = pMade;
            pMade->Release();
        }
        if (pRadar)
            pRadar->SetRadius(xRange);
    }
};
}  // namespace

IBuildingRadars& DefaultBuildingRadars()
{
    static CHumanBuildingRadars s_kRadars;
    return s_kRadars;
}

// ------------------------------------------------------------------ radar

CRadarController::CRadarController() : m_xRadius(FixpFromInt(10000)), m_xNextScan(FixpFromInt(-1))
{
    // The next scan time starts at -1, so the first update scans even at logic time 0.
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

int CRadarController::UpdatePhase2(float)
{
    Actor* pOwner = CastToActor(m_pOwner);
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    if (!pMap)
        return RESULT_NONE;
    const TFixp xNow = pMap->GetLogicTime();
    if (xNow < m_xNextScan)
        return RESULT_NONE;
    // Set before the faction test, so a radar of another faction also comes this far only once per
    // interval. A radar that changes sides is noticed at its next interval.
    m_xNextScan = xNow + FixpFromDouble(0.2);
    if (pOwner->GetFaction() != IGameObjectServices::Get().GetLocalPlayerSlot())
        return RESULT_NONE;
    struct TRadarFound
    {
        Actor* m_pRadar;
        std::vector<Actor*> m_Found;
    } kFound{pOwner, {}};
    const Vec3& kAt = pOwner->GetPosition();
    const float afCentre[3] = {FloatOfFixp(kAt.x), FloatOfFixp(kAt.y), FloatOfFixp(kAt.z)};
    pMap->ForEachObjectInRange(
        [](CMapObject* pObject, void* pData) {
            auto* k = static_cast<TRadarFound*>(pData);
            Actor* pOther = Actor::DynamicCast(pObject);
            if (pOther && !pOther->IsDead() && pOther->GetCurHull() > TFixp{} && IsEnemy(k->m_pRadar, pOther))
                k->m_Found.push_back(pOther);
            return false;
        },
        &kFound, afCentre, FloatOfFixp(m_xRadius), 255);
    // Collected first: attaching changes what the iterator walks.
    for (Actor* pEnemy : kFound.m_Found) {
        // An enemy has one detection controller however many radars see it; a later radar joins
        // the existing list.
        auto* pDetect = static_cast<CDetectMotionController*>(
            pEnemy->FindController(&CDetectMotionController::s_ClassRecord));
        if (!pDetect) {
            auto* pMade = new CDetectMotionController;
            pMade->AddRef();
            if (pMade->Attach(pEnemy, nullptr))
                pDetect = pMade;
            pMade->Release();
        }
        if (pDetect)
            CDetectMotionController::AddRadar(*pOwner, *pDetect);
    }
    return RESULT_NONE;
}

// -------------------------------------------------------- motion detection

CDetectMotionController::CDetectMotionController() : m_sidPing(RadarKey("RadarPing")), m_xNextStep(FixpFromInt(-1))
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | NOT_DUMPED | CONTROLLER_PHASE2 | CONTROLLER_POST_UPDATE;
}

// The ping is a map object of its own and would otherwise stay on the map after its controller.
CDetectMotionController::~CDetectMotionController()
{
    DestroyPing();
}

void CDetectMotionController::SetOwner(CWorldObject* pOwner)
{
    if (!pOwner)
        DestroyPing();
    CController::SetOwner(pOwner);
}

// Returns 0 for a handle whose object can no longer be found, so callers don't get a stale one.
uint32_t CDetectMotionController::GetPingHandle() const
{
    return RadarObjectOf(m_hPing) ? m_hPing : 0;
}

void CDetectMotionController::DestroyPing()
{
    if (CMapObject* pPing = RadarObjectOf(m_hPing))
        DestroyMapObject(pPing);
    m_hPing = 0;
    m_pPing = nullptr;
}

void CDetectMotionController::AddRadar(CMapObject& kRadar, CDetectMotionController& kController)
{
    std::vector<uint32_t>& lst = kController.m_Radars;
    // Erasing before appending keeps each handle in the list once, although every scan adds it
    // again: 3, 7, 9 becomes 7, 9, 3 when radar 3 reports.
    lst.erase(std::remove(lst.begin(), lst.end(), kRadar.GetHandle()), lst.end());
    lst.push_back(kRadar.GetHandle());
}

int CDetectMotionController::UpdatePhase2(float)
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    if (!pMap) {
        DestroyPing();
        return RESULT_DETACH_TOO;
    }
    bool bCovered = false;
    // The loop goes on after coverage is found, so gone and dead radars are still removed; only
    // the distance test is skipped.
    for (auto it = m_Radars.begin(); it != m_Radars.end();) {
        CMapObject* pRadar = RadarObjectOf(*it);
        if (!pRadar || RadarObjectDead(*pRadar)) {
            it = m_Radars.erase(it);
            continue;
        }
        TFixp xRange;
        // The range is read from the radar at each update and not taken from its controller's
        // radius, so a changed "radar_range" counts here at once. A distance equal to the range is
        // still covered.
        if (!bCovered && RadarRangeOf(*pRadar, xRange) && DistanceBetweenObjects(*pRadar, *pOwner) <= xRange)
            bCovered = true;
        ++it;
    }
    if (!bCovered) {
        DestroyPing();
        // The fade state goes with the controller. If the enemy comes into range again, the next
        // scan attaches a new one that starts at opacity 0.
        return RESULT_DETACH_TOO;
    }
    // A dead owner counts as standing still, so its ping fades out whatever velocity it still
    // reports.
    const Vec3 v = RadarObjectDead(*pOwner) ? Vec3{} : pOwner->GetVelocity();
    // A negative zero counts as zero.
    const bool bMoving = v.x != TFixp{} || v.y != TFixp{} || v.z != TFixp{};
    // The step changes only when movement starts or stops. Fading in by 0.05 takes about 20 steps,
    // or 1 s; fading out by 0.02 takes about 50, or 2.5 s. A reversal halfway goes on from the
    // current opacity.
    if (!bMoving && m_bMoving)
        m_xStep = FixpFromDouble(FADE_OUT_STEP);
    else if (bMoving && !m_bMoving)
        m_xStep = FixpFromDouble(FADE_IN_STEP);
    m_bMoving = bMoving;
    const TFixp xNow = pMap->GetLogicTime();
    // A step of 0 means the last fade has finished, and nothing happens until the movement
    // changes.
    if (m_xStep == TFixp{} || xNow < m_xNextStep)
        return RESULT_BUSY;
    // A ping is created only for a fade in. If creation fails, the step stays set and the next
    // one, 0.05 s later, tries again. A new ping still has its full alpha, so FadeStep follows at
    // once to bring it down to the first opacity.
    if (RadarObjectOf(m_hPing))
        FadeStep();
    else if (m_xStep > TFixp{} && CreatePing())
        FadeStep();
    m_xNextStep = xNow + FixpFromDouble(0.05);
    return RESULT_BUSY;
}

// Adds one step and ends the fade at either limit: at 1 the opacity is clamped and the ping stays,
// at 0 or below the ping is destroyed and the opacity reset for the next fade in.
void CDetectMotionController::FadeStep()
{
    m_xOpacity = m_xOpacity + m_xStep;
    CMapObject* pPing = RadarObjectOf(m_hPing);
    if (m_xOpacity > TFixp{}) {
        if (m_xOpacity >= FixpFromInt(1)) {
            m_xOpacity = FixpFromInt(1);
            m_xStep = TFixp{};
        }
        TModelData* pModel = pPing ? pPing->GetModel() : nullptr;
        if (NiNode* pRoot = pModel ? pModel->GetRoot() : nullptr) {
            TakePingOpacity(pRoot, FloatOfFixp(m_xOpacity));
        }
        return;
    }
    DestroyPing();
    m_xOpacity = TFixp{};
    m_xStep = TFixp{};
}

CMapObject* CDetectMotionController::CreatePing()
{
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (!pOwner)
        return nullptr;
    const int iLocal = IGameObjectServices::Get().GetLocalPlayerSlot();
    CMapObject* pPing = CMapObject::Create(m_sidPing, pOwner->GetPosition(), iLocal, nullptr, "", nullptr, 0);
    if (!pPing)
        return nullptr;
    // The faction index is a single byte, so a slot outside 1 to 255 is not written to it.
    if (iLocal > 0 && iLocal < 256)
        pPing->SetFactionIndex(static_cast<uint8_t>(iLocal));
    pPing->SetStateBits(pPing->GetStateBits() | CMapObject::STATE_SILENT);
    TModelData* pModel = pPing->GetModel();
    if (NiNode* pRoot = pModel ? pModel->GetRoot() : nullptr) {
        pRoot->SetSelectiveUpdate(true);
        bool bSelective = true, bRigid = true;
        pRoot->SetSelectiveUpdateFlags(bSelective, true, bRigid);
        PreparePingScene(pRoot);
        // Must follow the preparation: the scene graph needs its property state refreshed after
        // materials have been exchanged.
        pRoot->UpdateProperties();
    }
    m_pPing = pPing;
    m_hPing = pPing->GetHandle();
    return pPing;
}

// Places the ping at the model root's world position, which is where the owner is drawn. The
// owner's map position serves only when there is no model root.
void CDetectMotionController::PostUpdate(float)
{
    CMapObject* pPing = RadarObjectOf(m_hPing);
    CMapObject* pOwner = CMapObject::DynamicCast(m_pOwner);
    if (!pPing || !pOwner)
        return;
    TModelData* pModel = pOwner->GetModel();
    NiNode* pRoot = pModel ? pModel->GetRoot() : nullptr;
    if (!pRoot) {
        pPing->SetPos(pOwner->GetPosition());
        return;
    }
    const Point3& p = pRoot->GetWorldTranslate();
    pPing->SetPos(Vec3{FixpOfFloat(p.x), FixpOfFloat(p.y), FixpOfFloat(p.z)});
}

bool CDetectMotionController::GetVar(CQSID sidName, CQVariant& out)
{
    static const CQSID s_sidDetected("detected", true);
    static const CQSID s_sidLevel("level", true);
    if (sidName == s_sidDetected)
        return out.AssignFrom(int_(m_bMoving ? 1 : 0));
    if (sidName == s_sidLevel)
        return out.AssignFrom(fixp(m_xOpacity));
    return CController::GetVar(sidName, out);
}

void CDetectMotionController::PreparePingScene(NiAVObject* pRoot)
{
    if (pRoot)
        TraverseScene(pRoot, &RadarPingPrepare, nullptr, nullptr);
}

void CDetectMotionController::TakePingOpacity(NiAVObject* pRoot, float fOpacity)
{
    if (pRoot)
        TraverseScene(pRoot, &RadarPingTakeOpacity, nullptr, &fOpacity);
}

// ------------------------------------------------------------------- ping

float CRadarPingAnim::GetVisibility()
{
    BaseMap* pMap = GetMap();
    if (!pMap)
        return 1.0f;
    const Vec3& p = GetPosition();
    const float v = pMap->GetFogAtExact(p.x, p.y);
    // The result jumps at the limit: a fog value of 0.3 gives 0.3, while 0.4 and above give 1.
    return v < 0.4f ? v : 1.0f;
}

QCLASS_REGISTER(CRadarController, CWorldObject::CController)
QCLASS_REGISTER(CDetectMotionController, CWorldObject::CController)
QCLASS_REGISTER(CRadarPingAnim, CMapAnim)
