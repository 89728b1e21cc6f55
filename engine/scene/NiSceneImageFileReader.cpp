/*
 * Reads an image stored as a scene file. ReadImage loads it through one reused scene stream and
 * returns the pixel data only if they are the single top object. The header query does the same
 * full load, and the parsing hooks simply refuse, since decoding is left to the stream.
 */
#include "engine/scene/NiSceneImageFileReader.h"

#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneStream.h"

NiSceneImageFileReader::NiSceneImageFileReader() : m_pkStream(new NiSceneStream)
{
}

NiSceneImageFileReader::~NiSceneImageFileReader()
{
    delete m_pkStream;
}

bool NiSceneImageFileReader::AcceptsExtension(const char* pcExtension) const
{
    static const char* const s_apcList[] = {".nif", nullptr};
    return ImageExtensionIn(pcExtension, s_apcList);
}

RefPtr<NiPixelData> NiSceneImageFileReader::ReadImage(SceneBinaryStream& kFile, NiPixelData*)
{
    // The stream is shared by all reads of this reader, so the lock must span loading, lookup and
    // clearing.
    CritSectionLock kLock(GetLock());
    m_pkStream->RemoveAllTopObjects();
    NiPixelDataPtr spData;
    if (m_pkStream->Load(&kFile) && m_pkStream->GetTopObjectCount() == 1)
        spData = DynamicCast<NiPixelData>(m_pkStream->GetObjectAt(0));
    // spData already holds a reference, which keeps the pixel data alive while the stream is
    // emptied.
    m_pkStream->RemoveAllTopObjects();
    m_pkStream->RemoveAllObjects();
    return spData;
}

bool NiSceneImageFileReader::ReadImageHeader(SceneBinaryStream& kFile, uint32_t& uiWidth, uint32_t& uiHeight,
                                             NiPixelLayout& kLayout, bool& bMipmap)
{
    NiPixelDataPtr spData = ReadImage(kFile, nullptr);
    if (!spData)
        return false;
    uiWidth = spData->GetWidth(0);
    uiHeight = spData->GetHeight(0);
    kLayout = spData->GetLayout();
    bMipmap = spData->GetNumMipmapLevels() > 1;
    return true;
}

bool NiSceneImageFileReader::ParseHeader(NiImageInput&)
{
    return false;
}

bool NiSceneImageFileReader::ParsePixels(NiImageInput&, NiPixelData&)
{
    return false;
}

bool NiSceneImageFileReader::DataCanHold(uint64_t) const
{
    return false;
}
