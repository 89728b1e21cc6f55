// Model preparation: marker nodes into model data, the bound, holes, node
// rests and controllers of unanimated models; the material step and the
// particle systems' stand-ins go through IModelPreparation.
#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/ModelPreparation.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Data/TModelWalkState.h"
#include "Src/Common/Vars/NodeVars.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "engine/scene/collision/NiBoxBV.h"
#include "engine/scene/collision/NiCapsuleBV.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/collision/NiPicker.h"
#include "engine/scene/collision/NiSphereBV.h"
#include "engine/scene/particle/NiPSysBoundUpdateModifier.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/scenegraph/AABox.h"
#include "library/scenegraph/SceneBounds.h"
#include "library/scenegraph/SceneTraversal.h"
#include "platform/os/OSDebug.h"

namespace
{
const float PI = 3.14159265358979323846f;

// A null own name never matches, so unnamed objects can be passed in. The comparison is
// case-sensitive: "Hole" is not "hole".
bool NameIs(const NiAVObject* pkObject, const char* pszName)
{
    const char* pszOwn = pkObject->GetName();
    return pszOwn && strcmp(pszOwn, pszName) == 0;
}

// Walks the object's whole controller chain and leaves each controller inactive. InitNode calls it
// for a scene object and again for the object's properties, since properties carry controller
// chains of their own.
void StopControllers(NiObjectNET* pkObject)
{
    for (NiTimeController* pkController = pkObject->GetControllers(); pkController;
         pkController = pkController->GetNext()) {
        pkController->SetAnimType(NiTimeController::APP_INIT);
        pkController->SetActive(false);
    }
}

// "shadow" and "no_mouse_targetable" move from extra data to node variables.
void MoveFlagToNodeVar(NiAVObject* pkObject, const char* pszName)
{
    // Accepts boolean, integer or float extra data and reduces it to 0 or 1: an integer 3 becomes
    // 1, a float 0.0 becomes 0. Extra data of another type returns early and stays on the object,
    // without a node variable. The value is read before RemoveExtraData, because pkData must not
    // be used after that.
    const CQSID sidName(pszName, true);
    NiExtraData* pkData = pkObject->GetExtraData(sidName);
    if (!pkData)
        return;
    bool bValue = false;
    if (const NiBooleanExtraData* pkBool = DynamicCast<NiBooleanExtraData>(pkData))
        bValue = pkBool->GetValue();
    else if (const NiIntegerExtraData* pkInt = DynamicCast<NiIntegerExtraData>(pkData))
        bValue = pkInt->GetValue() != 0;
    else if (const NiFloatExtraData* pkFloat = DynamicCast<NiFloatExtraData>(pkData))
        bValue = pkFloat->GetValue() != 0.0f;
    else
        return;
    BindNodeVars(pkObject, sidName, bValue ? 1 : 0);
    pkObject->RemoveExtraData(sidName);
}

// Runs for each object of the walk. A collision volume sets FLAG_COLLISION_BOUND, which makes
// InitModel skip measuring the geometry. The first volume that gives a radius other than zero
// fixes the bound; later volumes no longer change it.
void TakeCollisionBound(NiAVObject* pkObject, TModelData& entry)
{
    NiCollisionData* pkCollision = DynamicCast<NiCollisionData>(pkObject->GetCollisionObject());
    BoundingVolume* pkVolume = pkCollision ? pkCollision->GetModelABV() : nullptr;
    if (!pkVolume)
        return;
    entry.m_uFlags |= TModelData::FLAG_COLLISION_BOUND;
    if (entry.m_fRadius == 0.0f) {
        switch (pkVolume->GetType()) {
        case BoundingVolume::SPHERE_BV: {
            const SphereBV& kSphere = static_cast<const SphereBV&>(*pkVolume);
            entry.m_iBoundKind = TModelData::BOUND_SPHERE;
            entry.m_kBoundCenter = kSphere.m_kCenter;
            entry.m_afExtents[0] = entry.m_afExtents[1] = entry.m_afExtents[2] = kSphere.m_fRadius;
            entry.m_fRadius = kSphere.m_fRadius;
            break;
        }
        case BoundingVolume::BOX_BV: {
            const BoxBV& kBox = static_cast<const BoxBV&>(*pkVolume);
            entry.m_iBoundKind = TModelData::BOUND_BOX;
            entry.m_kBoundCenter = kBox.m_kCenter;
            float fLargest = 0.0f;
            // The radius becomes the largest extent, not the diagonal: extents 3, 4 and 5 give 5.
            // InitModel uses the same rule for a box that it measures itself.
            for (int i = 0; i < 3; ++i) {
                entry.m_afExtents[i] = kBox.m_afExtent[i];
                fLargest = std::fmax(fLargest, kBox.m_afExtent[i]);
            }
            entry.m_fRadius = fLargest;
            break;
        }
        case BoundingVolume::CAPSULE_BV: {
            const CapsuleBV& kCapsule = static_cast<const CapsuleBV&>(*pkVolume);
            entry.m_iBoundKind = TModelData::BOUND_CAPSULE;
            entry.m_kBoundCenter = kCapsule.GetCenter();
            const float fHalf = kCapsule.GetExtent();
            const float fRadius = kCapsule.GetRadius();
            // An axis counts as upright when its z is within 0.01 of 1, so 0.995 passes and 0.98
            // does not. With extent 50 and radius 20, an upright capsule gets 20, 20, 50. Any
            // other gets 50, 50, 20: the long extent goes on both x and y, whichever way the
            // capsule points. The radius is 50 in both cases.
            const bool bUpright = std::fabs(1.0f - kCapsule.GetAxis().z) <= 0.01f;
            entry.m_afExtents[0] = bUpright ? fRadius : fHalf;
            entry.m_afExtents[1] = bUpright ? fRadius : fHalf;
            entry.m_afExtents[2] = bUpright ? fHalf : fRadius;
            entry.m_fRadius = std::fmax(fHalf, fRadius);
            break;
        }
        default:
            break;
        }
    }
    if (entry.m_fRadius == 0.0f && entry.IsFileEntry())
        OSMessageBox(entry.m_strFileName.GetText(), "Zero bounding volume", MB_ICONERROR);
}

// The cells below a "hole" node that a vertical ray into it hits.
void CollectHoleCells(NiAVObject* pkHole, TModelData& entry)
{
    // Reads the world bound, so the tree must have been updated before; InitModel does that ahead
    // of the walk.
    const SphereBound& kBound = pkHole->GetWorldBound();
    const float fCx = kBound.m_kCenter.x;
    const float fCy = kBound.m_kCenter.y;
    const float fR = kBound.m_fRadius;
    // Turns the bound into a range of grid points 200 units apart, with the upper end exclusive.
    // Center 500 and radius 250 give int(2.25) = 2 and int(4.75) = 4, so the loop tests 2 and 3,
    // the points at 400 and 600, which lie between 250 and 750.
    const int iX0 = static_cast<int>((fCx - fR) / 200.0f + 1.0f);
    const int iX1 = static_cast<int>((fCx + fR) / 200.0f + 1.0f);
    const int iY0 = static_cast<int>((fCy - fR) / 200.0f + 1.0f);
    const int iY1 = static_cast<int>((fCy + fR) / 200.0f + 1.0f);
    NiPicker picker;
    // With the hole node as root, the rays test what hangs below it and not the rest of the model.
    picker.SetRoot(pkHole);
    for (int i = iX0; i < iX1; ++i) {
        for (int j = iY0; j < iY1; ++j) {
            // The picker is reused for all rays, so the results of the ray before are dropped
            // first.
            picker.ClearResults();
            if (!picker.PickObjects(Point3(200.0f * i, 200.0f * j, 1000.0f), Point3(0.0f, 0.0f, -1.0f)))
                continue;
            // The hole data is asked for after a hit, so a hole node that no ray hits adds none.
            CModelHoles* pHoles = entry.GetHoles(true);
            CModelHoleBounds* pBounds = entry.GetHoleBounds(true);
            int* piRect = pBounds->m_aiRect;
            // An empty cell list means that the rectangle holds no values yet, so this test has to
            // come before the push_back below. The rectangle's upper ends are exclusive: cell (2,
            // 3) gives 2, 3, 3, 4, and adding (3, 3) widens it to 2, 3, 4, 4.
            if (pHoles->m_aCells.empty()) {
                piRect[0] = i;
                piRect[1] = j;
                piRect[2] = i + 1;
                piRect[3] = j + 1;
            } else {
                piRect[0] = std::min(piRect[0], i);
                piRect[1] = std::min(piRect[1], j);
                piRect[2] = std::max(piRect[2], i + 1);
                piRect[3] = std::max(piRect[3], j + 1);
            }
            pHoles->m_aCells.push_back({i, j});
        }
    }
}

// A system whose bound follows its particles makes the model's node not rigid.
void MarkNotRigid(NiParticleSystem* pkSystem, TModelData& entry)
{
    // Looks for an active bound update modifier; an inactive one does not count. One is enough, so
    // the search ends there, even if the entry has no variables to mark.
    for (auto* pkNode = pkSystem->GetModifiers().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext) {
        NiPSysModifier* pkModifier = pkNode->m_pElement;
        if (DynamicCast<NiPSysBoundUpdateModifier>(pkModifier) && pkModifier->GetActive()) {
            if (entry.m_spVars)
                entry.m_spVars->SetInt(CQSID("not_rigid", true), 1);
            break;
        }
    }
}

// The traversal passes a single untyped pointer to its callback, so the entry and the walk state
// travel together in this struct. It lives on InitModel's stack for the length of the walk.
struct TInitWalk
{
    TModelData* m_pEntry;
    TModelWalkState* m_pState;
};

int InitNodeCallback(NiAVObject* pkObject, const char*, void* pvWalk)
{
    TInitWalk& walk = *static_cast<TInitWalk*>(pvWalk);
    TModelData::InitNode(pkObject, *walk.m_pEntry, *walk.m_pState);
    return 1;
}

}  // namespace

// Gives pkTo its own extra data object with the same value instead of sharing the source's. A null
// on either side, or a source without a float "adjustment", changes nothing.
void CopyAdjustment(NiObjectNET* pkFrom, NiObjectNET* pkTo)
{
    static const CQSID s_sidAdjustment("adjustment", true);
    const NiFloatExtraData* pkValue = pkFrom ? DynamicCast<NiFloatExtraData>(pkFrom->GetExtraData(s_sidAdjustment)) : nullptr;
    if (!pkValue || !pkTo)
        return;
    NiFloatExtraData* pkCopy = new NiFloatExtraData(pkValue->GetValue());
    pkCopy->SetName(s_sidAdjustment);
    pkTo->InsertExtraData(pkCopy);
}

// Removes material, alpha and vertex color properties from the whole subtree and answers whether a
// geometry in it uses a shader whose name begins with "Detail", in any case. The first material
// met in pre-order is handed back through spFirstMaterial, whose reference keeps it alive after
// removal; the others are dropped. Null child slots answer false.
bool StripDetailProperties(NiAVObject* pkObject, RefPtr<NiProperty>& spFirstMaterial)
{
    if (!pkObject)
        return false;
    RefPtr<NiProperty> spMaterial = pkObject->RemovePropertyByType(NiProperty::MATERIAL);
    if (spMaterial && !spFirstMaterial)
        spFirstMaterial = spMaterial;
    pkObject->RemovePropertyByType(NiProperty::ALPHA);
    pkObject->RemovePropertyByType(NiProperty::VERTEX_COLOR);
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject)) {
        bool bDetail = false;
        // The recursive call must stay on the left of the ||. Otherwise the first child with a
        // detail shader would short-circuit the rest, and those children would keep their
        // properties.
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); ++i)
            bDetail = StripDetailProperties(pkNode->GetAt(i), spFirstMaterial) || bDetail;
        return bDetail;
    }
    const NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    const char* pszShader = pkGeometry && pkGeometry->GetShader() ? pkGeometry->GetShader()->GetName() : nullptr;
    return pszShader && strncasecmp(pszShader, "Detail", 6) == 0;
}

// Prepares one object of the walk. Marker names, controllers, flags and collision bounds are
// handled for any object, while the material and particle steps below apply to geometry. What
// concerns the whole model is gathered in entry and state, which InitModel evaluates after the
// walk.
void TModelData::InitNode(NiAVObject* pkObject, TModelData& entry, TModelWalkState& state)
{
    if (NameIs(pkObject, "pt_top"))
        state.m_bSeenTop = 1;
    else if (NameIs(pkObject, "pt_ground"))
        state.m_bSeenGround = 1;
    // An entry with an animator keeps its controllers running; in any other they are stopped on
    // the object and on its properties.
    if (!entry.m_spAnimator) {
        StopControllers(pkObject);
        for (auto* pkNode = pkObject->GetPropertyList().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
            StopControllers(pkNode->m_pElement);
    }
    NiParticleSystem* pkSystem = DynamicCast<NiParticleSystem>(pkObject);
    if (pkSystem)
        entry.m_uFlags |= FLAG_PARTICLES;
    else if (DynamicCast<NiLight>(pkObject))
        entry.m_uFlags |= FLAG_LIGHT;
    TakeCollisionBound(pkObject, entry);
    MoveFlagToNodeVar(pkObject, "shadow");
    MoveFlagToNodeVar(pkObject, "no_mouse_targetable");
    // The hole node supplies cells and is not prepared further, as InitModel detaches it after the
    // walk.
    if (NameIs(pkObject, "hole")) {
        CollectHoleCells(pkObject, entry);
        return;
    }
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    if (!pkGeometry)
        return;
    IModelPreparation& preparation = IModelPreparation::Get();
    preparation.InitGeometryMaterial(pkGeometry, entry);
    if (pkSystem) {
        // Comes before InitParticleSystem because it reads the modifiers of the original system,
        // which that step may replace.
        MarkNotRigid(pkSystem, entry);
        preparation.InitParticleSystem(pkSystem, entry, state);
    } else
        CopyAdjustment(pkGeometry->GetParent(), pkGeometry);
}

// Turns the nodes of the "Decal" group into decals and answers whether there was one to turn, so
// that InitModel knows to update the tree again. A node with a "DecalID" string is left as it is.
bool TModelData::InitDecals()
{
    static const CQSID s_sidDecal("Decal", true);
    static const CQSID s_sidDecalId("DecalID", true);
    static const CQSID s_sidFlip("flip", true);
    static const CQSID s_sidDef("def", true);
    TNodeVector* pNodes = FindNodeGroup(s_sidDecal, true);
    bool bMade = false;
    // The conditional yields a temporary: a copy of the group, or an empty list when there is no
    // group. It lives until the loop ends.
    for (NiAVObject* pkNode : pNodes ? *pNodes : TNodeVector()) {
        if (DynamicCast<NiStringExtraData>(pkNode->GetExtraData(s_sidDecalId)))
            continue;
        NiBooleanExtraData* pkFlip = new NiBooleanExtraData(true);
        pkFlip->SetName(s_sidFlip);
        pkNode->InsertExtraData(pkFlip);
        // The database's decal list owns the definition.
        if (g_Data) {
            TDecalDef* pDef = CreateAutoDecalDef(new TDecalDef, pkNode);
            g_Data->AddDecalDef(pDef);
            // The node carries the bare pointer, so the definition must stay in the database's
            // list as long as the node may be asked for it.
            pkNode->InsertExtraData(new NiPtrExtraData(s_sidDef, pDef));
        }
        pkNode->SetFlags(0);
        bMade = true;
    }
    return bMade;
}

namespace
{
// Every named node below, in pre-order; a name already listed keeps its
// first node.
void CollectModelNodeRests(NiAVObject* pkObject, TNodeRestList& list)
{
    // Child slots of a node can be null. An unnamed node gets no entry, but its children are still
    // visited.
    if (!pkObject)
        return;
    const char* pszName = pkObject->GetName();
    if (pszName && *pszName) {
        bool bListed = false;
        for (const TNodeRest& kRest : list)
            bListed = bListed || std::strcmp(kRest.m_strName.GetText(), pszName) == 0;
        if (!bListed)
            list.push_back(TNodeRest{CQString(pszName), pkObject->GetLocalTransform()});
    }
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); ++i)
            CollectModelNodeRests(pkNode->GetAt(i), list);
}
}  // namespace

// Prepares the loaded tree in a fixed order: lists and shared copy, detail object properties, the
// walk, decals and hole, then the bound and the markers. Each stage relies on the ones before it;
// the markers, for example, are placed from the bound. Without a root nothing happens.
void TModelData::InitModel()
{
    NiNode* pkRoot = m_spRoot;
    if (!pkRoot)
        return;
    // The file entry's lists exist before a shared copy takes them; the
    // rest transforms are read before anything plays on the tree.
    if (IsFileEntry() && !m_pAttachPoints)
        m_pAttachPoints = new TAttachPointList;
    if (IsFileEntry() && !m_pNodeRests) {
        m_pNodeRests = new TNodeRestList;
        CollectModelNodeRests(pkRoot, *m_pNodeRests);
    }
    // The copy is made before the steps below alter this tree, so it starts from the loaded state
    // and goes through its own preparation. The 18 is the length of the path prefix and has to
    // change with it, as does the 27 below.
    if (IsFileEntry() && !m_pSharedCopy && strncasecmp(m_strFileName.GetText(), "data/models/units/", 18) == 0) {
        m_pSharedCopy = Duplicate();
        // A ".kfm" copy was prepared by Duplicate already.
        if (m_pSharedCopy && !m_spAnimator)
            m_pSharedCopy->InitModel();
    }
    // Detail objects lose the properties of their individual nodes and share one set attached to
    // the root, which the geometry below inherits.
    if (strncasecmp(m_strFileName.GetText(), "data/terrain/detailobjects/", 27) == 0) {
        RefPtr<NiProperty> spMaterial;
        // The stripping stands before the && so that it also runs for an entry without variables.
        if (StripDetailProperties(pkRoot, spMaterial) && m_spVars)
            m_spVars->SetInt(CQSID("shader", true), 1);
        pkRoot->AttachProperty(new NiVertexColorProperty);
        NiZBufferProperty* pkZBuffer = static_cast<NiZBufferProperty*>(pkRoot->GetPropertyByType(NiProperty::ZBUFFER));
        if (!pkZBuffer) {
            pkZBuffer = new NiZBufferProperty;
            pkRoot->AttachProperty(pkZBuffer);
        }
        // Clears the depth write bits and keeps the other flags of a property that was already
        // there.
        pkZBuffer->SetFlags(static_cast<uint16_t>(pkZBuffer->GetFlags() & ~NiZBufferProperty::ZWRITE_MASK));
        if (spMaterial)
            pkRoot->AttachProperty(spMaterial);
        NiAlphaProperty* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(0x12ED);
        pkAlpha->SetTestRef(0);
        pkRoot->AttachProperty(pkAlpha);
        // The geometry takes up the removed and newly attached properties through this call.
        pkRoot->UpdateProperties();
    }
    // World transforms and bounds have to be current here, since CollectHoleCells reads them
    // during the walk.
    pkRoot->Update(0.0f);
    pkRoot->CaptureModelBound();

    TModelWalkState state;
    TInitWalk walk{this, &state};
    TraverseScene(pkRoot, &InitNodeCallback, nullptr, &walk);
    // The traversal is over and no longer visits the replaced systems, so their references can go.
    state.m_aReplaced.clear();

    if (InitDecals())
        state.m_bUpdateAgain = 1;
    // Its cells were collected during the walk. Detaching it now keeps its geometry out of the box
    // measured below. A root that is itself named "hole" has no parent and stays.
    if (NiAVObject* pkHole = pkRoot->GetObjectByName("hole")) {
        if (NiNode* pkParent = pkHole->GetParent())
            pkParent->DetachChild(pkHole);
        state.m_bUpdateAgain = 1;
    }
    // Without a collision volume the bound comes from the geometry, as a box or a sphere.
    if (!(m_uFlags & FLAG_COLLISION_BOUND)) {
        if (state.m_bUpdateAgain)
            pkRoot->Update(0.0f);
        // The box starts inside out, so the first point sets both corners. If minimum x still
        // exceeds maximum x afterwards, nothing was measured and a default box replaces it.
        AABox box(Point3(FLT_MAX, FLT_MAX, FLT_MAX), Point3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
        ComputeWorldAABB(pkRoot, box, nullptr, false);
        if (box.m_kMin.x > box.m_kMax.x)
            box = AABox();
        const float fR = pkRoot->GetWorldBound().m_fRadius;
        const Point3 kSize = box.m_kMax - box.m_kMin;
        const float fBoxVolume = kSize.x * kSize.y * kSize.z;
        const float fSphereVolume = 4.0f / 3.0f * PI * fR * fR * fR;
        // The shape with the smaller volume wins, and a tie goes to the sphere. A 20 by 20 by 20
        // box has 8000 against about 4189 for a sphere of radius 10, so the sphere is taken; a 2
        // by 2 by 20 box has 80 and is taken itself.
        if (fBoxVolume >= fSphereVolume) {
            m_iBoundKind = BOUND_SPHERE;
            m_afExtents[0] = m_afExtents[1] = m_afExtents[2] = fR;
            m_fRadius = fR;
            m_kBoundCenter = pkRoot->GetWorldBound().m_kCenter - pkRoot->GetWorldTranslate();
        } else {
            m_iBoundKind = BOUND_BOX;
            // Extents are half sizes: a box of 40 by 60 by 100 gives 20, 30, 50 and a radius of
            // 50.
            m_afExtents[0] = kSize.x * 0.5f;
            m_afExtents[1] = kSize.y * 0.5f;
            m_afExtents[2] = kSize.z * 0.5f;
            m_fRadius = std::fmax(std::fmax(m_afExtents[0], m_afExtents[1]), m_afExtents[2]);
            m_kBoundCenter = (box.m_kMin + box.m_kMax) * 0.5f;
        }
    }
    // The top marker sits on the upper face of the bound, at z 100 for center z 50 and extent 50.
    // The ground marker shares its x and y but lies at z 0, whatever the bound's lower end is.
    const Point3 kTop(m_kBoundCenter.x, m_kBoundCenter.y, m_kBoundCenter.z + m_afExtents[2]);
    const Point3 kGround(m_kBoundCenter.x, m_kBoundCenter.y, 0.0f);
    const struct
    {
        bool m_bSeen;
        const char* m_pszName;
        Point3 m_kAt;
    } aMarkers[2] = {{state.m_bSeenTop != 0, "pt_top", kTop}, {state.m_bSeenGround != 0, "pt_ground", kGround}};
    // Adds the markers that the walk did not find, so a model's own "pt_top" or "pt_ground" keeps
    // its place. The node rests were collected earlier, so added markers are not among them.
    for (const auto& marker : aMarkers) {
        if (marker.m_bSeen)
            continue;
        NiNode* pkMarker = new NiNode;
        pkMarker->SetName(marker.m_pszName);
        pkMarker->SetTranslate(marker.m_kAt);
        pkRoot->AttachChild(pkMarker);
        if (IsFileEntry()) {
            if (!m_pAttachPoints)
                m_pAttachPoints = new TAttachPointList;
            TAttachPoint point;
            point.m_strName = marker.m_pszName;
            point.m_kTranslation = marker.m_kAt;
            m_pAttachPoints->push_back(point);
        }
    }
}
