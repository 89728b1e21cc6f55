/*
 * Wraps a model's file root in a switching root that follows whether its owner is on screen.
 * FrameUpdate tests a sphere against the view, keeps the owner's visual list membership in step,
 * switches the model on or off and picks its bone detail level. The update methods then read the
 * visibility flag: off screen they skip the children or use the stored model bound. Directly
 * attached sound sources are tracked so that they take the node's position, and water reflection
 * cameras get an extra test before the node is drawn.
 */
#include "Src/Common/World/GameObjNode.h"

#include <algorithm>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/GameObject.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Common/World/WorldSounds.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiCollisionObject.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/animation/NiBoneLODController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
constexpr uint16_t kGameObjNodeSelectiveFlags = NiAVObject::SELECTIVE_UPDATE_MASK | NiAVObject::SELECTIVE_XFORMS_MASK |
                                     NiAVObject::SELECTIVE_PROP_CONTROLLER_MASK | NiAVObject::SELECTIVE_RIGID_MASK;

void CopyGameObjNodeFlags(const NiAVObject& kFrom, NiAVObject& kTo)
{
    // Only the selective update bits are taken over; the target keeps its other flags.
    kTo.SetFlags(static_cast<uint16_t>((kTo.GetFlags() & ~kGameObjNodeSelectiveFlags) | (kFrom.GetFlags() & kGameObjNodeSelectiveFlags)));
}

// Leaves the pointer behind pUser untouched when the object has no such controller, so the caller
// must set it to null first.
int FindBoneLOD(NiAVObject* pObject, const char*, void* pUser)
{
    NiTimeController* pFound = pObject->GetControllerOfType(&NiBoneLODController::ms_Type);
    if (!pFound)
        return 1;
    *static_cast<NiBoneLODController**>(pUser) = static_cast<NiBoneLODController*>(pFound);
    return 0;
}

// A null table or a negative entry selects the default distance.
float GameObjNodeBlodDistance(const float* pfBlodDist, int i, float fDefault)
{
    return pfBlodDist && pfBlodDist[i] >= 0.0f ? pfBlodDist[i] : fDefault;
}
}  // namespace

CGameObjNode::CGameObjNode(TModelData& kModel)
{
    // The counted pointer keeps the file's root alive while the model's root is replaced by this
    // node below.
    RefPtr<NiNode> spRoot = kModel.GetRoot();
    NiNode* pInner = new NiNode;
    NiNode* pAux = new NiNode;
    BindNodeVars(pAux, CQSID("shadow", true), int_(0));
    // The file's root must go in before the auxiliary node: GLNodeRest recognises it as child 0 of
    // child 0 of this node and gives it no transform of its own.
    if (spRoot)
        pInner->AttachChild(spRoot);
    pInner->AttachChild(pAux);
    if (spRoot) {
        CopyGameObjNodeFlags(*spRoot, *pAux);
        CopyGameObjNodeFlags(*spRoot, *pInner);
        CopyGameObjNodeFlags(*spRoot, *this);
        // A world object already bound to the file's root is bound to the new root too.
        if (CWorldObject* pBound = FindWorldObjectForNode(spRoot, true))
            BindNodeToWorldObject(pBound, this);
    }
    AttachChild(pInner);
    kModel.SetSceneRoot(this);
}

CGameObjNode::~CGameObjNode()
{
    m_spBoneLOD = nullptr;
    m_lstAudio.clear();
}

void CGameObjNode::Bind(CGameObject* pOwner)
{
    // The visual list entry goes with the visible state, so a visible node takes it from the old
    // owner and gives it to the new one; either may be null.
    if (m_bVisible) {
        if (m_pOwner)
            m_pOwner->RemoveFromVisualList();
        if (pOwner)
            pOwner->AddToVisualList();
    }
    m_pOwner = pOwner;
}

// ------------------------------------------------------------- children

void CGameObjNode::AttachChild(NiAVObject* pkChild, bool bFirstEmpty)
{
    if (NiAudioSource* pSource = AsSoundSource(pkChild))
        m_lstAudio.push_back(pSource);
    NiSwitchNode::AttachChild(pkChild, bFirstEmpty);
}

void CGameObjNode::ForgetAudio(NiAVObject* pkChild)
{
    // Erases every entry of the source, as attaching the same one twice lists it twice.
    if (NiAudioSource* pSource = AsSoundSource(pkChild))
        m_lstAudio.erase(std::remove(m_lstAudio.begin(), m_lstAudio.end(), pSource), m_lstAudio.end());
}

RefPtr<NiAVObject> CGameObjNode::DetachChild(NiAVObject* pkChild)
{
    // Done before the base class detaches, since that may drop the last reference to the child.
    ForgetAudio(pkChild);
    return NiSwitchNode::DetachChild(pkChild);
}

RefPtr<NiAVObject> CGameObjNode::DetachChildAt(uint32_t uiIndex)
{
    if (uiIndex < GetArrayCount())
        ForgetAudio(GetAt(uiIndex));
    return NiSwitchNode::DetachChildAt(uiIndex);
}

// -------------------------------------------------------------- updates

void CGameObjNode::UpdateDownward(float fTime, bool bRunControllers)
{
    // With the restriction lifted, UpdateWorldBound merges all children instead of taking the
    // active one's bound. It is set to true afterwards, whatever it was before.
    SetUpdateOnlyActiveChild(false);
    NiSwitchNode::UpdateDownward(fTime, bRunControllers);
    SetUpdateOnlyActiveChild(true);
    TModelData* pModel = m_pOwner ? m_pOwner->GetModel() : nullptr;
    if (!pModel)
        return;
    // A model not flagged as cached passes the time on to the entry that g_Data returns for its
    // file name.
    if (pModel->m_uFlags & TModelData::FLAG_CACHED)
        pModel->m_fLastUpdateTime = fTime;
    else if (g_Data && !pModel->m_strFileName.IsEmpty())
        if (TModelData* pEntry = g_Data->GetModel(pModel->m_strFileName.GetText()))
            pEntry->m_fLastUpdateTime = fTime;
}

void CGameObjNode::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    if (!m_bVisible)
        return;
    if (m_bShown && m_bRigid)
        NiSwitchNode::UpdateRigidDownward(fTime, bRunControllers);
    else
        NiSwitchNode::UpdateSelectedDownward(fTime, bRunControllers);
}

void CGameObjNode::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    if (m_bVisible)
        NiSwitchNode::UpdateRigidDownward(fTime, bRunControllers);
}

void CGameObjNode::UpdateWorldData()
{
    // Always a root: the world transform is the local one.
    m_kWorld = m_kLocal;
    if (NiCollisionObject* pCollision = GetCollisionObject())
        pCollision->UpdateWorldData();
    // Sources get the node's own position. Off screen they can still follow, because
    // UpdateWorldBound calls this method when selective transforms are on.
    for (NiAudioSource* pSource : m_lstAudio)
        SoundSourceObject(pSource)->SetWorldTranslate(m_kWorld.m_Translate);
}

void CGameObjNode::UpdateWorldBound()
{
    if (!m_bVisible) {
        // Off screen the stored model bound stands in for the children.
        if (GetSelectiveUpdateTransforms()) {
            // Must come first, as the stored bound is transformed by m_kWorld.
            UpdateWorldData();
            GetModelBound().Transform(m_kWorld, m_kWorldBound);
        }
        return;
    }
    if (GetUpdateOnlyActiveChild()) {
        NiAVObject* pActive = GetActiveChild();
        m_kWorldBound = pActive ? pActive->GetWorldBound() : SphereBound();
        return;
    }
    bool bFirst = true;
    for (uint32_t i = 0; i < GetArrayCount(); ++i) {
        NiAVObject* pChild = GetAt(i);
        // A child of zero radius would stretch the merged sphere to its centre without having any
        // extent.
        if (!pChild || pChild->GetWorldBound().m_fRadius == 0.0f)
            continue;
        if (bFirst)
            m_kWorldBound = pChild->GetWorldBound();
        else
            m_kWorldBound.Merge(pChild->GetWorldBound());
        bFirst = false;
    }
    if (bFirst)
        m_kWorldBound = SphereBound();
}

// ------------------------------------------------------------ per frame

int CGameObjNode::DistanceBoneLOD(float d, int n, const float* pfBlodDist)
{
    // Without a table, four levels at distance 5200 give 2, and 6500 gives 3. With five levels the
    // last formula turns 1300 into 2 (2.08 truncated) and 5000 into 8, which ClampBoneLOD cuts to
    // 4.
    if (n == 4) {
        if (d < GameObjNodeBlodDistance(pfBlodDist, 0, 3500.0f))
            return 0;
        if (d < GameObjNodeBlodDistance(pfBlodDist, 1, 5000.0f))
            return 1;
        return d >= GameObjNodeBlodDistance(pfBlodDist, 2, 6500.0f) ? 3 : 2;
    }
    if (n == 3) {
        if (d < GameObjNodeBlodDistance(pfBlodDist, 0, 4000.0f))
            return 0;
        return d < GameObjNodeBlodDistance(pfBlodDist, 1, 6000.0f) ? 1 : 2;
    }
    // [0, 2500] onto [0, n - 1], truncated.
    return static_cast<int>(d * static_cast<float>(n - 1) / 2500.0f);
}

int CGameObjNode::ClampBoneLOD(int iLevel, int n, int iBlodMin, int iBlodMax)
{
    // A negative limit means none. The maximum is applied after the minimum and wins if they
    // cross; the last existing level bounds both.
    if (iBlodMin >= 0 && iLevel < iBlodMin)
        iLevel = iBlodMin;
    if (iBlodMax >= 0 && iLevel > iBlodMax)
        iLevel = iBlodMax;
    return iLevel >= n ? n - 1 : iLevel;
}

void CGameObjNode::FrameUpdate(float fTime)
{
    // The time of the last frame with the model on; a negative value marks the first frame. It is
    // read here because it may be overwritten below.
    const float p = m_fLastFrameTime;
    const CObjectDef* pDef = m_pOwner ? m_pOwner->GetDefinition() : nullptr;
    float fRadius = 100.0f;
    // The first frame ignores the world bound and uses 100. Later a bound of 250 with a threshold
    // of 50 tests a radius of 300.
    if (p >= 0.0f && m_kWorldBound.m_fRadius > 100.0f)
        fRadius = m_kWorldBound.m_fRadius;
    if (pDef)
        fRadius += pDef->m_fOffscreenThreshold;
    const Point3& kAt = GetTranslate();
    const float afCentre[3] = {kAt.x, kAt.y, kAt.z};
    const bool bInView = IMapObjectServices::Get().IsSphereVisible(afCentre, fRadius);

    // Without an owner the visible state never changes here. On a first frame in view the owner
    // only joins the list, with no update or CommitMove.
    if (m_pOwner && bInView != m_bVisible) {
        if (bInView) {
            m_pOwner->AddToVisualList();
            if (p >= 0.0f) {
                if (GetSelectiveUpdateTransforms())
                    for (int i = 0; i < 2; ++i) {
                        // Set before the update, since UpdateWorldBound would otherwise use the
                        // stored bound instead of the children.
                        m_bVisible = true;
                        UpdateDownward(fTime, false);
                        CaptureModelBound();
                    }
                m_pOwner->CommitMove();
            }
        } else {
            m_pOwner->RemoveFromVisualList();
            // Runs while m_bVisible is still true; after the assignment below it would return at
            // once.
            UpdateSelectedDownward(fTime, false);
            m_pOwner->CommitMove();
        }
        m_bVisible = bInView;
    }

    const int iMode = pDef ? pDef->m_iOffscreenMode : 0;
    // Off screen with a nonzero mode the model comes on once a second: last on at 10.0, it is off
    // at 10.5 and on again at 11.0.
    const bool bModelOn = GetLastUpdateTime() <= 0.0f || p < 0.0f || fTime - p >= 1.0f || bInView || iMode == 0;
    const int32_t iIndex = bModelOn ? 0 : -1;
    // The signed cast matters: compared as unsigned, -1 would become the largest value and the
    // model could not be switched off.
    if (iIndex < static_cast<int32_t>(GetArrayCount()))
        SetIndex(iIndex);
    // Storing the time on switched-off frames too would keep the one-second wait from ever ending
    // at normal frame rates.
    if (bModelOn)
        m_fLastFrameTime = fTime;

    if (p < 0.0f) {
        NiBoneLODController* pFound = nullptr;
        // Searched on the first frame only, so a controller added to the tree later is not picked
        // up.
        TraverseScene(this, &FindBoneLOD, nullptr, &pFound);
        m_spBoneLOD = pFound;
    }

    if (m_bVisible && m_spBoneLOD && NiBoneLODController::GetGlobalLOD() == -1) {
        const int n = static_cast<int>(m_spBoneLOD->GetNumberOfBoneLODs());
        if (n > 0) {
            // A tag other than -1 replaces the distance choice but is still clamped.
            int iLevel = m_iLODTag;
            if (iLevel == -1) {
                float afCamera[3];
                IGameObjectServices::Get().GetCameraPosition(afCamera);
                const Point3& kWorld = GetWorldTranslate();
                const Point3 kDelta(kWorld.x - afCamera[0], kWorld.y - afCamera[1], kWorld.z - afCamera[2]);
                iLevel = DistanceBoneLOD(kDelta.Length(), n, pDef ? pDef->m_afBlodDist : nullptr);
            }
            iLevel = ClampBoneLOD(iLevel, n, pDef ? pDef->m_iBlodMin : -1, pDef ? pDef->m_iBlodMax : -1);
            m_spBoneLOD->SetLOD(iLevel);
        }
    }
}

// ----------------------------------------------------------- reflection

bool CGameObjNode::DrawsIntoReflection(NiCamera& kCamera, float h) const
{
    const SphereBound& kBound = GetWorldBound();
    const float r = kBound.m_fRadius;
    if (r < 50.0f)
        return false;
    BaseMap* pMap = m_pOwner ? m_pOwner->GetMap() : nullptr;
    if (!pMap)
        return false;
    auto& vecBasins = pMap->GetWaterBasins();
    const int iBasin = m_pOwner->GetWaterBasin();
    // Index 0 counts as no basin. The levels are compared exactly, so the camera must carry the
    // very value the basin returns.
    if (iBasin > 0 && static_cast<size_t>(iBasin) < vecBasins.size() && vecBasins[iBasin] &&
        vecBasins[iBasin]->GetWaterLevel() == h)
        return true;
    const float fTop = kBound.m_kCenter.z + r;
    if (r < 150.0f || !(fTop > h))
        return false;
    const Point3& kEye = kCamera.GetWorldTranslate();
    const float fRise = fTop - kEye.z;
    if (fRise == 0.0f)
        return false;
    // Finds where the line from the eye through the top of the bound crosses height h. With the
    // eye at 500, the top at 200 and h at 100, s is 4/3, so a centre 300 away in x puts the point
    // 400 away. The object is drawn if the water layer is nonzero there.
    const float s = (h - kEye.z) / fRise;
    const float x = kEye.x + s * (kBound.m_kCenter.x - kEye.x);
    const float y = kEye.y + s * (kBound.m_kCenter.y - kEye.y);
    const TGridCell kCell = pMap->PointToCell(x, y);
    const uint16_t* pusWater = pMap->GetWaterLayer();
    return pusWater && pusWater[pMap->VertexIndex(kCell.x, kCell.y)] != 0;
}

void CGameObjNode::OnVisible(NiCamera* pkCamera)
{
    static const CQSID s_sidReflection("Reflection", true);
    const NiFloatExtraData* pLevel =
        pkCamera ? ::DynamicCast<NiFloatExtraData>(pkCamera->GetExtraData(s_sidReflection)) : nullptr;
    // A camera with "Reflection" data carries the water height as its value; for other cameras, or
    // none, the test is skipped.
    if (pLevel && !DrawsIntoReflection(*pkCamera, pLevel->GetValue()))
        return;
    NiSwitchNode::OnVisible(pkCamera);
}

NI_IMPLEMENT_CLASS(CGameObjNode, NiSwitchNode)
