/*
 * Turns the texturing and alpha properties and the texture effects of a drawn geometry into
 * fixed-function passes made of texture stages. UpdateRender drops the old passes, gathers the
 * maps, then runs the Build steps in a set order, each of which joins the open pass or closes it
 * and blends a new one over the framebuffer. The steps share m_pkBuilding, the pass under
 * construction, and the stage and texture budgets that BeginPass fills and NewStage spends. A null
 * stage means that the pass is full, which the steps answer by moving to another pass or giving
 * up. PrepareRender records the lighting state and FinishRender puts it back, so the two belong
 * around the draw.
 */
#include "engine/renderer/NiD3DDefaultShader.h"

#include <cstring>

#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DShaderPass.h"
#include "engine/renderer/NiD3DStageUnit.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureEffect.h"
#include "engine/scene/NiTextureTransform.h"
#include "platform/gpu/GpuTypes.h"

// Constant-initialized, so the record and its link to the base class are ready before the
// constructor of any static object can ask for them.
constinit const NiTypeRecord NiD3DDefaultShader::ms_Type = {"NiD3DDefaultShader", &NiD3DShader::ms_Type};

namespace
{
// Stage operations and arguments in the device's numbering.
enum : uint32_t
{
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_ADD = 7,
    TOP_BLENDTEXTUREALPHA = 13,
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    // A modifier bit, combined with an argument by OR: TA_TEXTURE | TA_ALPHAREPLICATE is 0x22, the
    // texel's alpha copied to all colour channels.
    TA_ALPHAREPLICATE = 0x20,
    // Generated coordinates sit above the low 16 bits of the coordinate index, where a plain
    // number picks one of the vertex's texture sets. AddStage passes a set number, AddEffectStage
    // and AddClipStage one of these.
    TCI_CAMERASPACENORMAL = 0x10000,
    TCI_CAMERASPACEPOSITION = 0x20000,
    TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
    TTFF_COUNT2 = 2,
    TTFF_COUNT3 = 3,
};
// Apply modes of the texturing property.
enum : uint32_t
{
    APPLY_REPLACE = 0,
    APPLY_DECAL = 1,
    APPLY_MODULATE = 2,
};

// Stage states are 32-bit integers, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000, not 1. The copy through memcpy avoids the undefined behaviour of a pointer cast.
uint32_t FloatBits(float f)
{
    uint32_t ui;
    std::memcpy(&ui, &f, sizeof(ui));
    return ui;
}

// A range test, so it holds as long as the alpha factors stay numbered in one unbroken run from
// ALPHA_SRCALPHA to ALPHA_SRCALPHASAT.
bool IsAlphaFactor(uint32_t uiFunction)
{
    return uiFunction >= NiAlphaProperty::ALPHA_SRCALPHA && uiFunction <= NiAlphaProperty::ALPHA_SRCALPHASAT;
}

// The mapped device factor of an alpha-property function (ONE beyond the table).
uint32_t BlendFactor(uint32_t uiFunction)
{
    return uiFunction < 11 ? NiD3DDeviceState::ms_auiBlend[uiFunction] : uint32_t(GpuBlend::ONE);
}

// Folds the reasons for not drawing a map (no property, no texture coordinates in the geometry, an
// empty slot, a map without a texture) into one null, so the Build steps test just the pointer.
const NiTexturingProperty::Map* UsableMap(const NiTexturingProperty* pkTexturing, uint32_t uiSlot, bool bSets)
{
    if (!pkTexturing || !bSets)
        return nullptr;
    const NiTexturingProperty::Map* pkMap = pkTexturing->GetMap(uiSlot);
    return pkMap && pkMap->GetTexture() ? pkMap : nullptr;
}
} // namespace

// The maps of the geometry drawn, each with a texture, and what its alpha needs.
struct NiD3DDefaultShader::Maps
{
    const NiTexturingProperty::Map* pkBase = nullptr;
    const NiTexturingProperty::Map* pkDark = nullptr;
    const NiTexturingProperty::Map* pkDetail = nullptr;
    const NiTexturingProperty::Map* pkGloss = nullptr;
    const NiTexturingProperty::Map* pkGlow = nullptr;
    const NiTexturingProperty::BumpMap* pkBump = nullptr;
    std::vector<const NiTexturingProperty::Map*> kDecals;
    const NiAlphaProperty* pkAlpha = nullptr;
    // Set when blending uses an alpha factor or alpha testing is on. While it is false the alpha
    // that the stages produce has no effect on the picture, and no stage is spent on it.
    bool bAlphaMatters = false;
    // Asks the lit, environment and glow passes to hold back one stage, which EndPass uses to
    // carry the base map's alpha to the end of the pass.
    bool bReserve = false;
    // Asks for the vertex alpha to be part of the result: the first stage takes it, and the
    // reserved stage multiplies by it.
    bool bDiffuseAlpha = false;
};

NiD3DDefaultShader::NiD3DDefaultShader()
{
    SetUsesPropertyState(true);
    SetUsesLights(true);
}

// m_pkBuilding holds no reference of its own, so it is cleared once the passes that kept its
// target alive are gone.
NiD3DDefaultShader::~NiD3DDefaultShader()
{
    RemoveAllPasses();
    m_pkBuilding = nullptr;
}

// Succeeds at once for the renderer already bound, rebinds for a different one and fails for null.
// Everything derived from the renderer's flags is settled here, before the first UpdateRender.
bool NiD3DDefaultShader::Initialize(NiDX9Renderer* pkRenderer)
{
    if (m_bInitialized && pkRenderer && pkRenderer == GetRenderer())
        return true;
    if (!pkRenderer)
        return false;
    BindRenderer(pkRenderer);
    m_bInitialized = true;
    const uint32_t uiFlags = pkRenderer->GetFlags();
    m_bSinglePassDecals = (uiFlags & 0x1000) != 0;
    // The value becomes the colour operation of AddBumpStage, and 23 wins when both flag bits are
    // set. BuildEnvironment leaves the bump map out while the member equals TOP_DISABLE.
    if (uiFlags & 0x400000)
        m_uiBumpOp = 23;
    else if (uiFlags & 0x200000)
        m_uiBumpOp = 22;
    return true;
}

int32_t NiD3DDefaultShader::PrepareRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin,
                                          NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                                          const NiEffectSet* pkEffects, const Transform& kWorld,
                                          const SphereBound& kBound)
{
    // The property state and the lights for the texturing and vertex-colour
    // properties are applied by the base, as this shader asks for both.
    const int32_t iResult =
        NiD3DShader::PrepareRender(pkGeometry, pkSkin, pkRendererData, pkState, pkEffects, kWorld, kBound);
    // Read after the base has applied the property state, so FinishRender returns to the lighting
    // that the properties chose and not to that of the geometry before.
    NiDX9DeviceState* pkDeviceState = m_kBinding.m_pkDeviceState;
    if (pkDeviceState)
        m_uiSavedLighting = pkDeviceState->GetRenderState(GpuRS::LIGHTING);
    return iResult;
}

int32_t NiD3DDefaultShader::FinishRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*, const NiPropertySet*,
                                         const NiEffectSet*, const Transform&, const SphereBound&)
{
    if (NiDX9DeviceState* pkDeviceState = m_kBinding.m_pkDeviceState)
    {
        pkDeviceState->SetRenderState(GpuRS::LIGHTING, m_uiSavedLighting);
        if (m_pkRenderStates)
            m_pkRenderStates->Restore(*pkDeviceState);
    }
    return 0;
}

// Sorts the usable effects by kind, and projected ones also by whether they are clipped, because a
// clipped effect costs two stages and the Build steps place it separately. The set's address is
// remembered so that UpdateRender rebuilds the lists when a different set arrives.
void NiD3DDefaultShader::RebuildEffectLists(const NiEffectSet* pkEffects)
{
    for (auto& kList : m_akEffects)
        kList.clear();
    m_pkEffectState = pkEffects;
    // Tells "built for a null set" from "not built yet"; without it a first call with null would
    // look the same as a cached null.
    m_bEffectStateKnown = true;
    if (!pkEffects)
        return;
    // Effects that are null, switched off or without a texture are left out here, so the Build
    // steps can use a listed effect without testing it again. Environment and fog maps are passed
    // as not clippable, and their clipping plane is ignored.
    const auto List = [this](NiTextureEffect* pkEffect, bool bClippable) {
        if (!pkEffect || !pkEffect->GetSwitch() || !pkEffect->GetEffectTexture())
            return;
        const bool bClipped = bClippable && pkEffect->GetClippingPlaneEnable();
        switch (pkEffect->GetTextureType())
        {
        case NiTextureEffect::PROJECTED_LIGHT:
            m_akEffects[bClipped ? LIGHT_CLIPPED : LIGHT_UNCLIPPED].push_back(pkEffect);
            break;
        case NiTextureEffect::PROJECTED_SHADOW:
            m_akEffects[bClipped ? SHADOW_CLIPPED : SHADOW_UNCLIPPED].push_back(pkEffect);
            break;
        case NiTextureEffect::ENVIRONMENT_MAP:
            m_akEffects[ENVIRONMENT].push_back(pkEffect);
            break;
        case NiTextureEffect::FOG_MAP:
            m_akEffects[FOG].push_back(pkEffect);
            break;
        default:
            break;
        }
    };
    for (const NiEffectSet::EffectList* pkList : {&pkEffects->GetProjectedLights(), &pkEffects->GetProjectedShadows()})
        for (auto* pkNode = pkList->GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
            List(static_cast<NiTextureEffect*>(pkNode->m_pElement), true);
    List(pkEffects->GetEnvironmentMap(), false);
    List(pkEffects->GetFogMap(), false);
}

// Builds the matrix that takes a coordinate generated in camera space to texture space, by way of
// the world. With an unrotated camera at (0, 0, -10), a projection scaling by 0.1 and a
// translation of (0.5, 0.5, 0), the camera-space point (2, 0, 10) is world (2, 0, 0) and lands at
// u = 0.7, v = 0.5. An unknown mode returns false and leaves the outputs untouched.
bool NiD3DDefaultShader::ComputeGeneratorMatrix(uint32_t uiMode, const NiTextureEffect& kEffect,
                                                const GpuMatrix& kCameraToWorld, uint32_t uiProjectedFlags,
                                                GpuMatrix& kMatrix, uint32_t& uiTexCoordIndex,
                                                uint32_t& uiTransformFlags)
{
    if (uiMode > NiTextureEffect::DIFFUSE_CUBE_MAP)
        return false;
    const Matrix3& kP = kEffect.GetWorldProjectionMatrix();
    const Point3& kT = kEffect.GetWorldProjectionTranslation();
    kMatrix = GpuMatrix();
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
        {
            float fSum = 0.0f;
            for (int j = 0; j < 3; j++)
                fSum += kCameraToWorld.m[r][j] * kP.GetEntry(k, j);
            // The device multiplies row vectors while the projection is applied to columns, hence
            // the swapped indices (k, j): the product is the camera matrix times the transposed
            // projection.
            kMatrix.m[r][k] = fSum;
        }
    const float afT[3] = {kT.x, kT.y, kT.z};
    // Positions need the camera's location to reach world space. Normals and reflection vectors
    // are directions, which moving the camera must not shift, so the other modes get the effect's
    // translation alone. The comparison depends on the order of the enum.
    const bool bCarryLocation = uiMode <= NiTextureEffect::WORLD_PERSPECTIVE;
    for (int k = 0; k < 3; k++)
    {
        float fSum = afT[k];
        if (bCarryLocation)
            for (int j = 0; j < 3; j++)
                fSum += kP.GetEntry(k, j) * kCameraToWorld.m[3][j];
        kMatrix.m[3][k] = fSum;
    }
    switch (uiMode)
    {
    case NiTextureEffect::WORLD_PARALLEL:
        uiTexCoordIndex = TCI_CAMERASPACEPOSITION;
        uiTransformFlags = TTFF_COUNT2;
        break;
    case NiTextureEffect::WORLD_PERSPECTIVE:
        uiTexCoordIndex = TCI_CAMERASPACEPOSITION;
        uiTransformFlags = uiProjectedFlags;
        break;
    case NiTextureEffect::SPHERE_MAP:
        uiTexCoordIndex = TCI_CAMERASPACEREFLECTIONVECTOR;
        uiTransformFlags = TTFF_COUNT2;
        break;
    case NiTextureEffect::SPECULAR_CUBE_MAP:
        uiTexCoordIndex = TCI_CAMERASPACEREFLECTIONVECTOR;
        uiTransformFlags = TTFF_COUNT3;
        break;
    default:
        uiTexCoordIndex = TCI_CAMERASPACENORMAL;
        uiTransformFlags = TTFF_COUNT3;
        break;
    }
    return true;
}

// Makes u the signed distance from the clipping plane plus 0.5, so the plane itself falls on the
// middle of the clipper texture. For the normal (1, 0, 0) and constant 2, a point at world x =
// 2.25 gets u = 0.75. A shadow negates the plane and gets 0.25 for the same point.
void NiD3DDefaultShader::ComputeClipMatrix(const NiTextureEffect& kEffect, const GpuMatrix& kCameraToWorld,
                                           GpuMatrix& kMatrix)
{
    const Plane& kPlane = kEffect.GetWorldClippingPlane();
    const float fSign = kEffect.GetTextureType() == NiTextureEffect::PROJECTED_SHADOW ? -1.0f : 1.0f;
    const float afN[3] = {fSign * kPlane.m_kNormal.x, fSign * kPlane.m_kNormal.y, fSign * kPlane.m_kNormal.z};
    const float fD = fSign * kPlane.m_fConstant;
    kMatrix = GpuMatrix();
    float fDot = 0.0f;
    for (int r = 0; r < 3; r++)
    {
        float fSum = 0.0f;
        for (int j = 0; j < 3; j++)
            fSum += kCameraToWorld.m[r][j] * afN[j];
        kMatrix.m[r][0] = fSum;
        // The outer index is reused to sum the camera's location along the normal, which the last
        // row needs once the loop is done.
        fDot += kCameraToWorld.m[3][r] * afN[r];
    }
    kMatrix.m[3][0] = fDot + 0.5f - fD;
}

// False without an open pass, and for the first pass too, since BeginPass gives that one no blend
// factors. The callers therefore close a first pass and do not join it.
bool NiD3DDefaultShader::BuildingBlendIs(uint32_t uiSource, uint32_t uiDest) const
{
    const NiD3DRenderStateSet* pkSet = m_pkBuilding ? m_pkBuilding->GetRenderStateSet() : nullptr;
    uint32_t uiSrc = 0, uiDst = 0;
    bool bSaved;
    if (!pkSet || !pkSet->GetRenderState(GpuRS::SRCBLEND, uiSrc, bSaved) ||
        !pkSet->GetRenderState(GpuRS::DESTBLEND, uiDst, bSaved))
        return false;
    return uiSrc == uiSource && uiDst == uiDest;
}

// Does nothing while a pass is open: that pass keeps its blend factors, its budgets and its alpha
// flags, and the arguments are ignored. BuildShadows relies on this to go on in a pass it has
// chosen to join.
void NiD3DDefaultShader::BeginPass(uint32_t uiSource, uint32_t uiDest, bool bReserve, bool bDiffuseAlpha)
{
    if (m_pkBuilding)
        return;
    NiD3DShaderPass* pkPass = NiD3DShaderPass::Create();
    const uint32_t uiIndex = GetPassCount();
    // The first pass draws with the blending of the geometry's own alpha property. Later ones
    // combine with what is already in the framebuffer, so they carry their own factors.
    if (uiIndex > 0)
    {
        NiD3DRenderStateSet* pkSet = NiD3DRenderStateSet::Create();
        pkSet->SetRenderState(GpuRS::SRCBLEND, uiSource, false);
        pkSet->SetRenderState(GpuRS::DESTBLEND, uiDest, false);
        pkSet->SetRenderState(GpuRS::ALPHABLENDENABLE, 1, true);
        pkPass->SetRenderStateSet(pkSet);
    }
    SetPass(uiIndex, pkPass);
    // The pass list keeps the pass alive from here on, and m_pkBuilding merely borrows it.
    pkPass->DecRefCount();
    m_pkBuilding = pkPass;
    m_bReserveFinalStage = bReserve;
    // Two copies with different lifetimes: NewStage clears the first after one stage, while the
    // second lasts until EndPass sets up the reserved stage.
    m_bFirstStageDiffuseAlpha = bDiffuseAlpha;
    m_bPassDiffuseAlpha = bDiffuseAlpha;
    m_uiStageBudget = NiDX9Renderer::GetMaxTextureBlendStages();
    m_uiTextureBudget = NiDX9Renderer::GetMaxSimultaneousTextures();
    if (bReserve)
    {
        // With limits of 8 stages and 8 textures, the steps may place 7 of each, and the eighth is
        // left for EndPass. The test for zero keeps the unsigned budget from wrapping round.
        m_uiStageBudget = m_uiStageBudget ? m_uiStageBudget - 1 : 0;
        m_uiTextureBudget = m_uiTextureBudget ? m_uiTextureBudget - 1 : 0;
    }
}

// Harmless when no pass is open, so a step can call it without checking. It has to run before a
// pass with other blend factors can begin.
void NiD3DDefaultShader::EndPass()
{
    if (!m_pkBuilding)
        return;
    if (m_bReserveFinalStage)
    {
        // The colour passes through unchanged, as NewStage has set COLORARG2 to the current value.
        // For the alpha, a base texel of 0.5 and a diffuse alpha of 0.5 give 0.25 when the diffuse
        // one is used, and 0.5 otherwise.
        if (NiD3DStageUnit* pkStage = AddStage(nullptr, true))
        {
            // The base alpha carried through, times the diffuse one when used.
            pkStage->SetStageState(GpuTSS::COLOROP, TOP_SELECTARG2);
            pkStage->SetStageState(GpuTSS::ALPHAOP, m_bPassDiffuseAlpha ? TOP_MODULATE : TOP_SELECTARG1);
            pkStage->SetStageState(GpuTSS::ALPHAARG1, TA_CURRENT);
            pkStage->SetStageState(GpuTSS::ALPHAARG2, TA_DIFFUSE);
        }
    }
    m_pkBuilding = nullptr;
    m_uiStageBudget = m_uiTextureBudget = 0;
}

// Appends a stage with default operations, which the caller then overrides, or returns null and
// changes nothing when the pass has no room. The pointer returned is borrowed from the pass.
NiD3DStageUnit* NiD3DDefaultShader::NewStage(NiTexture* pkTexture, bool bReserved)
{
    if (!m_pkBuilding)
        return nullptr;
    const uint32_t uiCount = m_pkBuilding->GetStageCount();
    const uint32_t uiBlendStages = NiDX9Renderer::GetMaxTextureBlendStages();
    const uint32_t uiTextures = NiDX9Renderer::GetMaxSimultaneousTextures();
    if (uiCount + 1 > uiBlendStages)
        return nullptr;
    // A texture is bound to the slot with its stage's number, so the stage's position counts as
    // well as the number of textures. With 8 stages and 4 textures, a fifth stage can still be
    // added, but only without a texture.
    if (pkTexture && (m_pkBuilding->GetTexturedStageCount() + 1 > uiTextures || uiCount + 1 > uiTextures))
        return nullptr;
    // The reserved final stage may use the slot the budgets kept back.
    if (!bReserved && (m_uiStageBudget == 0 || (pkTexture && m_uiTextureBudget == 0)))
        return nullptr;

    NiD3DStageUnit* pkStage = NiD3DStageUnit::Create();
    pkStage->SetStageState(GpuTSS::RESULTARG, TA_CURRENT);
    // A diffuse stage selects the diffuse colour, a textured one its texel;
    // the first stage takes the diffuse alpha when asked.
    const uint32_t uiArg = pkTexture ? TA_TEXTURE : TA_DIFFUSE;
    const bool bDiffuseAlpha = m_bFirstStageDiffuseAlpha;
    pkStage->SetTexture(pkTexture);
    pkStage->SetStageState(GpuTSS::COLOROP, TOP_SELECTARG1);
    pkStage->SetStageState(GpuTSS::COLORARG1, uiArg);
    pkStage->SetStageState(GpuTSS::COLORARG2, TA_CURRENT);
    // Alpha runs apart from colour. By default the stage hands on the current alpha, and with the
    // diffuse flag set it starts from the vertex alpha, even under a texture, whose own alpha is
    // used only if the caller asks for it.
    pkStage->SetStageState(GpuTSS::ALPHAOP, !pkTexture && bDiffuseAlpha ? TOP_SELECTARG1 : TOP_SELECTARG2);
    pkStage->SetStageState(GpuTSS::ALPHAARG1, uiArg);
    pkStage->SetStageState(GpuTSS::ALPHAARG2, pkTexture && bDiffuseAlpha ? TA_DIFFUSE : TA_CURRENT);
    // Spent by untextured stages too, because they also take up one of the numbered slots.
    if (m_uiTextureBudget > 0)
        m_uiTextureBudget--;
    // Just the first stage may start from the diffuse alpha; a later one would throw away the
    // alpha built up so far.
    m_bFirstStageDiffuseAlpha = false;
    if (m_uiStageBudget > 0)
        m_uiStageBudget--;
    m_pkBuilding->SetStage(uiCount, pkStage);
    pkStage->DecRefCount();
    return pkStage;
}

// A null map gives a stage that selects the diffuse colour. Otherwise the map's coordinate set,
// filter, clamping and texture transform are added to the new stage.
NiD3DStageUnit* NiD3DDefaultShader::AddStage(const NiTexturingProperty::Map* pkMap, bool bReserved)
{
    NiD3DStageUnit* pkStage = NewStage(pkMap ? pkMap->GetTexture() : nullptr, bReserved);
    if (!pkStage || !pkMap)
        return pkStage;
    // Keeps the set within those the geometry has: a map asking for set 3 on a geometry with two
    // sets reads set 1.
    const uint32_t uiSet = pkMap->m_uiTexCoord < m_uiMaxTextureSet ? pkMap->m_uiTexCoord : m_uiMaxTextureSet;
    pkStage->SetTexCoordIndex(uiSet);
    pkStage->SetFilterMode(pkMap->m_eFilter);
    pkStage->SetClampMode(pkMap->m_eClamp);
    TextureTransform* pkTransform = pkMap->GetTextureTransform();
    if (!pkTransform)
    {
        // Written even without a transform, so that one left on this stage by an earlier draw does
        // not apply here.
        pkStage->SetStageState(GpuTSS::TEXTURETRANSFORMFLAGS, 0);
        return pkStage;
    }
    // The transform computes its matrix lazily, so changes made since the last draw are brought in
    // before it is read.
    if (pkTransform->IsChanged())
        pkTransform->UpdateMatrix();
    const Matrix3& kM = pkTransform->GetMatrix();
    GpuMatrix kMatrix;
    for (int r = 0; r < 3; r++)
    {
        // Transposed for the device's row vectors. Two-component coordinates arrive as (u, v, 1),
        // so an offset belongs in row 2: entry (0, 2) of 0.25 becomes kMatrix.m[2][0] and shifts u
        // by 0.25.
        kMatrix.m[r][0] = kM.GetEntry(0, r);
        kMatrix.m[r][1] = kM.GetEntry(1, r);
    }
    pkStage->SetStageState(GpuTSS::TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    pkStage->SetTransform(kMatrix);
    pkStage->SetTransformMode(0);
    pkStage->SetUseTransform(true);
    return pkStage;
}

// An ordinary map stage whose colour operation is the one picked in Initialize. The matrix,
// luminance scale and offset go through integer states as float bits.
NiD3DStageUnit* NiD3DDefaultShader::AddBumpStage(const NiTexturingProperty::BumpMap* pkMap)
{
    NiD3DStageUnit* pkStage = AddStage(pkMap);
    if (!pkStage || !pkMap)
        return pkStage;
    pkStage->SetStageState(GpuTSS::COLOROP, m_uiBumpOp);
    pkStage->SetStageState(GpuTSS::BUMPENVMAT00, FloatBits(pkMap->m_fBumpMat00));
    pkStage->SetStageState(GpuTSS::BUMPENVMAT01, FloatBits(pkMap->m_fBumpMat01));
    pkStage->SetStageState(GpuTSS::BUMPENVMAT10, FloatBits(pkMap->m_fBumpMat10));
    pkStage->SetStageState(GpuTSS::BUMPENVMAT11, FloatBits(pkMap->m_fBumpMat11));
    pkStage->SetStageState(GpuTSS::BUMPENVLSCALE, FloatBits(pkMap->m_fLumaScale));
    pkStage->SetStageState(GpuTSS::BUMPENVLOFFSET, FloatBits(pkMap->m_fLumaOffset));
    return pkStage;
}

// Falls back to the identity without a renderer, which makes camera space and world space the
// same.
const GpuMatrix& NiD3DDefaultShader::CameraToWorld() const
{
    static const GpuMatrix s_kIdentity = [] {
        GpuMatrix k;
        for (int i = 0; i < 4; i++)
            k.m[i][i] = 1.0f;
        return k;
    }();
    return GetRenderer() ? GetRenderer()->GetInverseViewMatrix() : s_kIdentity;
}

// Places an effect's texture with coordinates generated from the camera-space vertex. The matrix
// depends on the current view, one reason why stages cannot be kept from one view to the next.
NiD3DStageUnit* NiD3DDefaultShader::AddEffectStage(NiTextureEffect* pkEffect)
{
    NiD3DStageUnit* pkStage = NewStage(pkEffect->GetEffectTexture(), false);
    if (!pkStage)
        return nullptr;
    pkStage->SetTextureEffect(pkEffect);
    pkStage->SetFilterMode(pkEffect->GetTextureFilter());
    pkStage->SetClampMode(pkEffect->GetTextureClamp());
    GpuMatrix kMatrix;
    uint32_t uiIndex = 0, uiFlags = 0;
    const uint32_t uiProjected = NiDX9Renderer::GetProjectedTextureFlags();
    if (ComputeGeneratorMatrix(pkEffect->GetTextureCoordGen(), *pkEffect, CameraToWorld(), uiProjected, kMatrix,
                               uiIndex, uiFlags))
    {
        pkStage->SetTexCoordIndex(uiIndex);
        const bool bPerspective = pkEffect->GetTextureCoordGen() == NiTextureEffect::WORLD_PERSPECTIVE;
        // Other modes receive their flags from ComputeGeneratorMatrix. A perspective projection
        // gets the renderer's value, which is written unless it is 0 or 256; the matrix is set
        // either way.
        if (!bPerspective || (uiProjected != 0 && uiProjected != 256))
            pkStage->SetStageState(GpuTSS::TEXTURETRANSFORMFLAGS, uiFlags);
        pkStage->SetTransform(kMatrix);
        pkStage->SetTransformMode(0);
        pkStage->SetUseTransform(true);
    }
    return pkStage;
}

// Follows the stage of a clipped effect and multiplies its colour by the clipper texture, leaving
// the alpha as it was. BuildShadows replaces the multiplication with an addition.
NiD3DStageUnit* NiD3DDefaultShader::AddClipStage(NiTextureEffect* pkEffect)
{
    NiTexture* pkClipper = GetRenderer() ? GetRenderer()->GetClipperTexture() : nullptr;
    if (!pkClipper)
        return nullptr;
    // Has to be read before NewStage, which clears the flag.
    const uint32_t uiAlphaArg2 = m_bFirstStageDiffuseAlpha ? TA_DIFFUSE : TA_CURRENT;
    NiD3DStageUnit* pkStage = NewStage(pkClipper, false);
    if (!pkStage)
        return nullptr;
    pkStage->SetFilterMode(0);
    pkStage->SetClampMode(0);
    pkStage->SetTexCoordIndex(TCI_CAMERASPACEPOSITION);
    pkStage->SetStageState(GpuTSS::TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    GpuMatrix kMatrix;
    ComputeClipMatrix(*pkEffect, CameraToWorld(), kMatrix);
    pkStage->SetTransform(kMatrix);
    pkStage->SetTransformMode(0);
    pkStage->SetUseTransform(true);
    pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
    pkStage->SetStageState(GpuTSS::COLORARG1, TA_TEXTURE);
    pkStage->SetStageState(GpuTSS::COLORARG2, TA_CURRENT);
    pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_SELECTARG2);
    pkStage->SetStageState(GpuTSS::ALPHAARG1, TA_TEXTURE);
    pkStage->SetStageState(GpuTSS::ALPHAARG2, uiAlphaArg2);
    return pkStage;
}

// Rebuilds the whole pass list on each call. Returns -1, with no passes, when there is no buffer
// data, or when there is no geometry and either the streams are not ready or the property state is
// missing.
int32_t NiD3DDefaultShader::UpdateRender(NiGeometry* pkGeometry, NiSkinInstance*,
                                         NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                                         const NiEffectSet* pkEffects, const Transform&, const SphereBound&)
{
    RemoveAllPasses();
    // Cleared along with the passes, since it would otherwise point at one that may be gone, and
    // BeginPass would take it for an open pass.
    m_pkBuilding = nullptr;
    if (!pkRendererData)
        return -1;
    if (!pkGeometry && (!pkRendererData->AreStreamsReady() || !pkState))
        return -1;
    if (!m_bEffectStateKnown || pkEffects != m_pkEffectState)
        RebuildEffectLists(pkEffects);

    uint32_t uiSets;
    const NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    // Data that can change reports its own count of texture sets. Static data, or a call without
    // model data, uses the count packed into the buffer's id.
    if (pkData && pkData->GetConsistency() != NiGeometryData::CONSISTENCY_STATIC)
        uiSets = pkData->GetTextureSets();
    else
        uiSets = (pkRendererData->m_uiID & NiDX9GeometryBufferData::ID_TEXTURE_SET_MASK) >>
                 NiDX9GeometryBufferData::ID_TEXTURE_SET_SHIFT;
    if (uiSets > 8)
        uiSets = 8;
    // The highest index, not the count: two sets give 1. No sets also give 0, but then bSets is
    // false and UsableMap refuses the maps.
    m_uiMaxTextureSet = uiSets ? uiSets - 1 : 0;

    Maps kMaps;
    const auto* pkTexturing =
        pkState ? static_cast<const NiTexturingProperty*>(pkState->GetProperty(NiProperty::TEXTURING)) : nullptr;
    const bool bSets = uiSets > 0;
    kMaps.pkBase = UsableMap(pkTexturing, NiTexturingProperty::BASE_INDEX, bSets);
    kMaps.pkDark = UsableMap(pkTexturing, NiTexturingProperty::DARK_INDEX, bSets);
    kMaps.pkDetail = UsableMap(pkTexturing, NiTexturingProperty::DETAIL_INDEX, bSets);
    kMaps.pkGloss = UsableMap(pkTexturing, NiTexturingProperty::GLOSS_INDEX, bSets);
    kMaps.pkGlow = UsableMap(pkTexturing, NiTexturingProperty::GLOW_INDEX, bSets);
    kMaps.pkBump = static_cast<const NiTexturingProperty::BumpMap*>(
        UsableMap(pkTexturing, NiTexturingProperty::BUMP_INDEX, bSets));
    // Decal slots without a texture do not count.
    if (pkTexturing && bSets)
        for (uint32_t i = NiTexturingProperty::DECAL_BASE; i < pkTexturing->GetMaps().GetSize(); i++)
            if (const NiTexturingProperty::Map* pkDecal = UsableMap(pkTexturing, i, bSets))
                kMaps.kDecals.push_back(pkDecal);
    // Without a texturing property the diffuse colour must still be drawn, which APPLY_MODULATE
    // brings about in BuildLitGroup.
    m_uiApplyMode = pkTexturing ? pkTexturing->GetApplyMode() : APPLY_MODULATE;

    kMaps.pkAlpha = pkState ? static_cast<const NiAlphaProperty*>(pkState->GetProperty(NiProperty::ALPHA)) : nullptr;
    m_bBlendsWithAlpha = false;
    m_uiAlphaSource = GpuBlend::ONE;
    if (const NiAlphaProperty* pkAlpha = kMaps.pkAlpha)
    {
        m_bBlendsWithAlpha = pkAlpha->GetAlphaBlending() &&
                             (IsAlphaFactor(pkAlpha->GetSrcBlendMode()) || IsAlphaFactor(pkAlpha->GetDestBlendMode()));
        // Kept for the additive passes, whose light must fade with the surface. With SRCALPHA and
        // an alpha of 0.25, a later light pass adds a quarter of its colour.
        m_uiAlphaSource = BlendFactor(pkAlpha->GetSrcBlendMode());
        kMaps.bAlphaMatters = m_bBlendsWithAlpha || pkAlpha->GetAlphaTesting();
    }
    if (kMaps.bAlphaMatters)
    {
        kMaps.bReserve = kMaps.pkBase && m_uiApplyMode != APPLY_DECAL;
        kMaps.bDiffuseAlpha = m_uiApplyMode != APPLY_REPLACE;
    }

    // The order is that of the blending. Decals cover the lit surface, shadows darken both,
    // environment and glow are added afterwards so that shadows do not dim them, and fog maps
    // cover the result.
    BuildLitGroup(kMaps);
    BuildDecals(kMaps);
    BuildShadows();
    BuildEnvironment(kMaps);
    BuildGlow(kMaps);
    BuildFogMaps();
    // A step may leave its pass open. It has to be closed before CorrectFog, whose own BeginPass
    // would otherwise do nothing.
    EndPass();
    CorrectFog(kMaps);
    return 0;
}

// Computes the sum of the lights and the dark map, times the base and detail maps and the diffuse
// colour. If that does not fit the first pass, light passes add up the sum in the framebuffer and
// a last pass multiplies it by the rest.
void NiD3DDefaultShader::BuildLitGroup(const Maps& kMaps)
{
    const auto& kClipped = m_akEffects[LIGHT_CLIPPED];
    const auto& kUnclipped = m_akEffects[LIGHT_UNCLIPPED];
    size_t uClipped = 0, uUnclipped = 0;
    bool bDark = kMaps.pkDark != nullptr;
    const uint32_t uiSources = uint32_t(kClipped.size() + kUnclipped.size()) + (bDark ? 1 : 0);
    const uint32_t uiTextureStages = (kMaps.pkBase ? 1 : 0) + (kMaps.pkDetail ? 1 : 0);
    bool bWantDiffuse = m_uiApplyMode != APPLY_REPLACE;
    bool bTexturesPlaced = uiTextureStages == 0;
    const auto LightStagesLeft = [&] {
        // A clipped light counts twice, for its own texture and for the clipper.
        return uint32_t(2 * (kClipped.size() - uClipped) + (kUnclipped.size() - uUnclipped)) + (bDark ? 1 : 0);
    };
    const uint32_t uiTextures = NiDX9Renderer::GetMaxSimultaneousTextures() - (kMaps.bReserve ? 1 : 0);

    while (bWantDiffuse || LightStagesLeft() > 0 || !bTexturesPlaced)
    {
        const bool bFirst = GetPassCount() == 0;
        const uint32_t uiLightStages = LightStagesLeft();
        // The diffuse colour needs no stage of its own when it can be folded into a single light
        // stage or into the first texture stage; it is counted here for the other cases.
        const bool bPassDiffuse =
            bWantDiffuse && (uClipped < kClipped.size() || uiLightStages > 1 || uiTextureStages == 0);
        const uint32_t uiFullStages = uiTextureStages + (bPassDiffuse ? 1 : 0);
        bool bFull;
        // The first pass can hold everything if it fits. With 4 textures, no reserve, a dark map,
        // one unclipped light, base, detail and diffuse, 3 + 2 = 5 is too many, so the lights go
        // first. A later pass with lights adds to the framebuffer, so the maps, which must
        // multiply the whole sum, wait for a pass without lights.
        if (bFirst)
            bFull = kClipped.size() < 2 && uiFullStages + uiLightStages <= uiTextures;
        else
            bFull = uiLightStages == 0 && uiFullStages <= uiTextures;
        // A light-only pass with no light left would add nothing.
        if (uiLightStages == 0)
            bFull = true;

        // Factors for later passes: lights are added to the framebuffer, while ZERO with SRCCOLOR
        // multiplies it, so 0.8 in the framebuffer and a stage result of 0.5 leave 0.4.
        if (bFirst)
            BeginPass(0, 0, kMaps.bReserve, kMaps.bDiffuseAlpha);
        else if (uiLightStages > 0)
            BeginPass(m_bBlendsWithAlpha ? m_uiAlphaSource : uint32_t(GpuBlend::ONE), GpuBlend::ONE, kMaps.bReserve,
                      kMaps.bDiffuseAlpha);
        else
            BeginPass(GpuBlend::ZERO, GpuBlend::SRCCOLOR, kMaps.bReserve, kMaps.bDiffuseAlpha);
        const uint32_t uiStagesBefore = m_pkBuilding->GetStageCount();

        bool bLightStage = false;
        // At most one clipped light goes into a pass. The index moves on even if its stage was
        // refused, so the loop cannot stall on it.
        if (uClipped < kClipped.size())
        {
            NiTextureEffect* pkEffect = kClipped[uClipped];
            if (AddEffectStage(pkEffect))
            {
                if (NiD3DStageUnit* pkClip = AddClipStage(pkEffect))
                {
                    pkClip->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
                    pkClip->SetStageState(GpuTSS::ALPHAOP, TOP_SELECTARG2);
                }
                bLightStage = true;
            }
            uClipped++;
        }
        // The dark map first, then the unclipped lights, while they fit.
        while (bDark || uUnclipped < kUnclipped.size())
        {
            NiD3DStageUnit* pkStage = bDark ? AddStage(kMaps.pkDark) : AddEffectStage(kUnclipped[uUnclipped]);
            if (!pkStage)
                break;
            if (bDark)
                bDark = false;
            else
                uUnclipped++;
            // The first light stage of a pass replaces the colour and later ones add to it. A lone
            // light source multiplies by the diffuse colour directly, saving a stage; with
            // several, that would scale just one of them.
            if (bLightStage)
                pkStage->SetStageState(GpuTSS::COLOROP, TOP_ADD);
            else if (bWantDiffuse && uiSources < 2)
            {
                pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
                pkStage->SetStageState(GpuTSS::COLORARG2, TA_DIFFUSE);
                pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_SELECTARG2);
                pkStage->SetStageState(GpuTSS::ALPHAARG2, TA_DIFFUSE);
                bWantDiffuse = false;
            }
            bLightStage = true;
        }

        if (!bFull)
        {
            EndPass();
            if (m_pkBuilding == nullptr && uiLightStages == LightStagesLeft())
                break;   // nothing fitted: the rest cannot be drawn
            continue;
        }

        if (kMaps.pkBase)
        {
            // After light stages the base map multiplies their sum. As the first stage it takes in
            // the diffuse colour itself, or stands alone if none is wanted.
            const bool bAfter = m_pkBuilding->GetStageCount() > uiStagesBefore;
            if (NiD3DStageUnit* pkStage = AddStage(kMaps.pkBase))
            {
                if (bAfter)
                    pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
                else if (bWantDiffuse)
                {
                    pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
                    pkStage->SetStageState(GpuTSS::COLORARG2, TA_DIFFUSE);
                    pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_MODULATE);
                    pkStage->SetStageState(GpuTSS::ALPHAARG2, TA_DIFFUSE);
                    bWantDiffuse = false;
                }
                // The texel's alpha, for the reserved stage to keep.
                if (kMaps.bReserve)
                    pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_SELECTARG1);
            }
        }
        if (kMaps.pkDetail)
        {
            const bool bFirstStage = m_pkBuilding->GetStageCount() == 0;
            if (NiD3DStageUnit* pkStage = AddStage(kMaps.pkDetail))
            {
                // Doubling makes middle grey neutral: a detail texel of 0.5 leaves the colour as
                // it was, a darker one dims and a brighter one lightens it.
                pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE2X);
                if (bFirstStage)
                {
                    pkStage->SetStageState(GpuTSS::COLORARG2, TA_DIFFUSE);
                    pkStage->SetStageState(GpuTSS::ALPHAARG2, TA_DIFFUSE);
                    pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_MODULATE2X);
                    bWantDiffuse = false;
                }
            }
        }
        bTexturesPlaced = true;
        if (bWantDiffuse)
        {
            const bool bAfter = m_pkBuilding->GetStageCount() > 0;
            if (NiD3DStageUnit* pkStage = AddStage(nullptr))
            {
                const uint32_t uiOp = bAfter && m_uiApplyMode == APPLY_MODULATE ? TOP_MODULATE : TOP_SELECTARG1;
                pkStage->SetStageState(GpuTSS::COLOROP, uiOp);
                // With the base alpha kept, the reserved stage applies the diffuse one.
                pkStage->SetStageState(GpuTSS::ALPHAOP, kMaps.bReserve ? uint32_t(TOP_SELECTARG2) : uiOp);
            }
            bWantDiffuse = false;
        }
        // The pass stays open on purpose, so that decals, shadows or fog maps can still join it.
        break;
    }
}

// Blends the decals over the lit surface, inside the first pass where allowed and otherwise in
// passes of their own. uDecal carries over, so decals that did not fit the first way are drawn the
// second.
void NiD3DDefaultShader::BuildDecals(const Maps& kMaps)
{
    size_t uDecal = 0;
    const size_t uCount = kMaps.kDecals.size();
    if (uCount == 0)
        return;
    const bool bReplace = m_uiApplyMode == APPLY_REPLACE;
    if (m_bSinglePassDecals && m_bAllowSinglePassDecals && CompletedPasses() == 0 && !kMaps.bAlphaMatters &&
        bReplace)
    {
        for (; uDecal < uCount; uDecal++)
        {
            NiD3DStageUnit* pkStage = AddStage(kMaps.kDecals[uDecal]);
            if (!pkStage)
                break;
            // Mixes by the texel's alpha inside the pass, the same weighting that SRCALPHA and
            // INVSRCALPHA give against the framebuffer.
            pkStage->SetStageState(GpuTSS::COLOROP, TOP_BLENDTEXTUREALPHA);
        }
        if (uDecal == uCount)
            return;
    }
    EndPass();
    while (uDecal < uCount)
    {
        BeginPass(GpuBlend::SRCALPHA, GpuBlend::INVSRCALPHA, false, false);
        if (m_bSinglePassDecals && bReplace)
        {
            // The first decal keeps its texel where its alpha is; later ones blend in.
            NiD3DStageUnit* pkStage = AddStage(kMaps.kDecals[uDecal]);
            if (!pkStage)
                break;
            pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
            pkStage->SetStageState(GpuTSS::COLORARG2, TA_TEXTURE | TA_ALPHAREPLICATE);
            pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_SELECTARG1);
            for (uDecal++; uDecal < uCount; uDecal++)
            {
                NiD3DStageUnit* pkNext = AddStage(kMaps.kDecals[uDecal]);
                if (!pkNext)
                    break;
                pkNext->SetStageState(GpuTSS::COLOROP, TOP_BLENDTEXTUREALPHA);
                pkNext->SetStageState(GpuTSS::ALPHAOP, TOP_ADD);
            }
        }
        else
        {
            NiD3DStageUnit* pkStage = AddStage(kMaps.kDecals[uDecal]);
            if (!pkStage)
                break;
            if (!bReplace)
            {
                pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
                pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_MODULATE);
                pkStage->SetStageState(GpuTSS::COLORARG2, TA_DIFFUSE);
            }
            // The framebuffer blend is weighted by the decal texel's alpha alone; the diffuse
            // colour affects just the decal's colour.
            pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_SELECTARG1);
            uDecal++;
        }
        EndPass();
    }
    EndPass();
}

// Multiplies the framebuffer by the shadow textures. Without clipped shadows it can go on in the
// multiplying pass that BuildLitGroup left open, because both use the same factors.
void NiD3DDefaultShader::BuildShadows()
{
    const auto& kClipped = m_akEffects[SHADOW_CLIPPED];
    const auto& kUnclipped = m_akEffects[SHADOW_UNCLIPPED];
    if (kClipped.empty() && kUnclipped.empty())
        return;
    if (!(BuildingBlendIs(GpuBlend::ZERO, GpuBlend::SRCCOLOR) && kClipped.empty()))
        EndPass();
    size_t uClipped = 0, uUnclipped = 0;
    while (uClipped < kClipped.size() || uUnclipped < kUnclipped.size())
    {
        BeginPass(GpuBlend::ZERO, GpuBlend::SRCCOLOR, false, false);
        const uint32_t uiBefore = m_pkBuilding->GetStageCount();
        if (uClipped < kClipped.size())
        {
            NiTextureEffect* pkEffect = kClipped[uClipped++];
            // Added, unlike for a light: the pass multiplies the framebuffer, where white changes
            // nothing, so a white clipper texel cancels the shadow beneath it.
            if (AddEffectStage(pkEffect))
                if (NiD3DStageUnit* pkClip = AddClipStage(pkEffect))
                    pkClip->SetStageState(GpuTSS::COLOROP, TOP_ADD);
        }
        while (uUnclipped < kUnclipped.size())
        {
            const bool bAfterFirst = m_pkBuilding->GetStageCount() > 0;
            NiD3DStageUnit* pkStage = AddEffectStage(kUnclipped[uUnclipped]);
            if (!pkStage)
                break;
            uUnclipped++;
            if (bAfterFirst)
                pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
        }
        // Nothing more fits this pass. If it was joined with stages already in it, the loop closes
        // it and tries a fresh one; if it was empty to begin with, another pass would fare no
        // better.
        const bool bStuck = m_pkBuilding->GetStageCount() == uiBefore && uClipped >= kClipped.size();
        if (bStuck && uiBefore == 0)
            break;   // nothing fits a fresh pass
        if (bStuck || uClipped < kClipped.size() || uUnclipped < kUnclipped.size())
            EndPass();
    }
}

// Adds the environment map, bent by the bump map and scaled by the gloss map where there is room
// for them. The gloss map is given up first, then the bump map, and the environment map itself is
// kept.
void NiD3DDefaultShader::BuildEnvironment(const Maps& kMaps)
{
    if (m_akEffects[ENVIRONMENT].empty())
        return;
    NiTextureEffect* pkEnvironment = m_akEffects[ENVIRONMENT][0];
    const NiTexturingProperty::BumpMap* pkBump = m_uiBumpOp != TOP_DISABLE ? kMaps.pkBump : nullptr;
    const NiTexturingProperty::Map* pkGloss = kMaps.pkGloss;
    const uint32_t uiStages = NiDX9Renderer::GetMaxTextureBlendStages();
    const uint32_t uiTextures = NiDX9Renderer::GetMaxSimultaneousTextures();
    const auto Wanted = [&] { return 1u + (pkGloss ? 1u : 0u) + (pkBump ? 1u : 0u); };
    const uint32_t uiReserve = kMaps.bReserve ? 1 : 0;
    while ((pkGloss || pkBump) && Wanted() + uiReserve > uiStages && Wanted() + uiReserve > uiTextures)
    {
        if (pkGloss)
            pkGloss = nullptr;
        else
            pkBump = nullptr;
    }
    // Gloss multiplies everything computed so far in the pass, so joining an additive pass would
    // dim its earlier light as well. It therefore forces a pass of its own.
    if (pkGloss || !BuildingBlendIs(GpuBlend::ONE, GpuBlend::ONE) || m_uiStageBudget < Wanted() ||
        m_uiTextureBudget < Wanted())
        EndPass();
    const bool bJoined = IsBuilding();
    if (!bJoined)
        BeginPass(m_bBlendsWithAlpha ? m_uiAlphaSource : uint32_t(GpuBlend::ONE), GpuBlend::ONE, kMaps.bReserve,
                  false);
    // The bump stage shifts the coordinates of the stage right after it, so it must come directly
    // before the environment map, and is worth adding only if both fit.
    if (pkBump && m_uiStageBudget >= 2 && m_uiTextureBudget >= 2)
        AddBumpStage(pkBump);
    const bool bAfter = m_pkBuilding->GetStageCount() > 0;
    if (NiD3DStageUnit* pkStage = AddEffectStage(pkEnvironment))
        if (bJoined && bAfter)
            pkStage->SetStageState(GpuTSS::COLOROP, TOP_ADD);
    if (pkGloss)
        if (NiD3DStageUnit* pkStage = AddStage(pkGloss))
            pkStage->SetStageState(GpuTSS::COLOROP, TOP_MODULATE);
}

// Joins an additive pass, such as the one BuildEnvironment leaves open, if it blends ONE with ONE
// and has room. The glow comes after the gloss stage there, so gloss does not scale it.
void NiD3DDefaultShader::BuildGlow(const Maps& kMaps)
{
    if (!kMaps.pkGlow)
        return;
    if (!(BuildingBlendIs(GpuBlend::ONE, GpuBlend::ONE) && m_uiStageBudget > 0 && m_uiTextureBudget > 0))
        EndPass();
    const bool bJoined = IsBuilding();
    if (!bJoined)
        BeginPass(m_bBlendsWithAlpha ? m_uiAlphaSource : uint32_t(GpuBlend::ONE), GpuBlend::ONE, kMaps.bReserve,
                  false);
    if (NiD3DStageUnit* pkStage = AddStage(kMaps.pkGlow))
        pkStage->SetStageState(GpuTSS::COLOROP, bJoined ? TOP_ADD : TOP_SELECTARG1);
}

// Fog maps go into the first pass while no pass has been completed, as the blend then covers the
// whole surface colour. Once there are more passes, a fog map has to cover their combined result
// and is blended over the framebuffer.
void NiD3DDefaultShader::BuildFogMaps()
{
    const auto& kFogMaps = m_akEffects[FOG];
    size_t uFog = 0;
    if (m_bSinglePassDecals && CompletedPasses() == 0)
    {
        for (; uFog < kFogMaps.size(); uFog++)
        {
            NiD3DStageUnit* pkStage = AddEffectStage(kFogMaps[uFog]);
            if (!pkStage)
                break;
            pkStage->SetStageState(GpuTSS::COLOROP, TOP_BLENDTEXTUREALPHA);
        }
    }
    if (uFog == kFogMaps.size())
        return;
    if (!BuildingBlendIs(GpuBlend::SRCALPHA, GpuBlend::INVSRCALPHA))
        EndPass();
    for (; uFog < kFogMaps.size(); uFog++)
    {
        BeginPass(GpuBlend::SRCALPHA, GpuBlend::INVSRCALPHA, false, false);
        if (NiD3DStageUnit* pkStage = AddEffectStage(kFogMaps[uFog]))
            pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_SELECTARG1);
        EndPass();
    }
}

// Fogging each pass with the real colour would add that colour several times. Instead the passes
// fade to black and one last pass adds the fog once. If fog leaves 0.25 of the surface, light
// passes c1 and c2 give 0.25 * (c1 + c2), and the last pass adds 0.75 of the fog colour, scaled by
// the source factor.
void NiD3DDefaultShader::CorrectFog(const Maps& kMaps)
{
    const uint32_t uiPasses = GetPassCount();
    if (uiPasses <= 1 || !kMaps.pkAlpha || !kMaps.pkAlpha->GetAlphaBlending())
        return;
    m_aucFogFlags.assign(uiPasses, 1);
    for (uint32_t i = 1; i < uiPasses; i++)
    {
        const NiD3DRenderStateSet* pkSet = GetPass(i) ? GetPass(i)->GetRenderStateSet() : nullptr;
        uint32_t uiSrc = 0, uiDst = 0;
        bool bSaved;
        if (pkSet)
        {
            pkSet->GetRenderState(GpuRS::SRCBLEND, uiSrc, bSaved);
            pkSet->GetRenderState(GpuRS::DESTBLEND, uiDst, bSaved);
        }
        // Additive and alpha-blended passes keep fog. A pass with source ZERO multiplies what has
        // already faded, and fogging it would fade it twice. A pass that reaches the third test
        // replaces or rescales earlier ones, so their fog is turned off and its own counts.
        if (uiSrc == GpuBlend::SRCCOLOR || uiSrc == GpuBlend::INVSRCCOLOR || uiDst == GpuBlend::INVSRCCOLOR ||
            uiDst == GpuBlend::DESTCOLOR)
            m_aucFogFlags[i] = 1;
        else if (uiSrc == GpuBlend::ZERO || uiSrc == GpuBlend::DESTCOLOR)
            m_aucFogFlags[i] = 0;
        else if (uiDst == GpuBlend::ZERO || uiDst == GpuBlend::SRCCOLOR)
        {
            for (uint32_t j = 0; j < i; j++)
                m_aucFogFlags[j] = 0;
            m_aucFogFlags[i] = 1;
        }
        else
            m_aucFogFlags[i] = 1;
    }
    for (uint32_t i = 0; i < uiPasses; i++)
    {
        NiD3DShaderPass* pkPass = GetPass(i);
        if (!pkPass)
            continue;
        NiD3DRenderStateSet* pkSet = pkPass->GetRenderStateSet();
        // The first pass has no state set from BeginPass, so it gets one here to hold the fog
        // states.
        if (!pkSet)
        {
            pkSet = NiD3DRenderStateSet::Create();
            pkPass->SetRenderStateSet(pkSet);
        }
        // Saved, so that the next geometry finds the fog as its properties left it.
        pkSet->SetRenderState(GpuRS::FOGENABLE, m_aucFogFlags[i], true);
        if (m_aucFogFlags[i])
            pkSet->SetRenderState(GpuRS::FOGCOLOR, 0xFF000000, true);
    }
    BeginPass(m_uiAlphaSource, GpuBlend::ONE, false, false);
    // The set is there because this pass comes after at least two others, and BeginPass creates
    // one for any pass but the first.
    m_pkBuilding->GetRenderStateSet()->SetRenderState(GpuRS::TEXTUREFACTOR, 0xFF000000, true);
    if (NiD3DStageUnit* pkStage = AddStage(nullptr))
    {
        // The colour is the black texture factor, so the fog states the properties left in force
        // supply all the visible colour. The alpha is the diffuse one that NewStage put in
        // ALPHAARG1.
        pkStage->SetStageState(GpuTSS::COLOROP, TOP_SELECTARG1);
        pkStage->SetStageState(GpuTSS::COLORARG1, TA_TFACTOR);
        pkStage->SetStageState(GpuTSS::ALPHAOP, TOP_SELECTARG1);
    }
    EndPass();
}
