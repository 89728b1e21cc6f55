// Reads the input as a map text and hands it to the map's detail-list
// reader for the four list keys on a 4 x 4 grid, then writes the lists back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Src/Common/Map/CMap.h"
#include "fuzz/MapFuzz.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQVarList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static FuzzMapHost s_Host;
    IMapHost::SetCurrent(&s_Host);
    const std::string strText(reinterpret_cast<const char*>(pData), uSize);
    CQVarObjectPtr spIni(CQIni::CreateFromFile(nullptr, false));
    static_cast<CQIni*>(spIni.Get())->ParseText(strText.c_str(), strText.c_str() + strText.size());

    CMap* pMap = new CMap;
    CQVarObjectPtr spMap(pMap);
    if (!pMap->AllocTerrainArrays(2, 4, 4))
        return 0;
    // The lists of the map section when there is one, else of the top.
    CQVarObjectPtr spSection = spIni->GetChild(CQSID("#1000000", true), false);
    CQVarObject& kSource = spSection ? *spSection : *spIni;
    for (const char* pszKey : {"detail_objects", "tree_objects", "bush_objects", "groundfog_objects"})
        pMap->LoadObjects(kSource, pszKey, "");
    CQVarObjectPtr spOut(new CQVarList);
    for (const char* pszKey : {"detail_objects", "tree_objects", "bush_objects", "groundfog_objects"})
        pMap->ImportObjects(*spOut, pszKey, "grass");
    return 0;
}
