#pragma once
// A map file of the tile folders read as a plain property tree with its side
// file: the tree (which holds the objects it built), the map object's
// section, its grid size and its vertex arrays. The tiles and the water
// settings of a set are both read this way; neither makes a map.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/Common/Map/MapChunks.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace RandomMap
{
template <class T>
using TFileArray = std::vector<T, CQSTLAllocator<T>>;

struct TTileFile
{
    CQVarObjectPtr m_spIni;
    CQVarObjectPtr m_spMap;
    ChunkList m_kChunks;
    // Cells; each array holds (x + 1) x (y + 1) vertices.
    int m_aiGrid[2] = {0, 0};
    size_t VertexCount() const
    {
        return static_cast<size_t>(m_aiGrid[0] + 1) * static_cast<size_t>(m_aiGrid[1] + 1);
    }
};

// The tree, the map object, the side file and "grid_size" (1 to 1024 cells
// each way); false, with a log line for a damaged side file or a bad size,
// when the file cannot be used.
bool OpenTileFile(const char* pszPath, TTileFile& rkFile);

// The array of the name from the map object's value, replaced by the side
// file's chunk; false when one of them does not hold exactly one element per
// vertex, or when a required array is absent.
template <class T>
bool ReadTileArray(const TTileFile& kFile, const char* pszName, bool bRequired, TFileArray<T>& rvecOut)
{
    const size_t uWanted = kFile.VertexCount() * sizeof(T);
    const CQVariant* pAny = kFile.m_spMap->FindVar(CQSID(pszName, true));
    const mem* pTree = mem::DynamicCast(const_cast<CQVariant*>(pAny));
    const TMapChunk* pChunk = kFile.m_kChunks.Find(pszName);
    if ((pAny && (!pTree || pTree->GetSize() != uWanted)) || (pChunk && pChunk->m_uSize != uWanted))
        return false;
    const uint8_t* pSource = pChunk ? pChunk->m_vecData.data() : (pTree ? pTree->GetBytes() : nullptr);
    if (!pSource)
        return !bRequired;
    rvecOut.resize(kFile.VertexCount());
    std::memcpy(rvecOut.data(), pSource, uWanted);
    return true;
}
}  // namespace RandomMap
