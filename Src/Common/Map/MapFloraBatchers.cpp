/*
 * Deletion is forwarded to the installed IMapFloraBatchers; the default implementation does
 * nothing.
 */
#include "Src/Common/Map/MapFloraBatchers.h"

#include "Src/Common/Map/BaseMap.h"

void IMapFloraBatchers::DeleteBatchers(TFloraBatchers*)
{
}

void TFloraBatchersDelete::operator()(TFloraBatchers* pBatchers) const
{
    IMapFloraBatchers::Get().DeleteBatchers(pBatchers);
}
