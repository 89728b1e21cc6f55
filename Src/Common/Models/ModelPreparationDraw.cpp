// The model side's part of model preparation: textures shared through the
// palette stream, the material step, and the instanced, smoke or plain
// stand-ins that take a particle system's place in the tree.
#include <algorithm>
#include <string>
#include <strings.h>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Data/MaterialVariants.h"
#include "Src/Common/Data/ModelPreparation.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Data/TModelWalkState.h"
#include "Src/Common/Render/RenderClasses.h"
#include "engine/renderer/NiD3DShaderCache.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/particle/NiPSysPartSpawnModifier.h"
#include "engine/scene/particle/NiParticleSystem.h"
#include "library/scenegraph/SceneCopy.h"
#include "library/scenegraph/SceneTraversal.h"
#include "library/shell/draw/NiPaletteSceneStream.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"
#include "library/shell/scene/CNiPSysInstancingData.h"
#include "library/shell/scene/SceneParticles.h"

namespace
{
// The default stands in when the extra data is missing or of another type; a stored 0 is returned
// as 0.
int GetIntegerOf(NiAVObject* pkObject, const char* pszName, int iDefault)
{
    const NiIntegerExtraData* pkValue = DynamicCast<NiIntegerExtraData>(pkObject->GetExtraData(CQSID(pszName, true)));
    return pkValue ? pkValue->GetValue() : iDefault;
}

// The float counterpart of GetIntegerOf, with the same fallback rule.
float GetFloatOf(NiAVObject* pkObject, const char* pszName, float fDefault)
{
    const NiFloatExtraData* pkValue = DynamicCast<NiFloatExtraData>(pkObject->GetExtraData(CQSID(pszName, true)));
    return pkValue ? pkValue->GetValue() : fDefault;
}

// A unit quad about the particle's centre in the z = 0 plane, with texture
// coordinates over the whole texture, drawn with the system's shader.
NiGeometry* MakeParticleQuad(NiShader* pkShader)
{
    // The three arrays are handed to the shape below and not freed here, so they must come from
    // the scene library's allocator.
    Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * 4));
    Point2* pkUV = static_cast<Point2*>(NiContainerAlloc(sizeof(Point2) * 4));
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 6));
    const float afX[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
    const float afY[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        pkVertex[i] = Point3(afX[i], afY[i], 0.0f);
        // V runs against y: the corner (-0.5, -0.5) gets (0, 1) and the corner (0.5, 0.5) gets (1,
        // 0).
        pkUV[i] = Point2(afX[i] + 0.5f, 0.5f - afY[i]);
    }
    // Two triangles that share the diagonal from corner 0 to corner 2, both wound the same way.
    const uint16_t ausList[6] = {0, 1, 2, 0, 2, 3};
    std::copy(ausList, ausList + 6, pusList);
    NiTriShape* pkQuad = new NiTriShape(4, pkVertex, nullptr, nullptr, pkUV, 1, 0, 2, pusList);
    pkQuad->SetName("ParticleQuad");
    pkQuad->SetShader(pkShader);
    return pkQuad;
}

// An instanced system in the old one's stead: it takes the old system's
// name, placement, flags, shader, render class, properties and extra data
// before its batches are made from it.
RefPtr<CNiInstancingParticleSystem> CreateInstancedStandIn(NiParticleSystem* pkOld, uint16_t usBatchSize,
                                                           NiGeometry* pkTemplate)
{
    RefPtr<CNiInstancingParticleSystem> spNew = new CNiInstancingParticleSystem;
    spNew->SetName(pkOld->GetName());
    spNew->SetTranslate(pkOld->GetTranslate());
    spNew->SetRotate(pkOld->GetRotate());
    spNew->SetScale(pkOld->GetScale());
    spNew->SetFlags(pkOld->GetFlags());
    spNew->SetShader(pkOld->GetShader());
    spNew->SetRenderClass(pkOld->GetRenderClass());
    CopyProperties(spNew, pkOld, false);
    CopyExtraData(spNew, pkOld, false);
    // The batches are built into the system prepared above. On failure the null result lets the
    // caller try another template or leave the old system in place, and the half-made system goes
    // with its last reference.
    if (!CNiInstancingParticleSystem::CreateInstancedSystem(pkOld, usBatchSize, pkTemplate, false, spNew))
        return nullptr;
    return spNew;
}

// The system in the old one's place runs the old one's simulation: the
// modifiers move over in their order, then the controllers in theirs (a
// modifier controller finds its modifier again by name on its new target).
// The source's "use_rotations", when it has one, decides whether the
// batches take the particles' rotations; a spawn modifier hides the first
// generation.
void TakeOverSimulation(NiParticleSystem* pkOld, NiParticleSystem* pkNew, NiAVObject* pkSource)
{
    pkNew->TakeModifiers(pkOld);
    // The controllers are collected first because SetTarget relinks them, which would break a walk
    // along the old system's list. The references keep them alive while they belong to neither
    // system.
    std::vector<RefPtr<NiTimeController>> controllers;
    for (NiTimeController* pkController = pkOld->GetControllers(); pkController; pkController = pkController->GetNext())
        controllers.emplace_back(pkController);
    // A controller joins its new target at the head of the list, so moving C, then B, then A
    // leaves the order A, B, C.
    for (auto it = controllers.rbegin(); it != controllers.rend(); ++it)
        (*it)->SetTarget(pkNew);
    CNiInstancingParticleSystem* pkInstanced = DynamicCast<CNiInstancingParticleSystem>(pkNew);
    CNiPSysInstancingData* pkData = pkInstanced ? pkInstanced->GetInstancingData() : nullptr;
    if (!pkData)
        return;
    // Only a minimum of 0 is raised, so a higher value that is already set stays.
    if (pkData->GetMinGeneration() == 0 && pkNew->FindModifier(&NiPSysPartSpawnModifier::ms_Type))
        pkData->SetMinGeneration(1);
    // Without this extra data the setting made with the batches is kept; a value of 0 switches
    // rotations off.
    if (const NiIntegerExtraData* pkRotations =
            DynamicCast<NiIntegerExtraData>(pkSource->GetExtraData(CQSID("use_rotations", true))))
        pkData->SetUseRotations(pkRotations->GetValue() != 0);
}

void InitParticleSystem(NiParticleSystem* pkSystem, TModelWalkState& state)
{
    NiShader* pkShader = pkSystem->GetShader();
    const char* pszShader = pkShader ? pkShader->GetName() : nullptr;
    // A std::string must not be built from a null pointer, so a missing shader or name counts as
    // empty text.
    std::string shader(pszShader ? pszShader : "");
    const size_t uInst = shader.find("_Inst");
    // Without shader model 3.0 the name is cut at "_Inst" and given "_Plain": "Glow_Inst" becomes
    // "Glow_Plain", and so does "Glow_Inst_Add". The local name changes too, so the batch size
    // below is then chosen as for a system that is not instanced.
    if (!GetShaderCacheState().m_bShader30 && uInst != std::string::npos) {
        shader = shader.substr(0, uInst) + "_Plain";
        // A new shader object is made because renaming the old one would also change it for other
        // geometry that uses it.
        NiShader* pkPlain = new NiShader;
        pkPlain->SetName(shader.c_str());
        pkPlain->SetImplementation(pkShader->GetImplementation());
        pkSystem->SetShader(pkPlain);
    }
    NiAVObject* pkSource = GetEmitterObject(pkSystem);
    // Without a source object there are no settings to read, so the system keeps its place, though
    // its shader may already have been replaced.
    if (!pkSource)
        return;
    if (pkSystem->GetRenderClass() == RENDER_CLASS_TRANSPARENT)
        CopyAdjustment(pkSource, pkSystem);

    RefPtr<NiParticleSystem> spNew;
    const NiStringExtraData* pkModel = DynamicCast<NiStringExtraData>(pkSource->GetExtraData(CQSID("model", true)));
    // Once a model is named, the "_Part" branch is out of reach, even if that model cannot be
    // loaded or has no geometry.
    if (pkModel && pkModel->GetValue()) {
        const bool bInstanced = shader.find("_Inst") != std::string::npos;
        const NiGeometryData* pkData = pkSystem->GetModelData();
        // An "_Inst" system with 120 vertices in its data gets batches of 120, others 48, unless
        // the source's "particles" value says otherwise.
        const int iDefault = bInstanced && pkData ? pkData->GetVertexCount() : 48;
        const int iCount = GetIntegerOf(pkSource, "particles", iDefault);
        const std::string path = std::string("data/models/effects/particles/") + pkModel->GetValue();
        TModelData* pParticle = g_Data ? g_Data->GetModelInstance(path.c_str(), TModelData::CLONE_POOL) : nullptr;
        NiGeometry* pkTemplate = nullptr;
        if (pParticle)
            TraverseScene(pParticle->GetRoot(), &FindFirstGeometryCallback, nullptr, &pkTemplate);
        if (pkTemplate && iCount > 0 && iCount <= 0xffff) {
            RefPtr<CNiInstancingParticleSystem> spInstanced =
                CreateInstancedStandIn(pkSystem, static_cast<uint16_t>(iCount), pkTemplate);
            if (spInstanced)
                spInstanced->SetSeveralPasses(EffectHasSeveralPasses(pkTemplate));
            spNew = spInstanced.Get();
        }
        // Released only here because the template geometry belongs to this model instance and is
        // used until the line above.
        if (pParticle)
            g_Data->ReleaseModel(pParticle);
    } else if (TextBeginsWithNoCase("_Part", shader.c_str())) {
        if (strcasecmp(shader.c_str(), "_Part_Smoke") == 0) {
            TSmokeSettings settings;
            // Each setting falls back to its own default, so a source may give just some of them.
            settings.m_iClusters = GetIntegerOf(pkSource, "clusters", 8);
            settings.m_fClusterSize = GetFloatOf(pkSource, "cluster_size", 50.0f);
            settings.m_fUpdateTime = GetFloatOf(pkSource, "update_time", 0.0f);
            settings.m_fCenterSpeed = GetFloatOf(pkSource, "center_speed", 30.0f);
            spNew = GetModelServices().CreateSmokeSystem(pkSystem, settings);
        } else {
            // The source's own mesh when it has one, else a particle quad.
            RefPtr<CNiInstancingParticleSystem> spInstanced = CreateInstancedStandIn(pkSystem, 48, nullptr);
            // The first attempt passes no template; the quad is made only when that fails.
            if (!spInstanced) {
                RefPtr<NiGeometry> spQuad = MakeParticleQuad(pkSystem->GetShader());
                spInstanced = CreateInstancedStandIn(pkSystem, 48, spQuad);
            }
            // Letter case does not matter here; "_Part" shaders other than "_Part_Alpha" and smoke
            // get batches that are not alpha blended.
            if (spInstanced)
                spInstanced->SetAlphaBlended(strcasecmp(shader.c_str(), "_Part_Alpha") == 0);
            spNew = spInstanced.Get();
        }
    }
    NiNode* pkParent = pkSystem->GetParent();
    if (!spNew || !pkParent)
        return;
    for (uint32_t i = 0; i < pkParent->GetArrayCount(); ++i) {
        if (pkParent->GetAt(i) == pkSystem) {
            // This reference must be taken before SetAt, which drops the parent's own. It keeps
            // the old system valid while its simulation moves over and for as long as the walk
            // state holds it.
            state.m_aReplaced.push_back(RefPtr<NiParticleSystem>(pkSystem));
            TakeOverSimulation(pkSystem, spNew, pkSource);
            pkParent->SetAt(i, spNew);
            break;
        }
    }
}

// Plugs the functions above into the shared preparation step. The leading :: in the two Init
// methods picks the free functions; without it the methods' own names would hide them.
class CModelPreparation : public IModelPreparation
{
public:
    NiSceneStream* OpenSceneStream(const char* pszPath) override { return new NiPaletteSceneStream(pszPath); }
    void InitGeometryMaterial(NiGeometry* pkGeometry, TModelData& entry) override
    {
        ::InitGeometryMaterial(pkGeometry, entry);
    }
    void InitParticleSystem(NiParticleSystem* pkSystem, TModelData&, TModelWalkState& state) override
    {
        ::InitParticleSystem(pkSystem, state);
    }
};

CModelPreparation s_ModelPreparation;
// Runs during static initialisation. It must stay below s_ModelPreparation, since objects in one
// source file are initialised in the order they are defined.
const bool s_bModelPreparationInstalled = (IModelPreparation::SetCurrent(&s_ModelPreparation), true);
}  // namespace
