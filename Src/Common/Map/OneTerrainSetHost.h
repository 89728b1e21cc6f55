#pragma once
// A map host with one terrain set, "Default", so that a map file's set binds
// to it: what the headless runners, benchmarks and fuzz targets need.
#include <cstring>

#include "Src/Common/Map/IMapHost.h"

class COneTerrainSetHost : public IMapHost
{
public:
    int GetTerrainSetCount() override { return 1; }
    bool GetTerrainSetAt(int iIndex, CQString& strName, int& iKind) override
    {
        if (iIndex != 0)
            return false;
        strName = "Default";
        iKind = 1;
        return true;
    }
    bool FindTerrainSet(const char* pszName, int iKind) override
    {
        return iKind == 1 && pszName && std::strcmp(pszName, "Default") == 0;
    }
    bool AppendTerrainSetCopy(const char* pszName) override { return FindTerrainSet(pszName, 1); }
    bool ApplyTerrainSet(int, const char*) override { return true; }
};
