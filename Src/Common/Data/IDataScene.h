#pragma once
// IDataScene: what the database and the world ask of the drawing side:
// textures by file name and the shared texture palette, the scene engine's
// file hooks, the texture detail levels and the models' shadow shaders
// (TextureFiles.h, TModelData.h). The default loads nothing: no texture, no
// palette, no file hooks; the drawing side installs its own.
#include <cstdint>

#include "library/foundation/TInstalled.h"

class CQFiles;
class NiTexture;
class TexturePalette;
class TModelData;

class IDataScene : public TInstalled<IDataScene>
{
public:
    virtual ~IDataScene() = default;

    virtual NiTexture* GetTexture(const char* pszFileName, uint32_t uFlags);
    virtual TexturePalette* GetSceneTexturePalette();
    virtual void PreloadTexturePaths(const char* pszListPath);
    virtual void EnterTexturePath(const char* pszPath);
    virtual bool InitSceneFileHooks(CQFiles& files);
    // The database read its texture detail levels; the quality is 0 to 3.
    virtual void OnTextureLodsLoaded(int iQuality);
    virtual void ApplyShadowVariants(TModelData& kData);
};
