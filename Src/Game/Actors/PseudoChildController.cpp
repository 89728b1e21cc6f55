/*
 * Keeps scene nodes that hang outside their owner's scene graph in step with that owner, and
 * builds green wireframes of bounding shapes on top of this. The base controller holds the node,
 * places it once on construction and again in each phase 3, and detaches it on destruction. For a
 * wireframe the shape is chosen and built once from the kind, before the base constructor runs;
 * later updates move, turn or scale the node, and stretch the lines for "aabb" alone.
 */
#include "Src/Game/Actors/PseudoChildController.h"

#include <cmath>
#include <numbers>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/LogicToScene.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Actors/SelectionMarks.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiLines.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "library/scenegraph/DebugGeometry.h"

CPseudoChildController::CPseudoChildController()
{
    m_kOffset.MakeIdentity();
    // Assigned, not added, so flags left by the base constructor are dropped and phase 3 is the
    // one phase asked for.
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE3;
}

CPseudoChildController::CPseudoChildController(CWorldObject* pOwner, NiAVObject* pNode, const CQSID& sidId)
    : CPseudoChildController()
{
    // Taken first, because a node made without a map hangs under no parent and this counted
    // reference is what keeps it alive.
    m_spNode = pNode;
    // Read once and not counted, yet used in each base update, so the owner's root node must live
    // as long as the controller is updated.
    m_pParentNode = pOwner ? pOwner->GetNode() : nullptr;
    SetId(sidId);
    if (pOwner)
        Attach(pOwner, nullptr);
    // During construction this calls the base version even for a derived object, which is why
    // CVisBoundController places itself again in its own constructor.
    UpdatePhase3(0.0f);
}

CPseudoChildController::~CPseudoChildController()
{
    if (!m_spNode)
        return;
    if (NiNode* pParent = m_spNode->GetParent()) {
        CWorldObject* pObject = FindWorldObjectForNode(pParent, false);
        pParent->DetachChild(m_spNode);
        // Called after the detach, so the object judges its shown state without this node.
        if (pObject)
            pObject->RefreshShown();
    }
    m_spNode = nullptr;
}

int CPseudoChildController::UpdatePhase3(float fTime)
{
    if (!m_spNode)
        return RESULT_BUSY;
    Transform kParent;
    kParent.MakeIdentity();
    if (m_pParentNode)
        kParent = m_pParentNode->GetWorldTransform();
    // A world transform is written into the node's local one, so the node lands in the right place
    // only under a parent whose own transform is identity.
    const Transform kWorld = Transform::Compose(kParent, m_kOffset);
    m_spNode->SetTranslate(kWorld.m_Translate);
    m_spNode->SetRotate(kWorld.m_Rotate);
    // A mirrored parent with scale -1 gives 1 here.
    m_spNode->SetScale(std::fabs(kWorld.m_fScale));
    m_spNode->Update(fTime, false);
    // The node was updated alone, not through its parent, so the parent's bound would still cover
    // the old place.
    if (NiNode* pParent = m_spNode->GetParent())
        pParent->UpdateWorldBound();
    return RESULT_BUSY;
}

namespace
{
const ColorA kVisBoundGreen(0.0f, 1.0f, 0.0f, 1.0f);

// The current map's time, 0 without a map.
float VisBoundMapTime()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    return pMap ? pMap->GetTime() : 0.0f;
}

// A circle of 32 segments about the centre in the plane of the two axes.
NiLines* VisBoundCircle(const Point3& kCentre, float fRadius, const Point3& kU, const Point3& kV, float fFrom,
                        float fSpan)
{
    constexpr int N = 32;
    // 32 segments need 33 points. Over a full turn the last point falls on the first and closes
    // the ring; over half a turn it ends on the opposite side.
    Point3 akPoints[N + 1];
    for (int i = 0; i <= N; ++i) {
        const float a = fFrom + fSpan * static_cast<float>(i) / static_cast<float>(N);
        akPoints[i] = kCentre + kU * (fRadius * std::cos(a)) + kV * (fRadius * std::sin(a));
    }
    return CreateLineGeometry(static_cast<uint16_t>(N + 1), akPoints, kVisBoundGreen);
}

// Three rings in the planes XY, YZ and ZX. With radius 1 the node's scale becomes the radius,
// which UpdatePhase3 uses for "sphere".
NiNode* VisBoundSphere(const Point3& kCentre, float fRadius)
{
    const float fTurn = 2.0f * std::numbers::pi_v<float>;
    const Point3 X(1.0f, 0.0f, 0.0f), Y(0.0f, 1.0f, 0.0f), Z(0.0f, 0.0f, 1.0f);
    auto* pNode = new NiNode;
    pNode->AttachChild(VisBoundCircle(kCentre, fRadius, X, Y, 0.0f, fTurn));
    pNode->AttachChild(VisBoundCircle(kCentre, fRadius, Y, Z, 0.0f, fTurn));
    pNode->AttachChild(VisBoundCircle(kCentre, fRadius, Z, X, 0.0f, fTurn));
    return pNode;
}

// Rings at both ends of the axis, four side lines and the end caps' arcs.
NiNode* VisBoundCapsule(const Point3& kCentre, float fRadius, float fHalfLength, bool bAlongY)
{
    const float fPi = std::numbers::pi_v<float>;
    const Point3 A = bAlongY ? Point3(0.0f, 1.0f, 0.0f) : Point3(0.0f, 0.0f, 1.0f);
    const Point3 U(1.0f, 0.0f, 0.0f);
    const Point3 V = bAlongY ? Point3(0.0f, 0.0f, 1.0f) : Point3(0.0f, 1.0f, 0.0f);
    // The half length includes the round cap: 50 with a radius of 20 puts the rings at 30 either
    // side and the tips at 50. A radius as large as the half length leaves 0, which draws a ball.
    const float fStraight = std::max(fHalfLength - fRadius, 0.0f);
    auto* pNode = new NiNode;
    for (float fSide : {-1.0f, 1.0f}) {
        const Point3 kEnd = kCentre + A * (fSide * fStraight);
        pNode->AttachChild(VisBoundCircle(kEnd, fRadius, U, V, 0.0f, 2.0f * fPi));
        // The axis is multiplied by the side so that the half turn bulges outwards at both ends.
        pNode->AttachChild(VisBoundCircle(kEnd, fRadius, U, A * fSide, 0.0f, fPi));
        pNode->AttachChild(VisBoundCircle(kEnd, fRadius, V, A * fSide, 0.0f, fPi));
    }
    for (const Point3& kDir : {U, U * -1.0f, V, V * -1.0f})
        pNode->AttachChild(CreateLine(kCentre + kDir * fRadius - A * fStraight,
                                      kCentre + kDir * fRadius + A * fStraight, kVisBoundGreen));
    return pNode;
}

// The model data's recorded bound.
NiNode* VisBoundOfModel(CWorldObject* pOwner)
{
    TModelData* pModel = pOwner ? pOwner->GetModel() : nullptr;
    if (!pModel)
        return VisBoundSphere(Point3(0.0f, 0.0f, 0.0f), 1.0f);
    const float* e = pModel->m_afExtents;
    switch (pModel->m_iBoundKind) {
    case TModelData::BOUND_CAPSULE:
        // The smaller of the second and third extents is the radius, the larger the half length.
        // 20 and 50 give radius 20 along Z; only a larger second extent lays the capsule along Y,
        // so equal ones stand on Z.
        return VisBoundCapsule(pModel->m_kBoundCenter, std::min(e[1], e[2]), std::max(e[1], e[2]), e[1] > e[2]);
    case TModelData::BOUND_BOX: {
        NiNode* pBox = CreateBoxLines(Point3(e[0], e[1], e[2]), kVisBoundGreen);
        // Box lines are built around the origin and need moving, while sphere and capsule have the
        // centre in their points.
        pBox->SetTranslate(pModel->m_kBoundCenter);
        return pBox;
    }
    default:
        return VisBoundSphere(pModel->m_kBoundCenter, pModel->m_fRadius);
    }
}

NiNode* VisBoundShape(CWorldObject* pOwner, const CQSID& sidKind)
{
    if (sidKind == CQSID("abv") || sidKind == CQSID("predict") || sidKind == CQSID("stop"))
        return VisBoundOfModel(pOwner);
    // Uses the model's extents whatever its bound kind is, unlike "abv", and falls back to a box
    // of half extents 1 without a model.
    if (sidKind == CQSID("obb")) {
        TModelData* pModel = pOwner ? pOwner->GetModel() : nullptr;
        const float* e = pModel ? pModel->m_afExtents : nullptr;
        NiNode* pBox = CreateBoxLines(e ? Point3(e[0], e[1], e[2]) : Point3(1.0f, 1.0f, 1.0f), kVisBoundGreen);
        if (pModel)
            pBox->SetTranslate(pModel->m_kBoundCenter);
        return pBox;
    }
    // Half extents of 1 are a start value: UpdatePhase3 stretches "aabb" to the world box and
    // scales "box" by the bound's radius.
    if (sidKind == CQSID("aabb") || sidKind == CQSID("box"))
        return CreateBoxLines(Point3(1.0f, 1.0f, 1.0f), kVisBoundGreen);
    if (sidKind == CQSID("gstop"))
        return CreateBoxLines(Point3(100.0f, 100.0f, 50.0f), kVisBoundGreen);
    return VisBoundSphere(Point3(0.0f, 0.0f, 0.0f), 1.0f);
}

// The wireframe under a node of its own: green, without fog, under the
// debug root.
NiNode* VisBoundNode(CWorldObject* pOwner, const CQSID& sidKind)
{
    // A node above the shape lets updates overwrite this node's place without losing the shape's
    // own offset from the model. The shape must stay child 0, where the "aabb" update looks for
    // it.
    auto* pNode = new NiNode;
    pNode->AttachChild(VisBoundShape(pOwner, sidKind));
    auto* pFog = new NiFogProperty;
    pFog->SetFlags(0);
    pNode->AttachProperty(pFog);
    IMapHost* pHost = IMapHost::GetCurrent();
    BaseMap* pMap = pHost ? pHost->GetCurrentMap() : nullptr;
    if (NiNode* pDebug = pMap ? pMap->GetSceneRoot(BaseMap::ROOT_DEBUG) : nullptr)
        pDebug->AttachChild(pNode);
    // Comes after the fog property and the debug root are attached, so that both count for the
    // lines below.
    pNode->UpdateProperties();
    pNode->Update(VisBoundMapTime());
    return pNode;
}
}  // namespace

CVisBoundController::CVisBoundController(CWorldObject* pOwner, const CQSID& sidKind)
    : CPseudoChildController(pOwner, VisBoundNode(pOwner, sidKind), CQSID("vis_bound", true))
{
    m_sidKind = sidKind;
    // The base constructor placed the node before the kind was set and by the base rule; this call
    // uses the kind.
    UpdatePhase3(0.0f);
}

int CVisBoundController::UpdatePhase3(float fTime)
{
    CWorldObject* pOwner = GetOwner();
    const bool bStop = m_sidKind == CQSID("stop") || m_sidKind == CQSID("gstop");
    const bool bSphere = m_sidKind == CQSID("box") || m_sidKind == CQSID("sphere");
    const bool bAabb = m_sidKind == CQSID("aabb");
    // "abv", "obb" and unknown kinds follow the owner's root like any pseudo child.
    if (!m_spNode || !pOwner || !(bStop || bSphere || bAabb || m_sidKind == CQSID("predict")))
        return CPseudoChildController::UpdatePhase3(fTime);
    Matrix3 kIdentity;
    kIdentity.MakeIdentity();
    if (bAabb) {
        Vec3 kMin {}, kMax {};
        // For a box from (0, 0, 0) to (100, 60, 40) the centre is (50, 30, 20) and the half
        // extents are the same numbers. The size goes into the lines, so scale stays 1, and the
        // box is aligned to the world axes, so it is not turned.
        pOwner->GetWorldBox(kMin, kMax);
        const Point3 a = ScenePoint(kMin), b = ScenePoint(kMax);
        m_spNode->SetTranslate((a + b) * 0.5f);
        m_spNode->SetRotate(kIdentity);
        m_spNode->SetScale(1.0f);
        // The box of half extents 1 about the centre, stretched per axis,
        // covers the world box exactly.
        if (auto* pNode = ::DynamicCast<NiNode>(m_spNode.Get()))
            if (pNode->GetArrayCount() > 0)
                if (auto* pBox = ::DynamicCast<NiNode>(pNode->GetAt(0)))
                    SetBoxLineExtents(pBox, (b - a) * 0.5f);
    } else if (bSphere) {
        NiAVObject* pRoot = pOwner->GetNode();
        if (pRoot) {
            // Shapes of size 1 scaled by the bound's radius: 80 draws "box" as a cube 160 wide
            // around the bounding sphere. Without a root node the last placement stays.
            m_spNode->SetTranslate(pRoot->GetWorldBound().m_kCenter);
            m_spNode->SetRotate(pRoot->GetRotate());
            m_spNode->SetScale(std::fabs(pRoot->GetWorldBound().m_fRadius));
        }
    } else {
        Vec3 kPos {}, kOffset {};
        pOwner->GetPos(kPos);
        // The call yields an offset, so the position is added below. The two stop kinds ask with
        // the largest float, "predict" with 1.
        pOwner->GetPredictedPos(kOffset, bStop ? TFixp{0x7F7FFFFFu} : FixpFromInt(1));
        Point3 kAt = ScenePoint(kPos) + ScenePoint(kOffset);
        // Only x and y snap to the cell's centre; the height stays that of the predicted place.
        if (m_sidKind == CQSID("gstop")) {
            kAt.x = GroundStopCellCentre(kAt.x);
            kAt.y = GroundStopCellCentre(kAt.y);
        }
        m_spNode->SetTranslate(kAt);
        // "predict" keeps the rotation from the base constructor's placement; the scale from there
        // stays for all three kinds of this branch.
        if (bStop)
            m_spNode->SetRotate(kIdentity);
    }
    // The map's time is used here, not the time passed in.
    m_spNode->Update(VisBoundMapTime(), false);
    if (NiNode* pParent = m_spNode->GetParent())
        pParent->UpdateWorldBound();
    return RESULT_BUSY;
}

void CVisBoundController::VisitNodes(const Color& kColor)
{
    auto* pNode = ::DynamicCast<NiNode>(m_spNode.Get());
    if (pNode && pNode->GetArrayCount() > 0)
        SetSelectionEmissive(pNode, kColor.r, kColor.g, kColor.b);
}

QCLASS_REGISTER(CPseudoChildController, CWorldObject::CController)
QCLASS_REGISTER(CVisBoundController, CPseudoChildController)
