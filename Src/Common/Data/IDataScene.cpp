/*
 * Supplies the do-nothing answers of IDataScene and the free functions that lead to it. Each free
 * function fetches the current instance with IDataScene::Get() at the time of the call and passes
 * its arguments on unchanged. With the defaults in place, callers must expect a null texture or
 * palette and false from the file hooks.
 */
#include "Src/Common/Data/IDataScene.h"

#include "Src/Common/Data/TextureFiles.h"

NiTexture* IDataScene::GetTexture(const char* /*pszFileName*/, uint32_t /*uFlags*/)
{
    return nullptr;
}

TexturePalette* IDataScene::GetSceneTexturePalette()
{
    return nullptr;
}

void IDataScene::PreloadTexturePaths(const char* /*pszListPath*/) {}

void IDataScene::EnterTexturePath(const char* /*pszPath*/) {}

bool IDataScene::InitSceneFileHooks(CQFiles& /*files*/)
{
    return false;
}

void IDataScene::OnTextureLodsLoaded(int /*iQuality*/) {}

void IDataScene::ApplyShadowVariants(TModelData& /*kData*/) {}

NiTexture* GetTexture(const char* pszFileName, uint32_t uFlags)
{
    return IDataScene::Get().GetTexture(pszFileName, uFlags);
}

TexturePalette* GetSceneTexturePalette()
{
    return IDataScene::Get().GetSceneTexturePalette();
}

void PreloadTexturePaths(const char* pszListPath)
{
    IDataScene::Get().PreloadTexturePaths(pszListPath);
}

void EnterTexturePath(const char* pszPath)
{
    IDataScene::Get().EnterTexturePath(pszPath);
}

bool InitSceneFileHooks(CQFiles& files)
{
    return IDataScene::Get().InitSceneFileHooks(files);
}
