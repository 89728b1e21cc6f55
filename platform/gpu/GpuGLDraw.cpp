// The GL device's draw calls: program, vertex inputs, constants, textures
// and render states of every draw.
#include <algorithm>
#include <cstring>

#include "platform/gpu/GpuGLDevice.h"
#include "platform/gpu/GpuGLFixedFunction.h"
#include "platform/gpu/GpuGLProgramCache.h"
#include "platform/gpu/GpuGLShared.h"
#include "platform/gpu/GpuResourceRef.h"
#include "platform/gpu/GpuShaderBlob.h"

namespace
{
// The GL form of a declaration type: components, type, normalised.
struct AttributeFormat
{
    // Component count, or the token GL_BGRA, which VertexAttribPointer accepts in the size
    // argument to swap red and blue. Code that needs a real count has to test for it first, as
    // FixedFunctionProgram does.
    GLint iSize;
    GLenum eType;
    GLboolean bNormalized;
    // Bytes one element takes in the vertex. AddElement uses it to place the next element and
    // BindVertexInputs to find the end of the last read.
    uint32_t uiBytes;
};

// Looks the type up by its number. Returns false for a number past the table and then leaves
// kFormat as the caller set it.
bool FormatOf(uint8_t uiType, AttributeFormat& kFormat)
{
    // The row order is the numbering of the declaration types, so a row may not be moved or
    // dropped. Row 1, for example, is two floats in 8 bytes.
    static const AttributeFormat s_akFormats[] = {
        {1, GL_FLOAT, GL_FALSE, 4},
        {2, GL_FLOAT, GL_FALSE, 8},
        {3, GL_FLOAT, GL_FALSE, 12},
        {4, GL_FLOAT, GL_FALSE, 16},
        // Colours lie in memory as B, G, R, A.
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4},
        {4, GL_UNSIGNED_BYTE, GL_FALSE, 4},
        {2, GL_SHORT, GL_FALSE, 4},
        {4, GL_SHORT, GL_FALSE, 8},
        {4, GL_UNSIGNED_BYTE, GL_TRUE, 4},
        {2, GL_SHORT, GL_TRUE, 4},
        {4, GL_SHORT, GL_TRUE, 8},
        {2, GL_UNSIGNED_SHORT, GL_TRUE, 4},
        {4, GL_UNSIGNED_SHORT, GL_TRUE, 8},
        {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 4},
        {4, GL_INT_2_10_10_10_REV, GL_TRUE, 4},
        {2, GL_HALF_FLOAT, GL_FALSE, 4},
        {4, GL_HALF_FLOAT, GL_FALSE, 8},
    };
    if (uiType >= sizeof(s_akFormats) / sizeof(s_akFormats[0]))
        return false;
    kFormat = s_akFormats[uiType];
    return true;
}

// Appends one element at the running offset and moves the offset past it, so the order of the
// calls is the order of the fields in memory.
void AddElement(std::vector<GpuVertexElement>& kOut, uint32_t& uiOffset, uint8_t uiType, uint8_t uiUsage,
                uint8_t uiIndex)
{
    // Zeroed first, as FormatOf's result is not tested: a type outside the table would move the
    // offset by nothing.
    AttributeFormat kFormat{};
    FormatOf(uiType, kFormat);
    kOut.push_back(GpuVertexElement{0, uint16_t(uiOffset), uiType, GpuDeclMethod::DEFAULT, uiUsage, uiIndex});
    uiOffset += kFormat.uiBytes;
}

// The declaration an FVF stands for, all in stream 0.
void LayoutOfFVF(uint32_t uiFVF, std::vector<GpuVertexElement>& kOut)
{
    // The caller reuses its vector, so the elements of the last FVF have to go first.
    kOut.clear();
    uint32_t uiOffset = 0;
    // The position field is one value picked by a mask, not a set of flags, so it is compared
    // whole and the forms exclude each other.
    const uint32_t uiPosition = uiFVF & GpuFVF::POSITION_MASK;
    // Transformed positions get a usage of their own, POSITIONT, which keeps them apart from the
    // four-float POSITION of the next case.
    if (uiPosition == GpuFVF::XYZRHW)
        AddElement(kOut, uiOffset, GpuDeclType::FLOAT4, GpuDeclUsage::POSITIONT, 0);
    else if (uiPosition == GpuFVF::XYZW)
        AddElement(kOut, uiOffset, GpuDeclType::FLOAT4, GpuDeclUsage::POSITION, 0);
    else if (uiPosition != 0)
        AddElement(kOut, uiOffset, GpuDeclType::FLOAT3, GpuDeclUsage::POSITION, 0);
    // The blended forms have already had their three-float position added above; their betas
    // follow it directly.
    if (uiPosition >= GpuFVF::XYZB1 && uiPosition <= GpuFVF::XYZB5)
    {
        // Blend weights, the last one the indices when a last-beta flag says so.
        uint32_t uiBetas = (uiPosition - GpuFVF::XYZB1) / 2 + 1;
        // Either flag turns the last beta into four packed indices. If both are set, UBYTE4 wins
        // in the choice below.
        const bool bIndices = (uiFVF & (GpuFVF::LASTBETA_UBYTE4 | GpuFVF::LASTBETA_D3DCOLOR)) != 0;
        // The values step by two per beta. XYZB1 + 4 gives 4 / 2 + 1 = 3 betas; with a last-beta
        // flag that is two weights, a FLOAT2, followed by four bytes of indices.
        const uint32_t uiWeights = bIndices ? uiBetas - 1 : uiBetas;
        // A single beta that holds the indices leaves no weight, and the type sum below would then
        // fall one short of FLOAT1.
        if (uiWeights > 0)
            AddElement(kOut, uiOffset, uint8_t(GpuDeclType::FLOAT1 + uiWeights - 1), GpuDeclUsage::BLENDWEIGHT, 0);
        if (bIndices)
            AddElement(kOut, uiOffset,
                       (uiFVF & GpuFVF::LASTBETA_UBYTE4) ? GpuDeclType::UBYTE4 : GpuDeclType::COLOR,
                       GpuDeclUsage::BLENDINDICES, 0);
    }
    // From here on the tests follow the fixed order of fields in an FVF vertex: normal, point
    // size, diffuse, specular, texture coordinates. Changing the order would shift every later
    // offset.
    if (uiFVF & GpuFVF::NORMAL)
        AddElement(kOut, uiOffset, GpuDeclType::FLOAT3, GpuDeclUsage::NORMAL, 0);
    if (uiFVF & GpuFVF::PSIZE)
        AddElement(kOut, uiOffset, GpuDeclType::FLOAT1, GpuDeclUsage::PSIZE, 0);
    if (uiFVF & GpuFVF::DIFFUSE)
        AddElement(kOut, uiOffset, GpuDeclType::COLOR, GpuDeclUsage::COLOR, 0);
    // The specular colour is COLOR with index 1, which tells it from the diffuse colour when
    // inputs are matched by usage and index.
    if (uiFVF & GpuFVF::SPECULAR)
        AddElement(kOut, uiOffset, GpuDeclType::COLOR, GpuDeclUsage::COLOR, 1);
    // The count field can hold more than eight, so it is capped: eight sets of two bits from bit
    // 16 use up the 32 bits, and a ninth would shift too far.
    const uint32_t uiSets = std::min((uiFVF & GpuFVF::TEXCOUNT_MASK) >> GpuFVF::TEXCOUNT_SHIFT, 8u);
    for (uint32_t i = 0; i < uiSets; i++)
    {
        // Two bits a set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static const uint8_t s_auiTypes[4] = {GpuDeclType::FLOAT2, GpuDeclType::FLOAT3, GpuDeclType::FLOAT4,
                                              GpuDeclType::FLOAT1};
        // For set 1 the two bits are 18 and 19. If they read 1, the set is three floats and the
        // next one starts 12 bytes on.
        AddElement(kOut, uiOffset, s_auiTypes[(uiFVF >> (16 + 2 * i)) & 3], GpuDeclUsage::TEXCOORD, uint8_t(i));
    }
    // Readers of a layout stop at this end marker, whose stream is 0xFF, rather than at the
    // vector's size.
    kOut.push_back(GpuDeclEnd());
}

// Turns a compare function numbered from 1 into the GL's: 4 takes entry 3, GL_LEQUAL. Zero and
// values above 8 become GL_ALWAYS, so an odd value lets everything pass.
GLenum CompareOf(uint32_t uiCmp)
{
    static const GLenum s_aeCompare[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                         GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return uiCmp >= 1 && uiCmp <= 8 ? s_aeCompare[uiCmp - 1] : GL_ALWAYS;
}

// Maps one blend factor. bAlpha says that the result goes into the alpha half of
// BlendFuncSeparate, where a few factors have a different GL name.
GLenum BlendOf(uint32_t uiBlend, bool bAlpha)
{
    switch (uiBlend)
    {
    case GpuBlend::ZERO: return GL_ZERO;
    case GpuBlend::ONE: return GL_ONE;
    case GpuBlend::SRCCOLOR: return GL_SRC_COLOR;
    case GpuBlend::INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case GpuBlend::SRCALPHA: return GL_SRC_ALPHA;
    case GpuBlend::INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case GpuBlend::DESTALPHA: return GL_DST_ALPHA;
    case GpuBlend::INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case GpuBlend::DESTCOLOR: return GL_DST_COLOR;
    case GpuBlend::INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    // For alpha this factor is defined as one, so the alpha half can say GL_ONE outright.
    case GpuBlend::SRCALPHASAT: return bAlpha ? GL_ONE : GL_SRC_ALPHA_SATURATE;
    // These two read the constant colour that ApplyRenderStates sets from BLENDFACTOR.
    case 14: return bAlpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case 15: return bAlpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    // The combined factors 12 and 13 also land here; as a source factor they are put right by
    // ApplyRenderStates, since one value there has to set two factors.
    default: return GL_ONE;
    }
}

// Operations count from 1, and anything outside 1 to 5 blends by adding. GL_MIN and GL_MAX ignore
// the factors.
GLenum BlendOpOf(uint32_t uiOp)
{
    static const GLenum s_aeOps[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return uiOp >= 1 && uiOp <= 5 ? s_aeOps[uiOp - 1] : GL_FUNC_ADD;
}

GLenum StencilOpOf(uint32_t uiOp)
{
    // Entries 4 and 5 of the numbering stop at the ends of the range, while 7 and 8 wrap round.
    static const GLenum s_aeOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE, GL_INCR,
                                     GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    // Values outside 1 to 8, zero among them, leave the stencil as it is.
    return uiOp >= 1 && uiOp <= 8 ? s_aeOps[uiOp - 1] : GL_KEEP;
}

GLenum AddressOf(uint32_t uiAddress)
{
    // Value 1 and every value not listed repeat the texture.
    switch (uiAddress)
    {
    case 2: // mirror
    case 5: // mirror once: mirrored repeat is the nearest GL 3.3 has
        return GL_MIRRORED_REPEAT;
    case 3:
        return GL_CLAMP_TO_EDGE;
    case 4:
        // This mode shows the border colour, which BindSamplers sets for each sampler along with
        // the wrap modes.
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

float FloatOf(uint32_t uiBits)
{
    float f;
    // Float states travel as the bits of a 32-bit integer. Copying the bytes keeps them exact,
    // where a cast would convert the number, and stays within the aliasing rules.
    memcpy(&f, &uiBits, sizeof(f));
    return f;
}

// Vertices a primitive count reads, and the GL mode; false for an unknown type.
bool PrimitiveOf(uint32_t uiType, uint32_t uiCount, GLenum& eMode, uint32_t& uiVertices)
{
    // Lists multiply and strips and fans add: 10 triangles are 30 vertices as a list and 12 as a
    // strip. The callers cap uiCount at MAX_PRIMITIVES first, so the largest result, 3 * 2^28,
    // fits both uint32_t and GLsizei. On false neither output is written.
    switch (uiType)
    {
    case GpuPrim::POINTLIST: eMode = GL_POINTS; uiVertices = uiCount; return true;
    case GpuPrim::LINELIST: eMode = GL_LINES; uiVertices = uiCount * 2; return true;
    case GpuPrim::LINESTRIP: eMode = GL_LINE_STRIP; uiVertices = uiCount + 1; return true;
    case GpuPrim::TRIANGLELIST: eMode = GL_TRIANGLES; uiVertices = uiCount * 3; return true;
    case GpuPrim::TRIANGLESTRIP: eMode = GL_TRIANGLE_STRIP; uiVertices = uiCount + 2; return true;
    case GpuPrim::TRIANGLEFAN: eMode = GL_TRIANGLE_FAN; uiVertices = uiCount + 2; return true;
    default: return false;
    }
}

// The value a render state has on a new device, for those the fixed function reads.
uint32_t RenderStateDefault(uint32_t uiState)
{
    // The bits of 1.0f, for the states that hold a float.
    constexpr uint32_t ONE = 0x3F800000;
    // FixedFunctionProgram fills its copy of the states from here. ApplyRenderStates passes its
    // own defaults to RenderState instead, so a default changed here may have to be changed there
    // as well.
    switch (uiState)
    {
    case GpuRS::ZENABLE: return 1;
    case GpuRS::FILLMODE: return GpuFill::SOLID;
    case GpuRS::SHADEMODE: return GpuShade::GOURAUD;
    case GpuRS::ZWRITEENABLE: return 1;
    case GpuRS::SRCBLEND: return GpuBlend::ONE;
    case GpuRS::DESTBLEND: return GpuBlend::ZERO;
    case GpuRS::CULLMODE: return GpuCull::CCW;
    case GpuRS::ZFUNC: return GpuCmp::LESSEQUAL;
    case GpuRS::ALPHAFUNC: return GpuCmp::ALWAYS;
    case GpuRS::FOGEND: return ONE;
    case GpuRS::FOGDENSITY: return ONE;
    case GpuRS::STENCILFAIL: case GpuRS::STENCILZFAIL: case GpuRS::STENCILPASS: return GpuStencilOp::KEEP;
    case GpuRS::STENCILFUNC: return GpuCmp::ALWAYS;
    case GpuRS::STENCILMASK: case GpuRS::STENCILWRITEMASK: case GpuRS::TEXTUREFACTOR: return 0xFFFFFFFF;
    case GpuRS::CLIPPING: case GpuRS::LIGHTING: case GpuRS::COLORVERTEX: case GpuRS::LOCALVIEWER: return 1;
    case GpuRS::DIFFUSEMATERIALSOURCE: return GpuMCS::COLOR1;
    case GpuRS::SPECULARMATERIALSOURCE: return GpuMCS::COLOR2;
    case GpuRS::POINTSIZE: case GpuRS::POINTSIZE_MIN: case GpuRS::POINTSCALE_A: return ONE;
    case GpuRS::POINTSIZE_MAX: return 0x42800000; // 64
    case GpuRS::MULTISAMPLEANTIALIAS: return 1;
    case GpuRS::MULTISAMPLEMASK: case GpuRS::BLENDFACTOR: return 0xFFFFFFFF;
    case GpuRS::COLORWRITEENABLE: case GpuRS::COLORWRITEENABLE1: case GpuRS::COLORWRITEENABLE2:
    case GpuRS::COLORWRITEENABLE3: return 0xF;
    // 1 is addition in the numbering BlendOpOf reads.
    case GpuRS::BLENDOP: case GpuRS::BLENDOPALPHA: return 1;
    case GpuRS::CCW_STENCILFAIL: case GpuRS::CCW_STENCILZFAIL: case GpuRS::CCW_STENCILPASS: return GpuStencilOp::KEEP;
    case GpuRS::CCW_STENCILFUNC: return GpuCmp::ALWAYS;
    case GpuRS::SRCBLENDALPHA: return GpuBlend::ONE;
    case GpuRS::DESTBLENDALPHA: return GpuBlend::ZERO;
    // States not listed start at zero, which also reads as 0.0f for those that hold a float.
    default: return 0;
    }
}

// Counts beyond this are refused before any arithmetic can overflow.
constexpr uint32_t MAX_PRIMITIVES = 1u << 28;
// Bytes of each uniform block's upload ring.
constexpr uint32_t CONSTANT_RING_BYTES = 1u << 20;
} // namespace

// Drops what the device remembers of the GL's state once the shared epoch has moved. The bind
// helpers skip calls by comparing with these shadows, so after a change they did not make, a stale
// shadow would leave a needed call out.
void GpuGLDevice::SyncDrawShadow()
{
    // The common case, a single compare per draw.
    if (m_uiShadowEpoch == m_spShared->uiEpoch)
        return;
    m_uiShadowEpoch = m_spShared->uiEpoch;
    // A value that stands for no known name or unit, so the next bind of each kind differs and is
    // sent.
    m_uiBoundProgram = m_uiBoundFramebuffer = m_uiBoundElements = m_uiActiveUnit = 0xFFFFFFFF;
    for (uint32_t i = 0; i < MAX_STAGES; i++)
    {
        m_auiBoundTextures[i] = 0xFFFFFFFF;
        m_auiBoundTargets[i] = 0;
    }
    // One dirty bit per unit, all set: each sampler is sent and bound again when a program next
    // uses its unit.
    m_uiSamplersDirty = 0xFFFFFFFF;
    // No input is known to hold the (0, 0, 0, 1) default any more, so BindVertexInputs sets it
    // again where needed.
    m_uiDefaultAttributes = 0;
    for (AttributeShadow& kAttribute : m_akAttributes)
        kAttribute = AttributeShadow{0xFFFFFFFF};
    // Makes ApplyRenderStates run in full, even if its key matches the last one.
    m_bRenderStatesValid = false;
    m_uiClipEnabled = 0xFFFFFFFF;
    // The next upload sends the constants again, bound afresh but further
    // on in the same ring: fresh storage only when the ring is full.
    for (ConstantRing& kRing : m_akRings)
    {
        kRing.uiProgram = 0;
        kRing.kLast.clear();
    }
}

// Binds a program unless it is the one bound. Code that binds one by another route must store its
// name in m_uiBoundProgram, as FixedFunctionProgram does, or this test goes wrong.
void GpuGLDevice::UseProgram(uint32_t uiProgram)
{
    if (m_uiBoundProgram == uiProgram)
        return;
    m_spShared->gl.UseProgram(uiProgram);
    m_uiBoundProgram = uiProgram;
}

// The same for the index buffer. It trusts the shadow, so a draw calls it after PrepareDraw, which
// brings the shadow up to date.
void GpuGLDevice::BindElements(uint32_t uiBuffer)
{
    if (m_uiBoundElements == uiBuffer)
        return;
    m_spShared->gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiBuffer);
    m_uiBoundElements = uiBuffer;
}

// Reads a state, or uiDefault if it still holds the mark for not set. uiState is used as an index
// without a check and has to be below the state count.
uint32_t GpuGLDevice::RenderState(uint32_t uiState, uint32_t uiDefault) const
{
    const uint32_t uiValue = m_auiRenderStates[uiState];
    return uiValue == 0x7FFFFFFF ? uiDefault : uiValue;
}

// The layout of the next draw: the declaration if there is one, else the one built from the FVF.
// The reference can point at a member that is rebuilt when the FVF changes, so it should not be
// kept beyond the draw.
const std::vector<GpuVertexElement>& GpuGLDevice::CurrentLayout()
{
    if (const std::vector<GpuVertexElement>* pElements = GpuGLDeclarationElements(m_pDecl))
        return *pElements;
    // The FVF is taken apart once and the result kept until another FVF is used.
    if (m_uiFVFLayoutOf != m_uiFVF)
    {
        LayoutOfFVF(m_uiFVF, m_kFVFLayout);
        m_uiFVFLayoutOf = m_uiFVF;
    }
    return m_kFVFLayout;
}

// Gathers the device's state into one GpuGLFixedState and gets a program for it. With one shader
// set the work goes to MixedProgram, with none to m_spFixed. Returns null when no program can be
// had, which makes the draw fail.
const GpuGLProgram* GpuGLDevice::FixedFunctionProgram()
{
    // States never set read as a new device's.
    uint32_t auiStates[GpuRS::COUNT];
    for (uint32_t i = 0; i < GpuRS::COUNT; i++)
        auiStates[i] = m_auiRenderStates[i] == 0x7FFFFFFF ? RenderStateDefault(i) : m_auiRenderStates[i];
    GpuGLFixedState kState;
    // kState points at this local array and at members of the device, so it is good only until
    // this method returns.
    kState.puiRenderStates = auiStates;
    kState.paauiStageStates = m_aauiStageStates;
    for (uint32_t i = 0; i < GpuGLFixedState::STAGES; i++)
    {
        // Zero stands for a stage without a texture.
        kState.auiTextureTypes[i] = m_apTextures[i] ? m_apTextures[i]->GetType() : 0;
        // m_uiTransformsSet has a bit for each matrix: 0 view, 1 projection, 2 to 5 the world
        // matrices, from 6 the texture matrices. A matrix whose bit is clear is not pointed to.
        if (m_uiTransformsSet & (1u << (6 + i)))
            kState.apTexture[i] = &m_akTextureTransforms[i];
    }
    for (uint32_t i = 0; i < 4; i++)
        if (m_uiTransformsSet & (1u << (2 + i)))
            kState.apWorld[i] = &m_akWorld[i];
    if (m_uiTransformsSet & 1)
        kState.pView = &m_akTransforms[0];
    if (m_uiTransformsSet & 2)
        kState.pProjection = &m_akTransforms[1];
    uint32_t uiLights = 0;
    // Enabled lights are packed to the front, so one that is off takes up no place. With lights 0
    // and 3 on, they become entries 0 and 1; those beyond the limit are left out.
    for (const LightSlot& kSlot : m_kLights)
        if (kSlot.bEnabled && uiLights < GpuGLFixedState::LIGHTS)
            kState.apLights[uiLights++] = &kSlot.kLight;
    kState.pMaterial = &m_kMaterial;
    kState.kViewport = m_kViewport;
    for (const GpuVertexElement& kElement : CurrentLayout())
    {
        AttributeFormat kFormat{};
        // Ends at the end marker or when the input table is full, whichever comes first.
        if (kElement.Stream == 0xFF || kState.uiInputCount == GpuGLFixedState::INPUTS)
            break;
        // An element of an unknown type is left out here, as BindVertexInputs also skips it.
        if (!FormatOf(kElement.Type, kFormat))
            continue;
        // GL_BGRA is a token and not a count; such an element has four components.
        const uint8_t uiComponents = kFormat.iSize == GL_BGRA ? 4 : uint8_t(kFormat.iSize);
        kState.akInputs[kState.uiInputCount++] = GpuGLFixedInput{kElement.Usage, kElement.UsageIndex, uiComponents};
    }
    if (m_pVertexShader || m_pPixelShader)
        return MixedProgram(kState);
    const uint32_t uiProgram = m_spFixed ? m_spFixed->Use(kState) : 0;
    if (uiProgram == 0)
        return nullptr;
    // Use leaves its program bound.
    m_uiBoundProgram = uiProgram;
    return &m_spPrograms->Describe(uiProgram, GpuGLFixedState::STAGES);
}

// Picks the program for the shaders that are set. Only with both a vertex and a pixel shader does
// it come from the cache as a pair; any other mix goes by the fixed-function route. Null means the
// draw cannot be made.
const GpuGLProgram* GpuGLDevice::CurrentProgram()
{
    if (!m_pVertexShader || !m_pPixelShader)
        return FixedFunctionProgram();
    GpuGLShaderInfo kVertex, kPixel;
    if (!GpuGLShaderInfoOf(m_pVertexShader, kVertex) || !GpuGLShaderInfoOf(m_pPixelShader, kPixel))
        return nullptr;
    return m_spPrograms->Get(kVertex, kPixel);
}

// Points each input of the program at the layout's element of the same usage and index, changing
// only what differs from the shadow. Returns false if a needed stream has no buffer or is too
// short for uiVertexEnd vertices. pStreamZero, if given, stands in for stream 0 and carries the
// caller's own vertices.
bool GpuGLDevice::BindVertexInputs(const GpuGLProgram& kProgram, uint32_t uiVertexEnd, const StreamZero* pStreamZero)
{
    const GpuGLFunctions& gl = m_spShared->gl;
    const std::vector<GpuVertexElement>& kLayout = CurrentLayout();
    // The locations fed by this draw. The loops further down use it to give the other inputs a
    // default and to turn leftover arrays off.
    uint32_t uiEnabled = 0;
    for (const GpuGLAttribute& kAttribute : kProgram.kAttributes)
    {
        const GpuVertexElement* pElement = nullptr;
        for (const GpuVertexElement& kElement : kLayout)
        {
            if (kElement.Stream == 0xFF)
                break;
            // The first match wins; a second element of the same usage and index is not looked at.
            if (kElement.Usage == kAttribute.uiUsage && kElement.UsageIndex == kAttribute.uiIndex)
            {
                pElement = &kElement;
                break;
            }
        }
        AttributeFormat kFormat{};
        // Skipping is no error: an input without a usable element gets the default below. The
        // location must stay under 32 to have a bit in the masks.
        if (!pElement || kAttribute.uiLocation >= 32 || !FormatOf(pElement->Type, kFormat) ||
            pElement->Stream >= MAX_STREAMS)
            continue;
        StreamZero kStream;
        if (pElement->Stream == 0 && pStreamZero)
            kStream = *pStreamZero;
        else
        {
            GpuBuffer* pBuffer = m_apStreams[pElement->Stream];
            GpuBufferDesc kDesc;
            kStream.uiBuffer = GpuGLBufferName(pBuffer);
            // A zero name ends the test before GetDesc is reached, and the draw is refused.
            if (kStream.uiBuffer == 0 || GpuFailed(pBuffer->GetDesc(&kDesc)))
                return false;
            kStream.uiOffset = m_auiStreamOffsets[pElement->Stream];
            kStream.uiStride = m_auiStreamStrides[pElement->Stream];
            kStream.uiSize = kDesc.Size;
        }
        // The last vertex read must lie inside the buffer.
        const uint64_t uLast = uint64_t(kStream.uiOffset) + uint64_t(uiVertexEnd ? uiVertexEnd - 1 : 0) *
                                                                 kStream.uiStride + pElement->Offset + kFormat.uiBytes;
        // The sum is done in 64 bits so that it cannot wrap. Three vertices of stride 20 with two
        // floats at offset 12 end at 2 * 20 + 12 + 8 = 60, so a buffer of 60 bytes is just enough.
        // With uiVertexEnd 0 it still asks for one vertex.
        if (uLast > kStream.uiSize)
            return false;
        const uint32_t uiBit = 1u << kAttribute.uiLocation;
        // What VertexAttribPointer would be told, with the stream's offset and the element's
        // already added together.
        const AttributeShadow kWanted{kStream.uiBuffer, kStream.uiStride, kStream.uiOffset + pElement->Offset,
                                      kFormat.iSize,    kFormat.eType,    kFormat.bNormalized != GL_FALSE};
        AttributeShadow& kSet = m_akAttributes[kAttribute.uiLocation];
        if (!(kSet == kWanted))
        {
            // VertexAttribPointer takes the buffer bound to GL_ARRAY_BUFFER at the time of the
            // call, so the bind has to come first. That binding point has no shadow, hence the
            // bind each time.
            gl.BindBuffer(GL_ARRAY_BUFFER, kStream.uiBuffer);
            gl.VertexAttribPointer(kAttribute.uiLocation, kFormat.iSize, kFormat.eType, kFormat.bNormalized,
                                   GLsizei(kStream.uiStride), reinterpret_cast<const void*>(uintptr_t(kWanted.uiOffset)));
            kSet = kWanted;
        }
        if (!(m_uiEnabledAttributes & uiBit))
        {
            gl.EnableVertexAttribArray(kAttribute.uiLocation);
            // Noted at once and not at the end: if a later input fails, the mask still tells which
            // arrays are on.
            m_uiEnabledAttributes |= uiBit;
        }
        // A drawn array leaves its input's current value undefined.
        m_uiDefaultAttributes &= ~uiBit;
        uiEnabled |= uiBit;
    }
    // Inputs the layout does not feed read (0, 0, 0, 1).
    for (const GpuGLAttribute& kAttribute : kProgram.kAttributes)
    {
        // Zero for a location with no bit in the mask, since shifting by 32 or more is undefined;
        // the test below then passes it by.
        const uint32_t uiBit = kAttribute.uiLocation < 32 ? 1u << kAttribute.uiLocation : 0;
        if (uiBit && !(uiEnabled & uiBit) && !(m_uiDefaultAttributes & uiBit))
        {
            gl.VertexAttrib4f(kAttribute.uiLocation, 0.0f, 0.0f, 0.0f, 1.0f);
            m_uiDefaultAttributes |= uiBit;
        }
    }
    // Arrays an earlier program used and this one does not are turned off, so that the draw does
    // not read through their old pointers.
    if (m_uiEnabledAttributes & ~uiEnabled)
        for (uint32_t i = 0; i < 32; i++)
            if ((m_uiEnabledAttributes & ~uiEnabled) & (1u << i))
                gl.DisableVertexAttribArray(i);
    m_uiEnabledAttributes = uiEnabled;
    return true;
}

// Sends the two blocks of shader constants, vertex and pixel. It builds a block's bytes from the
// registers, then hands them to SetPlainConstants or writes them to a fresh part of the block's
// ring and binds that part.
void GpuGLDevice::UploadConstants(const GpuGLProgram& kProgram)
{
    const GpuGLFunctions& gl = m_spShared->gl;
    for (uint32_t uiBlock = 0; uiBlock < 2; uiBlock++)
    {
        // Zero means the program has no such block.
        const uint32_t uiSize = kProgram.auiBlockSize[uiBlock];
        if (uiSize == 0)
            continue;
        // Nothing the block reads changed since it was last sent.
        ConstantRing& kRing = m_akRings[uiBlock];
        // The cheap test comes first: same program and same version of the registers. It relies on
        // the version moving whenever a register is written.
        if (kRing.uiProgram == kProgram.uiSerial && kRing.uiVersion == m_auiConstantVersions[uiBlock])
            continue;
        kRing.uiProgram = kProgram.uiSerial;
        kRing.uiVersion = m_auiConstantVersions[uiBlock];
        const bool bVertex = uiBlock == GpuGLProgram::BLOCK_VERTEX;
        const float(*afFloats)[4] = bVertex ? m_afVertexConstants : m_afPixelConstants;
        const int32_t(*aiInts)[4] = bVertex ? m_aaiVertexConstantsI : m_aaiPixelConstantsI;
        const int32_t* aiBools = bVertex ? m_aiVertexConstantsB : m_aiPixelConstantsB;
        // Zeroed so that gaps and registers out of range have fixed contents, without which the
        // byte compares below could differ by chance.
        m_kBlockBytes.assign(uiSize, 0);
        for (const GpuGLBlockFill& kFill : kProgram.akFills[uiBlock])
        {
            for (uint32_t k = 0; k < kFill.uiCount; k++)
            {
                const uint32_t uiRegister = kFill.uiRegister + k;
                // Each register of an array starts 16 bytes after the last one, however few bytes
                // of it are used.
                const size_t uAt = size_t(kFill.uiOffset) + 16 * size_t(k);
                // The later registers of the fill lie further on still, so the first that does not
                // fit ends it.
                if (uAt + kFill.uiBytes > uiSize)
                    break;
                uint8_t* pTo = m_kBlockBytes.data() + uAt;
                // A register number beyond the device's array is not read and leaves its zeros in
                // the block.
                if (kFill.uiSet == GpuShaderConstant::SET_FLOAT4 && uiRegister < SHADER_CONSTANTS)
                    memcpy(pTo, afFloats[uiRegister], std::min<size_t>(kFill.uiBytes, 16));
                else if (kFill.uiSet == GpuShaderConstant::SET_INT4 && uiRegister < INT_CONSTANTS)
                    memcpy(pTo, aiInts[uiRegister], std::min<size_t>(kFill.uiBytes, 16));
                else if (kFill.uiSet == GpuShaderConstant::SET_BOOL && uiRegister < BOOL_CONSTANTS)
                {
                    // Shaders get exactly 1 or 0, whichever non-zero number was stored.
                    const uint32_t uiTrue = aiBools[uiRegister] != 0 ? 1u : 0u;
                    memcpy(pTo, &uiTrue, std::min<size_t>(kFill.uiBytes, 4));
                }
            }
        }
        if (kProgram.abPlain[uiBlock])
        {
            SetPlainConstants(kProgram, uiBlock);
            continue;
        }
        // The part of the ring bound last still holds these bytes, even if another program sent
        // them, because the binding point goes with the block and not with the program.
        if (kRing.kLast == m_kBlockBytes)
            continue;
        kRing.kLast = m_kBlockBytes;
        // Each upload takes fresh bytes of a ring, so draws still queued keep theirs; a full ring
        // is orphaned for new storage.
        if (m_uiUniformAlignment == 0)
        {
            GLint iAlignment = 0;
            gl.GetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &iAlignment);
            // Asked for once, zero meaning not yet. The lower bound also keeps the divisor in the
            // rounding below from being zero, should the query write nothing.
            m_uiUniformAlignment = uint32_t(std::clamp<GLint>(iAlignment, 16, 4096));
        }
        gl.BindBuffer(GL_UNIFORM_BUFFER, m_auiConstantBuffers[uiBlock]);
        // Rounds up to the alignment, which BindBufferRange demands of its offset. With 100 bytes
        // used and an alignment of 256, the next block starts at (100 + 255) / 256 * 256 = 256.
        uint32_t uiAt = (kRing.uiNext + m_uiUniformAlignment - 1) / m_uiUniformAlignment * m_uiUniformAlignment;
        if (uint64_t(uiAt) + uiSize > kRing.uiCapacity)
        {
            // A block larger than the usual ring gets a ring of its own size.
            kRing.uiCapacity = std::max<uint32_t>(CONSTANT_RING_BYTES, uiSize);
            // BufferData with no data gives the buffer new storage, while queued draws go on
            // reading the old. That is what makes it right to start at 0 again.
            gl.BufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kRing.uiCapacity), nullptr, GL_STREAM_DRAW);
            uiAt = 0;
        }
        // Unsynchronised, so the GL does not wait for queued draws. This holds only because no
        // bytes are handed out twice from the same storage.
        void* pTo = gl.MapBufferRange(GL_UNIFORM_BUFFER, GLintptr(uiAt), GLsizeiptr(uiSize),
                                      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (pTo)
        {
            memcpy(pTo, m_kBlockBytes.data(), uiSize);
            gl.UnmapBuffer(GL_UNIFORM_BUFFER);
        }
        else
            gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(uiAt), GLsizeiptr(uiSize), m_kBlockBytes.data());
        // The block's number is also its binding point: 0 and 1 for the two blocks.
        gl.BindBufferRange(GL_UNIFORM_BUFFER, uiBlock, m_auiConstantBuffers[uiBlock], GLintptr(uiAt),
                           GLsizeiptr(uiSize));
        // The end of this block, not yet aligned; the next upload rounds it up.
        kRing.uiNext = uiAt + uiSize;
    }
}

// Plain uniforms live in the program: each member whose bytes differ from
// what the program last received is set, tightly packed as the GL takes it.
void GpuGLDevice::SetPlainConstants(const GpuGLProgram& kProgram, uint32_t uiBlock)
{
    // The setters below act on the program in use, so kProgram has to be bound already;
    // PrepareDraw sees to that before the upload.
    const GpuGLFunctions& gl = m_spShared->gl;
    std::vector<uint8_t>& kLast = kProgram.akPlainLast[uiBlock];
    // The first time there is nothing to compare with, so the sizes differ and every member is
    // sent.
    const bool bAll = kLast.size() != m_kBlockBytes.size();
    if (!bAll && kLast == m_kBlockBytes)
        return;
    for (const GpuGLBlockFill& kFill : kProgram.akFills[uiBlock])
    {
        // A negative location is a uniform the linked program does not have. The sizes let through
        // are 4, 8, 12 and 16 bytes, one to four components.
        if (kFill.iLocation < 0 || kFill.uiCount == 0 || kFill.uiBytes == 0 || kFill.uiBytes > 16 ||
            kFill.uiBytes % 4 != 0)
            continue;
        const size_t uFirst = kFill.uiOffset;
        // The last register counts only with the bytes it uses. Three registers of 12 bytes at
        // offset 32 end at 32 + 2 * 16 + 12 = 76.
        const size_t uEnd = std::min<size_t>(m_kBlockBytes.size(), uFirst + 16 * size_t(kFill.uiCount - 1) + kFill.uiBytes);
        if (uFirst >= uEnd)
            continue;
        // Compares the whole span at once, the gaps between registers included; a difference in a
        // gap costs no more than a needless call.
        if (!bAll && memcmp(kLast.data() + uFirst, m_kBlockBytes.data() + uFirst, uEnd - uFirst) == 0)
            continue;
        uint32_t uiCount = 0;
        m_kPlainBytes.clear();
        for (uint32_t k = 0; k < kFill.uiCount && uFirst + 16 * size_t(k) + kFill.uiBytes <= m_kBlockBytes.size(); k++)
        {
            const uint8_t* pFrom = m_kBlockBytes.data() + uFirst + 16 * size_t(k);
            // Drops the gaps, because the setters read their values without any. The three
            // registers of 12 bytes shrink from a span of 44 to 36.
            m_kPlainBytes.insert(m_kPlainBytes.end(), pFrom, pFrom + kFill.uiBytes);
            uiCount++;
        }
        if (uiCount == 0)
            continue;
        const GLint iLocation = kFill.iLocation;
        const GLsizei iCount = GLsizei(uiCount);
        const auto* pfValues = reinterpret_cast<const GLfloat*>(m_kPlainBytes.data());
        const auto* piValues = reinterpret_cast<const GLint*>(m_kPlainBytes.data());
        // Bytes to components, four bytes each, to choose the setter of the right width.
        const uint32_t uiComponents = kFill.uiBytes / 4;
        // The block path stores the register bytes as they are; so do these setters.
        if (kFill.uiType == GpuShaderConstant::TYPE_BOOL)
            gl.Uniform1uiv(iLocation, iCount, reinterpret_cast<const GLuint*>(m_kPlainBytes.data()));
        else if (kFill.uiType == GpuShaderConstant::TYPE_FLOAT)
        {
            switch (uiComponents)
            {
            case 1: gl.Uniform1fv(iLocation, iCount, pfValues); break;
            case 2: gl.Uniform2fv(iLocation, iCount, pfValues); break;
            case 3: gl.Uniform3fv(iLocation, iCount, pfValues); break;
            default: gl.Uniform4fv(iLocation, iCount, pfValues); break;
            }
        }
        else
        {
            switch (uiComponents)
            {
            case 1: gl.Uniform1iv(iLocation, iCount, piValues); break;
            case 2: gl.Uniform2iv(iLocation, iCount, piValues); break;
            case 3: gl.Uniform3iv(iLocation, iCount, piValues); break;
            default: gl.Uniform4iv(iLocation, iCount, piValues); break;
            }
        }
    }
    // Stored with the program and not with the device: uniforms keep their values while other
    // programs are in use, so this is still true when the program comes back.
    kLast = m_kBlockBytes;
}

// Binds the texture of each unit the program samples and sends the sampler states that changed.
// Units the program does not use are left alone and keep their dirty bits until one does.
void GpuGLDevice::BindSamplers(const GpuGLProgram& kProgram)
{
    const GpuGLFunctions& gl = m_spShared->gl;
    for (uint16_t uiUnit : kProgram.kSamplerUnits)
    {
        if (uiUnit >= MAX_STAGES)
            continue;
        GLuint uiName = 0;
        GLenum eTarget = GL_TEXTURE_2D;
        // Without a usable texture both are zeroed, so that the shadow holds one fixed pair for an
        // empty unit.
        if (!GpuGLTextureName(m_apTextures[uiUnit], uiName, eTarget))
            uiName = eTarget = 0;
        if (m_auiBoundTextures[uiUnit] != uiName || m_auiBoundTargets[uiUnit] != eTarget)
        {
            // BindTexture acts on the active unit, so the unit is switched first, and only when it
            // has to be.
            if (m_uiActiveUnit != uiUnit)
                gl.ActiveTexture(GL_TEXTURE0 + uiUnit);
            m_uiActiveUnit = uiUnit;
            if (uiName)
                gl.BindTexture(eTarget, uiName);
            else
            {
                // A unit has a binding for each target, and which one was in use is not looked up,
                // so both are cleared.
                gl.BindTexture(GL_TEXTURE_2D, 0);
                gl.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
            }
            m_auiBoundTextures[uiUnit] = uiName;
            m_auiBoundTargets[uiUnit] = eTarget;
        }
        // Sampler states are kept apart from the texture: a new texture on a clean unit needs no
        // sampler call.
        if (!(m_uiSamplersDirty & (1u << uiUnit)))
            continue;
        m_uiSamplersDirty &= ~(1u << uiUnit);
        const uint32_t* auiStates = m_aauiSamplerStates[uiUnit];
        const GLuint uiSampler = m_auiSamplers[uiUnit];
        gl.SamplerParameteri(uiSampler, GL_TEXTURE_WRAP_S, GLint(AddressOf(auiStates[GpuSamp::ADDRESSU])));
        gl.SamplerParameteri(uiSampler, GL_TEXTURE_WRAP_T, GLint(AddressOf(auiStates[GpuSamp::ADDRESSV])));
        gl.SamplerParameteri(uiSampler, GL_TEXTURE_WRAP_R, GLint(AddressOf(auiStates[GpuSamp::ADDRESSW])));
        const uint32_t uiBorder = auiStates[GpuSamp::BORDERCOLOR];
        // The colour is packed as alpha, red, green, blue from the top byte down, and GL wants red
        // first. 0x80FF0000 becomes (1, 0, 0, 0.502).
        const float afBorder[4] = {float((uiBorder >> 16) & 0xFF) / 255.0f, float((uiBorder >> 8) & 0xFF) / 255.0f,
                                   float(uiBorder & 0xFF) / 255.0f, float(uiBorder >> 24) / 255.0f};
        gl.SamplerParameterfv(uiSampler, GL_TEXTURE_BORDER_COLOR, afBorder);
        // Point and linear; anisotropic filters as linear.
        const bool bMagLinear = auiStates[GpuSamp::MAGFILTER] >= GpuTexFilter::LINEAR;
        const bool bMinLinear = auiStates[GpuSamp::MINFILTER] >= GpuTexFilter::LINEAR;
        const uint32_t uiMip = auiStates[GpuSamp::MIPFILTER];
        // GL has a single setting for minifying and mip choice, so the two states are merged.
        // Linear within a level and point between them gives GL_LINEAR_MIPMAP_NEAREST; with no mip
        // filter this first value stands and only one level is read.
        GLenum eMin = bMinLinear ? GL_LINEAR : GL_NEAREST;
        if (uiMip == GpuTexFilter::POINT)
            eMin = bMinLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (uiMip >= GpuTexFilter::LINEAR)
            eMin = bMinLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        gl.SamplerParameteri(uiSampler, GL_TEXTURE_MAG_FILTER, bMagLinear ? GL_LINEAR : GL_NEAREST);
        gl.SamplerParameteri(uiSampler, GL_TEXTURE_MIN_FILTER, GLint(eMin));
        // The state names the most detailed level that may be used, which is the lower end of GL's
        // range of levels.
        gl.SamplerParameterf(uiSampler, GL_TEXTURE_MIN_LOD, float(auiStates[GpuSamp::MAXMIPLEVEL]));
        gl.SamplerParameterf(uiSampler, GL_TEXTURE_LOD_BIAS, FloatOf(auiStates[GpuSamp::MIPMAPLODBIAS]));
        gl.BindSampler(uiUnit, uiSampler);
    }
}

// Sets the depth, colour, culling, blend, stencil, scissor and clip states, and the device's own
// uniforms in the program. It needs the program in use and the targets bound, so it comes last in
// PrepareDraw.
void GpuGLDevice::ApplyRenderStates(const GpuGLProgram& kProgram)
{
    const GpuGLFunctions& gl = m_spShared->gl;
    const GpuSurfaceDesc* pDesc = nullptr;
    GpuSurfaceDesc kDesc;
    if (m_apTargets[0] && !GpuFailed(m_apTargets[0]->GetDesc(&kDesc)))
        pDesc = &kDesc;
    // Holds what the calls below depend on. Anything more they come to read must join the key or
    // move m_uiRenderStateVersion, or else its change is lost in the early return.
    RenderStateKey kKey;
    kKey.uiVersion = m_uiRenderStateVersion;
    // The uniforms set further down live in the program, so a change of program has to get past
    // the early return even when no state changed.
    kKey.uiProgram = kProgram.uiSerial;
    kKey.pTarget = m_apTargets[0];
    kKey.pDepth = m_pDepth;
    kKey.uiWidth = pDesc ? pDesc->Width : 0;
    kKey.uiHeight = pDesc ? pDesc->Height : 0;
    kKey.iWindowHeight = m_spShared->iWindowHeight;
    kKey.aiScissor[0] = m_kScissor.left;
    kKey.aiScissor[1] = m_kScissor.top;
    kKey.aiScissor[2] = m_kScissor.right;
    kKey.aiScissor[3] = m_kScissor.bottom;
    kKey.bScissorSet = m_bScissorSet;
    kKey.uiViewportWidth = m_kViewport.Width;
    kKey.uiViewportHeight = m_kViewport.Height;
    if (m_bRenderStatesValid && kKey == m_kRenderStateKey)
        return;
    m_kRenderStateKey = kKey;
    m_bRenderStatesValid = true;
    const bool bWindow = TargetIsWindow();
    // Depth.
    const bool bDepth = m_pDepth && RenderState(GpuRS::ZENABLE, m_kParams.EnableAutoDepthStencil ? 1 : 0) != 0;
    if (bDepth)
    {
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(CompareOf(RenderState(GpuRS::ZFUNC, GpuCmp::LESSEQUAL)));
    }
    else
        gl.Disable(GL_DEPTH_TEST);
    ApplyWriteMasks();
    for (uint32_t i = 1; i < MAX_TARGETS; i++)
    {
        // Bits 0 to 3 are red, green, blue and alpha; a mask of 7 writes the colour and keeps the
        // alpha. This counts on the states for targets 1 to 3 being numbered in a row.
        const uint32_t uiMask = RenderState(GpuRS::COLORWRITEENABLE1 + i - 1, 0xF);
        gl.ColorMaski(i, (uiMask & 1) != 0, (uiMask & 2) != 0, (uiMask & 4) != 0, (uiMask & 8) != 0);
    }
    const float fBias = FloatOf(RenderState(GpuRS::DEPTHBIAS, 0));
    const float fSlope = FloatOf(RenderState(GpuRS::SLOPESCALEDEPTHBIAS, 0));
    if (fBias != 0.0f || fSlope != 0.0f)
    {
        // The bias is in depth-range units; GL counts steps of a 24-bit buffer.
        gl.Enable(GL_POLYGON_OFFSET_FILL);
        // 16777215 is 2^24 - 1, the steps of such a buffer. A bias of 0.0001 becomes about 1678
        // units.
        gl.PolygonOffset(fSlope, fBias * 16777215.0f);
    }
    else
        gl.Disable(GL_POLYGON_OFFSET_FILL);

    // Culling: texture targets are drawn turned over, which turns the winding too.
    const uint32_t uiCull = RenderState(GpuRS::CULLMODE, GpuCull::CCW);
    // Counter-clockwise is always the front here; the turn of texture targets is dealt with in the
    // choice of face below and not by changing this.
    gl.FrontFace(GL_CCW);
    if (uiCull == GpuCull::CW || uiCull == GpuCull::CCW)
    {
        gl.Enable(GL_CULL_FACE);
        // In the window, culling CCW drops GL_FRONT and culling CW drops GL_BACK. In a texture the
        // turned image swaps the two, so CCW drops GL_BACK.
        gl.CullFace((uiCull == GpuCull::CCW) == bWindow ? GL_FRONT : GL_BACK);
    }
    else
        gl.Disable(GL_CULL_FACE);
    const uint32_t uiFill = RenderState(GpuRS::FILLMODE, GpuFill::SOLID);
    gl.PolygonMode(GL_FRONT_AND_BACK, uiFill == GpuFill::POINT ? GL_POINT
                                      : uiFill == GpuFill::WIREFRAME ? GL_LINE
                                                                     : GL_FILL);
    // The size is held as float bits, with 1.0 as default. Smaller sizes are raised to 1, as GL
    // reports an error for zero or less.
    gl.PointSize(std::max(FloatOf(RenderState(GpuRS::POINTSIZE, 0x3F800000)), 1.0f));

    // Blending.
    if (RenderState(GpuRS::ALPHABLENDENABLE, 0))
    {
        gl.Enable(GL_BLEND);
        const uint32_t uiSource = RenderState(GpuRS::SRCBLEND, GpuBlend::ONE);
        const uint32_t uiDest = RenderState(GpuRS::DESTBLEND, GpuBlend::ZERO);
        // Colour source, colour destination, alpha source, alpha destination, in the order
        // BlendFuncSeparate takes them. Unless separate alpha is on, both halves come from the
        // same two states.
        GLenum aeFactors[4] = {BlendOf(uiSource, false), BlendOf(uiDest, false), BlendOf(uiSource, true),
                               BlendOf(uiDest, true)};
        // The two combined factors set both blends, the destination taking the other side.
        if (uiSource == 12 || uiSource == 13)
        {
            aeFactors[0] = aeFactors[2] = uiSource == 12 ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
            aeFactors[1] = aeFactors[3] = uiSource == 12 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
        }
        GLenum eOp = BlendOpOf(RenderState(GpuRS::BLENDOP, 1));
        GLenum eAlphaOp = eOp;
        // Comes after the combined factors, so the separate alpha states replace what those put in
        // the alpha half.
        if (RenderState(GpuRS::SEPARATEALPHABLENDENABLE, 0))
        {
            aeFactors[2] = BlendOf(RenderState(GpuRS::SRCBLENDALPHA, GpuBlend::ONE), true);
            aeFactors[3] = BlendOf(RenderState(GpuRS::DESTBLENDALPHA, GpuBlend::ZERO), true);
            eAlphaOp = BlendOpOf(RenderState(GpuRS::BLENDOPALPHA, 1));
        }
        gl.BlendFuncSeparate(aeFactors[0], aeFactors[1], aeFactors[2], aeFactors[3]);
        gl.BlendEquationSeparate(eOp, eAlphaOp);
        const uint32_t uiFactor = RenderState(GpuRS::BLENDFACTOR, 0xFFFFFFFF);
        // Packed like the border colour, with alpha in the top byte.
        gl.BlendColor(float((uiFactor >> 16) & 0xFF) / 255.0f, float((uiFactor >> 8) & 0xFF) / 255.0f,
                      float(uiFactor & 0xFF) / 255.0f, float(uiFactor >> 24) / 255.0f);
    }
    else
        gl.Disable(GL_BLEND);

    // Stencil; counter-clockwise faces take the second set in two-sided mode.
    if (m_pDepth && RenderState(GpuRS::STENCILENABLE, 0))
    {
        gl.Enable(GL_STENCIL_TEST);
        const GLint iRef = GLint(RenderState(GpuRS::STENCILREF, 0));
        const GLuint uiMask = RenderState(GpuRS::STENCILMASK, 0xFFFFFFFF);
        // The same turn as in culling: the face that is clockwise to the caller is GL_BACK in the
        // window and GL_FRONT in a texture.
        const GLenum eClockwiseFace = bWindow ? GL_BACK : GL_FRONT;
        const GLenum eCounterFace = bWindow ? GL_FRONT : GL_BACK;
        const bool bTwoSided = RenderState(GpuRS::TWOSIDEDSTENCILMODE, 0) != 0;
        // Without two-sided mode both faces get the first set, so the stencil works the same
        // whichever way a triangle faces.
        const uint32_t uiBase = bTwoSided ? GpuRS::CCW_STENCILFAIL : GpuRS::STENCILFAIL;
        gl.StencilFuncSeparate(eClockwiseFace, CompareOf(RenderState(GpuRS::STENCILFUNC, GpuCmp::ALWAYS)), iRef,
                               uiMask);
        gl.StencilOpSeparate(eClockwiseFace, StencilOpOf(RenderState(GpuRS::STENCILFAIL, 1)),
                             StencilOpOf(RenderState(GpuRS::STENCILZFAIL, 1)),
                             StencilOpOf(RenderState(GpuRS::STENCILPASS, 1)));
        const uint32_t uiFunc = bTwoSided ? GpuRS::CCW_STENCILFUNC : GpuRS::STENCILFUNC;
        gl.StencilFuncSeparate(eCounterFace, CompareOf(RenderState(uiFunc, GpuCmp::ALWAYS)), iRef, uiMask);
        // Relies on the fail, depth-fail and pass states being numbered one after the other, in
        // both sets.
        gl.StencilOpSeparate(eCounterFace, StencilOpOf(RenderState(uiBase, 1)),
                             StencilOpOf(RenderState(uiBase + 1, 1)), StencilOpOf(RenderState(uiBase + 2, 1)));
    }
    else
        gl.Disable(GL_STENCIL_TEST);

    // The scissor rectangle, or the whole target (a clear may have left a smaller one).
    GpuRect kRect{0, 0, pDesc ? int32_t(pDesc->Width) : 0, pDesc ? int32_t(pDesc->Height) : 0};
    if (m_bScissorSet && RenderState(GpuRS::SCISSORTESTENABLE, 0))
    {
        kRect.left = std::max(kRect.left, m_kScissor.left);
        kRect.top = std::max(kRect.top, m_kScissor.top);
        // The right edge is kept from falling left of the left one, and the bottom likewise, so a
        // rectangle outside the target gives an empty area and not a negative size, which GL
        // refuses.
        kRect.right = std::max(kRect.left, std::min(kRect.right, m_kScissor.right));
        kRect.bottom = std::max(kRect.top, std::min(kRect.bottom, m_kScissor.bottom));
    }
    // The rectangle counts from the top, so TargetY gets its top and height to find the y that GL
    // needs. GL's scissor test is not touched here, only its rectangle.
    gl.Scissor(kRect.left, TargetY(kRect.top, kRect.bottom - kRect.top), kRect.right - kRect.left,
               kRect.bottom - kRect.top);

    // The device's own uniforms of compiled programs.
    if (kProgram.iPositionFix >= 0)
    {
        const float fWidth = float(std::max<uint32_t>(m_kViewport.Width, 1));
        const float fHeight = float(std::max<uint32_t>(m_kViewport.Height, 1));
        // Clip space is two units across, so 1 / width is half a pixel: for 800 by 600 the shift
        // is 1/800 and -1/600. The third value is the sign that tells window from texture. The max
        // above keeps an empty viewport from dividing by zero.
        gl.Uniform4f(kProgram.iPositionFix, 1.0f / fWidth, -1.0f / fHeight, bWindow ? 1.0f : -1.0f, 0.0f);
    }
    // User clip planes: only programs that write the clip distances may
    // have them enabled.
    const uint32_t uiClip =
        kProgram.iClipPlanes >= 0 ? RenderState(GpuRS::CLIPPLANEENABLE, 0) & ((1u << CLIP_PLANES) - 1) : 0u;
    if (kProgram.iClipPlanes >= 0)
    {
        // A plane that is off is sent as zero, which keeps every vertex:
        // the program's planes of an earlier pass must not cut this one.
        float aafPlanes[CLIP_PLANES][4] = {};
        for (uint32_t i = 0; i < CLIP_PLANES; i++)
            if (uiClip & (1u << i))
                memcpy(aafPlanes[i], m_aafClipPlanes[i], sizeof(aafPlanes[i]));
        gl.Uniform4fv(kProgram.iClipPlanes, CLIP_PLANES, &aafPlanes[0][0]);
    }
    for (uint32_t i = 0; i < CLIP_PLANES; i++)
    {
        const uint32_t uiBit = 1u << i;
        if ((uiClip & uiBit) == (m_uiClipEnabled & uiBit))
            continue;
        if (uiClip & uiBit)
            gl.Enable(GL_CLIP_DISTANCE0 + i);
        else
            gl.Disable(GL_CLIP_DISTANCE0 + i);
    }
    m_uiClipEnabled = uiClip;
    if (kProgram.iAlphaTest >= 0)
    {
        const bool bTest = RenderState(GpuRS::ALPHATESTENABLE, 0) != 0;
        // Compare functions count from 1, which leaves 0 free to mean that the test is off. The
        // reference is the low byte, 0 to 255.
        gl.Uniform4i(kProgram.iAlphaTest, bTest ? GLint(RenderState(GpuRS::ALPHAFUNC, GpuCmp::ALWAYS)) : 0,
                     GLint(RenderState(GpuRS::ALPHAREF, 0) & 0xFF), 0, 0);
    }
}

// Brings the GL to the state the next draw needs. Every draw call goes through it after its own
// checks, and issues its GL draw only if this returns OK. uiVertexEnd is one past the highest
// vertex the draw may read.
GpuResult GpuGLDevice::PrepareDraw(uint32_t uiVertexEnd, const StreamZero* pStreamZero)
{
    if (!m_apTargets[0])
        return GpuErr::INVALIDCALL;
    // Objects made or written on another thread get their GL objects first.
    GpuGLRunPending(*m_spShared);
    // Comes after the pending work, so that an epoch moved by that work is noticed in this same
    // draw, and before anything that trusts a shadow.
    SyncDrawShadow();
    const GpuGLProgram* pProgram = CurrentProgram();
    if (!pProgram)
        return GpuErr::INVALIDCALL;
    BindTargets();
    // Has to come before the constants and render states, since both may set uniforms, which go to
    // the program in use. For a fixed-function program it is already bound and this does nothing.
    UseProgram(pProgram->uiName);
    if (!BindVertexInputs(*pProgram, uiVertexEnd, pStreamZero))
        return GpuErr::INVALIDCALL;
    UploadConstants(*pProgram);
    BindSamplers(*pProgram);
    ApplyRenderStates(*pProgram);
    return GpuErr::OK;
}

GpuResult GpuGLDevice::DrawPrimitive(uint32_t uiType, uint32_t uiStartVertex, uint32_t uiPrimitiveCount)
{
    GLenum eMode;
    uint32_t uiVertices;
    // The count is tested before PrimitiveOf multiplies it. With both limits at 2^28, the start
    // plus the vertices is at most 2^30, which fits the signed numbers GL takes.
    if (uiPrimitiveCount == 0 || uiPrimitiveCount > MAX_PRIMITIVES ||
        !PrimitiveOf(uiType, uiPrimitiveCount, eMode, uiVertices) || uiStartVertex > MAX_PRIMITIVES)
        return GpuErr::INVALIDCALL;
    // The arguments are checked first, so a bad call still fails; a good one reports success and
    // draws nothing while the device is not in working order.
    if (m_hrLevel != GpuErr::OK)
        return GpuErr::OK;
    const GpuResult hr = PrepareDraw(uiStartVertex + uiVertices, nullptr);
    if (hr != GpuErr::OK)
        return hr;
    m_spShared->gl.DrawArrays(eMode, GLint(uiStartVertex), GLsizei(uiVertices));
    return GpuErr::OK;
}

// Draws from the bound index buffer. The vertex range is worked out from what the caller states
// and checked against the streams in PrepareDraw; the indices themselves are not read here.
GpuResult GpuGLDevice::DrawIndexedPrimitive(uint32_t uiType, int32_t iBaseVertex, uint32_t uiMinIndex,
                                            uint32_t uiVertexCount, uint32_t uiStartIndex, uint32_t uiPrimitiveCount)
{
    GLenum eMode;
    uint32_t uiIndices;
    GpuBufferDesc kDesc;
    if (uiPrimitiveCount == 0 || uiPrimitiveCount > MAX_PRIMITIVES ||
        !PrimitiveOf(uiType, uiPrimitiveCount, eMode, uiIndices) || !m_pIndices ||
        GpuFailed(m_pIndices->GetDesc(&kDesc)) || GpuGLBufferName(m_pIndices) == 0)
        return GpuErr::INVALIDCALL;
    const uint32_t uiIndexBytes = kDesc.Format == GpuFmt::INDEX32 ? 4 : 2;
    // One past the last vertex: base 100, lowest index 5 and 10 vertices give 115. Done in 64 bits
    // because the base may be negative and the others use the full unsigned range.
    const int64_t iVertexEnd = int64_t(iBaseVertex) + int64_t(uiMinIndex) + int64_t(uiVertexCount);
    // Compares whole indices and not bytes, so an odd byte at the end of the buffer does not
    // count. A negative base is fine as long as base plus lowest index does not fall below zero.
    if (uint64_t(uiStartIndex) + uiIndices > kDesc.Size / uiIndexBytes || int64_t(iBaseVertex) + int64_t(uiMinIndex) < 0 ||
        iVertexEnd > int64_t(MAX_PRIMITIVES))
        return GpuErr::INVALIDCALL;
    if (m_hrLevel != GpuErr::OK)
        return GpuErr::OK;
    const GpuResult hr = PrepareDraw(uint32_t(iVertexEnd), nullptr);
    if (hr != GpuErr::OK)
        return hr;
    const GpuGLFunctions& gl = m_spShared->gl;
    // Comes after PrepareDraw, which may reset the shadow BindElements goes by.
    BindElements(GpuGLBufferName(m_pIndices));
    // With an index buffer bound, the pointer argument is a byte offset into it: start index 6
    // with 16-bit indices is offset 12.
    gl.DrawElementsBaseVertex(eMode, GLsizei(uiIndices), uiIndexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                              reinterpret_cast<const void*>(uintptr_t(uiStartIndex) * uiIndexBytes),
                              GLint(iBaseVertex));
    return GpuErr::OK;
}

// Draws vertices straight from the caller's memory by copying them into a buffer kept for the
// purpose, which then takes the place of stream 0.
GpuResult GpuGLDevice::DrawPrimitiveUP(uint32_t uiType, uint32_t uiPrimitiveCount, const void* pVertices,
                                       uint32_t uiStride)
{
    GLenum eMode;
    uint32_t uiVertices;
    if (!pVertices || uiStride == 0 || uiStride > 0xFFFF || uiPrimitiveCount == 0 ||
        uiPrimitiveCount > MAX_PRIMITIVES || !PrimitiveOf(uiType, uiPrimitiveCount, eMode, uiVertices))
        return GpuErr::INVALIDCALL;
    const uint64_t uBytes = uint64_t(uiVertices) * uiStride;
    // Keeps the size within a signed 32-bit number, so the cast to uint32_t in kStream loses
    // nothing.
    if (uBytes > 0x7FFFFFFF)
        return GpuErr::INVALIDCALL;
    // The call leaves stream 0 empty, so a later DrawPrimitive that reads it needs it set again.
    // This is done ahead of the test of m_hrLevel, so the state ends the same whether or not
    // anything is drawn.
    GpuRebind<GpuBuffer>(m_apStreams[0], nullptr);
    m_auiStreamOffsets[0] = m_auiStreamStrides[0] = 0;
    if (m_hrLevel != GpuErr::OK)
        return GpuErr::OK;
    const GpuGLFunctions& gl = m_spShared->gl;
    gl.BindBuffer(GL_ARRAY_BUFFER, m_uiUserVertices);
    // New storage on each call, so draws still queued keep the vertices they were given.
    gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(uBytes), pVertices, GL_STREAM_DRAW);
    // The buffer, no offset, the caller's stride and the size, which BindVertexInputs checks like
    // those of any other stream.
    const StreamZero kStream{m_uiUserVertices, 0, uiStride, uint32_t(uBytes)};
    const GpuResult hr = PrepareDraw(uiVertices, &kStream);
    if (hr != GpuErr::OK)
        return hr;
    gl.DrawArrays(eMode, 0, GLsizei(uiVertices));
    return GpuErr::OK;
}

// Like DrawPrimitiveUP, with the indices in the caller's memory too. Each index is checked before
// anything is changed, so a refused call leaves the streams and the index buffer as they were.
GpuResult GpuGLDevice::DrawIndexedPrimitiveUP(uint32_t uiType, uint32_t uiMinIndex, uint32_t uiVertexCount,
                                              uint32_t uiPrimitiveCount, const void* pIndices,
                                              uint32_t uiIndexFormat, const void* pVertices, uint32_t uiStride)
{
    GLenum eMode;
    uint32_t uiIndices;
    if (!pIndices || !pVertices || uiStride == 0 || uiStride > 0xFFFF || uiPrimitiveCount == 0 ||
        uiPrimitiveCount > MAX_PRIMITIVES || !PrimitiveOf(uiType, uiPrimitiveCount, eMode, uiIndices) ||
        (uiIndexFormat != GpuFmt::INDEX16 && uiIndexFormat != GpuFmt::INDEX32) ||
        uint64_t(uiMinIndex) + uiVertexCount > MAX_PRIMITIVES)
        return GpuErr::INVALIDCALL;
    const uint32_t uiIndexBytes = uiIndexFormat == GpuFmt::INDEX32 ? 4 : 2;
    const uint32_t uiVertexEnd = uiMinIndex + uiVertexCount;
    const uint64_t uVertexBytes = uint64_t(uiVertexEnd) * uiStride;
    // Index bytes are limited like the vertex bytes. The product is taken in 64 bits, as 3 * 2^28
    // indices of four bytes would come to more than 2^31.
    if (uVertexBytes > 0x7FFFFFFF || uint64_t(uiIndices) * uiIndexBytes > 0x7FFFFFFF)
        return GpuErr::INVALIDCALL;
    // Indices outside [uiMinIndex, uiMinIndex + uiVertexCount) would read past the caller's vertices.
    for (uint32_t i = 0; i < uiIndices; i++)
    {
        uint32_t uiIndex;
        // Copied byte by byte, as the caller's pointer need not be aligned for the index type.
        if (uiIndexBytes == 4)
            memcpy(&uiIndex, static_cast<const uint8_t*>(pIndices) + size_t(i) * 4, 4);
        else
        {
            uint16_t uiShort;
            memcpy(&uiShort, static_cast<const uint8_t*>(pIndices) + size_t(i) * 2, 2);
            uiIndex = uiShort;
        }
        // With lowest index 10 and 4 vertices, 10 to 13 pass and 14 is refused. A vertex count of
        // zero refuses every index.
        if (uiIndex < uiMinIndex || uiIndex >= uiVertexEnd)
            return GpuErr::INVALIDCALL;
    }
    GpuRebind<GpuBuffer>(m_apStreams[0], nullptr);
    m_auiStreamOffsets[0] = m_auiStreamStrides[0] = 0;
    // The bound index buffer is let go as well, so a later DrawIndexedPrimitive fails until one is
    // set again.
    GpuRebind<GpuBuffer>(m_pIndices, nullptr);
    if (m_hrLevel != GpuErr::OK)
        return GpuErr::OK;
    const GpuGLFunctions& gl = m_spShared->gl;
    // The caller's vertices sit at their own indices: the bytes before the lowest one are not sent.
    const size_t uSkip = size_t(uiMinIndex) * uiStride;
    gl.BindBuffer(GL_ARRAY_BUFFER, m_uiUserVertices);
    // Makes room from vertex 0 so that the indices can be used unchanged. With lowest index 10, 4
    // vertices and stride 20, the buffer has 280 bytes and the 80 from offset 200 are filled.
    gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(uVertexBytes), nullptr, GL_STREAM_DRAW);
    gl.BufferSubData(GL_ARRAY_BUFFER, GLintptr(uSkip), GLsizeiptr(uVertexBytes - uSkip),
                     static_cast<const uint8_t*>(pVertices) + uSkip);
    const StreamZero kStream{m_uiUserVertices, 0, uiStride, uint32_t(uVertexBytes)};
    const GpuResult hr = PrepareDraw(uiVertexEnd, &kStream);
    if (hr != GpuErr::OK)
        return hr;
    // Must come before the upload, which goes to whatever is bound as the element buffer, and
    // after PrepareDraw, so that the shadow it trusts is current.
    BindElements(m_uiUserIndices);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(uiIndices) * uiIndexBytes), pIndices, GL_STREAM_DRAW);
    // Starts at the first index of the fresh buffer. The base is 0, as the vertices already sit at
    // their own indices.
    gl.DrawElementsBaseVertex(eMode, GLsizei(uiIndices), uiIndexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                              nullptr, 0);
    return GpuErr::OK;
}
