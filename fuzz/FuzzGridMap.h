#pragma once
// What the map-object fuzz targets share: a database loaded once from one
// definitions file served by the mounted input files, and a 16 x 16-cell
// map made current on a host.
#include <string>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "fuzz/InputFiles.h"

// Loaded by the first call; later calls return it as it is.
inline CData& FuzzDatabaseFrom(const char* pszPath, const std::string& strDefinitions)
{
    static CData* s_pData = nullptr;
    if (!s_pData) {
        CInputFiles& input = CInputFiles::Mounted();
        input.File(pszPath).assign(strDefinitions.begin(), strDefinitions.end());
        s_pData = new CData;
        s_pData->SetCacheFilesAllowed(false);
        s_pData->Load();
    }
    return *s_pData;
}

// The host becomes current and holds the new map, which has its grid (and
// its factions when asked).
inline CMap* NewFuzzGridMap(IMapHost& kHost, bool bFactions)
{
    IMapHost::SetCurrent(&kHost);
    CMap* pMap = new CMap;
    pMap->AddRef();
    pMap->AllocTerrainArrays(8, 16, 16);
    if (bFactions)
        pMap->CreateFactions();
    kHost.SetCurrentMap(pMap);
    return pMap;
}
