// Map objects on the map: the snapped position, height offset and scale, the
// filing in the terrain patches and their scene nodes, the visual list and
// the fog-of-war reveal.
#include <bit>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// Reinterprets the stored bits as a float instead of converting the number, so m_uBits must
// already hold a float pattern: 0x3F800000 comes out as 1.0.
float PlacementFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// The table is built on the first call and the index is not checked: 0 gives big_object, 1 gives
// sight.
const CQSID& PlacementKey(int i)
{
    static const CQSID s_asid[] = {CQSID("big_object", true), CQSID("sight", true)};
    return s_asid[i];
}

enum : int
{
    // The definition's counters the map object keeps.
    DEF_ON_SCREEN = 1,
};
}  // namespace

// Positions off the map are clamped to the nearest border patch. With a patch size of 1600 and 4
// patches across, x = 7000 gives index 4, which becomes 3, and x = -2000 gives -1, which becomes
// 0.
CTerrainPatch* CMapObject::PatchRecordAt(TFixp x, TFixp y) const
{
    if (!m_pMap || m_pMap->GetPatchesX() <= 0 || m_pMap->GetPatchesY() <= 0)
        return nullptr;
    // The fallback of 1 keeps the divisions below from dividing by zero.
    const int iSize = m_pMap->GetPatchWorldSizeInt() > 0 ? m_pMap->GetPatchWorldSizeInt() : 1;
    int px = FixpToIntTrunc(x) / iSize;
    int py = FixpToIntTrunc(y) / iSize;
    px = px < 0 ? 0 : (px >= m_pMap->GetPatchesX() ? m_pMap->GetPatchesX() - 1 : px);
    py = py < 0 ? 0 : (py >= m_pMap->GetPatchesY() ? m_pMap->GetPatchesY() - 1 : py);
    return m_pMap->GetPatchAt(px, py);
}

// Moves the object without the terrain snap, hole or reveal work of SetPos. The unlinking comes
// first because it finds the old list through m_pPatch, which is overwritten next. The root keeps
// its parent node.
void CMapObject::RefileAt(const Vec3& kPos)
{
    RemoveFromPatchList(*this);
    m_kPosition = kPos;
    m_pPatch = PatchRecordAt(kPos.x, kPos.y);
    AddToPatchList(*this);
    if (NiNode* pRoot = GetRoot())
        pRoot->SetTranslate(Point3(PlacementFloat(kPos.x), PlacementFloat(kPos.y), PlacementFloat(kPos.z)));
}

void CMapObject::UpdateRootAtModelTime(bool bRunControllers)
{
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return;
    float fTime = 0.0f;
    GetModelTime(fTime);
    pRoot->Update(fTime, bRunControllers);
}

bool CMapObject::SetPos(const Vec3& p)
{
    // Without a map there is no ground, patch or fog to consult, so the position is taken exactly
    // as given.
    if (!m_pMap) {
        m_kPosition = p;
        CWorldObject::SetPos(p);
        m_bShapeDirty = true;
        return true;
    }
    IMapObjectServices& kServices = IMapObjectServices::Get();
    CTerrainPatch* pNewPatch = PatchRecordAt(p.x, p.y);
    // Remembered before m_pPatch is replaced, so that a first filing can later be told from a move
    // between patches.
    const bool bWasFiled = m_pPatch != nullptr;
    const bool bPatchChanged = pNewPatch != m_pPatch;
    // This must run while m_pPatch still names the old patch, since the list removal reads it.
    if (m_pPatch && bPatchChanged) {
        RemoveFromPatchList(*this);
        DetachFromPatchNode();
    }
    m_pPatch = pNewPatch;
    int aiRect[4] = {0, 0, 0, 0};
    bool bEmpty = true;
    const bool bHoles = kServices.GetHoles(*this, bEmpty) && !bEmpty;
    // The old holes go before m_kPosition changes. The same rectangle is later handed to the
    // marking and then to the rebuild.
    if (bHoles)
        kServices.ClearModelHoles(*this, aiRect);
    m_kPosition = p;
    if (!(m_uStateWord & STATE_NO_TERRAIN_SNAP)) {
        bool bOnWater = false;
        // Over a water vertex the object rests on the water level plus its offset; anywhere else
        // it falls through to the ground case.
        if (m_uStateWord & STATE_WATER_SNAP) {
            const int i = FixpToIntTrunc(m_kPosition.x) / BaseMap::CELL_SIZE;
            const int j = FixpToIntTrunc(m_kPosition.y) / BaseMap::CELL_SIZE;
            if (m_pMap->IsWaterVertex(i, j)) {
                m_kPosition.z = m_xZOffset + m_pMap->GetVertexWaterLevelExact(i, j);
                bOnWater = true;
            }
        }
        if (!bOnWater) {
            const TFixp g = m_pMap->GetGroundHeightExact(m_kPosition.x, m_kPosition.y);
            // When the map keeps heights, z stays and the offset absorbs the difference; otherwise
            // z follows the ground. With ground 100, offset 20 and z 150, the first case makes the
            // offset 50, the second makes z 120.
            if (m_pMap->IsKeepingHeights())
                m_xZOffset = m_xZOffset + (m_kPosition.z - (g + m_xZOffset));
            else
                m_kPosition.z = g + m_xZOffset;
        }
    }
    // The base class gets the snapped position, not the caller's p.
    CWorldObject::SetPos(m_kPosition);
    if (bPatchChanged && m_pPatch) {
        AddToPatchList(*this);
        if (NiNode* pRoot = GetRoot()) {
            AttachToPatchNode();
            // An object that had no patch before is new to this part of the scene graph, so its
            // root has to pick up the properties and effects of its new parents.
            if (!bWasFiled) {
                pRoot->UpdateProperties();
                pRoot->UpdateEffects();
            }
        }
    }
    if (m_pModel && (m_pModel->m_uFlags & TModelData::FLAG_LIGHT) && !m_bHidden)
        RegisterLights(*this);
    if (bHoles) {
        kServices.MarkModelHoles(*this, aiRect);
        kServices.RebuildTerrainHoles(*m_pMap, aiRect);
    }
    UpdateWaterTint(false);
    // The reveal reads m_kPosition, so it has to follow the assignment above.
    UpdateReveal(*this, false);
    m_bShapeDirty = true;
    return true;
}

// Uses the ground height directly, without the water and no-snap tests of SetPos: ground 100 and z
// 20 put the object at 120. Without a map only the offset changes.
void CMapObject::SetZOffset(TFixp z)
{
    m_xZOffset = z;
    if (m_pMap)
        m_kPosition.z = m_pMap->GetGroundHeightExact(m_kPosition.x, m_kPosition.y) + z;
    CWorldObject::SetPos(m_kPosition);
    if (m_pModel) {
        UpdateRootAtModelTime(false);
        CommitMove();
    }
}

void CMapObject::SetScale(TFixp s)
{
    // The magnitude decides; a negative scale is kept as it is.
    const TFixp xMagnitude = FixpFromBits(s.m_uBits & 0x7FFFFFFFu);
    // Too small a magnitude becomes +0.01 whatever its sign: -0.5 is kept, while -0.001 turns into
    // 0.01.
    if (!(xMagnitude >= FixpFromDouble(0.01)))
        s = FixpFromDouble(0.01);
    m_xScale = s;
    CWorldObject::SetScale(s);
    if (m_pModel) {
        UpdateRootAtModelTime(false);
        CommitMove();
    }
}

// Node snapping and decals are handled only when the transform flag is set, and before the base
// commit. The shape is marked dirty in either case.
void CMapObject::CommitMove()
{
    if (m_uChangeFlags & CHANGE_TRANSFORM) {
        SnapNodesToGround(*this);
        UpdateDecals(*this);
    }
    CWorldObject::CommitMove();
    m_bShapeDirty = true;
}

// The animator advances before the base update, and objects outside the visual list skip the
// visibility refresh.
void CMapObject::PostUpdate(float fTime)
{
    if (m_pModel && m_pModel->m_spAnimator)
        m_pModel->m_spAnimator->Update(fTime);
    CWorldObject::PostUpdate(fTime);
    if (IsInVisualList())
        RefreshVisibility(false);
}

// Tests a sphere around the root's world position and acts only when the answer differs from the
// current list membership. An object without a root counts as not visible and so leaves the list.
void CMapObject::UpdateVisible()
{
    bool bVisible = false;
    if (NiNode* pRoot = GetRoot()) {
        float fRadius = pRoot->GetWorldBound().m_fRadius;
        // Small models are tested as if 100 in radius, then widened by the definition's threshold:
        // a bound of 40 with a threshold of 50 is tested at 150.
        if (fRadius < 100.0f)
            fRadius = 100.0f;
        if (m_pDefinition)
            fRadius += m_pDefinition->m_fOffscreenThreshold;
        const Point3& kCentre = pRoot->GetWorldTranslate();
        const float afCentre[3] = {kCentre.x, kCentre.y, kCentre.z};
        bVisible = IMapObjectServices::Get().IsSphereVisible(afCentre, fRadius);
    }
    if (bVisible != IsInVisualList()) {
        if (bVisible)
            AddToVisualList();
        else
            RemoveFromVisualList();
    }
}

void CMapObject::AddToVisualList()
{
    if (IsInVisualList() || !m_pMap)
        return;
    m_uChangeFlags |= CHANGE_IN_VISUAL_LIST;
    BaseMap::TVisualList& lstVisual = m_pMap->GetVisualList();
    // The object goes in at the front so that begin() is its own position, which removal later
    // erases without a search.
    lstVisual.push_front(this);
    m_itVisual = lstVisual.begin();
    m_bHasVisualPos = true;
    if (m_pDefinition)
        ++m_pDefinition->m_aiCounters[DEF_ON_SCREEN];
    if (m_pModel)
        RefreshVisibility(true);
}

void CMapObject::RemoveFromVisualList()
{
    // The flag guards against a second removal, which would otherwise lower the on-screen counter
    // twice.
    if (!IsInVisualList())
        return;
    m_uChangeFlags &= ~uint32_t(CHANGE_IN_VISUAL_LIST);
    if (m_pMap && m_bHasVisualPos && !m_pMap->GetVisualList().empty())
        m_pMap->GetVisualList().erase(m_itVisual);
    m_itVisual = BaseMap::TVisualList::iterator();
    m_bHasVisualPos = false;
    if (m_pDefinition)
        --m_pDefinition->m_aiCounters[DEF_ON_SCREEN];
}

// Keeps at most one recorded reveal disc per object, held in m_kRevealCell and m_iRevealRadius. A
// cell of -1 or a radius of 0 means there is nothing to take back.
void CMapObject::UpdateReveal(CMapObject& kObject, bool bClear)
{
    BaseMap* pMap = kObject.m_pMap;
    if (!pMap)
        return;
    const int f = kObject.GetFaction();
    if (!bClear && f > 0) {
        int iRadius = DEFAULT_SIGHT_CELLS;
        FLOAT kSight;
        // Sight is divided by 200 and truncated to whole cells, so 1500 gives 7 and anything from
        // 0 to below 200 gives 0, which reveals nothing.
        if (kObject.GetVar(PlacementKey(1), kSight))
            iRadius = static_cast<int>(static_cast<double>(kSight.m_fValue) / 200.0);
        const TGridCell kCell = pMap->PointToCellExact(kObject.m_kPosition);
        const uint8_t ucFaction = static_cast<uint8_t>(f);
        // Factions 1 to 8 map to bits 0 to 7, so faction 3 tests mask value 4; higher factions are
        // not viewed.
        const bool bViewing = f <= 8 && (pMap->GetViewingMask() & (1u << (f - 1))) != 0;
        // The simulation's mask follows every faction, whatever this machine
        // views.
        if (iRadius != 0)
            pMap->MarkSimExplored(iRadius + 2, kCell, ucFaction);
        if (bViewing) {
            // The same disc again changes nothing.
            if (kObject.m_kRevealCell.x == kCell.x && kObject.m_kRevealCell.y == kCell.y &&
                kObject.m_iRevealRadius == iRadius && iRadius != 0)
                return;
            // The old disc is removed with the cell and radius it was added with, before these are
            // overwritten.
            if (kObject.m_kRevealCell.x > -1 && kObject.m_iRevealRadius != 0)
                pMap->RemoveReveal(kObject.m_iRevealRadius, kObject.m_kRevealCell);
            if (iRadius != 0) {
                pMap->MarkFactionArea(iRadius + 2, kCell, ucFaction);
                pMap->AddReveal(iRadius, kCell);
            }
            kObject.m_kRevealCell = kCell;
            kObject.m_iRevealRadius = iRadius;
            return;
        }
    }
    // Reached on a clear, for faction 0 or below, or when the faction is not viewed.
    if (kObject.m_kRevealCell.x > -1 && kObject.m_iRevealRadius != 0)
        pMap->RemoveReveal(kObject.m_iRevealRadius, kObject.m_kRevealCell);
    kObject.m_kRevealCell = TGridCell{-1, -1};
    kObject.m_iRevealRadius = 0;
}

// Forgets the recorded disc without removing it from the map, so the map must no longer hold it.
// The reset also stops the same-disc test from skipping the new reveal.
void CMapObject::RestoreSight(BaseMap* pMap, CMapObject* pObject)
{
    if (!pObject || pObject->m_pMap != pMap)
        return;
    pObject->m_kRevealCell = TGridCell{-1, -1};
    pObject->m_iRevealRadius = 0;
    UpdateReveal(*pObject, false);
}

void CMapObject::AddToPatchList(CMapObject& kObject)
{
    if (!kObject.m_pPatch)
        return;
    kObject.m_pPatch->AddObject(&kObject, CQObject::IsKindOf(&kObject, BaseMap::GetActorRecord()));
}

void CMapObject::RemoveFromPatchList(CMapObject& kObject)
{
    CTerrainPatch* pPatch = kObject.m_pPatch;
    if (!pPatch)
        return;
    CTerrainPatch::TObjectList& lstObjects = pPatch->GetObjects();
    for (CMapObject* pListed : lstObjects)
        if (pListed == &kObject) {
            // The map is told only when the object was really found in the list, and before it is
            // unlinked.
            if (kObject.m_pMap)
                kObject.m_pMap->OnObjectUnlinked(&kObject);
            // The list changes while it is being walked, so the loop must end right here.
            pPatch->RemoveObject(&kObject);
            return;
        }
}

void CMapObject::AttachToPatchNode()
{
    NiNode* pRoot = GetRoot();
    if (!pRoot || !m_pMap)
        return;
    int_ kBig;
    NiNode* pParent = nullptr;
    // Only the low byte counts, so 256 reads as not big. Big objects hang under the map's own
    // object root instead of a patch's.
    if (GetVar(PlacementKey(0), kBig) && (kBig.m_iValue & 0xFF) != 0)
        pParent = m_pMap->GetSceneRoot(BaseMap::ROOT_OBJ);
    else if (m_pPatch)
        pParent = m_pPatch->GetRoot(CTerrainPatch::ROOT_OBJECTS);
    if (pParent && pRoot->GetParent() != pParent) {
        pParent->AttachChild(pRoot);
        // Refreshes the world transforms under the new parent.
        pRoot->Update(0.0f, false);
        // A model updated every frame (a mover's) is reached by the patch's
        // selective update only when its new parents carry the flag: a patch
        // that held no such model would leave it drawn where it came in.
        if (pRoot->GetSelectiveUpdate())
            pParent->SetSelectiveUpdateUpward();
    }
}

void CMapObject::DetachFromPatchNode()
{
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return;
    if (NiNode* pParent = pRoot->GetParent())
        pParent->DetachChild(pRoot);
}

// The complement of the fog value: fog 0.25 gives 0.75. Without a map the object is fully visible.
float CMapObject::GetVisibility()
{
    if (!m_pMap)
        return 1.0f;
    return 1.0f - m_pMap->GetFogAtExact(m_kPosition.x, m_kPosition.y);
}
