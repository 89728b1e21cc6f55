#include "Src/Common/Map/MapFloraBatchers.h"

#include "Src/Common/Map/BaseMap.h"

namespace
{
IMapFloraBatchers* g_pMapFloraBatchers = nullptr;
}  // namespace

IMapFloraBatchers& IMapFloraBatchers::Get()
{
    static IMapFloraBatchers s_Neutral;
    return g_pMapFloraBatchers ? *g_pMapFloraBatchers : s_Neutral;
}

void IMapFloraBatchers::SetCurrent(IMapFloraBatchers* pBatchers)
{
    g_pMapFloraBatchers = pBatchers;
}

void IMapFloraBatchers::DeleteBatchers(TFloraBatchers*)
{
}

void TFloraBatchersDelete::operator()(TFloraBatchers* pBatchers) const
{
    IMapFloraBatchers::Get().DeleteBatchers(pBatchers);
}
