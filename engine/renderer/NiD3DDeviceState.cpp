/*
 * Shadows the device's render, texture stage, sampler, texture, shader and material state, and
 * turns scene properties into changes to that state. Each cached state is a pair, the value the
 * device holds now and a saved one, so a caller can save, draw with its own settings and restore.
 * ResetDeviceStates must run before the cache is relied on: it writes the defaults straight to the
 * device and makes the pairs match, and SetInitialRenderStates then moves from those defaults to
 * the renderer's starting point. For each geometry, ApplyProperties passes the properties present
 * in a set to the Apply methods, which translate their values through the lookup tables. Fog
 * range, density, W-buffer use and cull flip are kept as members and combined with the properties
 * when these are applied.
 */
#include "engine/renderer/NiD3DDeviceState.h"

#include <cstring>

#include "engine/renderer/NiDX9DeviceStateHost.h"
#include "engine/renderer/NiDX9ShaderConstantCache.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiDitherProperty.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiShadeProperty.h"
#include "engine/scene/NiSpecularProperty.h"
#include "engine/scene/NiStencilProperty.h"
#include "engine/scene/NiTransform.h"
#include "engine/scene/NiWireframeProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
// The device takes float-valued render states as 32-bit words, so these are the bit patterns of
// the floats and not converted integers.
constexpr uint32_t ONE_F = 0x3F800000;         // 1.0f
constexpr uint32_t SIXTY_FOUR_F = 0x42800000;  // 64.0f

// Every render state of the device with its documented default, in state
// order. ZENABLE starts at 0 here; the subclass raises it.
const NiD3DDeviceState::StateDefault kRenderStateDefaults[NiD3DDeviceState::RENDER_STATE_DEFAULT_COUNT] = {
    {GpuRS::ZENABLE, GpuZB::DISABLE},
    {GpuRS::FILLMODE, GpuFill::SOLID},
    {GpuRS::SHADEMODE, GpuShade::GOURAUD},
    {GpuRS::ZWRITEENABLE, 1},
    {GpuRS::ALPHATESTENABLE, 0},
    {GpuRS::LASTPIXEL, 1},
    {GpuRS::SRCBLEND, GpuBlend::ONE},
    {GpuRS::DESTBLEND, GpuBlend::ZERO},
    {GpuRS::CULLMODE, GpuCull::CCW},
    {GpuRS::ZFUNC, GpuCmp::LESSEQUAL},
    {GpuRS::ALPHAREF, 0},
    {GpuRS::ALPHAFUNC, GpuCmp::ALWAYS},
    {GpuRS::DITHERENABLE, 0},
    {GpuRS::ALPHABLENDENABLE, 0},
    {GpuRS::FOGENABLE, 0},
    {GpuRS::SPECULARENABLE, 0},
    {GpuRS::FOGCOLOR, 0},
    {GpuRS::FOGTABLEMODE, GpuFog::NONE},
    {GpuRS::FOGSTART, 0},
    {GpuRS::FOGEND, ONE_F},
    {GpuRS::FOGDENSITY, ONE_F},
    {GpuRS::RANGEFOGENABLE, 0},
    {GpuRS::STENCILENABLE, 0},
    {GpuRS::STENCILFAIL, GpuStencilOp::KEEP},
    {GpuRS::STENCILZFAIL, GpuStencilOp::KEEP},
    {GpuRS::STENCILPASS, GpuStencilOp::KEEP},
    {GpuRS::STENCILFUNC, GpuCmp::ALWAYS},
    {GpuRS::STENCILREF, 0},
    {GpuRS::STENCILMASK, 0xFFFFFFFF},
    {GpuRS::STENCILWRITEMASK, 0xFFFFFFFF},
    {GpuRS::TEXTUREFACTOR, 0xFFFFFFFF},
    {GpuRS::WRAP0 + 0, 0},
    {GpuRS::WRAP0 + 1, 0},
    {GpuRS::WRAP0 + 2, 0},
    {GpuRS::WRAP0 + 3, 0},
    {GpuRS::WRAP0 + 4, 0},
    {GpuRS::WRAP0 + 5, 0},
    {GpuRS::WRAP0 + 6, 0},
    {GpuRS::WRAP7, 0},
    {GpuRS::CLIPPING, 1},
    {GpuRS::LIGHTING, 1},
    {GpuRS::AMBIENT, 0},
    {GpuRS::FOGVERTEXMODE, GpuFog::NONE},
    {GpuRS::COLORVERTEX, 1},
    {GpuRS::LOCALVIEWER, 1},
    {GpuRS::NORMALIZENORMALS, 0},
    {GpuRS::DIFFUSEMATERIALSOURCE, 1},    // vertex colour 1
    {GpuRS::SPECULARMATERIALSOURCE, 2},   // vertex colour 2
    {GpuRS::AMBIENTMATERIALSOURCE, 0},    // material
    {GpuRS::EMISSIVEMATERIALSOURCE, 0},
    {GpuRS::VERTEXBLEND, GpuVBF::DISABLE},
    {GpuRS::CLIPPLANEENABLE, 0},
    {GpuRS::POINTSIZE, ONE_F},
    {GpuRS::POINTSIZE_MIN, ONE_F},
    {GpuRS::POINTSPRITEENABLE, 0},
    {GpuRS::POINTSCALEENABLE, 0},
    {GpuRS::POINTSCALE_A, ONE_F},
    {GpuRS::POINTSCALE_B, 0},
    {GpuRS::POINTSCALE_C, 0},
    {GpuRS::MULTISAMPLEANTIALIAS, 1},
    {GpuRS::MULTISAMPLEMASK, 0xFFFFFFFF},
    {GpuRS::PATCHEDGESTYLE, 0},           // discrete
    {GpuRS::DEBUGMONITORTOKEN, 0},        // enable
    {GpuRS::POINTSIZE_MAX, SIXTY_FOUR_F},
    {GpuRS::INDEXEDVERTEXBLENDENABLE, 0},
    {GpuRS::COLORWRITEENABLE, 0xF},
    {GpuRS::TWEENFACTOR, 0},
    {GpuRS::BLENDOP, 1},                  // add
    {GpuRS::POSITIONDEGREE, 3},           // cubic
    {GpuRS::NORMALDEGREE, 1},             // linear
    {GpuRS::SCISSORTESTENABLE, 0},
    {GpuRS::SLOPESCALEDEPTHBIAS, 0},
    {GpuRS::ANTIALIASEDLINEENABLE, 0},
    {GpuRS::MINTESSELLATIONLEVEL, ONE_F},
    {GpuRS::MAXTESSELLATIONLEVEL, ONE_F},
    {GpuRS::ADAPTIVETESS_X, 0},
    {GpuRS::ADAPTIVETESS_Y, 0},
    {GpuRS::ADAPTIVETESS_Z, ONE_F},
    {GpuRS::ADAPTIVETESS_W, 0},
    {GpuRS::ENABLEADAPTIVETESSELLATION, 0},
    {GpuRS::TWOSIDEDSTENCILMODE, 0},
    {GpuRS::CCW_STENCILFAIL, GpuStencilOp::KEEP},
    {GpuRS::CCW_STENCILZFAIL, GpuStencilOp::KEEP},
    {GpuRS::CCW_STENCILPASS, GpuStencilOp::KEEP},
    {GpuRS::CCW_STENCILFUNC, GpuCmp::ALWAYS},
    {GpuRS::COLORWRITEENABLE1, 0xF},
    {GpuRS::COLORWRITEENABLE2, 0xF},
    {GpuRS::COLORWRITEENABLE3, 0xF},
    {GpuRS::BLENDFACTOR, 0xFFFFFFFF},
    {GpuRS::SRGBWRITEENABLE, 0},
    {GpuRS::DEPTHBIAS, 0},
    {GpuRS::WRAP8 + 0, 0},
    {GpuRS::WRAP8 + 1, 0},
    {GpuRS::WRAP8 + 2, 0},
    {GpuRS::WRAP8 + 3, 0},
    {GpuRS::WRAP8 + 4, 0},
    {GpuRS::WRAP8 + 5, 0},
    {GpuRS::WRAP8 + 6, 0},
    {GpuRS::WRAP15, 0},
    {GpuRS::SEPARATEALPHABLENDENABLE, 0},
    {GpuRS::SRCBLENDALPHA, GpuBlend::ONE},
    {GpuRS::DESTBLENDALPHA, GpuBlend::ZERO},
    {GpuRS::BLENDOPALPHA, 1},
};

// Stage 0's defaults; other stages disable their colour and alpha operations,
// and every stage takes its own number as texture-coordinate index.
const NiD3DDeviceState::StateDefault kStageDefaults[NiD3DDeviceState::STAGE_DEFAULT_COUNT] = {
    {GpuTSS::COLOROP, GpuTexOp::MODULATE},
    {GpuTSS::COLORARG1, GpuTA::TEXTURE},
    {GpuTSS::COLORARG2, GpuTA::CURRENT},
    {GpuTSS::ALPHAOP, GpuTexOp::SELECTARG1},
    {GpuTSS::ALPHAARG1, GpuTA::TEXTURE},
    {GpuTSS::ALPHAARG2, GpuTA::CURRENT},
    {GpuTSS::BUMPENVMAT00, 0},
    {GpuTSS::BUMPENVMAT01, 0},
    {GpuTSS::BUMPENVMAT10, 0},
    {GpuTSS::BUMPENVMAT11, 0},
    {GpuTSS::TEXCOORDINDEX, 0},
    {GpuTSS::BUMPENVLSCALE, 0},
    {GpuTSS::BUMPENVLOFFSET, 0},
    {GpuTSS::TEXTURETRANSFORMFLAGS, 0},
    {GpuTSS::COLORARG0, GpuTA::CURRENT},
    {GpuTSS::ALPHAARG0, GpuTA::CURRENT},
    {GpuTSS::RESULTARG, GpuTA::CURRENT},
};

// Takes a flat pointer and count, so the two-dimensional stage and sampler arrays can be filled in
// one run from their first element.
void FillUnset(NiD3DDeviceState::StatePair* pPairs, size_t uiCount)
{
    for (size_t i = 0; i < uiCount; i++)
        pPairs[i] = {NiD3DDeviceState::UNSET, NiD3DDeviceState::UNSET};
}

// Reinterprets the float's bits for a render state that takes a float in a 32-bit word: 1.0f gives
// 0x3F800000, the same word as ONE_F. The memcpy avoids the aliasing rules a pointer cast would
// break.
uint32_t FloatBits(float f)
{
    uint32_t uiBits;
    memcpy(&uiBits, &f, sizeof(uiBits));
    return uiBits;
}

// A property's value as an index into a table of uiCount entries; false
// when a file gave a value beyond the table.
template <size_t N>
bool Lookup(const uint32_t (&auiTable)[N], uint32_t uiIndex, uint32_t& ruiValue)
{
    // On failure ruiValue is left untouched, so callers must use it only after a true result. They
    // skip the state instead, which leaves its earlier value in force.
    if (uiIndex >= N)
        return false;
    ruiValue = auiTable[uiIndex];
    return true;
}

uint32_t ChannelByte(float fChannel)
{
    // The conversion truncates and keeps the low eight bits; it does not clamp. 1.0 gives 255 and
    // 0.5 gives 127 (from 127.5), while 2.0 gives 510, whose low byte is 254.
    float fScaled = fChannel * 255.0f;
    // Out-of-range and NaN channels give 0 instead of an undefined conversion.
    int32_t iValue = (fScaled > -2147483648.0f && fScaled < 2147483648.0f) ? int32_t(fScaled) : 0;
    return uint32_t(iValue) & 0xFF;
}
}

// Indexed by bones per vertex. The device derives the last weight as one minus the others, so four
// bones need WEIGHTS3 and two need WEIGHTS1; a single bone also uses WEIGHTS1.
const uint32_t NiD3DDeviceState::ms_auiVertexBlend[5] = {GpuVBF::DISABLE, GpuVBF::WEIGHTS1, GpuVBF::WEIGHTS1,
                                                         GpuVBF::WEIGHTS2, GpuVBF::WEIGHTS3};
// Indexed by the alpha property's blend mode, so the order is part of the property's format: mode
// 6 is SRCALPHA and mode 7 INVSRCALPHA. SetInitialRenderStates also reads it for the starting
// factors.
const uint32_t NiD3DDeviceState::ms_auiBlend[11] = {
    GpuBlend::ONE,         GpuBlend::ZERO,      GpuBlend::SRCCOLOR,    GpuBlend::INVSRCCOLOR,
    GpuBlend::DESTCOLOR,   GpuBlend::INVDESTCOLOR, GpuBlend::SRCALPHA, GpuBlend::INVSRCALPHA,
    GpuBlend::DESTALPHA,   GpuBlend::INVDESTALPHA, GpuBlend::SRCALPHASAT};
// Starts with ALWAYS and ends with NEVER, the reverse of the stencil table at those two ends. The
// tables cannot be merged, though the six entries between them agree.
const uint32_t NiD3DDeviceState::ms_auiAlphaTest[8] = {GpuCmp::ALWAYS,  GpuCmp::LESS,     GpuCmp::EQUAL,
                                                       GpuCmp::LESSEQUAL, GpuCmp::GREATER, GpuCmp::NOTEQUAL,
                                                       GpuCmp::GREATEREQUAL, GpuCmp::NEVER};
const uint32_t NiD3DDeviceState::ms_auiStencilFunc[8] = {GpuCmp::NEVER,   GpuCmp::LESS,     GpuCmp::EQUAL,
                                                         GpuCmp::LESSEQUAL, GpuCmp::GREATER, GpuCmp::NOTEQUAL,
                                                         GpuCmp::GREATEREQUAL, GpuCmp::ALWAYS};
const uint32_t NiD3DDeviceState::ms_auiStencilAction[6] = {GpuStencilOp::KEEP,    GpuStencilOp::ZERO,
                                                           GpuStencilOp::REPLACE, GpuStencilOp::INCRSAT,
                                                           GpuStencilOp::DECRSAT, GpuStencilOp::INVERT};
// The row is the stencil property's draw mode and the column is m_bCullFlip. Flipping swaps CW and
// CCW in the first three rows and changes nothing in the last, which culls neither side.
const uint32_t NiD3DDeviceState::ms_aauiCull[4][2] = {
    {GpuCull::CW, GpuCull::CCW}, {GpuCull::CW, GpuCull::CCW}, {GpuCull::CCW, GpuCull::CW}, {GpuCull::NONE, GpuCull::NONE}};
const uint32_t NiD3DDeviceState::ms_auiZTest[8] = {GpuCmp::ALWAYS,  GpuCmp::LESS,     GpuCmp::EQUAL,
                                                   GpuCmp::LESSEQUAL, GpuCmp::GREATER, GpuCmp::NOTEQUAL,
                                                   GpuCmp::GREATEREQUAL, GpuCmp::NEVER};
// Entry i is the default for the cache's sampler index i; InitializeStageStates hands them to
// SetSamplerState in this order.
const uint32_t NiD3DDeviceState::ms_auiSamplerDefaults[SAMPLER_DEFAULT_COUNT] = {1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 256};

uint32_t NiPackFogColor(const Color& kColor)
{
    return 0xFF000000u | ChannelByte(kColor.r) << 16 | ChannelByte(kColor.g) << 8 | ChannelByte(kColor.b);
}

// Every pair starts as UNSET, and nothing is sent to the device here. The default table is copied
// into the object so that SetRenderStateDefault changes this instance only. A host is optional,
// but the methods that send state need the device it supplies.
NiD3DDeviceState::NiD3DDeviceState(NiDX9DeviceStateHost* pHost)
    : m_pDefaultAlpha(new NiAlphaProperty), m_pHost(pHost)
{
    m_pDefaultAlpha->IncRefCount();
    FillUnset(m_akRenderStates, RENDER_STATE_COUNT);
    FillUnset(&m_aakStageStates[0][0], size_t(STAGE_COUNT) * STAGE_STATE_COUNT);
    FillUnset(&m_aakSamplerStates[0][0], size_t(STAGE_COUNT) * SAMPLER_STATE_COUNT);
    memcpy(m_akRenderStateDefaults, kRenderStateDefaults, sizeof(m_akRenderStateDefaults));
    ResetFogColor();
    m_pD3DDevice = pHost ? pHost->GetD3DDevice() : nullptr;
    if (m_pD3DDevice)
        m_pD3DDevice->AddRef();
}

// Gives back the references the constructor took on the default alpha property and the device. The
// constant cache and the device may be null and are checked for it.
NiD3DDeviceState::~NiD3DDeviceState()
{
    m_pDefaultAlpha->DecRefCount();
    m_kMaterialTracker.ReleaseBlock(static_cast<NiMaterialProperty*>(NiProperty::GetDefault(NiProperty::MATERIAL)));
    if (m_pkConstantCache)
        m_pkConstantCache->DecRefCount();
    if (m_pD3DDevice)
        m_pD3DDevice->Release();
}

// Records the value and sends it with no comparison. kPair must be the slot that belongs to
// uiState, or the cache and the device drift apart.
void NiD3DDeviceState::SendRenderState(StatePair& kPair, uint32_t uiState, uint32_t uiValue)
{
    kPair.m_uiCurrent = uiValue;
    m_pD3DDevice->SetRenderState(uiState, uiValue);
}

// Any write to a stage may bring it back into use, so its disabled bit is dropped here.
// DisableStages therefore has to set the bit after its own writes.
void NiD3DDeviceState::SendStageState(StatePair& kPair, uint32_t uiStage, uint32_t uiState, uint32_t uiValue)
{
    kPair.m_uiCurrent = uiValue;
    m_uiDisabledStages &= ~(1u << uiStage);
    m_pD3DDevice->SetTextureStageState(uiStage, uiState, uiValue);
}

// Changes the table only: the device sees the new value at the next InitializeRenderStates. A
// state that is not in the table is ignored.
void NiD3DDeviceState::SetRenderStateDefault(uint32_t uiState, uint32_t uiValue)
{
    for (StateDefault& kDefault : m_akRenderStateDefaults)
    {
        if (kDefault.m_uiState == uiState)
            kDefault.m_uiValue = uiValue;
    }
}

uint32_t NiD3DDeviceState::GetRenderStateDefault(uint32_t uiState) const
{
    for (const StateDefault& kDefault : m_akRenderStateDefaults)
    {
        if (kDefault.m_uiState == uiState)
            return kDefault.m_uiValue;
    }
    return UNSET;
}

void NiD3DDeviceState::ResetFogColor()
{
    // Black when the scene engine has not made its defaults.
    const NiFogProperty* pFog = static_cast<const NiFogProperty*>(NiProperty::GetDefault(NiProperty::FOG));
    SetFogColor(pFog ? pFog->GetFogColor() : Color());
}

// Keeps the float colour and its packed form together. ApplyFog compares the first and sends the
// second, so changing one without the other would send a stale colour.
void NiD3DDeviceState::SetFogColor(const Color& kColor)
{
    m_kFogColor = kColor;
    m_uiPackedFogColor = NiPackFogColor(kColor);
}

// Counts of five or more lie beyond the table and leave the blend state as it was.
void NiD3DDeviceState::SetBonesPerVertex(uint16_t usBones)
{
    if (usBones < 5)
        SetRenderState(GpuRS::VERTEXBLEND, ms_auiVertexBlend[usBones]);
}

// Scaled normals would distort lighting, so the device renormalizes them unless the scale is
// within 0.99 to 1.01 and neither force flag is set. A NaN scale fails both comparisons and turns
// normalization on.
void NiD3DDeviceState::UpdateNormalization(const Transform& kWorld)
{
    bool bUnitScale = kWorld.m_fScale >= 0.99f && kWorld.m_fScale <= 1.01f;
    bool bOff = bUnitScale && !m_bForceNormalizeA && !m_bForceNormalizeB;
    SetRenderState(GpuRS::NORMALIZENORMALS, bOff ? 0 : 1);
}

// A request for the W-buffer takes effect only when the flags say it is available; ApplyZBuffer
// reads the result.
void NiD3DDeviceState::SetUseWBuffer(bool bUse) { m_bUseWBuffer = bUse && (m_uiFlags & FLAG_WBUFFER); }

void NiD3DDeviceState::SetFogDensity(float fDensity)
{
    // Written as a negated comparison so that NaN is replaced along with zero and negative values,
    // which keeps the division below finite.
    if (!(fDensity > 0.0f))
        fDensity = 0.00001f;
    m_fFogDensity = fDensity;
    // ApplyFog adds this multiple of the fog depth beyond the far plane. Density 1 gives 0, so fog
    // ends at the far distance; 0.5 gives 1 and pushes the end out; 2 gives -0.5 and pulls it in.
    m_fFogDensityTerm = 1.0f / fDensity - 1.0f;
}

// The range is stored because ApplyFog scales it by each property's depth. A new range reaches the
// device only when a fog property is next applied.
void NiD3DDeviceState::SetFogRange(float fNear, float fFar)
{
    m_fFogNear = fNear;
    m_fFogFar = fFar;
    m_fFogRange = fFar - fNear;
}

// Writes to the device without consulting the cache, since after a reset the cached values say
// nothing about it. Both halves of the pair take the default, so a restore before the first save
// returns to the defaults.
void NiD3DDeviceState::InitializeRenderStates()
{
    for (const StateDefault& kDefault : m_akRenderStateDefaults)
    {
        m_akRenderStates[kDefault.m_uiState] = {kDefault.m_uiValue, kDefault.m_uiValue};
        m_pD3DDevice->SetRenderState(kDefault.m_uiState, kDefault.m_uiValue);
    }
}

// There is one saved value per state, so saves do not nest: a second save overwrites the first.
void NiD3DDeviceState::SaveRenderStates()
{
    for (StatePair& kPair : m_akRenderStates)
        kPair.m_uiSaved = kPair.m_uiCurrent;
}

void NiD3DDeviceState::RestoreRenderState(uint32_t uiState)
{
    if (uiState < RENDER_STATE_COUNT)
        SetRenderState(uiState, m_akRenderStates[uiState].m_uiSaved);
}

void NiD3DDeviceState::RestoreRenderStates()
{
    for (uint32_t uiState = 0; uiState < RENDER_STATE_COUNT; uiState++)
        RestoreRenderState(uiState);
}

// NothingSaved is a marker distinct from null, because null is itself a valid saved value, meaning
// no shader bound. With the marker in place, RestorePixelShader leaves the device alone.
void NiD3DDeviceState::ResetShaderTracking()
{
    m_pCurrentVertexShader = nullptr;
    m_pSavedVertexShader = NothingSaved<GpuVertexShader>();
    m_pCurrentPixelShader = nullptr;
    m_pSavedPixelShader = NothingSaved<GpuPixelShader>();
}

void NiD3DDeviceState::SaveVertexInput()
{
    m_pSavedVertexShader = m_pCurrentVertexShader;
    m_pSavedPixelShader = m_pCurrentPixelShader;
}

// Pairs with SaveVertexInput, which records both shaders. Each restore skips a shader for which
// nothing was saved.
void NiD3DDeviceState::RestoreVertexInput()
{
    RestorePixelShader();
    RestoreVertexShader();
}

// The tracking helper works on the current and saved slots; the lambda is its way to reach the
// device, so the device call stays in one place for this kind of shader.
void NiD3DDeviceState::SetPixelShader(GpuPixelShader* pShader, bool bSave)
{
    SetTracked(m_pCurrentPixelShader, m_pSavedPixelShader, pShader, bSave,
               [this](GpuPixelShader* p) { m_pD3DDevice->SetPixelShader(p); });
}

void NiD3DDeviceState::RestorePixelShader()
{
    if (m_pSavedPixelShader != NothingSaved<GpuPixelShader>())
        SetPixelShader(m_pSavedPixelShader);
}

void NiD3DDeviceState::ClearPixelShader(GpuPixelShader* pShader)
{
    ClearTracked(m_pCurrentPixelShader, m_pSavedPixelShader, pShader,
                 [this](GpuPixelShader* p) { m_pD3DDevice->SetPixelShader(p); });
}

void NiD3DDeviceState::InitializeStageStates()
{
    // No stage counts as known to be disabled yet, so the next DisableStages visits each stage in
    // its range once and marks it then.
    m_uiDisabledStages = 0;
    for (uint32_t uiStage = 0; uiStage < m_uiStageCount; uiStage++)
    {
        for (const StateDefault& kDefault : kStageDefaults)
        {
            uint32_t uiValue = kDefault.m_uiValue;
            // Stage 0 keeps the table's operations; stage 3, for example, gets DISABLE for colour
            // and alpha and 3 as its coordinate index. Disabling a stage's colour operation ends
            // the fixed-function cascade there.
            if (uiStage != 0 && (kDefault.m_uiState == GpuTSS::COLOROP || kDefault.m_uiState == GpuTSS::ALPHAOP))
                uiValue = GpuTexOp::DISABLE;
            else if (kDefault.m_uiState == GpuTSS::TEXCOORDINDEX)
                uiValue = uiStage;
            m_aakStageStates[uiStage][kDefault.m_uiState] = {uiValue, uiValue};
            m_pD3DDevice->SetTextureStageState(uiStage, kDefault.m_uiState, uiValue);
        }
        // The slot is put one off the default so that the set always reaches
        // the device.
        for (uint32_t uiIndex = 0; uiIndex < SAMPLER_DEFAULT_COUNT; uiIndex++)
        {
            uint32_t uiValue = ms_auiSamplerDefaults[uiIndex];
            m_aakSamplerStates[uiStage][uiIndex] = {uiValue + 1, uiValue + 1};
            SetSamplerState(uiStage, uiIndex, uiValue);
        }
    }
}

// Covers only the m_uiStageCount stages in use, the same range RestoreStageStates walks. Textures
// are not part of what is saved.
void NiD3DDeviceState::SaveStageStates()
{
    for (uint32_t uiStage = 0; uiStage < m_uiStageCount; uiStage++)
    {
        for (StatePair& kPair : m_aakStageStates[uiStage])
            kPair.m_uiSaved = kPair.m_uiCurrent;
        for (StatePair& kPair : m_aakSamplerStates[uiStage])
            kPair.m_uiSaved = kPair.m_uiCurrent;
    }
}

// Out-of-range stages or states are ignored, which also keeps the read of the saved value inside
// the array.
void NiD3DDeviceState::RestoreStageState(uint32_t uiStage, uint32_t uiState)
{
    if (uiStage < STAGE_COUNT && uiState < STAGE_STATE_COUNT)
        SetStageState(uiStage, uiState, m_aakStageStates[uiStage][uiState].m_uiSaved);
}

void NiD3DDeviceState::RestoreStageStates()
{
    for (uint32_t uiStage = 0; uiStage < m_uiStageCount; uiStage++)
    {
        for (uint32_t uiState = 0; uiState < STAGE_STATE_COUNT; uiState++)
            RestoreStageState(uiStage, uiState);
        for (uint32_t uiIndex = 0; uiIndex < SAMPLER_STATE_COUNT; uiIndex++)
            RestoreSamplerState(uiStage, uiIndex);
    }
}

// UNSET stands both for arguments out of range and for a slot that has not been given a value, so
// a caller cannot tell the two apart.
uint32_t NiD3DDeviceState::GetStageState(uint32_t uiStage, uint32_t uiState) const
{
    if (uiStage >= STAGE_COUNT || uiState >= STAGE_STATE_COUNT)
        return UNSET;
    return m_aakStageStates[uiStage][uiState].m_uiCurrent;
}

// Forgets the bindings without telling the device. It fits a point where the device holds no
// textures, as in ResetDeviceStates; to unbind textures that are still bound, use ClearTexture or
// DisableStages.
void NiD3DDeviceState::ClearTextures()
{
    for (GpuBaseTexture*& pTexture : m_apTextures)
        pTexture = nullptr;
    m_uiBoundTextures = 0;
}

// Keeps the pointer array and the bit mask in step: a bit is set exactly when its slot is
// non-null. DisableStages relies on the mask to find textures to unbind. No reference is taken
// here on the cached pointer.
void NiD3DDeviceState::SendTexture(uint32_t uiStage, GpuBaseTexture* pTexture)
{
    m_apTextures[uiStage] = pTexture;
    if (pTexture)
        m_uiBoundTextures |= 1u << uiStage;
    else
        m_uiBoundTextures &= ~(1u << uiStage);
    m_pD3DDevice->SetTexture(uiStage, pTexture);
}

// Removes a texture from every stage that holds it, since one texture can be bound to several at
// once. This keeps a pointer from staying in the cache after its texture is gone.
void NiD3DDeviceState::ClearTexture(GpuBaseTexture* pTexture)
{
    for (uint32_t uiStage = 0; uiStage < STAGE_COUNT; uiStage++)
    {
        if (m_apTextures[uiStage] == pTexture)
        {
            m_apTextures[uiStage] = nullptr;
            m_uiBoundTextures &= ~(1u << uiStage);
            m_pD3DDevice->SetTexture(uiStage, nullptr);
        }
    }
}

// Turns off stages uiFirst up to but not including uiStages, then unbinds textures from the
// samplers beyond them up to uiSamplers. With arguments 2, 8 and 16 and a large enough cache,
// stages 2 to 7 are disabled and samplers 8 to 15 lose their textures.
void NiD3DDeviceState::DisableStages(uint32_t uiFirst, uint32_t uiStages, uint32_t uiSamplers)
{
    // Stages and samplers past the cache's count take no state.
    auto Range = [](uint32_t uiBegin, uint32_t uiEnd) {
        uiEnd = uiEnd < STAGE_COUNT ? uiEnd : STAGE_COUNT;
        // Gives a mask with bits uiBegin to uiEnd - 1 set: 2 and 5 give 0b11111 & ~0b11 = 0b11100.
        // An empty or reversed range gives 0. The shift needs STAGE_COUNT to stay below 32.
        return uiBegin < uiEnd ? ((1u << uiEnd) - 1) & ~((1u << uiBegin) - 1) : 0u;
    };
    // A stage still disabled and without a texture would send nothing; the
    // others go through the cache in stage order, as the device expects.
    for (uint32_t uiMask = Range(uiFirst, uiStages) & ~(m_uiDisabledStages & ~m_uiBoundTextures); uiMask;
         uiMask &= uiMask - 1)
    {
        // Takes the lowest set bit, which the loop then clears, so 0b1100 yields stage 2 and then
        // stage 3.
        const uint32_t uiStage = uint32_t(__builtin_ctz(uiMask));
        SetTexture(uiStage, nullptr);
        SetStageState(uiStage, GpuTSS::COLOROP, GpuTexOp::DISABLE);
        SetStageState(uiStage, GpuTSS::ALPHAOP, GpuTexOp::DISABLE);
        SetStageState(uiStage, GpuTSS::TEXTURETRANSFORMFLAGS, 0);
        // Must follow the state writes above, because SendStageState clears this bit for each
        // value it sends.
        m_uiDisabledStages |= 1u << uiStage;
    }
    // Starts past the stages already handled; when uiFirst is beyond uiStages the first loop did
    // nothing and the samplers begin at uiFirst. Only bound samplers are visited, so SendTexture
    // can be called directly.
    const uint32_t uiSamplerFirst = uiFirst > uiStages ? uiFirst : uiStages;
    for (uint32_t uiMask = Range(uiSamplerFirst, uiSamplers) & m_uiBoundTextures; uiMask; uiMask &= uiMask - 1)
        SendTexture(uint32_t(__builtin_ctz(uiMask)), nullptr);
}

// Brings cache and device back to a common known state, as needed for a new or reset device.
// Forgetting the current material and raising the changed flag make the next ApplyMaterial send
// its material even if it is the one used last.
void NiD3DDeviceState::ResetDeviceStates()
{
    InitializeRenderStates();
    ResetShaderTracking();
    InitializeStageStates();
    ClearTextures();
    m_kMaterialTracker.ForgetCurrent();
    m_bMaterialChanged = true;
}

// Goes through SetRenderState and so expects the cache to match the device already. With bDX9List
// set, multisampling is left as it was and vertex fog becomes linear; otherwise multisampling is
// turned off and the vertex fog mode is not touched.
void NiD3DDeviceState::SetInitialRenderStates(bool bDX9List)
{
    SetRenderState(GpuRS::CULLMODE, GpuCull::CW);
    if (!bDX9List)
        SetRenderState(GpuRS::MULTISAMPLEANTIALIAS, 0);
    SetRenderState(GpuRS::FILLMODE, GpuFill::SOLID);
    SetRenderState(GpuRS::SHADEMODE, GpuShade::GOURAUD);
    SetRenderState(GpuRS::ALPHABLENDENABLE, 0);
    SetRenderState(GpuRS::SRCBLEND, ms_auiBlend[DEFAULT_SRC_BLEND_FUNCTION]);
    SetRenderState(GpuRS::DESTBLEND, ms_auiBlend[DEFAULT_DEST_BLEND_FUNCTION]);
    SetRenderState(GpuRS::ALPHATESTENABLE, 0);
    SetRenderState(GpuRS::ALPHAFUNC, GpuCmp::ALWAYS);
    SetRenderState(GpuRS::ALPHAREF, 0);
    // Depth starts enabled below but passes every pixel and writes nothing; real testing and
    // writing begin when a Z-buffer property is applied.
    SetRenderState(GpuRS::ZFUNC, GpuCmp::ALWAYS);
    SetRenderState(GpuRS::ZWRITEENABLE, 0);
    SetRenderState(GpuRS::DITHERENABLE, 0);
    SetRenderState(GpuRS::SPECULARENABLE, 0);
    SetRenderState(GpuRS::FOGENABLE, 0);
    SetRenderState(GpuRS::FOGTABLEMODE, (m_uiFlags & FLAG_TABLE_FOG) ? GpuFog::LINEAR : GpuFog::NONE);
    if (bDX9List)
        SetRenderState(GpuRS::FOGVERTEXMODE, GpuFog::LINEAR);
    SetRenderState(GpuRS::RANGEFOGENABLE, 0);
    SetRenderState(GpuRS::FOGCOLOR, 0);
    SetRenderState(GpuRS::NORMALIZENORMALS, 1);
    // Chosen from the depth format and capability flag, not from m_bUseWBuffer, which ApplyZBuffer
    // uses later. A 16-bit depth buffer with W support starts with W-buffering.
    SetRenderState(GpuRS::ZENABLE, (m_bDepth16 && (m_uiFlags & FLAG_WBUFFER)) ? GpuZB::USEW : GpuZB::ENABLE);
    SetRenderState(GpuRS::COLORVERTEX, 1);
}

void NiD3DDeviceState::InitializeDefaults()
{
    ResetDeviceStates();
    SetInitialRenderStates(false);
}

// A property missing from the set is skipped, so its states keep what the previous geometry left
// there. Callers that need a fixed result must supply a set holding every property type.
void NiD3DDeviceState::ApplyProperties(const NiPropertySet& kState)
{
    if (auto* p = static_cast<const NiWireframeProperty*>(kState.GetProperty(NiProperty::WIREFRAME)))
        ApplyWireframe(*p);
    if (auto* p = static_cast<const NiShadeProperty*>(kState.GetProperty(NiProperty::SHADE)))
        ApplyShade(*p);
    if (auto* p = static_cast<const NiAlphaProperty*>(kState.GetProperty(NiProperty::ALPHA)))
        ApplyAlpha(*p);
    if (auto* p = static_cast<const NiZBufferProperty*>(kState.GetProperty(NiProperty::ZBUFFER)))
        ApplyZBuffer(*p);
    if (auto* p = static_cast<const NiDitherProperty*>(kState.GetProperty(NiProperty::DITHER)))
        ApplyDither(*p);
    if (auto* p = static_cast<const NiSpecularProperty*>(kState.GetProperty(NiProperty::SPECULAR)))
        ApplySpecular(*p);
    if (auto* p = static_cast<const NiStencilProperty*>(kState.GetProperty(NiProperty::STENCIL)))
        ApplyStencil(*p);
    if (auto* p = static_cast<NiMaterialProperty*>(kState.GetProperty(NiProperty::MATERIAL)))
        ApplyMaterial(*p);
    if (auto* p = static_cast<const NiFogProperty*>(kState.GetProperty(NiProperty::FOG)))
        ApplyFog(*p);
}

void NiD3DDeviceState::ApplyAlpha(const NiAlphaProperty& kAlpha)
{
    uint32_t uiValue;
    if (kAlpha.GetAlphaBlending())
    {
        SetRenderState(GpuRS::ALPHABLENDENABLE, 1);
        // Four bits each, eleven functions: 11-15 leave the factor as it is.
        if (Lookup(ms_auiBlend, kAlpha.GetSrcBlendMode(), uiValue))
            SetRenderState(GpuRS::SRCBLEND, uiValue);
        if (Lookup(ms_auiBlend, kAlpha.GetDestBlendMode(), uiValue))
            SetRenderState(GpuRS::DESTBLEND, uiValue);
    }
    else
    {
        // The blend factors are left alone, as they have no effect while blending is off. The same
        // goes for the alpha function and reference below.
        SetRenderState(GpuRS::ALPHABLENDENABLE, 0);
    }
    if (kAlpha.GetAlphaTesting())
    {
        SetRenderState(GpuRS::ALPHATESTENABLE, 1);
        if (Lookup(ms_auiAlphaTest, kAlpha.GetTestMode(), uiValue))
            SetRenderState(GpuRS::ALPHAFUNC, uiValue);
        SetRenderState(GpuRS::ALPHAREF, kAlpha.GetTestRef());
    }
    else
    {
        SetRenderState(GpuRS::ALPHATESTENABLE, 0);
    }
}

// Uses the property the constructor made, whose values are those of a freshly constructed
// NiAlphaProperty.
void NiD3DDeviceState::ApplyDefaultAlpha() { ApplyAlpha(*m_pDefaultAlpha); }

void NiD3DDeviceState::ApplyDither(const NiDitherProperty& kDither)
{
    SetRenderState(GpuRS::DITHERENABLE, kDither.GetDither() ? 1 : 0);
}

void NiD3DDeviceState::ApplySpecular(const NiSpecularProperty& kSpecular)
{
    SetRenderState(GpuRS::SPECULARENABLE, kSpecular.GetSpecular() ? 1 : 0);
}

void NiD3DDeviceState::ApplyShade(const NiShadeProperty& kShade)
{
    SetRenderState(GpuRS::SHADEMODE, kShade.GetSmooth() ? GpuShade::GOURAUD : GpuShade::FLAT);
}

void NiD3DDeviceState::ApplyWireframe(const NiWireframeProperty& kWireframe)
{
    SetRenderState(GpuRS::FILLMODE, kWireframe.GetWireframe() ? GpuFill::WIREFRAME : GpuFill::SOLID);
}

void NiD3DDeviceState::ApplyZBuffer(const NiZBufferProperty& kZBuffer)
{
    if (kZBuffer.GetZBufferTest())
    {
        SetRenderState(GpuRS::ZENABLE, m_bUseWBuffer ? GpuZB::USEW : GpuZB::ENABLE);
        uint32_t uiFunc;
        if (Lookup(ms_auiZTest, kZBuffer.GetTestFunction(), uiFunc))
            SetRenderState(GpuRS::ZFUNC, uiFunc);
    }
    else
    {
        SetRenderState(GpuRS::ZENABLE, GpuZB::DISABLE);
    }
    // Set whether or not testing is on, because the property holds writing as a choice separate
    // from testing.
    SetRenderState(GpuRS::ZWRITEENABLE, kZBuffer.GetZBufferWrite() ? 1 : 0);
}

// Each value beyond its table leaves just that one state unchanged; the rest of the property is
// still applied. Reference and masks are passed on as they are.
void NiD3DDeviceState::ApplyStencil(const NiStencilProperty& kStencil)
{
    uint32_t uiValue;
    if (kStencil.m_bEnable)
    {
        SetRenderState(GpuRS::STENCILENABLE, 1);
        if (Lookup(ms_auiStencilFunc, kStencil.m_eTest, uiValue))
            SetRenderState(GpuRS::STENCILFUNC, uiValue);
        SetRenderState(GpuRS::STENCILREF, kStencil.m_uiRef);
        SetRenderState(GpuRS::STENCILMASK, kStencil.m_uiMask);
        if (Lookup(ms_auiStencilAction, kStencil.m_eFailAct, uiValue))
            SetRenderState(GpuRS::STENCILFAIL, uiValue);
        if (Lookup(ms_auiStencilAction, kStencil.m_eZFailAct, uiValue))
            SetRenderState(GpuRS::STENCILZFAIL, uiValue);
        if (Lookup(ms_auiStencilAction, kStencil.m_ePassAct, uiValue))
            SetRenderState(GpuRS::STENCILPASS, uiValue);
    }
    else
    {
        SetRenderState(GpuRS::STENCILENABLE, 0);
    }
    // Outside the enable test because the draw mode decides face culling even when stencilling is
    // off. Mode 0 culls CW normally and CCW with m_bCullFlip set.
    if (kStencil.m_eDrawMode < 4)
        SetRenderState(GpuRS::CULLMODE, ms_aauiCull[kStencil.m_eDrawMode][m_bCullFlip ? 1 : 0]);
}

void NiD3DDeviceState::ApplyFog(const NiFogProperty& kFog)
{
    if (!kFog.GetFog())
    {
        SetRenderState(GpuRS::FOGENABLE, 0);
        return;
    }
    SetRenderState(GpuRS::FOGENABLE, 1);
    // The depth is a fraction of the near-far range, measured back from the far distance. With
    // near 1, far 101 and depth 0.5, fT is 50: fog starts at 51 and density is 0.02. The end is
    // 101 for a density setting of 1, or 151 for 0.5.
    const float fT = m_fFogRange * kFog.GetDepth();
    SetRenderState(GpuRS::FOGDENSITY, FloatBits(1.0f / fT));
    SetRenderState(GpuRS::FOGSTART, FloatBits(m_fFogFar - fT));
    SetRenderState(GpuRS::FOGEND, FloatBits(m_fFogFar + fT * m_fFogDensityTerm));

    const bool bTableFog = (m_uiFlags & FLAG_TABLE_FOG) != 0;
    switch (kFog.GetFogFunction())
    {
    case NiFogProperty::FOG_Z_LINEAR:
        // Table and vertex fog are switched as a pair so that only one computes the fog. Without
        // table fog support neither mode is touched here, and the modes set earlier stay in force.
        if (bTableFog)
        {
            SetRenderState(GpuRS::FOGTABLEMODE, GpuFog::LINEAR);
            SetRenderState(GpuRS::FOGVERTEXMODE, GpuFog::NONE);
        }
        SetRenderState(GpuRS::RANGEFOGENABLE, 0);
        break;
    case NiFogProperty::FOG_RANGE_SQ:
        if (bTableFog)
        {
            SetRenderState(GpuRS::FOGTABLEMODE, GpuFog::NONE);
            SetRenderState(GpuRS::FOGVERTEXMODE, GpuFog::LINEAR);
        }
        // Range fog uses the distance from the eye instead of depth. The device computes it per
        // vertex, which is why table fog is switched off for this function.
        SetRenderState(GpuRS::RANGEFOGENABLE, 1);
        break;
    default:
        // Any other fog function undoes the enable above, so the geometry is drawn without device
        // fog, though the distances and colour are still set.
        SetRenderState(GpuRS::FOGENABLE, 0);
        break;
    }

    // The comparison only saves repacking an unchanged colour. The state below is set either way,
    // since SetInitialRenderStates may have put another value there.
    if (kFog.GetFogColor() != m_kFogColor)
        SetFogColor(kFog.GetFogColor());
    SetRenderState(GpuRS::FOGCOLOR, m_uiPackedFogColor);
}

// The material is sent when the tracker reports a change or when the flag was already raised, as
// after ResetDeviceStates. The flag stays up until a send, so a reset is not lost if no material
// is applied right away.
void NiD3DDeviceState::ApplyMaterial(NiMaterialProperty& kMaterial)
{
    if (m_kMaterialTracker.TrackMaterial(kMaterial))
        m_bMaterialChanged = true;
    if (!m_bMaterialChanged)
        return;
    m_bMaterialChanged = false;
    m_pD3DDevice->SetMaterial(&m_kMaterialTracker.GetCurrentBlock()->m_kMaterial);
}
