// The grid set-up of the map: the size check, the derived geometry, the
// per-vertex layers and a new editor map.
#include <cstring>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/BaseFaction.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQLog.h"

namespace
{
// QAlloc memory is filled by plain assignment and no constructors run, so T must be a simple value
// type. A failed allocation returns null.
template <class T>
T* AllocLayer(int nCount, T value)
{
    T* p = static_cast<T*>(QAlloc(sizeof(T) * static_cast<size_t>(nCount)));
    if (!p)
        return nullptr;
    for (int i = 0; i < nCount; i++)
        p[i] = value;
    return p;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and
// AllocTerrainArrays can tell that the layer is gone.
template <class T>
void FreeLayer(T*& p)
{
    if (p)
        QFree(p);
    p = nullptr;
}

// Copies a colour variable of the set when present; false when absent.
bool CopyColor(CQVarObject& kSet, const char* pszName, color& kOut)
{
    // Read into a local first, so kOut keeps its old value when the variable is absent.
    color kValue;
    if (!kSet.GetVar(CQSID(pszName, true), kValue))
        return false;
    kOut = kValue;
    return true;
}
} // namespace

bool BaseMap::CheckGridSize(int iCellsX, int iCellsY, int iPatchSize)
{
    // Has to come before the remainder test below, which would divide by zero for a patch size of
    // 0.
    if (iPatchSize < 1 || iPatchSize > PATCH_SIZE_MAX)
    {
        LogPrintf("ERROR", "BaseMap: patch size %d outside 1..%d\r\n", iPatchSize, static_cast<int>(PATCH_SIZE_MAX));
        return false;
    }
    if (iCellsX <= 0 || iCellsY <= 0 || iCellsX > GRID_SIZE_MAX || iCellsY > GRID_SIZE_MAX)
    {
        LogPrintf("ERROR", "BaseMap: grid size %dx%d outside 1..%d\r\n", iCellsX, iCellsY,
                  static_cast<int>(GRID_SIZE_MAX));
        return false;
    }
    // Patches must tile the grid exactly, as the patch counts are plain quotients: 100 cells with
    // patches of 16 would leave 4 cells in no patch.
    if (iCellsX % iPatchSize != 0 || iCellsY % iPatchSize != 0)
    {
        LogPrintf("ERROR", "BaseMap: grid size %dx%d is not a multiple of the patch size %d\r\n", iCellsX, iCellsY,
                  iPatchSize);
        return false;
    }
    return true;
}

// Derives everything from m_iCellsX, m_iCellsY and m_iPatchSize, so those three must be set first
// and this called again whenever one of them changes.
void BaseMap::SetGridGeometry()
{
    const int P = m_iPatchSize;
    m_iPatchWorldSize = P * CELL_SIZE;
    m_fPatchWorldSize = static_cast<float>(m_iPatchWorldSize);
    m_iPatchesX = P > 0 ? m_iCellsX / P : 0;
    m_iPatchesY = P > 0 ? m_iCellsY / P : 0;
    m_iVertX0 = 0;
    m_iVertY0 = 0;
    // Exclusive bound. Vertices outnumber cells by one per axis, so 64 cells give vertices 0 to 64
    // and a bound of 65.
    m_iVertX1 = m_iCellsX + 1;
    m_iVertY1 = m_iCellsY + 1;
    m_iPatchX0 = 0;
    m_iPatchY0 = 0;
    m_iPatchX1 = m_iPatchesX;
    m_iPatchY1 = m_iPatchesY;
    m_fWorldWidth = static_cast<float>(m_iCellsX * CELL_SIZE);
    m_fWorldHeight = static_cast<float>(m_iCellsY * CELL_SIZE);
    // The fixed-point extents are built from the integers, not converted from the floats above, so
    // no float rounding enters them.
    const TFixp xCell = FixpFromUInt(CELL_SIZE);
    m_xWorldWidth = xCell * FixpFromInt(m_iCellsX);
    m_xWorldHeight = xCell * FixpFromInt(m_iCellsY);
    m_kWorldRect = FloatRect{0.0f, 0.0f, m_fWorldWidth, m_fWorldHeight};
    m_axWorldRect[0] = g_fixpZero;
    m_axWorldRect[1] = g_fixpZero;
    m_axWorldRect[2] = m_xWorldWidth;
    m_axWorldRect[3] = m_xWorldHeight;
    // A row of any layer holds one entry per vertex, and k = x + y * stride. With 64 cells across,
    // vertex (3, 2) is entry 3 + 2 * 65 = 133.
    m_iRowStride = m_iCellsX + 1;
}

bool BaseMap::AllocTerrainArrays(int iPatchSize, int iCellsX, int iCellsY)
{
    // The height layer stands for all of them: once it exists the call succeeds without looking at
    // the sizes passed in.
    if (m_pfHeights)
        return true;
    if (!CheckGridSize(iCellsX, iCellsY, iPatchSize))
        return false;
    BindDefaultTextures();
    // This also zeroes the cell counts and patch size, so they are assigned after it, not before.
    FreeTerrainArrays(false);
    m_iCellsX = iCellsX;
    m_iCellsY = iCellsY;
    m_iPatchSize = iPatchSize;
    SetGridGeometry();
    const int n = (iCellsX + 1) * (iCellsY + 1);

    // Material 0 stands when there is no host to ask.
    uint8_t ucMaterial = 0;
    IMapHost* pHost = IMapHost::GetCurrent();
    if (pHost)
        pHost->GetDefaultTerrainMaterial(ucMaterial);

    m_pfHeights = AllocLayer(n, 0.0f);
    for (float*& rpfCorner : m_apfCorners)
        rpfCorner = AllocLayer(n, 0.0f);
    m_pusWater = AllocLayer<uint16_t>(n, 0);
    m_pucTerrains = AllocLayer<uint8_t>(n, ucMaterial);
    // Zeroed flags also mean VF_NORMAL_CACHED is clear, so the zeroed normals below are never used
    // as they are; GetVertexNormal has them computed on first use.
    m_puFlags = AllocLayer<uint32_t>(n, 0);
    m_pusCliffCodes = AllocLayer<uint16_t>(n, 0);
    m_pcNormals = AllocLayer<int8_t>(3 * n, 0);
    m_pucExploration = AllocLayer<uint8_t>(n, 0);
    m_pusRevealCounts = AllocLayer<uint16_t>(n, 0);
    m_pucSimExploration = AllocLayer<uint8_t>(n, 0);
    m_pucLastSeen = AllocLayer<uint8_t>(n, 0);
    m_pucOrientation = AllocLayer<uint8_t>(n, 0);
    m_pucLighting = AllocLayer<uint8_t>(n, 255);
    // Starts as never explored, in keeping with the empty exploration bits.
    m_pucFogDisplay = AllocLayer<uint8_t>(n, 255);
    ClearHeightCaches();

    // Patches already in the list, such as loaded ones, are kept; only an empty list is filled.
    // The counts used here come from SetGridGeometry above.
    if (m_vecPatches.empty())
    {
        const int nPatches = m_iPatchesX * m_iPatchesY;
        m_vecPatches.resize(nPatches, nullptr);
        // The map holds a reference to each, as it does to loaded ones: a
        // saved tree holds them too, and lets them go when it is released.
        for (int i = 0; i < nPatches; i++)
        {
            m_vecPatches[i] = new CTerrainPatch;
            m_vecPatches[i]->AddRef();
            m_vecPatches[i]->Link(this, i);
        }
    }
    return true;
}

// Frees the layers only; patches and water basins stay. With bKeepGeometry the cell and patch
// counts survive, so layers of the same size can be made again.
void BaseMap::FreeTerrainArrays(bool bKeepGeometry)
{
    if (!bKeepGeometry)
    {
        m_iCellsX = m_iCellsY = 0;
        m_iPatchesX = m_iPatchesY = 0;
        m_iVertX0 = m_iVertY0 = m_iVertX1 = m_iVertY1 = 0;
        m_iPatchX0 = m_iPatchY0 = m_iPatchX1 = m_iPatchY1 = 0;
        m_iPatchSize = 0;
    }
    FreeLayer(m_pfHeights);
    FreeLayer(m_pfHeights2);
    for (float*& rpfCorner : m_apfCorners)
        FreeLayer(rpfCorner);
    FreeLayer(m_pusWater);
    FreeLayer(m_pucTerrains);
    FreeLayer(m_puFlags);
    FreeLayer(m_pusCliffCodes);
    FreeLayer(m_pcNormals);
    FreeLayer(m_pucExploration);
    FreeLayer(m_pusRevealCounts);
    FreeLayer(m_pucSimExploration);
    FreeLayer(m_pucLastSeen);
    FreeLayer(m_pucFogDisplay);
    FreeLayer(m_pucLighting);
    FreeLayer(m_pucOrientation);
    ClearHeightCaches();
}

void BaseMap::BindDefaultTextures()
{
    // The first slot tells whether the textures are bound. Without a host it stays empty and a
    // later call tries again.
    if (m_aspDefaultTextures[0])
        return;
    IMapHost* pHost = IMapHost::GetCurrent();
    if (!pHost)
        return;
    for (int i = 0; i < 3; i++)
        m_aspDefaultTextures[i] = pHost->GetDefaultTerrainTexture(i);
}

bool BaseMap::CreateNew(int iCellsX, int iCellsY, const char* pszTerrainSet)
{
    m_strTerrainSet = pszTerrainSet;
    m_iTerrainSetKind = 1;
    IMapHost* pHost = IMapHost::GetCurrent();
    if (!pHost || !pHost->ApplyTerrainSet(1, pszTerrainSet))
        return false;
    // Checked here as well as in AllocTerrainArrays, so that a bad size stops the call before the
    // set is copied and a water basin is added.
    if (!CheckGridSize(iCellsX, iCellsY, NEW_MAP_PATCH_SIZE))
        return false;

    if (CQVarObject* pSet = pHost->GetCurrentTerrainSet())
    {
        CopyColor(*pSet, "color_sun", m_kColorSun);
        CopyColor(*pSet, "color_ambient", m_kColorAmbient);
        CopyColor(*pSet, "color_fog", m_kColorFog);
        // The unit colours are optional and fall back to the general ones, which is why the sun
        // and ambient colours are read first.
        if (!CopyColor(*pSet, "color_sun_unit", m_kColorSunUnit))
            m_kColorSunUnit = m_kColorSun;
        if (!CopyColor(*pSet, "color_ambient_unit", m_kColorAmbientUnit))
            m_kColorAmbientUnit = m_kColorAmbient;
        // These five already went into members above, so the loop below leaves them out when it
        // copies the set's other variables to the map.
        const CQSID asidColors[] = {CQSID("color_sun", true), CQSID("color_ambient", true),
                                    CQSID("color_fog", true), CQSID("color_sun_unit", true),
                                    CQSID("color_ambient_unit", true)};
        CQVarIterator* pChain = nullptr;
        pSet->CreateIterator(pChain);
        while (pChain)
        {
            const CQSID sidName = pChain->GetName();
            bool bColor = false;
            for (const CQSID& sidColor : asidColors)
                bColor = bColor || sidColor == sidName;
            if (!bColor)
            {
                if (const CQVariant* pValue = pChain->GetConstVarPtr())
                    CQVarList::SetVar(sidName, *pValue);
            }
            // Advances pChain itself, and the loop ends when it becomes null.
            CQVarIterator::NextVisible(pChain);
        }
        CQString strCopy;
        // The map switches to its own copy of the set, kind 2, only if both cloning and applying
        // succeed. Otherwise it keeps the given name with kind 1.
        if (pHost->CloneCurrentTerrainSet(strCopy) && pHost->ApplyTerrainSet(2, strCopy.GetText()))
        {
            m_strTerrainSet = strCopy;
            m_iTerrainSetKind = 2;
        }
    }

    m_iCellsX = iCellsX;
    m_iCellsY = iCellsY;
    m_iPatchSize = NEW_MAP_PATCH_SIZE;
    SetGridGeometry();
    CWaterBasin* pBasin = new CWaterBasin;
    // The map's own reference, taken before the basin goes into the list. FreeTerrainArrays,
    // called within the allocation below, does not touch the basins.
    pBasin->AddRef();
    m_vecWaterBasins.push_back(pBasin);
    if (!AllocTerrainArrays(NEW_MAP_PATCH_SIZE, iCellsX, iCellsY))
        return false;
    // These steps come last, once the layers, patches and first basin are in place.
    FinishLoad();
    AttachShadowMap();
    CreateFactions();
    return true;
}
