// Feeds one random-map tile (the input: a little-endian u32 length of the
// tile's map text, the text, then its side file) to the tile assembly of a
// 128-cell map: the tile is picked for every slot at its random turn, merged
// and its seams smoothed.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/RandomMap/RandomMap.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"

namespace
{
// The one entry "in.map" of the folder.
class TileFind : public CQFileFind
{
public:
    bool Next() override
    {
        if (m_bDone)
            return false;
        m_bDone = true;
        return SetEntry("map/", "in.map");
    }

private:
    bool m_bDone = false;
};

class TileInputContainer : public MapInputContainer
{
public:
    CQFileFind* FindFirst(const char*) override { return new TileFind; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static TileInputContainer* s_pContainer = nullptr;
    static FuzzMapHost s_Host;
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pContainer = new TileInputContainer;
        s_pFiles->AddContainer(s_pContainer);
        g_Files = s_pFiles;
        s_Host.m_pszPath = "map/in.map";
        IMapHost::SetCurrent(&s_Host);
    }
    if (!s_pContainer->SetInput(pData, uSize))
        return 0;
    CMap* pMap = new CMap;
    pMap->AddRef();
    if (pMap->AllocTerrainArrays(16, 128, 128))
        RandomMap::FillWithTiles(*pMap, "map/");
    pMap->Release();
    return 0;
}
