/*
 * Connects the database to the renderer's textures. A static object implements IDataScene and
 * installs itself during static initialization, so the data code can ask for textures, palette
 * entries and shadow variants through that interface. In the other direction, once the detail
 * tables are loaded, a callback is given to the renderer that asks the database how wide an image
 * should load.
 */
#include "Src/Common/Render/DataTextures.h"

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/IDataScene.h"
#include "Src/Common/Render/RenderClasses.h"
#include "engine/renderer/NiDX9SourceTextureData.h"
#include "engine/renderer/NiDX9TextureData.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTextureRendererData.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/scenegraph/CQTexturePalette.h"
#include "library/shell/draw/CNiTexture.h"

// Set by OnTextureLodsLoaded and read by GetTextureLodWidth; TextureLodCallback uses the
// database's own level instead.
int g_iTextureQuality = 1;

int32_t TextureLodCallback(const char* pcPath, uint32_t uiImageWidth)
{
    return g_Data ? g_Data->LodWidthFor(pcPath, uiImageWidth, g_Data->GetTexQuality(), true) : 0;
}

int GetTextureLodWidth(NiTexture* pkTexture)
{
    // Only a texture with a file name can be looked up in the tables; anything else gives 0, as
    // does a missing database.
    NiSourceTexture* pkSource = DynamicCast<NiSourceTexture>(pkTexture);
    if (!g_Data || !pkSource || !pkSource->GetFileName())
        return 0;
    // The width of the image as stored, when the renderer has read it.
    uint32_t uWidth = pkTexture->GetWidth();
    // The stored width is preferred because GetWidth may already reflect a reduced level.
    if (auto* pkData = dynamic_cast<NiDX9TextureData*>(pkTexture->GetRendererData()))
        uWidth = pkData->GetSourceWidth();
    return g_Data->LodWidthFor(pkSource->GetFileName(), uWidth, g_iTextureQuality, false);
}

namespace
{
// The drawing side of the database's textures, installed when the program
// starts.
class CDataTextures : public IDataScene
{
public:
    NiTexture* GetTexture(const char* pszFileName, uint32_t uFlags) override;
    TexturePalette* GetSceneTexturePalette() override;
    void PreloadTexturePaths(const char* pszListPath) override;
    void EnterTexturePath(const char* pszPath) override;
    bool InitSceneFileHooks(CQFiles& files) override;
    void OnTextureLodsLoaded(int iQuality) override;
    void ApplyShadowVariants(TModelData& kData) override;
};

CDataTextures s_DataTextures;
// The comma expression runs SetCurrent as a side effect of initializing the constant.
// s_DataTextures is defined above it and so is constructed first.
const bool s_bDataTexturesInstalled = (IDataScene::SetCurrent(&s_DataTextures), true);
}  // namespace

NiTexture* CDataTextures::GetTexture(const char* pszFileName, uint32_t uFlags)
{
    if (!pszFileName)
        return nullptr;
    NiTexture* pkTexture =
        CreateTextureFromFile((uFlags & TEXTURE_UNSHARED) == 0, (uFlags & TEXTURE_DEFERRED) != 0, pszFileName);
    // With TEXTURE_NO_SUBSTITUTE the caller gets null instead of the renderer's replacement image.
    // This can only be seen once renderer data exists, so a texture without it is returned as it
    // is.
    if (pkTexture && (uFlags & TEXTURE_NO_SUBSTITUTE) && pkTexture->GetRendererData() &&
        pkTexture->GetRendererData()->IsReplacement()) {
        // An unshared texture nobody holds goes here.
        if (uFlags & TEXTURE_UNSHARED) {
            pkTexture->IncRefCount();
            pkTexture->DecRefCount();
        }
        return nullptr;
    }
    return pkTexture;
}

TexturePalette* CDataTextures::GetSceneTexturePalette()
{
    return GetSharedTexturePalette();
}

void CDataTextures::PreloadTexturePaths(const char* pszListPath)
{
    PreloadTextureList(pszListPath);
}

void CDataTextures::EnterTexturePath(const char* pszPath)
{
    // Enters the path with a null texture, so nothing is loaded here.
    if (CQTexturePalette* pPalette = GetSharedTexturePalette())
        CQTexturePalette::SetEntry(pPalette, nullptr, pszPath);
}

bool CDataTextures::InitSceneFileHooks(CQFiles& files)
{
    CQNiFiles* pShellFiles = CQNiFiles::DynamicCast(&files);
    if (!pShellFiles)
        return false;
    // The qualified name calls the CQNiFiles version itself, even if a derived class overrides it.
    pShellFiles->CQNiFiles::InitHooks();
    return true;
}

void CDataTextures::OnTextureLodsLoaded(int iQuality)
{
    // The quality is stored before the hook is installed.
    g_iTextureQuality = iQuality;
    NiDX9SourceTextureData::SetTextureSizeHook(&TextureLodCallback);
}

void CDataTextures::ApplyShadowVariants(TModelData& kData)
{
    ApplyModelShadowVariants(kData);
}
