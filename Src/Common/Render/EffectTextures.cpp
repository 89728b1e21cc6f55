/*
 * Fills the texture parameters of effect files from their annotations. A "function" annotation has
 * a texture drawn by a generation shader, while "txq_file" names an image file to load. Both paths
 * go over the effect's parameters, look for a texture made earlier, create one if there is none,
 * and hand it to FillParameter, which sets it and takes the parameter out of the engine's
 * per-object binding. The two lists own their textures until Release. Creation needs a renderer
 * with a device; when it fails, the parameter is left as it was.
 */
#include "Src/Common/Render/EffectTextures.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Src/Common/App/BaseAppHelpers.h"
#include "engine/renderer/NiD3DXEffectFile.h"
#include "engine/renderer/NiD3DXEffectShaderLib.h"
#include "engine/renderer/NiD3DXEffectTechnique.h"
#include "engine/renderer/NiDX9RenderedTexture.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTriStrips.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "platform/gpu/GpuDdsWriter.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuFormatInfo.h"
#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuResource.h"

namespace
{
// Gives null if the annotation is missing, is not a string or cannot be read, so callers need a
// single test.
const char* AnnotationText(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, const char* pszName)
{
    GpuEffectHandle hAnnotation = pkEffect->GetAnnotationByName(hParameter, pszName);
    GpuEffectParameterDesc kDesc;
    const char* pcText = nullptr;
    if (!hAnnotation || GpuFailed(pkEffect->GetParameterDesc(hAnnotation, &kDesc)) ||
        kDesc.Type != GpuEffectType::STRING || GpuFailed(pkEffect->GetString(hAnnotation, &pcText)))
        return nullptr;
    return pcText;
}

// Without the annotation riValue is not written, which lets callers put their default in it
// beforehand.
bool AnnotationInt(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, const char* pszName, int32_t& riValue)
{
    GpuEffectHandle hAnnotation = pkEffect->GetAnnotationByName(hParameter, pszName);
    return hAnnotation && !GpuFailed(pkEffect->GetInt(hAnnotation, &riValue));
}

// Copies a literal list into a block from the engine's container allocator, the form in which the
// quad's vertices and indices are passed to NiTriStrips.
template <typename T>
T* Pieces(std::initializer_list<T> kValues)
{
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    size_t i = 0;
    for (const T& k : kValues)
        p[i++] = k;
    return p;
}

// The generation quad: (-1, -1), (1, -1), (-1, 1), (1, 1) as one strip at z.
NiTriStrips* MakeGenerationQuad(float fZ)
{
    // Four vertices and two triangles in one strip of length 4, with the indices 0 to 3 in order.
    return new NiTriStrips(4, Pieces<Point3>({{-1, -1, fZ}, {1, -1, fZ}, {-1, 1, fZ}, {1, 1, fZ}}), nullptr, nullptr,
                           nullptr, 0, 0, 2, Pieces<uint16_t>({4}), Pieces<uint16_t>({0, 1, 2, 3}));
}

// Copies the rendered surface into one slice of the locked volume, row by row.
bool CopySurfaceRows(GpuSurface* pkSource, const GpuLockedBox& kTo, uint32_t uiSlice, uint32_t uiRowBytes,
                     uint32_t uiRows)
{
    GpuLockedRect kFrom;
    if (GpuFailed(pkSource->LockRect(&kFrom, nullptr, GpuLock::READONLY)))
        return false;
    // A pitch may be wider than the row because of padding, which is why rows are copied one at a
    // time. A narrower pitch on either side would make the copy run past the row, so it is
    // refused.
    const bool bFits = kFrom.Pitch >= int32_t(uiRowBytes) && kTo.RowPitch >= int32_t(uiRowBytes);
    if (bFits) {
        // Slice 2, row 3 with a slice pitch of 4096 and a row pitch of 256 starts at byte 2 * 4096
        // + 3 * 256 = 8960.
        for (uint32_t y = 0; y < uiRows; y++)
            memcpy(static_cast<uint8_t*>(kTo.pBits) + size_t(uiSlice) * kTo.SlicePitch + size_t(y) * kTo.RowPitch,
                   static_cast<const uint8_t*>(kFrom.pBits) + size_t(y) * kFrom.Pitch, uiRowBytes);
    }
    // Reached whether or not the rows fit, so the surface is not left locked.
    pkSource->UnlockRect();
    return bFits;
}
}

// Names compare without regard to case. Null and unknown names give the value of A8R8G8B8.
uint32_t FormatFromName(const char* pszName)
{
    static const struct
    {
        const char* pszName;
        uint32_t uFormat;
    } s_aFormats[] = {
        {"R8G8B8", 20}, {"A8R8G8B8", 21}, {"Q8W8V8U8", 63}, {"L8", 50}, {"A8", 28},
    };
    for (const auto& k : s_aFormats)
        if (pszName && strcasecmp(pszName, k.pszName) == 0)
            return k.uFormat;
    return 21;
}

bool TEffectTexture::Matches(const TEffectTexture& kOther) const
{
    return strcasecmp(strFunction.GetText(), kOther.strFunction.GetText()) == 0 && uFormat == kOther.uFormat &&
           iWidth == kOther.iWidth && iHeight == kOther.iHeight && iDepth == kOther.iDepth;
}

bool IsEffectTextureParameter(GpuEffectBase* pkEffect, GpuEffectHandle hParameter)
{
    GpuEffectParameterDesc kDesc;
    if (!pkEffect || !hParameter || GpuFailed(pkEffect->GetParameterDesc(hParameter, &kDesc)))
        return false;
    // A range test that relies on the order of the texture types in GpuEffectType.
    return kDesc.Type >= GpuEffectType::TEXTURE && kDesc.Type <= GpuEffectType::TEXTURE3D;
}

// Returns false for a parameter that is no texture, has no "function" annotation or has a size out
// of range. In the last case kDesc has already been overwritten, so it must not be used after a
// false result.
bool ReadEffectTextureDesc(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, TEffectTexture& kDesc)
{
    if (!IsEffectTextureParameter(pkEffect, hParameter))
        return false;
    const char* pcFunction = AnnotationText(pkEffect, hParameter, "function");
    if (!pcFunction)
        return false;
    kDesc = TEffectTexture();
    // Cut to MAX_FUNCTION characters before it is stored, so comparisons and the shader name work
    // on the shortened text.
    kDesc.strFunction = CQString(pcFunction).Left(TEffectTexture::MAX_FUNCTION);
    // Each size stays at 128 unless its annotation can be read.
    int32_t iWidth = 128, iHeight = 128, iDepth = 128;
    AnnotationInt(pkEffect, hParameter, "width", iWidth);
    const bool bHeight = AnnotationInt(pkEffect, hParameter, "height", iHeight);
    const bool bDepth = AnnotationInt(pkEffect, hParameter, "depth", iDepth);
    const char* pcFormat = AnnotationText(pkEffect, hParameter, "format");
    kDesc.uFormat = FormatFromName(pcFormat ? pcFormat : "A8R8G8B8");
    const char* pcTargetFormat = AnnotationText(pkEffect, hParameter, "rt_format");
    // The format drawn into may differ from that of the finished texture; without "rt_format" they
    // are the same.
    kDesc.uRenderTargetFormat = pcTargetFormat ? FormatFromName(pcTargetFormat) : kDesc.uFormat;

    // The annotations present decide the dimensions: width alone is 1D, a height makes it 2D, and
    // a depth makes it 3D even without a height, which then stays 128.
    uint32_t uDimensions = bDepth ? 3 : bHeight ? 2 : 1;
    // An explicit type overrides that guess, and any text other than "1D" or "3D" means 2D. "3D"
    // without a "depth" annotation gives 128 slices.
    if (const char* pcType = AnnotationText(pkEffect, hParameter, "texturetype"))
        uDimensions = strcmp(pcType, "1D") == 0 ? 1 : strcmp(pcType, "3D") == 0 ? 3 : 2;
    kDesc.iWidth = iWidth;
    // Unused dimensions are stored as 0, so two descriptions of the same 1D texture match even if
    // one carries a height it does not use.
    kDesc.iHeight = uDimensions >= 2 ? iHeight : 0;
    kDesc.iDepth = uDimensions == 3 ? iDepth : 0;

    // Only the dimensions in use are checked, since the unused ones are 0 and would fail the lower
    // limit.
    const auto InRange = [](int32_t iValue, int32_t iMax) { return iValue >= 1 && iValue <= iMax; };
    return InRange(kDesc.iWidth, TEffectTexture::MAX_EDGE) &&
           (uDimensions < 2 || InRange(kDesc.iHeight, TEffectTexture::MAX_EDGE)) &&
           (uDimensions < 3 || InRange(kDesc.iDepth, TEffectTexture::MAX_DEPTH));
}

CEffectTextures::~CEffectTextures()
{
    Release();
}

// Gives back the reference held for each texture and empties both lists, so a later create or load
// call starts afresh and a second Release does nothing.
void CEffectTextures::Release()
{
    for (TEffectTexture& k : m_kGenerated)
        if (k.pTexture)
            k.pTexture->Release();
    m_kGenerated.clear();
    for (TFileTexture& k : m_kFiles)
        if (k.pTexture)
            k.pTexture->Release();
    m_kFiles.clear();
}

// Sets the texture on the effect, then removes the parameter from every technique of the file.
// Without a file, or when the parameter's name cannot be read, only the first step happens.
void CEffectTextures::FillParameter(GpuEffectBase* pkEffect, NiD3DXEffectFile* pkFile, GpuEffectHandle hParameter,
                                    GpuBaseTexture* pkTexture)
{
    pkEffect->SetTexture(hParameter, pkTexture);
    GpuEffectParameterDesc kDesc;
    if (!pkFile || GpuFailed(pkEffect->GetParameterDesc(hParameter, &kDesc)) || !kDesc.Name)
        return;
    // The engine binds per object only what is left in a technique's list,
    // so the filled texture stays.
    for (NiD3DXEffectTechnique* pkTechnique = pkFile->FirstTechnique(); pkTechnique;
         pkTechnique = pkFile->NextTechnique())
        pkTechnique->RemoveParameter(kDesc.Name);
}

void CEffectTextures::CreateEffectTextures(GpuEffectBase* pkEffect, NiD3DXEffectFile* pkFile)
{
    GpuEffectDesc kEffectDesc;
    if (!pkEffect || GpuFailed(pkEffect->GetDesc(&kEffectDesc)))
        return;
    for (uint32_t i = 0; i < kEffectDesc.Parameters; i++) {
        GpuEffectHandle hParameter = pkEffect->GetParameter(nullptr, i);
        TEffectTexture kDesc;
        if (!ReadEffectTextureDesc(pkEffect, hParameter, kDesc))
            continue;
        GpuBaseTexture* pkTexture = nullptr;
        // Parameters with matching descriptions share one texture, also across effect files, so
        // each distinct description is drawn once.
        for (const TEffectTexture& k : m_kGenerated)
            if (k.Matches(kDesc))
                pkTexture = k.pTexture;
        if (!pkTexture) {
            pkTexture = GenerateEffectTexture(kDesc);
            // A failure is not recorded, so the next parameter with this description, or a later
            // call, tries again.
            if (!pkTexture)
                continue;
            kDesc.pTexture = pkTexture;
            m_kGenerated.push_back(kDesc);
        }
        FillParameter(pkEffect, pkFile, hParameter, pkTexture);
    }
}

void CEffectTextures::LoadEffectFileTextures(GpuEffectBase* pkEffect, NiD3DXEffectFile* pkFile)
{
    GpuEffectDesc kEffectDesc;
    if (!pkEffect || GpuFailed(pkEffect->GetDesc(&kEffectDesc)))
        return;
    for (uint32_t i = 0; i < kEffectDesc.Parameters; i++) {
        GpuEffectHandle hParameter = pkEffect->GetParameter(nullptr, i);
        if (!IsEffectTextureParameter(pkEffect, hParameter))
            continue;
        const char* pcPath = AnnotationText(pkEffect, hParameter, "txq_file");
        if (!pcPath)
            continue;
        // Shortened before the search as well as before storing, so a long path still finds its
        // earlier entry.
        const CQString path = CQString(pcPath).Left(TEffectTexture::MAX_FUNCTION);
        GpuBaseTexture* pkTexture = nullptr;
        for (const TFileTexture& k : m_kFiles)
            if (strcasecmp(k.strPath.GetText(), path.GetText()) == 0)
                pkTexture = k.pTexture;
        if (!pkTexture) {
            pkTexture = LoadTextureFile(path.GetText());
            if (!pkTexture)
                continue;
            // The list takes over the reference returned by LoadTextureFile; Release gives it
            // back.
            m_kFiles.push_back({path, pkTexture});
        }
        FillParameter(pkEffect, pkFile, hParameter, pkTexture);
    }
}

void CEffectTextures::CreateEffectTextures(NiD3DXEffectShaderLib* pkLibrary)
{
    if (!pkLibrary)
        return;
    // Nodes may hold no file, and those are passed over. The texture lists are shared by the whole
    // walk.
    for (auto* pkNode = pkLibrary->GetEffectFiles().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        if (NiD3DXEffectFile* pkFile = pkNode->m_pElement)
            CreateEffectTextures(pkFile->GetEffect(), pkFile);
}

void CEffectTextures::LoadEffectFileTextures(NiD3DXEffectShaderLib* pkLibrary)
{
    if (!pkLibrary)
        return;
    for (auto* pkNode = pkLibrary->GetEffectFiles().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        if (NiD3DXEffectFile* pkFile = pkNode->m_pElement)
            LoadEffectFileTextures(pkFile->GetEffect(), pkFile);
}

// Draws the generation shader into a temporary render target and copies the result into a managed
// texture, slice by slice for a volume or through a DDS image otherwise. Returns null without a
// usable device, without the shader, or when any step fails; on success the caller owns the
// reference.
GpuBaseTexture* CEffectTextures::GenerateEffectTexture(const TEffectTexture& kDesc)
{
    GpuDevice* pkDevice = m_pkRenderer ? m_pkRenderer->GetD3DDevice() : nullptr;
    if (!pkDevice || m_pkRenderer->IsDeviceLost())
        return nullptr;
    const uint32_t uiWidth = uint32_t(kDesc.iWidth);
    // A 1D texture has height 0 in its description and is drawn as a single row.
    const uint32_t uiHeight = kDesc.iHeight > 0 ? uint32_t(kDesc.iHeight) : 1;
    GpuTexture* pkTarget = nullptr;
    if (GpuFailed(pkDevice->CreateTexture(uiWidth, uiHeight, 1, GpuUsage::RENDERTARGET, kDesc.uRenderTargetFormat,
                                          GpuPool::DEFAULT, &pkTarget)))
        return nullptr;
    RefPtr<NiRenderedTexture> spTarget = NiDX9RenderedTexture::Create(pkTarget, m_pkRenderer);
    if (!spTarget) {
        pkTarget->Release();
        return nullptr;
    }
    GpuBaseTexture* pkResult = nullptr;
    CQString shader;
    shader.Format("_TexGen_%s", kDesc.strFunction.GetText());
    // Without its generation shader the quad would draw as the default
    // shader does: no texture rather than a wrong one.
    RefPtr<NiTriStrips> spProbe = MakeGenerationQuad(0.0f);
    // Retrieving the shader also prepares this quad, which is the one drawn in the 1D and 2D case.
    const bool bShader = NiShaderRegistry::RetrieveShader(spProbe, shader.GetText(), 0);
    if (bShader && m_pkRenderer->SetRenderTarget(spTarget)) {
        RefPtr<NiCamera> spCamera = new NiCamera;
        ViewFrustum kFrustum;
        kFrustum.m_fLeft = -1.0f;
        kFrustum.m_fRight = 1.0f;
        kFrustum.m_fTop = 1.0f;
        kFrustum.m_fBottom = -1.0f;
        kFrustum.m_fNear = 0.0f;
        kFrustum.m_fFar = 100.0f;
        // Orthographic with bounds of -1 to 1, so the quad's corners fall on the target's edges.
        // Seen from z = 10, quads at z from 0 to 1 are 9 to 10 units away, inside the range of 0
        // to 100.
        kFrustum.m_bOrtho = true;
        SetCameraFrustum(kFrustum, spCamera);
        // From +z towards the quad with +y up: x grows to the right, y upward.
        spCamera->SetTranslate(Point3(0.0f, 0.0f, 10.0f));
        spCamera->Update(0.0f);
        spCamera->LookAt(Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f));
        spCamera->SetRenderer(m_pkRenderer);
        RefPtr<NiNode> spRoot = new NiNode;
        NiTriStrips* pkQuad = spProbe;
        spRoot->AttachChild(pkQuad);
        spCamera->SetScene(spRoot);
        // Camera and scene are updated before drawing so that their world transforms are current.
        spCamera->Update(0.0f);
        spRoot->Update(0.0f);

        GpuSurface* pkSurface = nullptr;
        // The surface is read back after each draw and released at the end of this block.
        pkTarget->GetSurfaceLevel(0, &pkSurface);
        if (kDesc.Is3D()) {
            GpuVolumeTexture* pkVolume = nullptr;
            const uint32_t uiDepth = uint32_t(kDesc.iDepth);
            const int32_t iBits = GpuFormatBits(kDesc.uFormat);
            // Rows are copied as raw bytes, so the format's bit count must be known to work out
            // their length.
            if (pkSurface && iBits > 0 &&
                !GpuFailed(pkDevice->CreateVolumeTexture(uiWidth, uiHeight, uiDepth, 1, 0, kDesc.uFormat,
                                                         GpuPool::MANAGED, &pkVolume))) {
                GpuLockedBox kBox;
                bool bComplete = !GpuFailed(pkVolume->LockBox(0, &kBox, nullptr, GpuLock::DISCARD));
                // Remembered apart from bComplete, which can turn false in the loop while the
                // volume is still locked.
                const bool bLocked = bComplete;
                for (uint32_t i = 0; i < uiDepth && bComplete; i++) {
                    // The slice's depth is in the vertices, where the generator reads it.
                    spRoot->DetachChild(pkQuad);
                    // Samples the middle of each slice: with a depth of 4 the values are 0.125,
                    // 0.375, 0.625 and 0.875.
                    pkQuad = MakeGenerationQuad((float(i) + 0.5f) / float(uiDepth));
                    spRoot->AttachChild(pkQuad);
                    // The quad is new for each slice, so the shader has to be set up on it again.
                    NiShaderRegistry::RetrieveShader(pkQuad, shader.GetText(), 0);
                    spRoot->Update(0.0f);
                    m_pkRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
                    spCamera->RenderScene();
                    // A lost device stops the loop before its surface is read. The row length is
                    // in bytes: 64 texels of 32 bits make 256.
                    bComplete = !m_pkRenderer->IsDeviceLost() &&
                                CopySurfaceRows(pkSurface, kBox, i, uiWidth * uint32_t(iBits) / 8, uiHeight);
                }
                if (bLocked)
                    pkVolume->UnlockBox(0);
                // A volume with even one slice missing is released and not returned.
                if (bComplete)
                    pkResult = pkVolume;
                else
                    pkVolume->Release();
            }
        } else if (pkSurface) {
            m_pkRenderer->ClearBuffer(nullptr, NiRenderer::CLEAR_ALL);
            spCamera->RenderScene();
            std::vector<uint8_t> kDds;
            GpuTexture* pkFinal = nullptr;
            // Going through a DDS image in memory lets the loader convert from the target's format
            // to the requested one and place the result in the managed pool, with a single mip
            // level.
            if (!m_pkRenderer->IsDeviceLost() && !GpuFailed(GpuSaveSurfaceToDdsInMemory(pkSurface, kDds)) &&
                !GpuFailed(GpuCreateTextureFromMemoryEx(pkDevice, kDds.data(), uint32_t(kDds.size()), uiWidth,
                                                        uiHeight, 1, 0, kDesc.uFormat, GpuPool::MANAGED,
                                                        GpuImageDefault, GpuImageDefault, nullptr, &pkFinal)))
                pkResult = pkFinal;
        }
        if (pkSurface)
            pkSurface->Release();
    }
    // Drawing leaves the temporary texture as the render target, so it is taken off before
    // spTarget goes out of scope.
    if (bShader)
        m_pkRenderer->SetRenderTarget(nullptr);
    return pkResult;
}

// Opens the file through g_Files and reads it whole, then creates a plain or a volume texture
// depending on the image's depth. Returns null if the file cannot be opened, read or decoded;
// otherwise the caller owns the reference.
GpuBaseTexture* CEffectTextures::LoadTextureFile(const char* pszPath)
{
    GpuDevice* pkDevice = m_pkRenderer ? m_pkRenderer->GetD3DDevice() : nullptr;
    CQFile* pFile = pkDevice && g_Files ? g_Files->Open(pszPath, QFILE_READ, QFILE_SHARE_READ) : nullptr;
    if (!pFile)
        return nullptr;
    const uint32_t uSize = pFile->GetSize();
    std::vector<uint8_t> kBytes(uSize);
    uint32_t uRead = 0;
    // An empty file and a short read both count as failures, so a partly filled buffer does not
    // reach the image decoder.
    const bool bRead = uSize > 0 && pFile->Read(kBytes.data(), uSize, &uRead) && uRead == uSize;
    // The bytes are in memory by now, so the file is closed here once, ahead of the early returns
    // below.
    delete pFile;
    GpuImageInfo kInfo;
    if (!bRead || GpuFailed(GpuGetImageInfoFromMemory(kBytes.data(), uSize, &kInfo)))
        return nullptr;
    // A depth below 2 means there is a single slice, which is loaded as an ordinary texture.
    if (kInfo.Depth < 2) {
        GpuTexture* pkTexture = nullptr;
        if (GpuFailed(GpuCreateTextureFromMemoryEx(pkDevice, kBytes.data(), uSize, kInfo.Width, kInfo.Height, 1, 0,
                                                   GpuImageDefault, GpuPool::MANAGED, GpuImageDefault,
                                                   GpuImageDefault, nullptr, &pkTexture)))
            return nullptr;
        return pkTexture;
    }
    GpuVolumeTexture* pkVolume = nullptr;
    if (GpuFailed(GpuCreateVolumeTextureFromMemoryEx(pkDevice, kBytes.data(), uSize, kInfo.Width, kInfo.Height,
                                                     kInfo.Depth, 1, 0, GpuImageDefault, GpuPool::MANAGED,
                                                     GpuImageDefault, GpuImageDefault, nullptr, &pkVolume)))
        return nullptr;
    return pkVolume;
}
