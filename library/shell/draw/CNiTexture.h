#pragma once
// The toolkit's texture on the scene engine: a held scene texture, the
// creation of textures from files through the texture palette, preload lists
// and saving a texture as a bitmap.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "library/shell/draw/CQTexture.h"

class NiTexture;

class CNiTexture : public CQTexture
{
    QCLASS_DECLARE(CNiTexture)
public:
    // Holds a reference; the texture may be null.
    explicit CNiTexture(NiTexture* pkTexture = nullptr);
    ~CNiTexture() override;

    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;

    NiTexture* GetTexture() const { return m_pkTexture; }

private:
    NiTexture* m_pkTexture;
};

// The draw back-ends' texture of a file: never null, and without a scene
// texture when none could be made.
CQTexture* CreateTexture(const char* pcFileName);
// Through the palette (made and entered there when missing), or, without
// the palette flag, a texture of its own. Null when none can be made.
NiTexture* CreateTextureFromFile(bool bPalette, bool bDeferred, const char* pcPath);
// Enters each non-empty line of the list into the palette without a texture,
// so that later requests by file name load from that path.
void PreloadTextureList(const char* pcListPath);
// Writes the first level of the texture's device texture as a bitmap,
// whatever the file name's extension.
bool SaveTextureToFile(NiTexture* pkTexture, const char* pcFileName);
