// Feeds a map file and its side file (the input: a little-endian u32 length
// of the map text, the text, then the side file) to the map's load, and
// saves what loaded into a property object.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Src/Common/Map/CMap.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQVarList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQFiles* s_pFiles = nullptr;
    static MapInputContainer* s_pContainer = nullptr;
    static FuzzMapHost s_Host;
    if (!s_pFiles)
    {
        s_pFiles = new CQFiles;
        s_pContainer = new MapInputContainer;
        s_pFiles->AddContainer(s_pContainer);
        g_Files = s_pFiles;
        s_Host.m_pszPath = "map/in.map";
        IMapHost::SetCurrent(&s_Host);
    }
    if (!s_pContainer->SetInput(pData, uSize))
        return 0;

    CQVarObjectPtr spIni(CQIni::CreateFromFile("map/in.map", false));
    if (CMap* pMap = CMap::DynamicCast(spIni->GetObject(CQSID("map", true))))
    {
        CQVarObjectPtr spKeep(pMap);
        CQVarObjectPtr spSaved(new CQVarList);
        pMap->Save(*spSaved);
    }
    return 0;
}
