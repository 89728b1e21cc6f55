// The effect compiler: reflection over parsed source without a device, the
// pass shaders compiled when a pass is first described or at CompileEffect,
// and the stored form. Also the shader queries of the effect interface.
#include <cstring>
#include <memory>

#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectModel.h"
#include "platform/effect/GpuEffectParser.h"
#include "platform/effect/GpuEffectStore.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuShaderBlob.h"

namespace
{
// Wraps the parsed model in the reflection base and adds shader compiling. Code is compiled into
// the model's own shader entries, where Model().GetPassDesc looks for it and which
// GpuEffectStoreWrite is handed as part of the model.
class GpuEffectSourceCompiler final : public GpuEffectReflection<GpuEffectCompiler>
{
public:
    // The base takes over pModel before the members are initialised, so Model() is usable when
    // m_kTried is sized. The shader list must be complete by then: Compile ignores an index past
    // that size.
    GpuEffectSourceCompiler(std::unique_ptr<GpuEffectModel> pModel, GpuEffectHlsl kHlsl, uint64_t uiHash)
        : GpuEffectReflection<GpuEffectCompiler>(std::move(pModel)), m_kHlsl(std::move(kHlsl)), m_uiHash(uiHash),
          m_kTried(Model().Shaders().size(), false)
    {
    }

    GpuEffect* QueryEffect() override { return nullptr; }

    // Compiles before it asks the model, which gives a null function pointer for a shader without
    // code. Compile errors are dropped here, so a pass whose shader fails is still described with
    // OK.
    GpuResult GetPassDesc(GpuEffectHandle hPass, GpuEffectPassDesc* pDesc) override
    {
        if (const GpuEffectPass* pPass = Model().Pass(hPass))
        {
            Compile(pPass->uiVertexShader);
            Compile(pPass->uiPixelShader);
        }
        return Model().GetPassDesc(hPass, pDesc);
    }

    bool CompileEffect(uint32_t uiFlags, std::vector<uint8_t>& kCompiled, std::string& kErrors) override
    {
        (void)uiFlags;
        kErrors.clear();
        if (!GpuEffectCompileShaders(Model(), m_kHlsl, kErrors))
            return false;
        if (!GpuEffectStoreWrite(Model(), m_uiHash, kCompiled))
        {
            kErrors = "compiled effect too large";
            return false;
        }
        return true;
    }

private:
    // A shader that fails here leaves its pass without code; CompileEffect
    // reports the failure.
    void Compile(uint32_t uiShader)
    {
        // Also catches a pass without that shader, whose index lies past the list.
        if (uiShader >= m_kTried.size() || m_kTried[uiShader])
            return;
        // Set before the result is known, so a failing shader is not retried on each description,
        // and a second description cannot replace code that an earlier one points at.
        m_kTried[uiShader] = true;
        std::string kErrors;
        GpuEffectCompileShader(m_kHlsl, Model().Shaders()[uiShader], kErrors);
    }

    GpuEffectHlsl m_kHlsl;
    // Comes from GpuEffectFromSource and is handed to the store writer unchanged.
    uint64_t m_uiHash;
    // One flag per entry of Model().Shaders(), by the same index.
    std::vector<bool> m_kTried;
};

// Answers 0 for a null device or failed caps; the profile queries then see major 0 and return
// null.
uint32_t DeviceShaderVersion(GpuDevice* pDevice, bool bVertex)
{
    GpuCaps kCaps;
    if (!pDevice || pDevice->GetDeviceCaps(&kCaps) != GpuErr::OK)
        return 0;
    return bVertex ? kCaps.VertexShaderVersion : kCaps.PixelShaderVersion;
}
} // namespace

GpuResult GpuCreateEffectCompiler(const void* pvData, size_t uBytes, const GpuEffectMacro* pMacros,
                                  GpuEffectInclude* pInclude, uint32_t uiFlags, GpuEffectCompiler** ppCompiler,
                                  std::string& kErrors)
{
    (void)uiFlags;
    kErrors.clear();
    if (!ppCompiler)
        return GpuErr::INVALIDCALL;
    *ppCompiler = nullptr;
    if (!pvData || uBytes == 0)
    {
        kErrors = "no effect source";
        return GpuErr::INVALIDCALL;
    }
    auto pModel = std::make_unique<GpuEffectModel>();
    GpuEffectHlsl kHlsl;
    uint64_t uiHash = 0;
    // On failure the reasons are in kErrors, *ppCompiler stays null and the half-filled model is
    // freed with pModel. On success the caller owns the one reference the object starts with.
    if (!GpuEffectFromSource(pvData, uBytes, pMacros, pInclude, *pModel, kHlsl, uiHash, kErrors))
        return GpuErr::INVALIDCALL;
    *ppCompiler = new GpuEffectSourceCompiler(std::move(pModel), std::move(kHlsl), uiHash);
    return GpuErr::OK;
}

uint32_t GpuGetShaderVersion(const void* pvFunction)
{
    uint32_t uiSize = 0;
    uint32_t uiVersion = 0;
    if (!GpuShaderBlobHeader(pvFunction, uiSize, uiVersion))
        return 0;
    return uiVersion;
}

bool GpuGetShaderInputSemantics(const void* pvFunction, std::vector<GpuEffectSemantic>& kSemantics)
{
    kSemantics.clear();
    uint32_t uiSize = 0;
    uint32_t uiVersion = 0;
    GpuShaderBlob kBlob;
    // The pointer comes without a length, so the header has to be accepted first: it supplies the
    // uiSize that the full read needs.
    if (!GpuShaderBlobHeader(pvFunction, uiSize, uiVersion) || !GpuShaderBlobRead(pvFunction, uiSize, kBlob))
        return false;
    // The position in this table is the Usage value, so the order is fixed: TEXCOORD with index 2
    // becomes Usage 5, UsageIndex 2. An attribute with a name not listed is left out and the
    // result is still true.
    static const char* const s_apcUsages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                              "TEXCOORD", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT",
                                              "COLOR", "FOG", "DEPTH", "SAMPLE"};
    for (const GpuShaderAttribute& k : kBlob.kAttributes)
        for (uint32_t ui = 0; ui < sizeof(s_apcUsages) / sizeof(s_apcUsages[0]); ++ui)
            if (k.kSemantic == s_apcUsages[ui])
            {
                GpuEffectSemantic kSemantic;
                kSemantic.Usage = ui;
                kSemantic.UsageIndex = k.uiIndex;
                kSemantics.push_back(kSemantic);
                break;
            }
    return true;
}

// Goes by the major version alone: 0xFFFE0300 has 3 in bits 8 to 15 and gives vs_3_0.
const char* GpuGetVertexShaderProfile(GpuDevice* pDevice)
{
    const uint32_t uiVersion = DeviceShaderVersion(pDevice, true);
    const uint32_t uiMajor = (uiVersion >> 8) & 0xFF;
    if (uiMajor >= 3)
        return "vs_3_0";
    if (uiMajor == 2)
        return "vs_2_0";
    if (uiMajor == 1)
        return "vs_1_1";
    return nullptr;
}

const char* GpuGetPixelShaderProfile(GpuDevice* pDevice)
{
    const uint32_t uiVersion = DeviceShaderVersion(pDevice, false);
    const uint32_t uiMajor = (uiVersion >> 8) & 0xFF;
    const uint32_t uiMinor = uiVersion & 0xFF;
    if (uiMajor >= 3)
        return "ps_3_0";
    if (uiMajor == 2)
        return "ps_2_0";
    if (uiMajor == 1)
    {
        // Indexed by the minor version, which matters for major 1 alone. Minor 0 shares ps_1_1,
        // and anything above 4 is held at ps_1_4.
        static const char* const s_apcProfiles[] = {"ps_1_1", "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4"};
        return s_apcProfiles[uiMinor > 4 ? 4 : uiMinor];
    }
    return nullptr;
}
