#pragma once
// Scene files that hold exactly one top object, a pixel data.
#include "engine/scene/NiImageFileReader.h"

class NiSceneStream;

class NiSceneImageFileReader : public NiImageFileReader
{
public:
    NiSceneImageFileReader();
    ~NiSceneImageFileReader() override;

    bool AcceptsExtension(const char* pcExtension) const override;
    // Never refills the caller's pixel data.
    RefPtr<NiPixelData> ReadImage(SceneBinaryStream& kFile, NiPixelData* pkOptional) override;
    bool ReadImageHeader(SceneBinaryStream& kFile, uint32_t& uiWidth, uint32_t& uiHeight, NiPixelLayout& kLayout,
                         bool& bMipmap) override;

protected:
    bool ParseHeader(NiImageInput& kInput) override;
    bool ParsePixels(NiImageInput& kInput, NiPixelData& kData) override;
    bool DataCanHold(uint64_t uRemaining) const override;

private:
    NiSceneStream* m_pkStream;
};
