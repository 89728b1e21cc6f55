// Map object model set-up: the once-per-model synchronisation dump, faction
// colour and idle animation, snap and decal nodes, texture settings,
// effects, node objects, snapping nodes to the ground and the model's lights
// in the terrain patches they reach.
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/DataTables.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiLight.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// The order must match the MSK_ values below. "Decal" names a group of model nodes, while "decal"
// is a variable of the object itself.
const CQSID& ModelSetupKey(int i)
{
    static const CQSID s_asid[] = {CQSID("SnapNode", true), CQSID("Decal", true),    CQSID("def", true),
                                   CQSID("decal", true),    CQSID("takes_ao", true), CQSID("tex_id", true),
                                   CQSID("tex_scale", true), CQSID("hidden", true),  CQSID("effects", true),
                                   CQSID("patches", true),  CQSID("fMaxDist", true)};
    return s_asid[i];
}
enum : int
{
    MSK_SNAP_NODE,
    MSK_DECAL_NODE,
    MSK_DEF,
    MSK_DECAL,
    MSK_TAKES_AO,
    MSK_TEX_ID,
    MSK_TEX_SCALE,
    MSK_HIDDEN,
    MSK_EFFECTS,
    MSK_PATCHES,
    MSK_MAX_DIST,
};

CQString FixedText(TFixp x)
{
    return FixpToText(x);
}

// Reuses the float's bits unchanged, so the text shows the exact stored value without a rounding
// step.
CQString FloatFixedText(float f)
{
    return FixpToText(FixpFromBits(std::bit_cast<uint32_t>(f)));
}

// What LightCallback needs during one traversal. It lives on the caller's stack, so it must not be
// kept beyond the walk.
struct TLightWalk
{
    CMapObject* m_pObject;
    BaseMap* m_pMap;
    bool m_bRegister;
};

// The patch range a light is registered in, kept on the light itself as minimum x, minimum y,
// maximum x, maximum y, with the maxima exclusive. All zeros is an empty range. Without bCreate, a
// light that has no range yet gives null.
NiIntegersExtraData* LightPatchRange(NiLight& kLight, bool bCreate)
{
    NiIntegersExtraData* pRange = ::DynamicCast<NiIntegersExtraData>(kLight.GetExtraData(ModelSetupKey(MSK_PATCHES)));
    // A shorter array is replaced by an empty range, so that callers can index all four values.
    if (pRange && pRange->GetSize() < 4)
        pRange->SetArray(4, std::array<int32_t, 4>{0, 0, 0, 0}.data());
    if (!pRange && bCreate) {
        const int32_t aiZero[4] = {0, 0, 0, 0};
        pRange = new NiIntegersExtraData(4, aiZero);
        kLight.AddExtraDataNamed(ModelSetupKey(MSK_PATCHES), pRange);
    }
    return pRange;
}

bool InsideRange(const int32_t* piRange, int px, int py)
{
    return px >= piRange[0] && px < piRange[2] && py >= piRange[1] && py < piRange[3];
}

void RegisterLight(BaseMap& kMap, NiLight& kLight)
{
    // The reach of the light; without this data it is 0, and a negative value counts by its size.
    const NiFloatExtraData* pMaxDist = ::DynamicCast<NiFloatExtraData>(kLight.GetExtraData(ModelSetupKey(MSK_MAX_DIST)));
    const int d = pMaxDist ? static_cast<int>(std::fabs(pMaxDist->GetValue())) : 0;
    const Point3& kAt = kLight.GetWorldTranslate();
    const int x = static_cast<int>(kAt.x + 0.5f);
    const int y = static_cast<int>(kAt.y + 0.5f);
    // Keeps the divisions below from dividing by zero.
    const int m = kMap.GetPatchSize() > 0 ? kMap.GetPatchSize() : 1;
    // Converts world units to cells, then to patches. The extra cell on the far side also takes in
    // a patch the light just touches. With 16 cells per patch, a reach from cell 20 to cell 31
    // gives a minimum of 20 / 16 = 1 and a maximum of 32 / 16 + 1 = 3, so patches 1 and 2; ending
    // at cell 30 gives a maximum of 2, so patch 1 alone.
    int32_t aiNew[4] = {((x - d) / BaseMap::CELL_SIZE) / m, ((y - d) / BaseMap::CELL_SIZE) / m,
                        (((x + d + 1) / BaseMap::CELL_SIZE + 1) / m) + 1,
                        (((y + d + 1) / BaseMap::CELL_SIZE + 1) / m) + 1};
    // Clamped to the map. A light wholly outside ends up with a minimum at or above its maximum,
    // and the loops then do nothing.
    aiNew[0] = aiNew[0] < 0 ? 0 : aiNew[0];
    aiNew[1] = aiNew[1] < 0 ? 0 : aiNew[1];
    aiNew[2] = aiNew[2] > kMap.GetPatchesX() ? kMap.GetPatchesX() : aiNew[2];
    aiNew[3] = aiNew[3] > kMap.GetPatchesY() ? kMap.GetPatchesY() : aiNew[3];
    NiIntegersExtraData* pRange = LightPatchRange(kLight, true);
    int32_t aiOld[4] = {0, 0, 0, 0};
    if (pRange)
        for (int i = 0; i < 4; ++i)
            aiOld[i] = pRange->GetArray()[i];
    // Just the difference between the ranges is changed. Moving from patches 1-2 to 2-3 removes
    // the light from 1, adds it to 3 and leaves 2 alone, so no patch gets the same light twice.
    for (int py = aiOld[1]; py < aiOld[3]; ++py)
        for (int px = aiOld[0]; px < aiOld[2]; ++px)
            if (!InsideRange(aiNew, px, py))
                if (CTerrainPatch* pPatch = kMap.GetPatchAt(px, py))
                    pPatch->RemoveLight(&kLight);
    for (int py = aiNew[1]; py < aiNew[3]; ++py)
        for (int px = aiNew[0]; px < aiNew[2]; ++px)
            if (!InsideRange(aiOld, px, py))
                if (CTerrainPatch* pPatch = kMap.GetPatchAt(px, py))
                    pPatch->AddLight(&kLight);
    // Stored last, because both loops compare against the old range. UnregisterLight depends on
    // this record.
    if (pRange)
        for (int i = 0; i < 4; ++i)
            pRange->GetArray()[i] = aiNew[i];
}

void UnregisterLight(BaseMap& kMap, NiLight& kLight)
{
    // Works from the recorded range, not from the light's present position, so a light that has
    // moved since is still removed from the right patches.
    NiIntegersExtraData* pRange = LightPatchRange(kLight, false);
    if (!pRange)
        return;
    int32_t* piRange = pRange->GetArray();
    for (int py = piRange[1]; py < piRange[3]; ++py)
        for (int px = piRange[0]; px < piRange[2]; ++px)
            if (CTerrainPatch* pPatch = kMap.GetPatchAt(px, py))
                pPatch->RemoveLight(&kLight);
    // An empty range makes a second call harmless and lets a later registration add the light to
    // all its patches again.
    for (int i = 0; i < 4; ++i)
        piRange[i] = 0;
}

int LightCallback(NiAVObject* pObject, const char*, void* pUser)
{
    TLightWalk& kWalk = *static_cast<TLightWalk*>(pUser);
    // Nodes that are not lights are passed over.
    if (NiLight* pLight = ::DynamicCast<NiLight>(pObject)) {
        if (kWalk.m_bRegister)
            RegisterLight(*kWalk.m_pMap, *pLight);
        else
            UnregisterLight(*kWalk.m_pMap, *pLight);
    }
    return 1;
}
}  // namespace

float IMapObjectServices::GetLightWeight(NiLight& kLight, float fDistance, float fRadius)
{
    // Distance counts from the edge of the radius, so everything within it is treated as distance
    // 0.
    float fBeyond = fDistance - fRadius;
    fBeyond = fBeyond > 0.0f ? fBeyond : 0.0f;
    float fAttenuation = 1.0f;
    if (const NiPointLight* pPoint = ::DynamicCast<NiPointLight>(&kLight)) {
        // With constant 1, linear 0.1 and quadratic 0, a distance of 30 and a radius of 20 give 1
        // + 0.1 * 10 = 2, so a weight of 0.5 times the dimmer. Lights that are not point lights do
        // not fall off at all.
        const float fDenominator = pPoint->GetConstantAttenuation() + pPoint->GetLinearAttenuation() * fBeyond +
                                   pPoint->GetQuadraticAttenuation() * fBeyond * fBeyond;
        // Coefficients that add up to zero or less give full strength instead of a division by
        // zero or a negative weight.
        fAttenuation = fDenominator > 0.0f ? 1.0f / fDenominator : 1.0f;
    }
    return fAttenuation * kLight.GetDimmer();
}

// -------------------------------------------------------------- set-up

bool CMapObject::SetupModel()
{
    // An instance finds its shared file entry by file name; the once-only mark has to sit there,
    // since each object may have a model instance of its own.
    if (!IsSilent() && m_pModel) {
        TModelData* pEntry = m_pModel->IsFileEntry() ? m_pModel
                             : (g_Data && !m_pModel->m_strFileName.IsEmpty())
                                 ? g_Data->GetModel(m_pModel->m_strFileName.GetText())
                                 : nullptr;
        if (pEntry && !(pEntry->m_uFlags & MODEL_SETUP_DONE)) {
            // Marked even when logging is off, so switching the log on later does not dump models
            // already set up.
            pEntry->m_uFlags |= MODEL_SETUP_DONE;
            if (NetLogEnabled())
                DumpFixedData(*this, *pEntry);
        }
    }
    // If the base set-up fails, nothing below runs and the previous decal and snap lists stay in
    // place.
    if (!CWorldObject::SetupModel())
        return false;
    IMapObjectServices& kServices = IMapObjectServices::Get();
    ApplyFactionColor(g_afUseFactionColor);
    kServices.PlayAnim(*this, "idle", -1000000, 3.4028235e38f, "CMapObjectInitModel");
    // Set-up can run again for a new model, so the old lists go first. The decal list belongs to
    // this object and is deleted; the snap list belongs to the model and is just let go.
    delete m_pDecals;
    m_pDecals = nullptr;
    m_pSnapNodes = nullptr;
    if (m_pModel) {
        const TNodeVector* pSnap = m_pModel->FindNodeGroup(ModelSetupKey(MSK_SNAP_NODE), true);
        // An empty group is stored as null, so users need to test the pointer alone.
        m_pSnapNodes = pSnap && !pSnap->empty() ? pSnap : nullptr;
        const TNodeVector* pDecalNodes = m_pModel->FindNodeGroup(ModelSetupKey(MSK_DECAL_NODE), true);
        if (pDecalNodes && !pDecalNodes->empty()) {
            m_pDecals = new TDecalVector;
            m_pDecals->reserve(pDecalNodes->size());
            for (NiAVObject* pNode : *pDecalNodes) {
                NiPtrExtraData* pDef = ::DynamicCast<NiPtrExtraData>(pNode->GetExtraData(ModelSetupKey(MSK_DEF)));
                TDecalEntry kEntry;
                // A node without a definition still gets an entry, so m_pDef can be null in the
                // list.
                kEntry.m_pDef = pDef ? static_cast<TDecalDef*>(pDef->m_pValue) : nullptr;
                kEntry.m_pNode = pNode;
                m_pDecals->push_back(kEntry);
            }
        }
    }
    CQSID sidDecal;
    // The object's own decal comes after those of the model and hangs on the object's node. It
    // also works for a model without decal nodes, in which case the list is created here.
    if (g_Data && GetSID(ModelSetupKey(MSK_DECAL), sidDecal, false))
        if (TDecalDef* pDef = g_Data->FindDecalDef(sidDecal)) {
            if (!m_pDecals)
                m_pDecals = new TDecalVector;
            TDecalEntry kEntry;
            kEntry.m_pDef = pDef;
            kEntry.m_pNode = GetNode();
            m_pDecals->push_back(kEntry);
        }
    // Keeps the rule that m_pDecals is either null or has entries.
    if (m_pDecals && m_pDecals->empty()) {
        delete m_pDecals;
        m_pDecals = nullptr;
    }
    // Stored settings are applied again because the model may be new. An explicit 0 for "takes_ao"
    // switches the shaders off, whereas a missing value leaves them alone.
    int iValue = 0;
    if (GetInt(ModelSetupKey(MSK_TAKES_AO), iValue))
        SetTakesAO(iValue != 0);
    if (GetInt(ModelSetupKey(MSK_TEX_ID), iValue) && iValue >= 0)
        SetTexId(iValue);
    // Both parts must be above zero; otherwise the model keeps its own texture scale.
    float afScale[2];
    if (GetFloat2(ModelSetupKey(MSK_TEX_SCALE), afScale) && afScale[0] > 0.0f && afScale[1] > 0.0f)
        SetTexScale(afScale[0], afScale[1]);
    return true;
}

// Writes the model's attachment points and animations to the "NET" log. Missing texts are replaced
// by "", because a null pointer must not reach %s.
void CMapObject::DumpFixedData(CMapObject& kObject, TModelData& kEntry)
{
    const CQString strId = kObject.GetDefinition() ? kObject.GetDefinition()->GetIdText() : CQString("");
    LogPrintf("NET", "Dumping fixed data for %s, %s\r\n", strId.GetText() ? strId.GetText() : "",
              kEntry.m_strFileName.GetText() ? kEntry.m_strFileName.GetText() : "");
    if (kEntry.m_pAttachPoints && !kEntry.m_pAttachPoints->empty()) {
        LogPrintf("NET", "->Dumping xNodes:\r\n");
        for (const TAttachPoint& kPoint : *kEntry.m_pAttachPoints) {
            LogPrintf("NET", "-->%s:\r\n", kPoint.m_strName.GetText() ? kPoint.m_strName.GetText() : "");
            // The strings are held in an array so that their GetText() pointers stay valid until
            // the log call below has used them.
            CQString aText[13];
            aText[0] = FloatFixedText(kPoint.m_kTranslation.x);
            aText[1] = FloatFixedText(kPoint.m_kTranslation.y);
            aText[2] = FloatFixedText(kPoint.m_kTranslation.z);
            // Row by row: i = 5 is row 1, column 2, and lands in aText[8].
            for (int i = 0; i < 9; ++i)
                aText[3 + i] = FloatFixedText(kPoint.m_kRotation.GetEntry(i / 3, i % 3));
            aText[12] = FixedText(kPoint.m_xScale);
            LogPrintf("NET", "TR: %s, %s, %s, ROT: %s,%s,%s %s,%s,%s %s,%s,%s SCALE: %s\r\n", aText[0].GetText(),
                      aText[1].GetText(), aText[2].GetText(), aText[3].GetText(), aText[4].GetText(),
                      aText[5].GetText(), aText[6].GetText(), aText[7].GetText(), aText[8].GetText(),
                      aText[9].GetText(), aText[10].GetText(), aText[11].GetText(), aText[12].GetText());
        }
    }
    if (kEntry.m_pAnimRecords && !kEntry.m_pAnimRecords->empty()) {
        LogPrintf("NET", "->Dumping xAnims:\r\n");
        for (const TAnimRecord* pRecord : *kEntry.m_pAnimRecords) {
            if (!pRecord)
                continue;
            LogPrintf("NET", "-->%s: looped: %d, duration: %s\r\n", pRecord->m_sidId.GetText().GetText(),
                      pRecord->m_bLoop ? 1 : 0, FixedText(pRecord->m_xDuration).GetText());
            const TAnimMovement& kMove = pRecord->m_kMovement;
            // An animation counts as moving if its time, distance or speed is set; start and
            // velocity alone do not make it so.
            const bool bMoves = kMove.m_xTime != 0 || kMove.m_xDistance != 0 || kMove.m_xSpeed != 0;
            if (bMoves) {
                LogPrintf("NET", "--->MoveAnimParams:(%s, %s, %s, %s, %s, %s, %s, %s, %s)\r\n",
                          FloatFixedText(kMove.m_kStart.x).GetText(), FloatFixedText(kMove.m_kStart.y).GetText(),
                          FloatFixedText(kMove.m_kStart.z).GetText(), FloatFixedText(kMove.m_kVelocity.x).GetText(),
                          FloatFixedText(kMove.m_kVelocity.y).GetText(),
                          FloatFixedText(kMove.m_kVelocity.z).GetText(), FixedText(kMove.m_xTime).GetText(),
                          FixedText(kMove.m_xDistance).GetText(), FixedText(kMove.m_xSpeed).GetText());
            } else {
                LogPrintf("NET", "--->MoveAnimParams:none\r\n");
            }
            LogPrintf("NET", "--->KeyFrames:\r\n");
            for (const TAnimKeyframe& kKey : pRecord->m_aKeyframes)
                LogPrintf("NET", "---->%s: %s\r\n", FixedText(kKey.m_xTime).GetText(),
                          kKey.m_strName.GetText() ? kKey.m_strName.GetText() : "");
        }
    }
}

bool CMapObject::OnModelReady()
{
    // On a map that keeps its placement, the "hidden" variable is ignored and m_bHidden stays as
    // it is.
    if (!(m_pMap && m_pMap->GetKeepPlacement())) {
        int iHidden = 0;
        if (GetInt(ModelSetupKey(MSK_HIDDEN), iHidden)) {
            m_bHidden = iHidden != 0;
            // A hidden object must not go on lighting the terrain. While the map is being torn
            // down, its patches are left alone.
            if (m_bHidden && m_pModel && (m_pModel->m_uFlags & TModelData::FLAG_LIGHT) && m_pMap &&
                !m_pMap->IsTearingDown())
                UnregisterLights(*this);
        }
    }
    float fTime = 0.0f;
    GetModelTime(fTime);
    // The animator runs before the root is updated, so the bound captured below fits the pose at
    // the current model time.
    if (m_pModel && m_pModel->m_spAnimator)
        m_pModel->m_spAnimator->Update(fTime);
    if (NiNode* pRoot = GetRoot()) {
        UpdateRootAtModelTime(true);
        pRoot->CaptureModelBound();
        pRoot->UpdateProperties();
        pRoot->UpdateEffects();
    }
    // Effects are spawned last, and not at all if the controllers cannot be created.
    if (!CreateControllersFromVars())
        return false;
    return SpawnEffects();
}

bool CMapObject::OnModelChanged(TModelData*, CQObject*)
{
    // Refreshes the placement, bound, properties and effects of the tree, but unlike OnModelReady
    // creates no controllers and spawns no effects.
    if (NiNode* pRoot = GetRoot()) {
        UpdateRootAtModelTime(true);
        UpdateRootAtModelTime(true);
        pRoot->CaptureModelBound();
        pRoot->UpdateProperties();
        pRoot->UpdateEffects();
    }
    // Runs even without a root node.
    CommitMove();
    return true;
}

bool CMapObject::SpawnEffects()
{
    // Having no map or no effects is not an error, so OnModelReady still succeeds.
    if (!m_pMap)
        return true;
    // The list comes from the definition, so objects sharing a definition share its effects.
    CQVarObject* pDefVars = GetDefinitionVars();
    CQVarObjectPtr spEffects = pDefVars ? pDefVars->GetChild(ModelSetupKey(MSK_EFFECTS), false) : CQVarObjectPtr();
    if (!spEffects)
        return true;
    CQVarIterator* pChain = nullptr;
    spEffects->CreateIterator(pChain);
    // The name of each visible entry is the id to spawn. NextVisible moves the pointer on, and the
    // loop ends once it is null. A spawn that fails does not change the result.
    while (pChain) {
        m_pMap->SpawnObject(this, Vec3{}, pChain->GetName(), nullptr, 0);
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

bool CMapObject::RebuildNodeObjects(NiAVObject* pNode)
{
    if (!m_pMap || m_pMap->IsTearingDown())
        return false;
    // Old attachments go before new ones are made, and they go even if the model turns out to have
    // no particles and the method returns false.
    if (m_pAttachments)
        IMapObjectServices::Get().RemoveAllAttachments(*this, true);
    // Only models whose nodes need a pass of their own (particle systems).
    if (!m_pModel || !(m_pModel->m_uFlags & TModelData::FLAG_PARTICLES))
        return false;
    // Without a given node, the whole tree is processed.
    NiAVObject* pAt = pNode ? pNode : GetRoot();
    return pAt && ProcessNode(pAt) != nullptr;
}

// Moves the parent of each snap node, not the node itself, so whatever else hangs on that parent
// moves along. The ground is sampled under the snap node's own world position.
void CMapObject::SnapNodesToGround(CMapObject& kObject)
{
    if (kObject.m_pSnapNodes && kObject.m_pMap) {
        float fTime = 0.0f;
        kObject.GetModelTime(fTime);
        for (NiAVObject* pSnap : *kObject.m_pSnapNodes) {
            NiNode* pParent = pSnap ? pSnap->GetParent() : nullptr;
            if (!pParent)
                continue;
            const Point3& kAt = pSnap->GetWorldTranslate();
            const TFixp g = kObject.m_pMap->GetGroundHeightExact(FixpFromBits(std::bit_cast<uint32_t>(kAt.x)),
                                                                 FixpFromBits(std::bit_cast<uint32_t>(kAt.y)));
            const float fGround = std::bit_cast<float>(g.m_uBits);
            // The parent keeps its x and y. With ground at 50, scale 1 and a local z of 10, its
            // height becomes 40, which puts the node at 50 if the parent is unrotated and has
            // scale 1.
            const Point3 kTarget(pParent->GetWorldTranslate().x, pParent->GetWorldTranslate().y,
                                 fGround - pSnap->GetScale() * pSnap->GetTranslate().z);
            Point3 kLocal = kTarget;
            // The target is in world space, but SetTranslate expects a place relative to the
            // grandparent: its translation is subtracted, then its rotation and scale are undone.
            // Without a grandparent both are the same.
            if (NiNode* pGrand = pParent->GetParent()) {
                const Transform& kWorld = pGrand->GetWorldTransform();
                const Point3 kRel(kTarget.x - kWorld.m_Translate.x, kTarget.y - kWorld.m_Translate.y,
                                  kTarget.z - kWorld.m_Translate.z);
                const Matrix3& R = kWorld.m_Rotate;
                // A scale of zero cannot be undone and is treated as 1.
                const float fInvScale = kWorld.m_fScale != 0.0f ? 1.0f / kWorld.m_fScale : 1.0f;
                // The transpose undoes a rotation.
                kLocal = Point3((R.GetEntry(0, 0) * kRel.x + R.GetEntry(1, 0) * kRel.y + R.GetEntry(2, 0) * kRel.z) *
                                    fInvScale,
                                (R.GetEntry(0, 1) * kRel.x + R.GetEntry(1, 1) * kRel.y + R.GetEntry(2, 1) * kRel.z) *
                                    fInvScale,
                                (R.GetEntry(0, 2) * kRel.x + R.GetEntry(1, 2) * kRel.y + R.GetEntry(2, 2) * kRel.z) *
                                    fInvScale);
            }
            pParent->SetTranslate(kLocal);
            // Updated at once, so that later snap nodes below this parent read their new world
            // positions.
            pParent->Update(fTime, false);
        }
    }
    // Done even for objects without snap nodes.
    IMapObjectServices::Get().RefreshLightnings(kObject);
}

// ------------------------------------------------------------- lights

void CMapObject::RegisterLights(CMapObject& kObject)
{
    NiNode* pRoot = kObject.GetRoot();
    if (!pRoot || !kObject.m_pMap || kObject.m_pMap->IsTearingDown())
        return;
    // The lights' world places follow the object's last placement.
    pRoot->Update(0.0f, false);
    // May be called again after each move, since RegisterLight changes just the patches that
    // differ.
    TLightWalk kWalk{&kObject, kObject.m_pMap, true};
    TraverseScene(pRoot, &LightCallback, nullptr, &kWalk);
}

void CMapObject::UnregisterLights(CMapObject& kObject)
{
    // Needs no update of the tree first, because removal uses the recorded ranges. It does not
    // check for a map being torn down; OnModelReady does that before calling.
    NiNode* pRoot = kObject.GetRoot();
    if (!pRoot || !kObject.m_pMap)
        return;
    TLightWalk kWalk{&kObject, kObject.m_pMap, false};
    TraverseScene(pRoot, &LightCallback, nullptr, &kWalk);
}

CQObject* CMapObject::PlaySound(const char* pszFile, uint32_t uFlags)
{
    return IMapObjectServices::Get().PlaySound(*this, pszFile, uFlags);
}
