/*
 * Draws the marks of selected objects: corner models facing the viewer, or a ring decal on the
 * ground. A record knows its object only by handle and resolves it again on each update, so an
 * object that has gone simply stops moving its mark. Parts fill the record's scene node in Init,
 * and their Update moves it when the object or the camera has moved. The record maker and the mark
 * colouring are installed during static initialisation.
 */
#include "Src/Game/Presentation/SelectionDraw.h"

#include <algorithm>
#include <cmath>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Models/PresentationSwitches.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Common/World/WorldObject.h"
#include "Src/Game/Camera/CameraController.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
BaseMap* SelVisCurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

NiNode* SelVisGeometryRoot()
{
    BaseMap* pMap = SelVisCurrentMap();
    return pMap ? pMap->GetSceneRoot(BaseMap::ROOT_SEL) : nullptr;
}

// The centre of the camera's world bound serves as its position; without a host or camera it is
// the origin.
Point3 SelVisCameraPosition()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    NiCamera* pCamera = pHost ? pHost->GetMainCamera() : nullptr;
    return pCamera ? pCamera->GetWorldBound().m_kCenter : Point3(0.0f, 0.0f, 0.0f);
}

float SelVisCameraYaw()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    auto* pController = pApp ? dynamic_cast<CCameraController*>(pApp->GetCameraController()) : nullptr;
    return pController ? pController->GetCurrentState().m_fYaw : 0.0f;
}

// The model root's local translation plus the centre's offset from the
// position.
Point3 SelVisObjectPoint(CWorldObject& kObject)
{
    Vec3 kCentre {}, kPos {};
    kObject.GetCenter(kCentre);
    kObject.GetPos(kPos);
    // The model root carries the position; a game object's GetNode is the
    // model's first part inside it, at its own local place.
    TModelData* pModel = kObject.GetModel();
    NiAVObject* pRoot = pModel ? pModel->GetRoot() : nullptr;
    const Point3 kRoot = pRoot ? pRoot->GetTranslate() : Point3(0.0f, 0.0f, 0.0f);
    // The place comes from the drawn root, and the logic side adds only the centre's offset: a
    // root at (10, 0, 0) with position (10, 0, 0) and centre (10, 0, 2) gives (10, 0, 2).
    return kRoot + (ScenePoint(kCentre) - ScenePoint(kPos));
}

// Caches the points and places the record's node on the line of sight 1000
// units from the camera; false when nothing moved. The distance is written.
bool SelVisPlaceNode(CSelectionObject& kRecord, CWorldObject& kObject, Point3& kLastObject, Point3& kLastCamera,
                     float& fDistance)
{
    const Point3 P = SelVisObjectPoint(kObject);
    const Point3 Q = SelVisCameraPosition();
    // An exact comparison, so the slightest movement counts. fDistance is not written on this
    // path, so callers must stop when they get false.
    if (P == kLastObject && Q == kLastCamera)
        return false;
    kLastObject = P;
    kLastCamera = Q;
    const Point3 D = P - Q;
    fDistance = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
    // Every mark sits at the same distance, which leaves its apparent size to the half size alone.
    // For an object 500 units away the factor is 2, putting the node twice as far along the same
    // line. At distance 0 there is no direction, and the node goes to the camera itself.
    if (NiNode* pNode = kRecord.GetNode())
        pNode->SetTranslate(fDistance > 0.0f ? Q + D * (1000.0f / fDistance) : Q);
    return true;
}
}  // namespace

float SelectionHalfSize(float fRadius, float fDistance)
{
    // Written as a negation so that NaN is caught along with zero and negative distances.
    if (!(fDistance > 0.0f))
        return 70.0f;
    // Radius 2 at distance 100 gives 20; radius 1 at distance 500 would give 2 and is raised to
    // 10; radius 20 at distance 100 would give 200 and is cut to 70.
    return std::clamp(fRadius / fDistance * 1000.0f, 10.0f, 70.0f);
}

// Handle 0 means no owner. An identifier that belongs to something other than a world object also
// gives null.
CWorldObject* SelectionObjectOf(uint32_t hOwner)
{
    return hOwner ? CWorldObject::DynamicCast(FindObjectByID(hOwner)) : nullptr;
}

float SelectionRadiusOf(CWorldObject& kObject)
{
    float_ kValue;
    // A variable that is present wins whatever its value; the object's own radius is asked for
    // only when it is missing.
    if (kObject.GetVar(CQSID("sel_radius"), kValue))
        return SceneFloat(kValue.m_xValue);
    TFixp xRadius {};
    kObject.GetRadius(xRadius);
    return SceneFloat(xRadius);
}

namespace
{
// The marks' materials under the node.
class CSceneSelectionMarks : public ISelectionMarks
{
public:
    // Sets the materials attached to the node itself, then descends into its children. Empty child
    // slots arrive as null and end at the first test.
    void SetEmissive(NiAVObject* pNode, float r, float g, float b) override
    {
        if (!pNode)
            return;
        for (auto* pEntry = pNode->GetPropertyList().GetHeadNode(); pEntry; pEntry = pEntry->m_pNext)
            if (pEntry->m_pElement && pEntry->m_pElement->GetPropertyType() == NiProperty::MATERIAL)
                static_cast<NiMaterialProperty*>(pEntry->m_pElement)->SetEmittance(Color(r, g, b));
        if (NiNode* pParent = ::DynamicCast<NiNode>(pNode))
            for (uint32_t i = 0; i < pParent->GetArrayCount(); ++i)
                SetEmissive(pParent->GetAt(i), r, g, b);
    }
};

CSceneSelectionMarks s_Marks;
const bool s_bMarksInstalled = (ISelectionMarks::SetCurrent(&s_Marks), true);
}  // namespace

namespace
{
// The same walk as SetEmissive, writing only the alpha.
void SelVisSetAlpha(NiAVObject* pNode, float fAlpha)
{
    if (!pNode)
        return;
    for (auto* pEntry = pNode->GetPropertyList().GetHeadNode(); pEntry; pEntry = pEntry->m_pNext)
        if (pEntry->m_pElement && pEntry->m_pElement->GetPropertyType() == NiProperty::MATERIAL)
            static_cast<NiMaterialProperty*>(pEntry->m_pElement)->SetAlpha(fAlpha);
    if (NiNode* pParent = ::DynamicCast<NiNode>(pNode))
        for (uint32_t i = 0; i < pParent->GetArrayCount(); ++i)
            SelVisSetAlpha(pParent->GetAt(i), fAlpha);
}
}  // namespace

void CSelectionPart::Init(CSelectionObject* pOwner, const char* /*pszName*/)
{
    m_pOwner = pOwner;
}

CSelectionObject::~CSelectionObject()
{
    // Parts go first, while the record and its node still exist. The node must then be detached by
    // hand, because its parent's reference would otherwise keep it in the scene.
    for (CSelectionPart* pPart : m_lstParts)
        delete pPart;
    if (m_spNode && m_spNode->GetParent())
        m_spNode->GetParent()->DetachChild(m_spNode);
}

bool CSelectionObject::AreVisualsOn()
{
    return GetPresentationSwitches().m_bSelectionVisuals;
}

void CSelectionObject::SetVisualsOn(bool bOn)
{
    GetPresentationSwitches().m_bSelectionVisuals = bOn;
}

float CSelectionObject::MapTime()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? pMap->GetTime() : 0.0f;
}

CSelectionPart* CSelectionObject::AddPart(const TClassRecord* pClass, const char* pszName)
{
    // Switching the visuals off only stops new parts from being made; those already in a record
    // stay.
    if (!AreVisualsOn() || !pClass || !pClass->m_pfnFactory ||
        !IsClassDerivedFrom(pClass, &CSelectionPart::s_ClassRecord))
        return nullptr;
    CQObject* pObject = pClass->m_pfnFactory();
    CSelectionPart* pPart = CSelectionPart::DynamicCast(pObject);
    // An object the factory made that is not a part has no owner yet, so it is deleted here.
    if (!pPart) {
        delete pObject;
        return nullptr;
    }
    // Init comes before the first update, which needs the owner to find the object. The part joins
    // the list last, so the record's own loops do not reach a half-prepared part.
    pPart->Init(this, pszName);
    pPart->Update(MapTime());
    m_lstParts.push_back(pPart);
    return pPart;
}

void CSelectionObject::Update(float fTime)
{
    for (CSelectionPart* pPart : m_lstParts)
        pPart->Update(fTime);
}

void CSelectionObject::SetVisible(bool bVisible)
{
    m_bVisible = bVisible;
    if (m_spNode) {
        // A hidden node is taken out of both drawing and selective updates.
        m_spNode->SetAppCulled(!bVisible);
        m_spNode->SetSelectiveUpdate(bVisible);
    }
    const float fTime = MapTime();
    for (CSelectionPart* pPart : m_lstParts) {
        pPart->SetVisible(bVisible);
        // Updating at once puts a mark that is shown again in its proper place without waiting for
        // the next frame.
        pPart->Update(fTime);
    }
}

// The owner is set before the part is added, since Init and the first update resolve its handle. A
// record comes back even if no part could be made, so callers must check its part list rather than
// the pointer. The caller owns the record.
CSelectionObject* MakeSelectionRecord(uint32_t hOwner, const char* pszPartClass, const char* pszName)
{
    auto* pRecord = new CSelectionObject;
    pRecord->SetOwner(hOwner);
    pRecord->AddPart(pszPartClass ? FindClassByName(pszPartClass) : nullptr, pszName);
    return pRecord;
}

// ------------------------------------------------------------ corners

void CCornerSelectionPart::Init(CSelectionObject* pOwner, const char* pszName)
{
    CSelectionPart::Init(pOwner, pszName);
    m_fHalfSize = 0.0f;
    m_fLargest = 70.0f;
    m_fSmallest = 10.0f;
    m_kLastObject = m_kLastCamera = Point3(0.0f, 0.0f, 0.0f);
    // The name is that of an object definition, whose model supplies the corners. Without one the
    // record gets no node and there is nothing to draw.
    CObjectDef* pDef = g_Data && pszName ? g_Data->GetObjectDef(CQSID(pszName)) : nullptr;
    if (!pDef || pDef->m_sModel.IsEmpty())
        return;
    TModelData* pModel = g_Data->GetModelInstance(pDef->m_sModel.GetText(), TModelData::CLONE_DUPLICATE);
    // This reference must be taken before the data lets go of its root below, or the root could be
    // freed with it.
    RefPtr<NiNode> spRoot = pModel ? pModel->GetRoot() : nullptr;
    // The node keeps the root; the copy's data goes, never into the pool
    // where a later instance would share the root.
    if (pModel) {
        pModel->SetRoot(nullptr);
        CData::DestroyModelInstance(pModel);
    }
    if (!spRoot)
        return;
    // Update finds the root again by this name, so both strings must match.
    spRoot->SetName("SelectionCorners");
    SelVisSetAlpha(spRoot, 0.7f);
    SetSelectionEmissive(spRoot, 0.0f, 1.0f, 0.0f);
    // An outer node carries the placement on the line of sight, leaving the model root's own
    // transform untouched.
    RefPtr<NiNode> spNode = new NiNode;
    spNode->AttachChild(spRoot);
    // Marks come and go with every selection: a freed place is reused.
    if (NiNode* pSel = SelVisGeometryRoot())
        pSel->AttachChild(spNode, true);
    // Properties, transforms and bounds are refreshed after attaching, because they depend on the
    // parent; the parent's bound is then recomputed to include the new mark.
    spNode->UpdateProperties();
    spNode->Update(CSelectionObject::MapTime());
    if (spNode->GetParent())
        spNode->GetParent()->UpdateWorldBound();
    pOwner->SetNode(spNode);
}

void CCornerSelectionPart::Update(float /*fTime*/)
{
    CWorldObject* pObject = m_pOwner ? SelectionObjectOf(m_pOwner->GetOwner()) : nullptr;
    if (!pObject)
        return;
    float fDistance = 0.0f;
    if (!SelVisPlaceNode(*m_pOwner, *pObject, m_kLastObject, m_kLastCamera, fDistance))
        return;
    // SelectionHalfSize has already limited the value to 10..70, so the part's own limits matter
    // only where they are narrower.
    const float h = std::clamp(SelectionHalfSize(SelectionRadiusOf(*pObject), fDistance), m_fSmallest, m_fLargest);
    if (h == m_fHalfSize)
        return;
    m_fHalfSize = h;
    NiNode* pNode = m_pOwner->GetNode();
    NiAVObject* pRoot = pNode ? pNode->GetObjectByName("SelectionCorners") : nullptr;
    if (!pRoot)
        return;
    static const char* const s_apszCorners[4] = {"UL", "UR", "DL", "DR"};
    // The corners spread in the node's x-y plane: with h = 20, "UL" goes to (-20, 20, 0) and "DR"
    // to (20, -20, 0).
    const Point3 akAt[4] = {Point3(-h, h, 0.0f), Point3(h, h, 0.0f), Point3(-h, -h, 0.0f), Point3(h, -h, 0.0f)};
    for (int i = 0; i < 4; ++i)
        if (NiAVObject* pCorner = pRoot->GetObjectByName(s_apszCorners[i]))
            pCorner->SetTranslate(akAt[i]);
}

void VisitSceneTree(CCornerSelectionPart& kPart, float r, float g, float b)
{
    if (CSelectionObject* pRecord = kPart.GetOwnerRecord())
        SetSelectionEmissive(pRecord->GetNode(), r, g, b);
}

// ------------------------------------------------------------ the ring

CGroundSelectionPart::~CGroundSelectionPart()
{
    if (m_pDecal)
        if (BaseMap* pMap = SelVisCurrentMap())
            CSelectionDecal::Remove(*pMap, m_pDecal);
}

void CGroundSelectionPart::Init(CSelectionObject* pOwner, const char* pszName)
{
    CSelectionPart::Init(pOwner, pszName);
    m_kLastObject = m_kLastCamera = Point3(0.0f, 0.0f, 0.0f);
    // This node gets no geometry, as the ring is a decal on the map. It is set before the checks
    // below, so the record has a node even when no decal can be placed.
    RefPtr<NiNode> spNode = new NiNode;
    if (NiNode* pSel = SelVisGeometryRoot())
        pSel->AttachChild(spNode, true);
    spNode->Update(CSelectionObject::MapTime());
    pOwner->SetNode(spNode);
    CWorldObject* pObject = SelectionObjectOf(pOwner->GetOwner());
    BaseMap* pMap = SelVisCurrentMap();
    if (!pObject || !pMap || !g_Data || !pszName)
        return;
    Vec3 kCentre {};
    pObject->GetCenter(kCentre);
    const Point3 c = ScenePoint(kCentre);
    const float afCentre[3] = {c.x, c.y, c.z};
    // The name selects the decal definition, and the radius is read just once, here; later updates
    // only move and turn the ring.
    m_pDecal = CSelectionDecal::Place(*pMap, g_Data->FindDecalDef(CQSID(pszName)), afCentre,
                                      SelectionRadiusOf(*pObject));
}

void CGroundSelectionPart::Update(float /*fTime*/)
{
    CWorldObject* pObject = m_pOwner ? SelectionObjectOf(m_pOwner->GetOwner()) : nullptr;
    if (!pObject)
        return;
    float fDistance = 0.0f;
    // The node is placed first even when there is no decal, which also refreshes m_kLastObject,
    // the point the ring is moved to below.
    if (!SelVisPlaceNode(*m_pOwner, *pObject, m_kLastObject, m_kLastCamera, fDistance) || !m_pDecal)
        return;
    const float afPos[3] = {m_kLastObject.x, m_kLastObject.y, m_kLastObject.z};
    m_pDecal->Follow(afPos, SelVisCameraYaw());
}

void CGroundSelectionPart::SetVisible(bool bVisible)
{
    CSelectionPart::SetVisible(bVisible);
    // The decal does not hang under the record's node, so culling that node would not hide it.
    if (m_pDecal)
        m_pDecal->SetVisible(bVisible);
}

namespace
{
CQObject* SelVisRecordMaker(uint32_t hOwner, const char* pszPartClass, const char* pszName)
{
    CSelectionObject* pRecord = MakeSelectionRecord(hOwner, pszPartClass, pszName);
    // Rings take the object's selection colour.
    CGameObject* pObject = CGameObject::DynamicCast(SelectionObjectOf(hOwner));
    // Parts without a decal, such as corners, are skipped and keep their green. If the owner is
    // not a game object, the ring keeps the colour it was placed with.
    for (CSelectionPart* pPart : pRecord->GetParts())
        if (auto* pGround = CGroundSelectionPart::DynamicCast(pPart); pGround && pGround->GetDecal() && pObject) {
            float afColour[3] = {0.0f, 0.0f, 1.0f};
            pObject->GetSelectionColor(afColour);
            pGround->GetDecal()->SetColor(afColour[0], afColour[1], afColour[2]);
        }
    return pRecord;
}

struct SelVisMakerInstaller
{
    // Constructing the static instance registers the maker, so map object services can create
    // records without knowing these classes.
    SelVisMakerInstaller() { IMapObjectServices::SetSelectionRecordMaker(&SelVisRecordMaker); }
} s_SelVisMakerInstaller;
}  // namespace

QCLASS_REGISTER(CSelectionPart, CQObject)
QCLASS_REGISTER(CSelectionObject, CQObject)
QCLASS_REGISTER(CCornerSelectionPart, CSelectionPart)
QCLASS_REGISTER(CGroundSelectionPart, CSelectionPart)
