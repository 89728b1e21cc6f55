/*
 * Scatters small decorative objects over a terrain patch, clears them again, and finds the patch
 * under a world point. PlaceInPatch reseeds the map's runtime generator from the patch
 * coordinates, then visits each cell and each detail name of its terrain type; CountForCell
 * decides how many to place and the host creates them. All draws come from that one stream, so
 * changing the order of cells, names or draws changes the layout that follows. ClearPatch empties
 * the patch's detail root, after which PlaceInPatch can fill it again.
 */
#include "Src/Common/World/DetailObject.h"

#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarObject.h"

namespace
{
// A missing value leaves fOut alone, so the field's default in TDetailKind stands.
bool ReadDetailFloat(CQVarObject& kDefinition, const char* pszName, float& fOut)
{
    FLOAT kValue;
    if (!kDefinition.GetVar(CQSID(pszName, true), kValue))
        return false;
    fOut = kValue.m_fValue;
    return true;
}

bool IsDetailNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsDetailNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
} // namespace

TDetailKind ReadDetailKind(CQVarObject& kDefinition)
{
    TDetailKind kKind;
    const bool bMin = ReadDetailFloat(kDefinition, "density_min", kKind.m_fDensityMin);
    const bool bMax = ReadDetailFloat(kDefinition, "density_max", kKind.m_fDensityMax);
    // One bound alone is not enough: without both, CountForCell places nothing of this kind.
    kKind.m_bHasDensity = bMin && bMax;
    kKind.m_bHasSlopeMax = ReadDetailFloat(kDefinition, "slope_max", kKind.m_fSlopeMax);
    kKind.m_bHasPlaceOnWater = kDefinition.GetInt(CQSID("place_on_water", true), kKind.m_iPlaceOnWater);
    ReadDetailFloat(kDefinition, "fade_near", kKind.m_fFadeNear);
    ReadDetailFloat(kDefinition, "fade_far", kKind.m_fFadeFar);
    ReadDetailFloat(kDefinition, "alpha_max", kKind.m_fAlphaMax);
    ReadDetailFloat(kDefinition, "scale", kKind.m_fScale);
    return kKind;
}

// Unsigned arithmetic makes the overflow wrap in a defined way, and the mask keeps the seed within
// 0 to 32767. Patch (0, 0) mixes to 2531011 and gives seed 21895.
uint32_t CDetailObject::PatchSeed(int iPatchX, int iPatchY)
{
    const uint32_t uMixed =
        (static_cast<uint32_t>(iPatchY) * 214013u + 2531011u) ^ static_cast<uint32_t>(iPatchX);
    return ((uMixed * static_cast<uint32_t>(-335050395)) >> 16) & 0x7fffu;
}

int CDetailObject::WaterState(uint32_t uVertexFlags)
{
    // Painted water is tested first, so a vertex with both flags counts as 2.
    if (uVertexFlags & BaseMap::VF_WATER_PAINTED)
        return 2;
    if (uVertexFlags & BaseMap::VF_WATER_AREA)
        return 1;
    return 0;
}

int CDetailObject::CountForCell(CQRandom& kRandom, const TDetailKind* pKind, const Point3* pNormal,
                                int iWaterState, float fDensityFactor)
{
    if (!pKind)
        return 0;
    // A place_on_water of 1 accepts every water state, while another value must equal the state: 0
    // takes only dry cells, 2 only painted water. A kind without the key grows on dry cells only.
    // Refusals up to the density draw use no random numbers.
    const bool bAllowed = pKind->m_bHasPlaceOnWater
                              ? (pKind->m_iPlaceOnWater == 1 || pKind->m_iPlaceOnWater == iWaterState)
                              : iWaterState == 0;
    if (!bAllowed || !pKind->m_bHasDensity)
        return 0;
    // The normal's z is the cosine of the slope if its length is 1, so a steeper cell has a
    // smaller z. With slope_max 60 the limit is 0.5, and a cell with z 0.4 is refused. A null
    // normal skips the test.
    if (pNormal && pKind->m_bHasSlopeMax &&
        std::cos(pKind->m_fSlopeMax * std::numbers::pi_v<float> / 180.0f) > pNormal->z)
        return 0;
    const float d = RandomFloat(kRandom, pKind->m_fDensityMin, pKind->m_fDensityMax) * fDensityFactor;
    // A density beyond any count a cell could hold places nothing.
    if (!(d >= 0.0f) || d > 1.0e6f)
        return 0;
    const float f = std::trunc(d);
    // The fraction becomes the chance of one more object, which keeps the average near d: 2.3
    // gives 2 objects, and a third in about 30 percent of cells. A density below 1 can thus still
    // place something.
    const float r = RandomFloat(kRandom, 0.0f, 1.0f);
    const int n = static_cast<int>(f);
    return r <= d - f ? n + 1 : n;
}

float CDetailObject::FadeAlpha(const TDetailKind& kKind, const Point3& kCamera, const Point3& kPos)
{
    const float dx = kPos.x - kCamera.x;
    const float dy = kPos.y - kCamera.y;
    // Height counts half, so a camera 100 units above a detail fades it like one 50 units to the
    // side.
    const float dz = (kPos.z - kCamera.z) * 0.5f;
    const float fDist = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (fDist <= kKind.m_fFadeNear)
        return kKind.m_fAlphaMax;
    if (fDist >= kKind.m_fFadeFar)
        return 0.0f;
    // Linear between the two distances: near 100, far 300 and a maximum of 0.8 give 0.4 at
    // distance 200. If near equals far, one of the returns above has already been taken, so the
    // divisor is not zero here.
    return kKind.m_fAlphaMax * (1.0f - (fDist - kKind.m_fFadeNear) / (kKind.m_fFadeFar - kKind.m_fFadeNear));
}

bool CDetailObject::HasDetails(const CTerrainPatch& kPatch)
{
    const NiNode* pRoot = kPatch.GetRoot(CTerrainPatch::ROOT_DETAILS);
    if (!pRoot)
        return false;
    // The child array can contain empty slots, so its count alone does not show that details
    // exist.
    for (uint32_t i = 0; i < pRoot->GetArrayCount(); i++)
        if (pRoot->GetAt(i))
            return true;
    return false;
}

int CDetailObject::PlaceInPatch(BaseMap& kMap, int iPatchX, int iPatchY, IDetailPlacementHost& kHost)
{
    CTerrainPatch* pPatch = kMap.GetPatchAt(iPatchX, iPatchY);
    CQRandom* pRandom = kMap.GetRuntimeRandom();
    // A patch that already has details is refused, so a repeated call does not double them. The
    // checks come before the seeding, so a refused call leaves the generator's state as it was.
    if (!pPatch || !pRandom || HasDetails(*pPatch) || !kMap.GetFlags() || !kMap.GetTerrains())
        return 0;
    pRandom->Seed(PatchSeed(iPatchX, iPatchY));
    const int e = kMap.GetPatchSize();
    const float fDensity = kMap.GetDetailDensity();
    int nMade = 0;
    // Patch coordinates become cell coordinates: with a patch size of 16, patch 2 covers cells 32
    // to 47.
    for (int y = iPatchY * e; y < (iPatchY + 1) * e; y++)
        for (int x = iPatchX * e; x < (iPatchX + 1) * e; x++) {
            const int k = kMap.VertexIndex(x, y);
            const int iType = kMap.GetTerrains()[k];
            const Point3 kNormal = kMap.GetVertexNormal(x, y);
            const int iWater = WaterState(kMap.GetFlags()[k]);
            const char* pszNames = kHost.GetDetailNames(iType);
            if (!pszNames)
                continue;
            // Anything that cannot start a name is a separator: "grass, 2fern" yields "grass" and
            // "fern". A name listed twice is counted and placed twice.
            for (const char* p = pszNames; *p;) {
                if (!IsDetailNameStart(*p)) {
                    p++;
                    continue;
                }
                const char* pszStart = p;
                // The terminating zero is not a name character, so this stops at the end of the
                // string.
                while (IsDetailNameChar(*p))
                    p++;
                const std::string strName(pszStart, p);
                // A null kind from the host gives 0, so an unknown name is passed over.
                const int n = CountForCell(*pRandom, kHost.FindDetailKind(strName.c_str()), &kNormal, iWater, fDensity);
                for (int i = 0; i < n; i++) {
                    // Separate statements fix the order of the two draws; as arguments of one call
                    // their order would be unspecified. A cell is 200 world units wide, so x 3
                    // with a draw of 0.5 lands at 700. The height is passed as 0.
                    const float fx = RandomFloat(*pRandom, 0.0f, 1.0f) + static_cast<float>(x);
                    const float fy = RandomFloat(*pRandom, 0.0f, 1.0f) + static_cast<float>(y);
                    kHost.CreateDetail(Point3(200.0f * fx, 200.0f * fy, 0.0f), strName.c_str(), *pPatch);
                    nMade++;
                }
            }
        }
    return nMade;
}

void CDetailObject::ClearPatch(BaseMap& kMap, int iPatchX, int iPatchY)
{
    CTerrainPatch* pPatch = kMap.GetPatchAt(iPatchX, iPatchY);
    NiNode* pRoot = pPatch ? pPatch->GetRoot(CTerrainPatch::ROOT_DETAILS) : nullptr;
    if (!pRoot)
        return;
    // Going by index relies on a detach leaving the other children in their slots.
    for (uint32_t i = 0; i < pRoot->GetArrayCount(); i++) {
        NiAVObject* pChild = pRoot->GetAt(i);
        if (!pChild)
            continue;
        // The node outlives its object's end: the object may hold it last.
        RefPtr<NiAVObject> spChild(pChild);
        if (auto* pObject = dynamic_cast<CDetailObject*>(FindWorldObjectForNode(pChild, true))) {
            if (!pObject->IsKept()) {
                // The binding goes first, so the node no longer leads to the object while that is
                // being destroyed.
                BindNodeToWorldObject(nullptr, pChild);
                DestroyMapObject(pObject);
            }
        }
        // Also reached for a kept object and for a node without a detail object: they leave the
        // patch, but nothing is destroyed here.
        pRoot->DetachChildAt(i);
    }
}

CTerrainPatch* GetPatchAtPoint(BaseMap& kMap, const Point3& kPoint)
{
    const int iSize = kMap.GetPatchWorldSizeInt();
    // The negated comparisons also turn away NaN, which must not reach the integer casts below.
    if (iSize <= 0 || !(kPoint.x >= 0.0f) || !(kPoint.y >= 0.0f) || kPoint.x >= kMap.GetWorldWidth() ||
        kPoint.y >= kMap.GetWorldHeight())
        return nullptr;
    // Both coordinates are non-negative here, so the cast rounds down. With a patch 3200 units
    // wide, x 6500 falls in column 2.
    const int iColumn = static_cast<int>(kPoint.x) / iSize;
    const int iRow = static_cast<int>(kPoint.y) / iSize;
    // Needed besides the world bounds, because a column past the last would otherwise index into
    // the next row.
    if (iColumn >= kMap.GetPatchesX() || iRow >= kMap.GetPatchesY())
        return nullptr;
    // Patches are numbered row by row: with 8 per row, row 2 and column 3 give 19.
    return kMap.GetPatch(iRow * kMap.GetPatchesX() + iColumn);
}
