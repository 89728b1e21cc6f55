// Feeds a water mask and a water-settings map to a 64-cell map: the input is
// a little-endian u32 length of the mask's bytes, the mask (served as
// "DATA/Textures/RandomMap/in.bmp"), then the settings map as map input (a
// u32 text length, the map text, its side file). The settings are learned,
// then the mask is stamped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQMemFile.h"

namespace
{
// Serves any name under the masks folder as the mask's bytes.
class MaskContainer : public CQFileContainer
{
public:
    MaskContainer() : CQFileContainer("DATA/Textures/RandomMap/") {}

    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        if (!(uMode & QFILE_READ) || (uMode & (QFILE_WRITE | QFILE_CREATE_ALWAYS)))
            return nullptr;
        return new CQMemFile(pszPath, this, reinterpret_cast<uint8_t*>(m_strMask.data()),
                             static_cast<uint32_t>(m_strMask.size()), false);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    std::string m_strMask;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static MapInputContainer* s_pSettings = nullptr;
    static MaskContainer* s_pMask = nullptr;
    static FuzzMapHost s_Host;
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pSettings = new MapInputContainer;
        s_pMask = new MaskContainer;
        s_pFiles->AddContainer(s_pSettings);
        s_pFiles->AddContainer(s_pMask);
        g_Files = s_pFiles;
        s_Host.m_pszPath = "map/in.map";
        IMapHost::SetCurrent(&s_Host);
    }
    if (uSize < 4)
        return 0;
    const uint32_t uMask = uint32_t(pData[0]) | uint32_t(pData[1]) << 8 | uint32_t(pData[2]) << 16 |
                           uint32_t(pData[3]) << 24;
    const size_t uMaskSize = uMask < uSize - 4 ? uMask : uSize - 4;
    s_pMask->m_strMask.assign(reinterpret_cast<const char*>(pData + 4), uMaskSize);
    if (!s_pSettings->SetInput(pData + 4 + uMaskSize, uSize - 4 - uMaskSize))
        s_pSettings->SetInput(reinterpret_cast<const uint8_t*>("\0\0\0\0"), 4);
    CMap* pMap = new CMap;
    pMap->AddRef();
    s_Host.SetCurrentMap(pMap);
    if (pMap->AllocTerrainArrays(16, 64, 64))
    {
        RandomMap::ResetWaterTables();
        RandomMap::LoadWaterSettings(*pMap, "map/in.map");
        RandomMap::ApplyWaterMask(*pMap, "in.bmp");
    }
    s_Host.SetCurrentMap(nullptr);
    pMap->Release();
    return 0;
}
