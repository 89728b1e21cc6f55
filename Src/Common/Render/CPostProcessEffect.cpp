/*
 * Draws an image through a linked chain of full-screen shader passes, each one reading the target
 * of the pass before it. Build walks the chain and has every effect load its shader file, take its
 * scale, declared constants and kernels from it, and make a target, a quad and a camera. Run then
 * sets the declared constants, draws the quad into the target and unbinds the effect's textures.
 * Building has to go in chain order, because a target's size follows from its input, and Run draws
 * nothing for an effect without a target. Chain links and group heads are raw pointers that the
 * effects do not own.
 */
#include "Src/Common/Render/CPostProcessEffect.h"

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "Src/Common/App/BaseAppHelpers.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectLoader.h"
#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/renderer/NiD3DXEffectTechniqueSet.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQSID.h"
#include "library/shell/draw/CQScreenQuad.h"
#include "platform/effect/GpuEffect.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// Indexed by TUse, so the order here must match the enum and the value table in Run. The strings
// are the parameter names looked up in the effect files.
const char* const s_apcPostUseNames[CPostProcessEffect::USE_COUNT] = {
    "fBloomBrightness", "g_Lightning", "g_LightningPhase", "Luminance",      "g_txOriginal",
    "g_txDOF",          "OFF_WIDTH",   "OFF_HEIGHT",       "TRUE_OFF_WIDTH", "TRUE_OFF_HEIGHT"};

// The pixel values of the converted kernels, by effect file and parameter.
std::map<std::string, std::vector<float>>& PostKernelPixels()
{
    // Built on first use and kept until the program ends, so the pixel values outlast the effects
    // that read them.
    static std::map<std::string, std::vector<float>> s_kPixels;
    return s_kPixels;
}

// Divides a kernel's x by the input width and its y by the height, leaving z and w alone: an
// offset of 2 pixels on an input 512 wide becomes 2 / 512 = 0.00390625. A missing parameter or a
// zero size leaves the effect untouched.
void ConvertPostKernel(GpuEffectBase* pkEffect, const std::string& strKey, const char* pcParameter,
                       uint32_t uiWidth, uint32_t uiHeight)
{
    GpuEffectHandle hArray = pkEffect->GetParameterByName(nullptr, pcParameter);
    GpuEffectParameterDesc kDesc;
    if (!hArray || GpuFailed(pkEffect->GetParameterDesc(hArray, &kDesc)) || uiWidth == 0 || uiHeight == 0)
        return;
    // Elements is 0 for a parameter that is not an array; it is then handled as one vector through
    // its own handle.
    const uint32_t uiElements = kDesc.Elements ? kDesc.Elements : 1;
    std::vector<float>& kPixels = PostKernelPixels()[strKey + "|" + pcParameter];
    // A new key starts with an empty vector, so the effect's values are read on the first call.
    // Later calls must start from this copy: the effect then holds texels, and dividing those
    // again would shrink the kernel with every rebuild.
    if (kPixels.size() != size_t(uiElements) * 4) {
        kPixels.assign(size_t(uiElements) * 4, 0.0f);
        for (uint32_t i = 0; i < uiElements; i++) {
            GpuEffectHandle hElement = kDesc.Elements ? pkEffect->GetParameterElement(hArray, i) : hArray;
            if (hElement)
                pkEffect->GetVector(hElement, &kPixels[size_t(i) * 4]);
        }
    }
    for (uint32_t i = 0; i < uiElements; i++) {
        GpuEffectHandle hElement = kDesc.Elements ? pkEffect->GetParameterElement(hArray, i) : hArray;
        if (!hElement)
            continue;
        float afTexels[4];
        for (int c = 0; c < 4; c++)
            afTexels[c] = kPixels[size_t(i) * 4 + c];
        afTexels[0] /= float(uiWidth);
        afTexels[1] /= float(uiHeight);
        pkEffect->SetVector(hElement, afTexels);
    }
}

// Gives the effect file that belongs to a shader name, in lower case: "Blur" becomes "blur.fx".
// The same string is the file part of the kernel map's key.
std::string PostEffectFileName(const CQString& strShader)
{
    std::string strName = strShader.GetText();
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    for (char& c : strName)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return strName + ".fx";
}

void SetPostConstant(const char* pcName, float fValue)
{
    NiD3DShaderRegistry::SetGlobalConstant(sizeof(float), &fValue, CQSID(pcName));
}
} // namespace

void CPostProcessEffect::ReleaseEffectTextures(GpuEffectBase* pkEffect)
{
    if (!pkEffect)
        return;
    GpuEffectDesc kDesc;
    if (GpuFailed(pkEffect->GetDesc(&kDesc)))
        return;
    for (uint32_t i = 0; i < kDesc.Parameters; i++) {
        GpuEffectHandle hParameter = pkEffect->GetParameter(nullptr, i);
        GpuEffectParameterDesc kParameter;
        if (!hParameter || GpuFailed(pkEffect->GetParameterDesc(hParameter, &kParameter)))
            continue;
        // A range test, so it relies on the texture types being consecutive in GpuEffectType.
        if (kParameter.Type >= GpuEffectType::TEXTURE && kParameter.Type <= GpuEffectType::TEXTURECUBE)
            pkEffect->SetTexture(hParameter, nullptr);
    }
}

const char* CPostProcessEffect::UseName(uint32_t uiUse)
{
    return uiUse < USE_COUNT ? s_apcPostUseNames[uiUse] : nullptr;
}

// Adding 0.5 before the cut rounds to the nearest size: 1023 at 0.25 gives 256.25 and so 256, and
// 5 at 0.5 gives 3. A negative result becomes 0, which BuildEffect rejects.
uint32_t CPostProcessEffect::ScaledSize(uint32_t uiSize, float fScale)
{
    const float fSize = float(uiSize) * fScale + 0.5f;
    return fSize > 0.0f ? uint32_t(fSize) : 0u;
}

void CPostProcessEffect::ReadEffect(GpuEffectBase* pkEffect, const char* pcTechnique,
                                    NiD3DXEffectTechnique* pkTechnique, uint32_t uiInputWidth, uint32_t uiInputHeight)
{
    // The defaults go in before the first early return, so an effect without a file or technique
    // ends up unscaled and with no declared constants instead of keeping the state of an earlier
    // build.
    m_fScaleX = m_fScaleY = 1.0f;
    for (bool& bUse : m_abUses)
        bUse = false;
    GpuEffectHandle hTechnique = pkEffect && pcTechnique ? pkEffect->GetTechniqueByName(pcTechnique) : nullptr;
    if (!hTechnique)
        return;
    if (GpuEffectHandle hScale = pkEffect->GetAnnotationByName(hTechnique, "fScaleX"))
        pkEffect->GetFloat(hScale, &m_fScaleX);
    if (GpuEffectHandle hScale = pkEffect->GetAnnotationByName(hTechnique, "fScaleY"))
        pkEffect->GetFloat(hScale, &m_fScaleY);
    // Only the presence of the parameter is recorded here; Run reads these flags to decide what to
    // set.
    for (uint32_t i = 0; i < USE_COUNT; i++)
        m_abUses[i] = pkEffect->GetParameterByName(nullptr, s_apcPostUseNames[i]) != nullptr;

    GpuEffectTechniqueDesc kDesc;
    if (!GpuFailed(pkEffect->GetTechniqueDesc(hTechnique, &kDesc))) {
        for (uint32_t uiPass = 0; uiPass < kDesc.Passes; uiPass++) {
            GpuEffectHandle hPass = pkEffect->GetPass(hTechnique, uiPass);
            // The annotation's text is the name of the kernel parameter to convert, so a pass
            // without it is passed over.
            GpuEffectHandle hMark = hPass ? pkEffect->GetAnnotationByName(hPass, "ConvertPixelsToTexels") : nullptr;
            const char* pcArray = nullptr;
            if (!hMark || GpuFailed(pkEffect->GetString(hMark, &pcArray)) || !pcArray)
                continue;
            // The technique's list is what the engine binds for each object. Taking the kernel
            // names out keeps that binding from replacing the converted values.
            if (pkTechnique) {
                pkTechnique->RemoveParameter("TexelCoordsDownFilter");
                pkTechnique->RemoveParameter("TexelKernel");
            }
            ConvertPostKernel(pkEffect, PostEffectFileName(m_strShader), pcArray, uiInputWidth, uiInputHeight);
        }
    }
    // Run sets these two textures directly on the effect, so they leave the list for the same
    // reason as the kernels.
    if (pkTechnique) {
        pkTechnique->RemoveParameter("g_txOriginal");
        pkTechnique->RemoveParameter("g_txDOF");
    }
}

CPostProcessEffect::CPostProcessEffect(const char* pszShader, const char* pszGroup, CPostProcessEffect* pNext)
    : m_strShader(pszShader ? pszShader : ""), m_strGroup(pszGroup ? pszGroup : ""), m_pNext(pNext)
{
}

CPostProcessEffect::~CPostProcessEffect() = default;

bool CPostProcessEffect::Build(CPostProcessEffect* pChain, NiTexture* pkSource)
{
    bool bBuilt = true;
    NiTexture* pkInput = pkSource;
    for (CPostProcessEffect* p = pChain; p; p = p->GetNext()) {
        // BuildEffect stands on the left of the && so that it still runs after an earlier effect
        // has failed. One failure makes the whole result false, but the rest of the chain is
        // tried.
        bBuilt = p->BuildEffect(pkInput, true) && bBuilt;
        pkInput = p->GetOutput();
    }
    return bBuilt;
}

// Without pAfter nothing is linked or built. A null chain cuts off whatever followed pAfter and
// still rebuilds pAfter at its input's size.
void CPostProcessEffect::Attach(CPostProcessEffect* pChain, CPostProcessEffect* pAfter)
{
    if (!pAfter)
        return;
    pAfter->SetNext(pChain);
    // This comes before the chain is built, since the rebuild can replace the target that the
    // chain's first effect is to read.
    if (pAfter->GetInput())
        pAfter->BuildEffect(pAfter->GetInput(), false);
    if (pChain)
        Build(pChain, pAfter->GetOutput());
}

void CPostProcessEffect::DeleteChain(CPostProcessEffect* pHead)
{
    while (pHead) {
        // The link has to be read before the delete frees the effect that holds it.
        CPostProcessEffect* pNext = pHead->GetNext();
        delete pHead;
        pHead = pNext;
    }
}

CPostProcessEffect* CPostProcessEffect::Last(CPostProcessEffect* pHead)
{
    while (pHead && pHead->GetNext())
        pHead = pHead->GetNext();
    return pHead;
}

NiTexturingProperty* CPostProcessEffect::MakeInputTexturing(NiTexture* pkTexture, bool bBilinear)
{
    NiTexturingProperty* pkTexturing = MakeTexturing(pkTexture);
    pkTexturing->SetBaseFilterMode(bBilinear ? 1 : 0);
    // Shader map 0 gets the same texture and filter as the base map. SetBaseTexture relies on this
    // pairing when it swaps the input.
    pkTexturing->SetShaderMap(0, new NiTexturingProperty::ShaderMap(pkTexture, 0, 0, bBilinear ? 1 : 0, 0));
    return pkTexturing;
}

bool CPostProcessEffect::BuildEffect(NiTexture* pkInput, bool bScaled)
{
    // The input is stored even when the build fails below, so GetInput tells what was last asked
    // for, not what was built.
    m_spInput = pkInput;
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkInput || !pkRenderer)
        return false;
    const uint32_t uiInputWidth = pkInput->GetWidth();
    const uint32_t uiInputHeight = pkInput->GetHeight();
    m_pFile = NiD3DXEffectLoader::GetEffectFile(PostEffectFileName(m_strShader).c_str());
    if (m_pFile) {
        NiD3DXEffectTechnique* pkTechnique = m_pFile->GetTechniqueSets().GetTechnique(m_strShader.GetText(), 0);
        // The technique's own name is preferred; the shader name stands in when the file has no
        // technique under it.
        ReadEffect(m_pFile->GetEffect(), pkTechnique ? pkTechnique->GetName() : m_strShader.GetText(),
                   pkTechnique, uiInputWidth, uiInputHeight);
    } else {
        ReadEffect(nullptr, nullptr, nullptr, 0, 0);
    }
    // The scale comes from ReadEffect, so the file has to be read before the size is worked out.
    // With an input of 800 x 600 and scales of 0.25 the target is 200 x 150.
    const uint32_t uiWidth = bScaled ? ScaledSize(uiInputWidth, m_fScaleX) : uiInputWidth;
    const uint32_t uiHeight = bScaled ? ScaledSize(uiInputHeight, m_fScaleY) : uiInputHeight;
    if (uiWidth == 0 || uiHeight == 0)
        return false;
    // A target of the right size is kept, so effects already reading it stay valid over a rebuild.
    // A changed size makes a new texture, and the later effects must then be built again.
    if (!m_spTarget || m_spTarget->GetWidth() != uiWidth || m_spTarget->GetHeight() != uiHeight) {
        TexturePrefs kPrefs;
        kPrefs.m_ePixelPref = TexturePrefs::PIXPREF_DEFAULT;
        kPrefs.m_eAlphaPref = TexturePrefs::ALPHAPREF_SMOOTH;
        kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_DEFAULT;
        m_spTarget = NiRenderedTexture::Create(kPrefs, uiWidth, uiHeight, pkRenderer);
    }
    if (!m_spTarget)
        return false;
    // The quad covers the target; the input's unit square spans it.
    m_spQuad = MakeScreenQuad(0.0f, 0.0f, float(uiWidth), float(uiHeight), 0.0f, 0.0f, 1.0f, 1.0f);
    m_spQuad->AttachProperty(MakeInputTexturing(pkInput, false));
    AssignMaterial(m_spQuad, m_strShader.GetText(), 0);
    // The quad and camera are made anew on each build, as the quad's corners depend on the
    // target's size.
    m_spCamera = new NiScreenSpaceCamera;
    m_spCamera->SetRenderer(pkRenderer);
    m_spCamera->AttachToScene(m_spQuad);
    return true;
}

// Swaps the texture without a rebuild: the target keeps its size, while OFF_WIDTH and OFF_HEIGHT
// follow the new input at the next Run. Before a build only the input is stored.
void CPostProcessEffect::SetBaseTexture(NiTexture* pkTexture)
{
    m_spInput = pkTexture;
    if (!m_spQuad)
        return;
    if (auto* pkTexturing = static_cast<NiTexturingProperty*>(m_spQuad->GetPropertyByType(NiProperty::TEXTURING))) {
        pkTexturing->SetBaseTexture(pkTexture);
        if (NiTexturingProperty::ShaderMap* pkMap = pkTexturing->GetShaderMap(0))
            pkMap->SetTexture(pkTexture);
    }
}

bool CPostProcessEffect::Run(NiRenderer* pkRenderer, float fTime, const TPostFrameInputs& kInputs)
{
    // An effect that was not built is passed over without stopping the caller.
    if (!pkRenderer || !m_spTarget || !m_spCamera)
        return true;
    if (!pkRenderer->SetRenderTarget(m_spTarget))
        return true;
    // In TUse order. The two zeros fill the places of USE_ORIGINAL and USE_DOF, which are textures
    // and are left out of the loop below.
    const float afValues[USE_COUNT] = {kInputs.fBloomBrightness,
                                       kInputs.fLightning,
                                       kInputs.fLightningPhase,
                                       kInputs.fLuminance,
                                       0.0f,
                                       0.0f,
                                       m_spInput ? float(m_spInput->GetWidth()) : 0.0f,
                                       m_spInput ? float(m_spInput->GetHeight()) : 0.0f,
                                       kInputs.fScreenWidth,
                                       kInputs.fScreenHeight};
    for (uint32_t i = 0; i < USE_COUNT; i++) {
        if (m_abUses[i] && i != USE_ORIGINAL && i != USE_DOF)
            SetPostConstant(s_apcPostUseNames[i], afValues[i]);
    }
    // The depth image depends on the original image: an effect that declares g_txDOF without
    // g_txOriginal gets neither from here.
    GpuEffectBase* pkEffect = m_pFile && m_abUses[USE_ORIGINAL] ? m_pFile->GetEffect() : nullptr;
    GpuEffectHandle hOriginal = pkEffect ? pkEffect->GetParameterByName(nullptr, "g_txOriginal") : nullptr;
    GpuEffectHandle hDepth =
        pkEffect && m_abUses[USE_DOF] ? pkEffect->GetParameterByName(nullptr, "g_txDOF") : nullptr;
    if (hOriginal) {
        // The original is the input of the group's first effect, the image as it was before the
        // group changed it. An effect without a head counts as its own.
        CPostProcessEffect* pFirst = m_pGroupHead ? m_pGroupHead : this;
        pkEffect->SetTexture(hOriginal, D3DTextureOf(pFirst->GetInput()));
        if (hDepth)
            pkEffect->SetTexture(hDepth, D3DTextureOf(kInputs.pkDepthTexture));
    }
    RenderScreenCamera(m_spCamera, pkRenderer, fTime);
    // The effect lets go of the textures it read: targets must not outlive
    // their passes or a device reset.
    if (GpuEffectBase* pkFileEffect = m_pFile ? m_pFile->GetEffect() : nullptr)
        ReleaseEffectTextures(pkFileEffect);
    return true;
}

NiTexture* CPostProcessEffect::GetOutput() const
{
    return m_spTarget;
}

void SetEffectGroupHead(CPostProcessEffect* pEffect, CPostProcessEffect* pHead)
{
    for (CPostProcessEffect* p = pEffect; p; p = p->GetNext()) {
        // The starting effect may have a name itself, so the test begins with the one after it.
        // For a chain named A, "", "", B, starting at A, the head goes to the first three.
        if (p != pEffect && p->HasGroupName())
            break;
        p->SetGroupHead(pHead);
    }
}

CTexRenderer::~CTexRenderer() = default;

// constinit has the record ready before any dynamic initialization, so the registrar below gets a
// complete record.
constinit TClassRecord CPostProcessEffect::s_ClassRecord = {
    "CPostProcessEffect", nullptr, &CQObject::s_ClassRecord, 0, 0, nullptr, &CQVarList::s_ClassRecord};
static const CQClassRegistrar s_PostProcessEffectRegistrar(&CPostProcessEffect::s_ClassRecord);

QCLASS_REGISTER(CTexRenderer, CQObject)
