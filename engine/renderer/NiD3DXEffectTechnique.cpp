/*
 * Turns one technique of an effect into engine data and, on request, into a shader the device has
 * accepted. ParseTechnique collects name, annotations and shader versions in a shared record, and
 * InitFromDesc copies that record into the technique object. ResolveHandle then ties the object to
 * a live effect; without that step GetShader has no handle to validate and returns null. GetShader
 * may switch the device's vertex processing mode while it validates, puts the mode back, and keeps
 * the resulting shader, so later calls skip the whole procedure.
 */
#include "engine/renderer/NiD3DXEffectTechnique.h"

#include <cstring>
#include <strings.h>

#include "engine/renderer/NiD3DShaderConstantMap.h"
#include "engine/renderer/NiD3DXEffectParameter.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiD3DXEffectStateManager.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/ShaderRequirementInfo.h"
#include "library/foundation/CQSID.h"
#include "platform/effect/GpuEffect.h"

namespace
{
// Reset by each ParseTechnique call, even one that fails, so a pointer kept from an earlier call
// shows the newer technique's values.
NiD3DXTechniqueDesc s_kDesc;

// Ranges and words of an implementation description.
constexpr uint32_t RANGE_PIXEL = 0;
constexpr uint32_t RANGE_VERTEX = 1;
constexpr uint32_t RANGE_USER = 2;
// Word indexes in the requirement description. NiD3DXEffectTechniqueSet.cpp defines the same two
// for reading them back, so both places must agree.
constexpr uint32_t WORD_BONES = 0;
constexpr uint32_t WORD_NBT = 1;

// The annotation's value when it is of the kind; the field stays otherwise.
void ReadString(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, const char*& rpcValue)
{
    const char* pcValue = nullptr;
    if (!GpuFailed(pkEffect->GetString(hAnnotation, &pcValue)))
        rpcValue = pcValue;
}
// The effect delivers a signed integer and the cast keeps its bits, so an annotation of -1 becomes
// 4294967295. For "implementation" such a number lies beyond any usable slot.
void ReadUInt(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, uint32_t& ruiValue)
{
    int32_t iValue = 0;
    if (!GpuFailed(pkEffect->GetInt(hAnnotation, &iValue)))
        ruiValue = uint32_t(iValue);
}
void ReadBool(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, bool& rbValue)
{
    bool bValue = false;
    if (!GpuFailed(pkEffect->GetBool(hAnnotation, &bValue)))
        rbValue = bValue;
}

// Compares without regard to case. A missing or unknown text both give NBT_NONE, so a misspelt
// method is not reported anywhere.
uint32_t NBTMethodOf(const char* pcText)
{
    if (!pcText)
        return NiD3DXTechniqueDesc::NBT_NONE;
    if (strcasecmp(pcText, "SGE") == 0)
        return NiD3DXTechniqueDesc::NBT_SGE;
    if (strcasecmp(pcText, "MAX") == 0)
        return NiD3DXTechniqueDesc::NBT_MAX;
    if (strcasecmp(pcText, "ATI") == 0)
        return NiD3DXTechniqueDesc::NBT_ATI;
    return NiD3DXTechniqueDesc::NBT_NONE;
}

// Sorts one annotation into the record by its name, ignoring case. Unknown names are skipped. If
// two annotations target the same field, the later readable one wins. The NBT text is only passed
// back through rpcNBT, because the caller translates it once after the last annotation.
void ReadAnnotation(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, const char* pcName,
                    NiD3DXTechniqueDesc& kDesc, const char*& rpcNBT)
{
    // Pairs an annotation name with a pointer to the bool member it fills, so a new flag needs one
    // table row and no further branch.
    struct BoolAnnotation
    {
        const char* m_pcName;
        bool NiD3DXTechniqueDesc::*m_pbField;
    };
    static const BoolAnnotation s_akBools[] = {
        {"usesnirenderstate", &NiD3DXTechniqueDesc::m_bUsesPropertyState},
        {"usesnilightstate", &NiD3DXTechniqueDesc::m_bUsesLights},
        {"softwarevprequired", &NiD3DXTechniqueDesc::m_bSoftwareVPRequired},
        {"softwarevpfallback", &NiD3DXTechniqueDesc::m_bSoftwareVPFallback},
        {"implicitalpha", &NiD3DXTechniqueDesc::m_bImplicitAlpha},
        {"doublesided", &NiD3DXTechniqueDesc::m_bDoubleSided},
        {"transparentrenderonce", &NiD3DXTechniqueDesc::m_bTransparentRenderOnce},
        {"materialalphamodulation", &NiD3DXTechniqueDesc::m_bMaterialAlphaModulation},
    };
    if (strcasecmp(pcName, "desc") == 0 || strcasecmp(pcName, "description") == 0 ||
        strcasecmp(pcName, "uihelp") == 0)
        ReadString(pkEffect, hAnnotation, kDesc.m_pcDescription);
    else if (strcasecmp(pcName, "shadername") == 0)
        ReadString(pkEffect, hAnnotation, kDesc.m_pcShaderName);
    else if (strcasecmp(pcName, "implementation") == 0)
        ReadUInt(pkEffect, hAnnotation, kDesc.m_uiImplementation);
    else if (strcasecmp(pcName, "userversion") == 0)
        ReadUInt(pkEffect, hAnnotation, kDesc.m_uiUserVersion);
    else if (strcasecmp(pcName, "bonesperpartition") == 0)
        ReadUInt(pkEffect, hAnnotation, kDesc.m_uiBonesPerPartition);
    else if (strcasecmp(pcName, "nbtmethod") == 0)
        ReadString(pkEffect, hAnnotation, rpcNBT);
    else
    {
        for (const BoolAnnotation& kEntry : s_akBools)
        {
            if (strcasecmp(pcName, kEntry.m_pcName) == 0)
            {
                ReadBool(pkEffect, hAnnotation, kDesc.*kEntry.m_pbField);
                return;
            }
        }
    }
}

// Returns zeroed flags and allocates at least one byte, so even a technique without passes gets a
// real array. ResolveHandle relies on this when it takes a null array to mean that none was made
// yet.
bool* NewFlags(uint32_t uiCount)
{
    bool* pbFlags = static_cast<bool*>(NiContainerAlloc(uiCount ? uiCount : 1));
    memset(pbFlags, 0, uiCount ? uiCount : 1);
    return pbFlags;
}
}

const NiD3DXTechniqueDesc* ParseTechnique(GpuEffectBase* pkEffect, GpuEffectHandle hTechnique)
{
    // Clearing comes before the checks, so annotations absent from this technique read as defaults
    // and not as leftovers of the previous one.
    s_kDesc = NiD3DXTechniqueDesc();
    if (!pkEffect)
        return nullptr;
    GpuEffectTechniqueDesc kTechnique;
    if (GpuFailed(pkEffect->GetTechniqueDesc(hTechnique, &kTechnique)))
        return nullptr;
    s_kDesc.m_pcName = kTechnique.Name;
    s_kDesc.m_uiNameID = CQSID(kTechnique.Name).GetValue();

    const char* pcNBT = nullptr;
    for (uint32_t i = 0; i < kTechnique.Annotations; i++)
    {
        GpuEffectHandle hAnnotation = pkEffect->GetAnnotation(hTechnique, i);
        GpuEffectParameterDesc kAnnotation;
        // A bad annotation is skipped on its own; the rest of the technique is still parsed.
        if (!hAnnotation || GpuFailed(pkEffect->GetParameterDesc(hAnnotation, &kAnnotation)) || !kAnnotation.Name)
            continue;
        ReadAnnotation(pkEffect, hAnnotation, kAnnotation.Name, s_kDesc, pcNBT);
    }
    s_kDesc.m_uiNBTMethod = NBTMethodOf(pcNBT);

    for (uint32_t i = 0; i < kTechnique.Passes; i++)
    {
        GpuEffectPassDesc kPass;
        GpuEffectHandle hPass = pkEffect->GetPass(hTechnique, i);
        if (!hPass || GpuFailed(pkEffect->GetPassDesc(hPass, &kPass)))
            continue;
        // The highest version over the passes is what the device must support, and vertex and
        // pixel programs are tracked apart. If the passes report vertex versions 2 and 3 and pixel
        // versions 3 and 2, the record holds 3 for both, although no single pass needs both.
        const uint32_t uiVS = GpuGetShaderVersion(kPass.pVertexShaderFunction);
        const uint32_t uiPS = GpuGetShaderVersion(kPass.pPixelShaderFunction);
        if (uiVS > s_kDesc.m_uiVSVersion)
            s_kDesc.m_uiVSVersion = uiVS;
        if (uiPS > s_kDesc.m_uiPSVersion)
            s_kDesc.m_uiPSVersion = uiPS;
    }
    return &s_kDesc;
}

NiD3DXEffectTechnique::NiD3DXEffectTechnique() = default;

NiD3DXEffectTechnique::~NiD3DXEffectTechnique()
{
    NiContainerFree(m_pcName);
    NiContainerFree(m_pcShaderName);
    NiContainerFree(m_pbHasVertexShader);
    NiContainerFree(m_pbHasPixelShader);
    m_kParameters.RemoveAll();
    // The shader is reference counted and may outlive this technique, so its back pointer is cut
    // before the reference is dropped.
    if (m_pkShader)
    {
        m_pkShader->SetTechnique(nullptr);
        m_pkShader->DecRefCount();
    }
    if (m_pkImplementationDesc)
        m_pkImplementationDesc->DecRefCount();
}

// Copies the parsed record into this object. Both names are duplicated because the record's texts
// belong to the effect and would dangle once it is released. The old description is swapped out
// only when the new one is complete. Handle, parameters and an existing shader are left alone.
void NiD3DXEffectTechnique::InitFromDesc(const NiD3DXTechniqueDesc& kDesc)
{
    NiContainerFree(m_pcShaderName);
    // An empty shader name is stored as null, so that GetSetName falls back to the technique's own
    // name.
    m_pcShaderName = kDesc.m_pcShaderName && kDesc.m_pcShaderName[0] ? NiStrDup(kDesc.m_pcShaderName) : nullptr;
    NiContainerFree(m_pcName);
    m_pcName = NiStrDup(kDesc.m_pcName ? kDesc.m_pcName : "");
    m_uiNameID = kDesc.m_uiNameID;

    auto* pkImplementation = new ShaderRequirementInfo;
    // This reference belongs to m_pkImplementationDesc and is given back by the destructor or by
    // the next InitFromDesc.
    pkImplementation->IncRefCount();
    pkImplementation->SetName(CQSID::FromValue(kDesc.m_uiNameID));
    pkImplementation->SetDescription(kDesc.m_pcDescription);
    pkImplementation->WidenRange(RANGE_PIXEL, kDesc.m_uiPSVersion);
    pkImplementation->WidenRange(RANGE_VERTEX, kDesc.m_uiVSVersion);
    pkImplementation->WidenRange(RANGE_USER, kDesc.m_uiUserVersion);
    pkImplementation->ClearFlagBits(0x1 | 0x4);
    pkImplementation->SetFlagBits(0x2);
    pkImplementation->SetWord(WORD_BONES, kDesc.m_uiBonesPerPartition);
    pkImplementation->SetWord(WORD_NBT, kDesc.m_uiNBTMethod);
    if (m_pkImplementationDesc)
        m_pkImplementationDesc->DecRefCount();
    m_pkImplementationDesc = pkImplementation;

    m_uiImplementation = kDesc.m_uiImplementation;
    m_bUsesPropertyState = kDesc.m_bUsesPropertyState;
    m_bUsesLights = kDesc.m_bUsesLights;
    m_bSoftwareVPRequired = kDesc.m_bSoftwareVPRequired;
    m_bSoftwareVPFallback = kDesc.m_bSoftwareVPFallback;
    m_bImplicitAlpha = kDesc.m_bImplicitAlpha;
    m_bDoubleSided = kDesc.m_bDoubleSided;
    m_bTransparentRenderOnce = kDesc.m_bTransparentRenderOnce;
    m_bMaterialAlphaModulation = kDesc.m_bMaterialAlphaModulation;
}

const char* NiD3DXEffectTechnique::GetSetName() const
{
    return m_pcShaderName ? m_pcShaderName : m_pcName;
}

// Adding at the head reverses the order of the calls, which decides which bone parameter GetShader
// meets first. The time flag is only ever set; RemoveParameter does not take it back.
void NiD3DXEffectTechnique::AddParameter(NiD3DXEffectParameter* pkParameter)
{
    if (!pkParameter)
        return;
    m_kParameters.AddHead(pkParameter);
    const uint32_t uiPredefined = pkParameter->GetPredefined();
    if (uiPredefined >= NiD3DShaderConstantMap::PREDEFINED_TIME && uiPredefined <= NiD3DShaderConstantMap::PREDEFINED_TIME_SIN_COS_TAN)
        m_bUsesTime = true;
}

void NiD3DXEffectTechnique::RemoveParameter(const char* pcName)
{
    if (!pcName)
        return;
    for (auto* pkNode = m_kParameters.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
    {
        const char* pcParameter = pkNode->m_pElement->GetName().GetTextPointer();
        if (pcParameter && strcmp(pcParameter, pcName) == 0)
        {
            // The walk must end here, since the node it stands on has just been removed from the
            // list.
            m_kParameters.RemoveNode(pkNode);
            return;
        }
    }
}

void NiD3DXEffectTechnique::ResolveHandle(GpuEffect* pkEffect)
{
    GpuEffectHandle hTechnique = pkEffect && m_pcName ? pkEffect->GetTechniqueByName(m_pcName) : nullptr;
    // The effect pointer is refreshed before the handle comparison, because a new effect could
    // return an equal handle value. When the name is not found, effect and handle both become
    // null, which makes GetShader refuse to create a shader.
    m_pkEffect = hTechnique ? pkEffect : nullptr;
    if (hTechnique == m_hTechnique)
        return;
    m_hTechnique = hTechnique;
    if (!hTechnique)
        return;
    GpuEffectTechniqueDesc kDesc;
    // An unreadable description counts as zero passes, so it cannot enlarge the arrays.
    if (GpuFailed(pkEffect->GetTechniqueDesc(hTechnique, &kDesc)))
        kDesc.Passes = 0;
    if (kDesc.Passes > m_uiPassCount || !m_pbHasVertexShader)
    {
        // Never shrunk: a smaller technique keeps the longer arrays.
        NiContainerFree(m_pbHasVertexShader);
        NiContainerFree(m_pbHasPixelShader);
        m_pbHasVertexShader = NewFlags(kDesc.Passes);
        m_pbHasPixelShader = NewFlags(kDesc.Passes);
        if (kDesc.Passes > m_uiPassCount)
            m_uiPassCount = kDesc.Passes;
    }
    // Runs over the full array length and not just this technique's passes, so that stale flags
    // are overwritten. With arrays for 3 passes and a technique that now has 1, indexes 1 and 2
    // become false when the effect returns no pass for them.
    for (uint32_t i = 0; i < m_uiPassCount; i++)
    {
        GpuEffectPassDesc kPass;
        GpuEffectHandle hPass = pkEffect->GetPass(hTechnique, i);
        const bool bGood = hPass && !GpuFailed(pkEffect->GetPassDesc(hPass, &kPass));
        m_pbHasVertexShader[i] = bGood && kPass.pVertexShaderFunction;
        m_pbHasPixelShader[i] = bGood && kPass.pPixelShaderFunction;
    }
}

// Forgetting the handle also makes the next successful ResolveHandle recompute the pass flags, as
// the comparison there can no longer match.
void NiD3DXEffectTechnique::ClearHandle()
{
    m_hTechnique = nullptr;
    m_pkEffect = nullptr;
}

NiD3DXEffectShader* NiD3DXEffectTechnique::GetShader(NiDX9Renderer* pkRenderer)
{
    if (m_pkShader)
        return m_pkShader;
    GpuEffect* pkEffect = m_pkEffect;
    if (!m_hTechnique || !pkEffect || !pkRenderer)
        return nullptr;
    NiDX9DeviceState* pkState = pkRenderer->GetDeviceState();

    // Four rows and no root are the defaults when no bone parameter qualifies.
    uint32_t uiRows = 4;
    bool bRoot = false;
    const uint32_t uiBones = m_pkImplementationDesc ? m_pkImplementationDesc->GetWord(WORD_BONES) : 0;
    if (uiBones != 0)
    {
        for (auto* pkNode = m_kParameters.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        {
            NiD3DXEffectParameter* pkParameter = pkNode->m_pElement;
            const uint32_t uiID = pkParameter->GetPredefined();
            // A bone parameter counts only if it has room for a whole partition and this technique
            // uses it. With 20 bones per partition, an array of 16 is passed over. The first match
            // decides: PREDEFINED_BONE_MATRIX3 gives 3 rows with root,
            // PREDEFINED_SKIN_BONE_MATRIX4 gives 4 rows without.
            if (uiID < NiD3DShaderConstantMap::PREDEFINED_BONE_MATRIX3 || uiID > NiD3DShaderConstantMap::PREDEFINED_SKIN_BONE_MATRIX4 ||
                pkParameter->GetElementCount() < uiBones ||
                !pkEffect->IsParameterUsed(pkParameter->GetHandle(), m_hTechnique))
                continue;
            uiRows = (uiID == NiD3DShaderConstantMap::PREDEFINED_BONE_MATRIX3 || uiID == NiD3DShaderConstantMap::PREDEFINED_SKIN_BONE_MATRIX3) ? 3 : 4;
            bRoot = uiID == NiD3DShaderConstantMap::PREDEFINED_BONE_MATRIX3 || uiID == NiD3DShaderConstantMap::PREDEFINED_BONE_MATRIX4;
            break;
        }
    }

    // bStart is the mode to restore, bEffective the mode the technique is validated in and the
    // shader will record.
    const bool bStart = pkState && pkState->GetSoftwareVertexProcessing();
    bool bEffective = bStart;
    if (m_bSoftwareVPRequired)
    {
        // Required software processing needs a renderer that offers it, and switching into it from
        // hardware mode also needs mixed processing. Both returns come before the mode is changed,
        // so nothing has to be undone.
        if (!pkRenderer->GetSoftwareVertexProcessing())
            return nullptr;
        if (!bStart)
        {
            if (!pkRenderer->GetMixedVertexProcessing())
                return nullptr;
            pkState->SetSoftwareVertexProcessing(true);
            bEffective = true;
        }
    }
    else if (m_bSoftwareVPFallback && bStart)
    {
        // Software is only the fallback here, so hardware is tried first even if the device
        // currently runs in software.
        if (!pkRenderer->GetMixedVertexProcessing())
            return nullptr;
        pkState->SetSoftwareVertexProcessing(false);
        bEffective = false;
    }

    bool bValid = !GpuFailed(pkEffect->ValidateTechnique(m_hTechnique));
    if (pkRenderer->IsDeviceLost())
    {
        // A lost device cannot give a meaningful verdict, so the technique is accepted and not
        // rejected for good reason or bad.
        bValid = true;
    }
    else if (!bValid && m_bSoftwareVPFallback && pkRenderer->GetMixedVertexProcessing())
    {
        // Hardware validation failed, so the same technique gets a second try in software mode.
        pkState->SetSoftwareVertexProcessing(true);
        bValid = !GpuFailed(pkEffect->ValidateTechnique(m_hTechnique));
        bEffective = true;
    }
    // Restoring happens before the validity check, so a rejected technique leaves the device mode
    // as it was too.
    if (pkState && bEffective != bStart)
        pkState->SetSoftwareVertexProcessing(bStart);
    if (!bValid)
        return nullptr;

    // Get can return a manager without a reference, so it goes straight to the effect. From here
    // on the effect's state changes pass through the renderer's caches.
    pkEffect->SetStateManager(GetEffectStateManager(pkRenderer));
    auto* pkShader = new NiD3DXEffectShader;
    pkShader->IncRefCount();
    m_pkShader = pkShader;
    pkShader->SetTechnique(this);
    pkShader->SetName(GetSetName());
    pkShader->SetImplementation(m_uiImplementation);
    // The actual number is kept separately because NiD3DXEffectTechniqueSet::ChooseShader later
    // overwrites the other one with 0.
    pkShader->SetActualImplementation(m_uiImplementation);
    pkShader->SetUsesPropertyState(m_bUsesPropertyState);
    pkShader->SetUsesLights(m_bUsesLights);
    pkShader->SetGeometryFlagRequest(0, m_bImplicitAlpha);
    pkShader->SetGeometryFlagRequest(1, m_bDoubleSided);
    pkShader->SetGeometryFlagRequest(2, m_bTransparentRenderOnce);
    pkShader->SetGeometryFlagRequest(3, m_bMaterialAlphaModulation);
    pkShader->SetSoftwareVP(bEffective);
    if (uiBones != 0)
        pkShader->SetBoneParameters(uiRows, bRoot);
    return pkShader;
}
