/*
 * Draws geometry through a technique of a shared effect file, with the effect supplying the
 * passes, shaders and states. HandleDeviceReset finds the technique, AttachEffect takes a
 * reference to its effect, and BuildStreamDeclaration derives the vertex layout from the shader
 * inputs and two text annotations. Per object, PrepareRender selects the technique, FirstPass
 * opens the effect, SetupTransforms and SetupPrograms feed each pass, FinishPass closes it, and
 * NextPass advances and finally ends the effect. The pass index and count are shared state across
 * these calls, so Begin/End and BeginPass/EndPass pair up only if they run in that order.
 */
#include "engine/renderer/NiD3DXEffectShader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/renderer/NiD3DRenderStateSet.h"
#include "engine/renderer/NiD3DTimeSyncController.h"
#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9GeometryBufferData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/renderer/NiDX9VertexHost.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSkinInstance.h"
#include "platform/effect/GpuEffect.h"

constinit const NiTypeRecord NiD3DXEffectShader::ms_Type = {"NiD3DXEffectShader", &NiD3DShader::ms_Type};

namespace
{
// With these flags the effect neither saves device state in Begin nor restores it in End, so
// whatever a pass sets stays on the device. FinishRender does the cleanup instead.
constexpr uint32_t EFFECT_BEGIN_FLAGS = GpuEffectBegin::DONOTSAVESTATE | GpuEffectBegin::DONOTSAVESHADERSTATE |
                                        GpuEffectBegin::DONOTSAVESAMPLERSTATE;

const char* UsageName(uint32_t uiUsage)
{
    // Indexed by the usage number, so the order matters: 0 gives POSITION and 5 gives TEXCOORD.
    // Numbers from 14 up give an empty name.
    static const char* const s_apcNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                             "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                             "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    return uiUsage < sizeof(s_apcNames) / sizeof(s_apcNames[0]) ? s_apcNames[uiUsage] : "";
}

// The number after "<USAGE><index>=" (or "<USAGE>=" for index 0) in the
// text; 0 when neither occurs. A plain substring search: "NORMAL0=" is
// also found inside "BINORMAL0=".
int32_t SemanticValue(const char* pcText, const GpuEffectSemantic& kSemantic)
{
    if (!pcText)
        return 0;
    // The longest result fits: 12 letters for BLENDINDICES, up to 10 digits, the equals sign and
    // the terminator make 24 bytes.
    char acPattern[32];
    snprintf(acPattern, sizeof(acPattern), "%s%u=", UsageName(kSemantic.Usage), kSemantic.UsageIndex);
    const char* pcFound = strstr(pcText, acPattern);
    if (!pcFound && kSemantic.UsageIndex == 0)
    {
        snprintf(acPattern, sizeof(acPattern), "%s=", UsageName(kSemantic.Usage));
        pcFound = strstr(pcText, acPattern);
    }
    // acPattern holds whichever form matched last, so its length skips exactly to the digits. atoi
    // stops at the first character that is not a digit, so the text may go on with further
    // entries.
    return pcFound ? atoi(pcFound + strlen(acPattern)) : 0;
}

// 1 + the largest number after any "=" of the text (none counts 0).
uint32_t StreamCount(const char* pcStreams)
{
    if (!pcStreams)
        return 1;
    // For "POSITION0=0 TEXCOORD0=1" the largest is 1, giving 2 streams. Starting at 0 means text
    // without numbers still yields one stream.
    int32_t iLargest = 0;
    for (const char* p = strchr(pcStreams, '='); p; p = strchr(p + 1, '='))
    {
        const int32_t iValue = atoi(p + 1);
        if (iValue > iLargest)
            iLargest = iValue;
    }
    return uint32_t(iLargest) + 1;
}

// The renderer as its declarations see it. One per process, like the
// renderer: a declaration keeps its host for its life.
class RendererVertexHost final : public NiDX9VertexHost
{
public:
    // The getters below use this without a check; VertexHostOf sets it to a non-null renderer
    // before it hands the host out.
    NiDX9Renderer* m_pkRenderer = nullptr;
    GpuDevice* GetD3DDevice() const override { return m_pkRenderer->GetD3DDevice(); }
    NiDX9BufferCache* GetBufferCache() const override { return m_pkRenderer->GetBufferCache(); }
    uint32_t GetMaxStreams() const override { return m_pkRenderer->GetDeviceCaps().MaxStreams; }
    bool GetSoftwareVertexProcessing() const override { return m_pkRenderer->GetSoftwareVertexProcessing(); }
};

// Since all declarations share the one host, a call with another renderer redirects the earlier
// ones as well. A null renderer returns null and leaves the host as it was.
NiDX9VertexHost* VertexHostOf(NiDX9Renderer* pkRenderer)
{
    static RendererVertexHost s_kHost;
    if (!pkRenderer)
        return nullptr;
    s_kHost.m_pkRenderer = pkRenderer;
    return &s_kHost;
}

// A missing annotation and a failed read both give null, which SemanticValue reads as 0 and
// StreamCount as a single stream.
const char* AnnotationText(GpuEffect* pkEffect, GpuEffectHandle hTechnique, const char* pcName)
{
    GpuEffectHandle hAnnotation = pkEffect->GetAnnotationByName(hTechnique, pcName);
    const char* pcText = nullptr;
    if (!hAnnotation || GpuFailed(pkEffect->GetString(hAnnotation, &pcText)))
        return nullptr;
    return pcText;
}
}

NiD3DXEffectShader::NiD3DXEffectShader()
{
    for (uint32_t i = 0; i < m_uiPassArrayCapacity; i++)
        m_ppkPasses[i] = nullptr;
}

NiD3DXEffectShader::~NiD3DXEffectShader()
{
    DetachEffect();
}

// Releases only the reference obtained through QueryEffect. Both pointers are cleared together, so
// the next AttachEffect sees a different effect and queries again, and a repeated call does
// nothing. The technique handle is left to the caller.
void NiD3DXEffectShader::DetachEffect()
{
    if (m_pkD3DXEffect)
        m_pkD3DXEffect->Release();
    m_pkD3DXEffect = nullptr;
    m_pkEffect = nullptr;
}

// Attaching the same effect again only swaps the technique handle and takes no second reference.
// The result is true only when both an effect and a handle are present; on false, whatever was
// passed is still stored.
bool NiD3DXEffectShader::AttachEffect(GpuEffectBase* pkEffect, GpuEffectHandle hTechnique)
{
    if (pkEffect != m_pkEffect)
    {
        DetachEffect();
        m_pkEffect = pkEffect;
        m_pkD3DXEffect = pkEffect ? pkEffect->QueryEffect() : nullptr;
    }
    m_hTechnique = hTechnique;
    return m_pkD3DXEffect && m_hTechnique;
}

bool NiD3DXEffectShader::Initialize(NiDX9Renderer* pkRenderer)
{
    if (m_bInitialized)
        return true;
    if (!pkRenderer)
        return false;
    NiD3DShaderInterface::Initialize(pkRenderer);
    // The name is the key by which HandleDeviceReset looks up the technique, so without one there
    // is nothing to attach.
    if (!m_pcName || !m_pcName[0])
        return false;
    HandleDeviceReset();
    return m_pkD3DXEffect && m_hTechnique;
}

int32_t NiD3DXEffectShader::PrepareRender(NiGeometry* pkGeometry, NiSkinInstance* pkSkin,
                                          NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                                          const NiEffectSet* pkEffects, const Transform& kWorld,
                                          const SphereBound& kBound)
{
    const int32_t iResult =
        NiD3DShader::PrepareRender(pkGeometry, pkSkin, pkRendererData, pkState, pkEffects, kWorld, kBound);
    // Attaches late when the effect was absent at initialization or was dropped with the device.
    // If this fails too, FirstPass reports zero passes.
    if (!m_pkD3DXEffect || !m_hTechnique)
        HandleDeviceReset();
    // The effect object is shared by the techniques of its file and holds one current technique,
    // so it must be chosen again for each render, before FirstPass calls Begin.
    if (m_pkD3DXEffect)
        m_pkD3DXEffect->SetTechnique(m_hTechnique);
    return iResult;
}

bool NiD3DXEffectShader::SetupGeometry(NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return false;
    if (m_pkTechnique && m_pkTechnique->GetUsesTime())
    {
        auto* pkController = new NiD3DTimeSyncController;
        pkController->SetTarget(pkGeometry);
        // The time must update even where nothing else below the root does.
        for (NiAVObject* pkObject = pkGeometry; pkObject; pkObject = pkObject->GetParent())
            pkObject->SetSelectiveUpdate(true);
    }
    // AttachEffect alone builds no declaration, so this covers an effect attached directly. It
    // returns at once if a declaration exists.
    BuildStreamDeclaration();
    return NiD3DShader::SetupGeometry(pkGeometry);
}

// Merges the vertex shader inputs of all passes into one declaration, as the passes draw the same
// vertices. An existing declaration is kept; HandleDeviceLost clears it so that it can be rebuilt.
void NiD3DXEffectShader::BuildStreamDeclaration()
{
    if (m_pkDeclaration || !m_pkD3DXEffect || !m_hTechnique)
        return;
    GpuEffect* pkEffect = m_pkD3DXEffect;
    GpuEffectTechniqueDesc kTechnique;
    if (GpuFailed(pkEffect->GetTechniqueDesc(m_hTechnique, &kTechnique)))
        return;

    struct Input
    {
        GpuEffectSemantic m_kSemantic;
        bool m_bRepeat;
    };
    std::vector<Input> kInputs;
    std::vector<GpuEffectSemantic> kPassInputs;
    for (uint32_t i = 0; i < kTechnique.Passes; i++)
    {
        GpuEffectHandle hPass = pkEffect->GetPass(m_hTechnique, i);
        GpuEffectPassDesc kPass;
        if (!hPass || GpuFailed(pkEffect->GetPassDesc(hPass, &kPass)) || !kPass.pVertexShaderFunction)
            continue;
        kPassInputs.clear();
        if (!GpuGetShaderInputSemantics(kPass.pVertexShaderFunction, kPassInputs))
            continue;
        // Each pass is compared only with the inputs gathered before it. With POSITION0 and
        // NORMAL0 in pass 0, and POSITION0 and TEXCOORD0 in pass 1, the list holds four inputs
        // with the second POSITION0 marked as a repeat, so three are distinct.
        const size_t uEarlier = kInputs.size();
        for (const GpuEffectSemantic& kSemantic : kPassInputs)
        {
            bool bRepeat = false;
            for (size_t j = 0; j < uEarlier && !bRepeat; j++)
                bRepeat = kInputs[j].m_kSemantic.Usage == kSemantic.Usage &&
                          kInputs[j].m_kSemantic.UsageIndex == kSemantic.UsageIndex;
            kInputs.push_back({kSemantic, bRepeat});
        }
    }
    if (kInputs.empty())
        return;

    const char* pcStreams = AnnotationText(pkEffect, m_hTechnique, "Streams");
    const char* pcSizes = AnnotationText(pkEffect, m_hTechnique, "Sizes");
    uint32_t uiDistinct = 0;
    for (const Input& kInput : kInputs)
        uiDistinct += kInput.m_bRepeat ? 0 : 1;

    // More streams than the device has: the shader stays without a
    // declaration rather than filling one that was never made.
    NiDX9StreamDeclaration* pkDeclaration =
        NiDX9StreamDeclaration::Create(VertexHostOf(m_kBinding.m_pkRenderer), uiDistinct, StreamCount(pcStreams));
    if (!pkDeclaration)
        return;
    uint32_t uiEntry = 0;
    for (const Input& kInput : kInputs)
    {
        if (kInput.m_bRepeat)
            continue;
        // 0 when the "Sizes" text is absent or does not mention this input.
        uint32_t uiType = uint32_t(SemanticValue(pcSizes, kInput.m_kSemantic));
        int32_t iParameter = 0;
        uint32_t uiUsage = 0, uiMethod = 0;
        if (!NiDX9StreamDeclaration::ParameterFromUsage(kInput.m_kSemantic.Usage, kInput.m_kSemantic.UsageIndex,
                                                        uiType, iParameter, uiUsage, uiMethod))
            continue;
        // An input the "Streams" text does not mention goes to stream 0, so without that
        // annotation everything shares one stream. StreamCount reads the same numbers, which keeps
        // a listed stream below the count passed to Create.
        const uint32_t uiStream = uint32_t(SemanticValue(pcStreams, kInput.m_kSemantic));
        pkDeclaration->SetEntry(uiStream, uiEntry, uiEntry, iParameter, uiType, uiUsage,
                                kInput.m_kSemantic.UsageIndex, uiMethod);
        // Advances only after an entry is written, so repeats and inputs without a parameter leave
        // no gap.
        uiEntry++;
    }
    pkDeclaration->SetSoftwareProcessing(m_bSoftwareVP);
    SetDeclaration(pkDeclaration);
}

int32_t NiD3DXEffectShader::SetupTransforms(NiGeometry* pkGeometry, NiSkinInstance* pkSkin,
                                            NiSkinPartition::Partition* pkPartition,
                                            NiDX9GeometryBufferData* pkRendererData, const NiPropertySet* pkState,
                                            const NiEffectSet* pkEffects, const Transform& kWorld,
                                            const SphereBound& kBound)
{
    NiDX9DeviceState* pkDeviceState = m_kBinding.m_pkDeviceState;
    NiDX9Renderer* pkRenderer = m_kBinding.m_pkRenderer;
    if (pkDeviceState)
        pkDeviceState->SetSoftwareVertexProcessing(m_bSoftwareVP);
    int32_t iResult = 0;
    // A pass with a vertex shader gets its matrices through the renderer and effect parameters;
    // other passes take the base class's transform setup. PassHasVertexShader is asked per pass,
    // so one technique may mix both.
    if (m_pkTechnique && m_pkTechnique->PassHasVertexShader(m_uiCurrentPass) && pkDeviceState && pkRenderer)
    {
        if (pkPartition)
        {
            // Bone matrices depend on the object and partition, not on the pass, so they are
            // computed once and later passes reuse them.
            if (m_uiCurrentPass == 0)
                pkRenderer->ComputeBoneMatrices(pkSkin, kWorld, true, m_uiBoneMatrixRows, m_bBoneCalcRoot,
                                                pkPartition->m_pusPaletteBones, pkPartition->m_usPaletteSize);
            pkDeviceState->SetBonesPerVertex(pkPartition->m_usWeightsPerVertex);
        }
        else
        {
            // Resets the count a previously drawn skinned partition may have left behind.
            pkDeviceState->SetBonesPerVertex(0);
        }
        pkRenderer->SetModelTransform(kWorld, false);
    }
    else
    {
        iResult = NiD3DShader::SetupTransforms(pkGeometry, pkSkin, pkPartition, pkRendererData, pkState, pkEffects,
                                               kWorld, kBound);
    }
    // Parameters are set in both branches and for every pass, after the transforms above.
    if (m_pkTechnique)
    {
        for (auto* pkNode = m_pkTechnique->GetParameters().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
            pkNode->m_pElement->SetParameterValue(pkState, pkGeometry, m_pkD3DXEffect, pkSkin, pkPartition);
    }
    return iResult;
}

int32_t NiD3DXEffectShader::SetupPrograms(NiGeometry* pkGeometry, NiSkinInstance*,
                                          NiSkinPartition::Partition* pkPartition,
                                          NiDX9GeometryBufferData* pkRendererData, const NiPropertySet*,
                                          const NiEffectSet*, const Transform&, const SphereBound&)
{
    NiDX9DeviceState* pkDeviceState = m_kBinding.m_pkDeviceState;
    // Stage i reads texture coordinate set i with its texture transform disabled. This comes
    // before BeginPass so that the pass's own states can override these defaults.
    if (m_uiCurrentPass == 0 && pkDeviceState)
    {
        const uint32_t uiStages = NiDX9Renderer::GetMaxTextureBlendStages();
        for (uint32_t i = 0; i < uiStages; i++)
        {
            pkDeviceState->SetStageState(i, GpuTSS::TEXCOORDINDEX, i, false);
            pkDeviceState->SetStageState(i, GpuTSS::TEXTURETRANSFORMFLAGS, 0, false);
        }
    }
    if (m_pkD3DXEffect)
    {
        // Valid only between the Begin in FirstPass and the matching End; FinishPass supplies the
        // EndPass.
        m_pkD3DXEffect->BeginPass(m_uiCurrentPass);
        m_pkD3DXEffect->CommitChanges();
    }
    if (m_uiCurrentPass == 0 && pkDeviceState)
    {
        // The buffer data passed in wins, then the partition's, then the model data's. This runs
        // in pass 0 only, so later passes keep the vertex format.
        NiDX9GeometryBufferData* pkData = pkRendererData;
        if (!pkData && pkPartition)
            pkData = static_cast<NiDX9GeometryBufferData*>(pkPartition->m_pkRendererData);
        if (!pkData && pkGeometry && pkGeometry->GetModelData())
            pkData = static_cast<NiDX9GeometryBufferData*>(pkGeometry->GetModelData()->GetRendererData());
        if (pkData)
        {
            // A nonzero FVF code describes the vertices by itself; zero means the layout is in the
            // declaration object.
            if (pkData->m_uiFVF != 0)
                pkDeviceState->SetFVF(pkData->m_uiFVF, false);
            else
                pkDeviceState->SetDeclaration(pkData->m_pkVertexDeclaration, false);
        }
    }
    return 0;
}

int32_t NiD3DXEffectShader::FinishPass(NiGeometry*, NiSkinInstance*, NiSkinPartition::Partition*,
                                       NiDX9GeometryBufferData*, const NiPropertySet*, const NiEffectSet*,
                                       const Transform&, const SphereBound&)
{
    // Must run before NextPass, which may call End, and End requires the pass to be closed.
    if (m_pkD3DXEffect)
        m_pkD3DXEffect->EndPass();
    return 0;
}

int32_t NiD3DXEffectShader::FinishRender(NiGeometry*, NiSkinInstance*, NiDX9GeometryBufferData*,
                                         const NiPropertySet*, const NiEffectSet*, const Transform&,
                                         const SphereBound&)
{
    if (NiDX9DeviceState* pkDeviceState = m_kBinding.m_pkDeviceState)
    {
        // Clears whichever programs are current, since the effect does not restore them, and then
        // puts the saved render states back.
        pkDeviceState->ClearPixelShader(pkDeviceState->GetPixelShader());
        pkDeviceState->ClearVertexShader(pkDeviceState->GetVertexShader());
        if (m_pkRenderStates)
            m_pkRenderStates->Restore(*pkDeviceState);
    }
    return 0;
}

uint32_t NiD3DXEffectShader::FirstPass()
{
    m_uiCurrentPass = 0;
    m_uiPassCount = 0;
    if (!m_pkD3DXEffect)
        return 0;
    m_pkD3DXEffect->Begin(&m_uiPassCount, EFFECT_BEGIN_FLAGS);
    // With no passes the caller has nothing to loop over, so the effect is closed here.
    if (m_uiPassCount == 0)
        m_pkD3DXEffect->End();
    return m_uiPassCount;
}

// Returns the passes left, counting the new current one: with three passes the calls give 2, 1 and
// 0.
uint32_t NiD3DXEffectShader::NextPass()
{
    m_uiCurrentPass++;
    if (m_uiCurrentPass >= m_uiPassCount)
    {
        // Equality makes End run once. After three passes the index reaches 3 and ends the effect;
        // it is then held at 3, so a further call steps to 4 and skips End. With zero passes the
        // index is 1 against 0, and FirstPass has already ended it.
        if (m_pkD3DXEffect && m_uiCurrentPass == m_uiPassCount)
            m_pkD3DXEffect->End();
        m_uiCurrentPass = m_uiPassCount;
        return 0;
    }
    return m_uiPassCount - m_uiCurrentPass;
}

// Goes through the loader to its effects as a whole, not just this shader's. The reset count is 0
// when no renderer is bound.
void NiD3DXEffectShader::HandleSharedDeviceLost()
{
    NiD3DXEffectLoader::GetLoader();
    NiD3DXEffectLoader::HandleEffectsLost(m_kBinding.m_pkRenderer ? m_kBinding.m_pkRenderer->GetResetCount() : 0);
}

void NiD3DXEffectShader::HandleSharedDeviceReset()
{
    NiD3DXEffectLoader::GetLoader();
    NiD3DXEffectLoader::HandleEffectsReset(m_kBinding.m_pkRenderer ? m_kBinding.m_pkRenderer->GetResetCount() : 0);
}

void NiD3DXEffectShader::HandleDeviceLost()
{
    // The file's release reaches every shader of its techniques, this one
    // included; the nested call finds the file's effect gone already.
    if (m_pkTechnique && m_pkTechnique->GetFile())
        m_pkTechnique->GetFile()->ReleaseEffect();
    DetachEffect();
    // The handle belongs to the released effect and must not outlive it. m_pkTechnique stays,
    // because HandleDeviceReset finds the file through it.
    m_hTechnique = nullptr;
    SetDeclaration(nullptr);
    // Otherwise Initialize would return early and never attach the effect again.
    m_bInitialized = false;
}

void NiD3DXEffectShader::HandleDeviceReset()
{
    NiD3DXEffectFile* pkFile = m_pkTechnique ? m_pkTechnique->GetFile() : nullptr;
    if (!pkFile)
        return;
    // The first shader of a file to get here reloads the effect; the others find it loaded and
    // only attach. The renderer is set before loading, and handles are resolved before one is read
    // below.
    if (!pkFile->GetEffect())
    {
        NiD3DXEffectLoader::GetLoader();
        NiD3DXEffectLoader::SetEffectRenderer(m_kBinding.m_pkRenderer);
        NiD3DXEffectLoader::GetEffectFile(pkFile->GetName());
        pkFile->ResolveHandles();
        if (!pkFile->GetEffect())
            return;
    }
    // An unknown name or implementation gives a null handle, so AttachEffect fails and
    // BuildStreamDeclaration returns without building.
    NiD3DXEffectTechnique* pkTechnique = pkFile->GetTechniqueSets().GetTechnique(m_pcName, m_uiActualImplementation);
    AttachEffect(pkFile->GetEffect(), pkTechnique ? pkTechnique->GetHandle() : nullptr);
    BuildStreamDeclaration();
}

namespace
{
// Every pass (true without passes) or some pass has the program kind.
bool PassesHave(const NiD3DXEffectTechnique* pkTechnique, bool bVertex, bool bEvery)
{
    if (!pkTechnique)
        return false;
    for (uint32_t i = 0; i < pkTechnique->GetPassCount(); i++)
    {
        const bool bHas = bVertex ? pkTechnique->PassHasVertexShader(i) : pkTechnique->PassHasPixelShader(i);
        // The first pass that differs from bEvery settles the answer: a pass lacking the program
        // makes "every" false, a pass having it makes "some" true. Without a technique both are
        // false.
        if (bHas != bEvery)
            return !bEvery;
    }
    return bEvery;
}
}

// Also true for a technique with zero passes, where AnyPassHasVertexProgram is false, so one does
// not imply the other.
bool NiD3DXEffectShader::AllPassesHaveVertexProgram()
{
    return PassesHave(m_pkTechnique, true, true);
}

bool NiD3DXEffectShader::AnyPassHasVertexProgram()
{
    return PassesHave(m_pkTechnique, true, false);
}

bool NiD3DXEffectShader::AllPassesHavePixelProgram()
{
    return PassesHave(m_pkTechnique, false, true);
}

bool NiD3DXEffectShader::AnyPassHasPixelProgram()
{
    return PassesHave(m_pkTechnique, false, false);
}
