// Water surfaces: one flat shape per basin and patch at the basin's level
// over the patch's vertices of the basin, with shore data in its streams,
// dressed with the water shader, material and textures.
#include "Src/Common/MapScene/WaterSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Common/Render/ShadowMap.h"
#include "Src/Common/Render/WaterTextures.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "engine/scene/NiAlphaProperty.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "engine/scene/NiVectorExtraData.h"
#include "engine/scene/NiVertexColorProperty.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/scenegraph/SceneArray.h"
#include "platform/gpu/GpuResource.h"

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr uint8_t kWaterKeepFlags = 9;

// The old entry is removed first so that the name stays unique, which lets the setup run again on
// an object that already carries the data.
void ReplaceExtraData(NiObjectNET* pObject, const char* pszName, NiExtraData* pData)
{
    const CQSID sid(pszName, true);
    pObject->RemoveExtraData(sid);
    pObject->AddExtraDataNamed(sid, pData);
}

float BasinFloat(CWaterBasin& kBasin, const char* pszName, float fDefault)
{
    FLOAT kValue(fDefault);
    return kBasin.GetVar(CQSID(pszName, true), kValue) ? kValue.m_fValue : fDefault;
}

// The result of GetColor is not looked at; the array starts at zero, so a colour that is not
// written comes out black.
Color BasinColor(CWaterBasin& kBasin, const char* pszName)
{
    float af[3] = {0.0f, 0.0f, 0.0f};
    kBasin.GetColor(CQSID(pszName, true), af);
    return Color(af[0], af[1], af[2]);
}

std::string BasinShaderName(CWaterBasin& kBasin)
{
    CQString str;
    return kBasin.GetStr(str, CQSID("shader_name", true)) ? std::string(str.GetText()) : std::string();
}

// The locked coverage texels of one surface build.
class CoverageLock
{
public:
    // The whole level is locked (the device layer locks no part of a
    // volume); the texels of the patch start at (x0, y0). A level smaller
    // than the patch's cells is not read.
    CoverageLock(GpuBaseTexture* pTexture, int x0, int y0, int s) : m_pTexture(pTexture)
    {
        // Every early return leaves m_pBits null, which makes IsLocked false and the destructor do
        // nothing.
        if (!m_pTexture)
            return;
        const uint32_t uRight = static_cast<uint32_t>(x0 + s);
        const uint32_t uBottom = static_cast<uint32_t>(y0 + s);
        if (m_pTexture->GetType() == GpuRType::TEXTURE)
        {
            auto* pTexture2D = static_cast<GpuTexture*>(m_pTexture);
            GpuSurfaceDesc kDesc;
            GpuLockedRect kLocked;
            // The level must reach the far edge of the patch, since Texel does no range check of
            // its own.
            if (GpuFailed(pTexture2D->GetLevelDesc(0, &kDesc)) || kDesc.Width < uRight || kDesc.Height < uBottom)
                return;
            if (!GpuFailed(pTexture2D->LockRect(0, &kLocked, nullptr, GpuLock::READONLY)) && kLocked.pBits)
            {
                m_pBits = static_cast<const uint8_t*>(kLocked.pBits);
                m_iPitch = kLocked.Pitch;
                m_bVolume = false;
            }
        }
        else if (m_pTexture->GetType() == GpuRType::VOLUMETEXTURE)
        {
            auto* pVolume = static_cast<GpuVolumeTexture*>(m_pTexture);
            GpuVolumeDesc kDesc;
            GpuLockedBox kLocked;
            if (GpuFailed(pVolume->GetLevelDesc(0, &kDesc)) || kDesc.Width < uRight || kDesc.Height < uBottom ||
                kDesc.Depth < 1)
                return;
            if (!GpuFailed(pVolume->LockBox(0, &kLocked, nullptr, GpuLock::READONLY)) && kLocked.pBits)
            {
                m_pBits = static_cast<const uint8_t*>(kLocked.pBits);
                m_iPitch = kLocked.RowPitch;
                m_bVolume = true;
            }
        }
        // Moves the pointer to the patch's first texel at 4 bytes per texel. With x0 = 32, y0 = 64
        // and a pitch of 1024 that is 65536 + 128 = 65664 bytes in.
        if (m_pBits)
            m_pBits += static_cast<ptrdiff_t>(y0) * m_iPitch + 4 * x0;
    }
    ~CoverageLock()
    {
        // A non-null m_pBits doubles as the mark of a held lock, and m_bVolume picks the matching
        // unlock call.
        if (!m_pBits)
            return;
        if (m_bVolume)
            static_cast<GpuVolumeTexture*>(m_pTexture)->UnlockBox(0);
        else
            static_cast<GpuTexture*>(m_pTexture)->UnlockRect(0);
    }
    // A copy would unlock the same level a second time.
    CoverageLock(const CoverageLock&) = delete;
    CoverageLock& operator=(const CoverageLock&) = delete;

    bool IsLocked() const { return m_pBits != nullptr; }
    // Row and column count from the patch's corner, and both must lie in 0 to s - 1.
    const uint8_t* Texel(int iRow, int iColumn) const
    {
        return m_pBits + static_cast<ptrdiff_t>(iRow) * m_iPitch + 4 * iColumn;
    }

private:
    // A plain pointer without a reference of its own: the texture has to outlive this object.
    GpuBaseTexture* m_pTexture;
    const uint8_t* m_pBits = nullptr;
    int32_t m_iPitch = 0;
    bool m_bVolume = false;
};

} // namespace

// The first three bytes are scaled to heights and the fourth to a fraction F. Coverage is 0 below
// T2, climbs to F at T0, then to 1 at T1. With a height range of 0 to 255 and the texel (100, 200,
// 50, 51), F is 0.2; level 75 gives 0.2 * 25 / 50 = 0.1, level 150 gives 0.2 + 50 * 0.8 / 100 =
// 0.6, and level 200 gives 1.
float WaterCoverage(const uint8_t* pTexel, float fLevel, float fLowest, float fHighest)
{
    const float fRange = fHighest - fLowest;
    const float T0 = fLowest + fRange * static_cast<float>(pTexel[0]) / 255.0f;
    const float T1 = fLowest + fRange * static_cast<float>(pTexel[1]) / 255.0f;
    const float T2 = fLowest + fRange * static_cast<float>(pTexel[2]) / 255.0f;
    const float F = static_cast<float>(pTexel[3]) / 255.0f;
    if (fLevel < T2)
        return 0.0f;
    // When T0 equals T2 there is no slope to divide by, and F is returned directly.
    if (fLevel <= T0)
        return T0 > T2 ? F * (fLevel - T2) / (T0 - T2) : F;
    // The level is above T0 here, so passing this test means T1 is above T0 and the divisor is
    // positive.
    if (fLevel < T1)
        return F + (fLevel - T0) * (1.0f - F) / (T1 - T0);
    return 1.0f;
}

const char* WaterNormalMapName(const char* pszShader)
{
    // A null name counts as an empty one and so ends at the lake normals.
    const std::string str = pszShader ? pszShader : "";
    if (str == "Ice")
        return "Ice Normals.dds";
    if (str == "Sea")
        return "Sea Normals.dds";
    return "Lake Normals.dds";
}

float WaterDepthAtVertex(const BaseMap& kMap, int i, int j)
{
    if (!kMap.IsWaterVertex(i, j) || !kMap.GetHeights())
        return 0.0f;
    // Nothing clamps the difference, so ground above the water level gives a negative depth.
    return kMap.GetVertexWaterLevel(i, j) - kMap.GetHeights()[kMap.VertexIndex(i, j)];
}

// The sine runs from -1 to 1 over the interval, and adding 1 and halving turns that into a 0 to 1
// blend. With start 0.5, end 0.75, low 0 and high 1, t = 0.625 is the midpoint and gives 0.5.
// fStart has to be below fEnd, as their difference is the divisor.
float SineRamp(float t, float fStart, float fLow, float fEnd, float fHigh)
{
    if (fStart > t)
        return fLow;
    if (t > fEnd)
        return fHigh;
    return fLow + (std::sin((t - fStart) * kPi / (fEnd - fStart) - kHalfPi) + 1.0f) * (fHigh - fLow) / 2.0f;
}

// Two half waves meet at fPeak, the first rising from fLow to fHigh, the second falling to fEnd.
// With the values BuildWaterSurface passes (0, 0.66, 1, 0, 1), t = 0.33 gives 0.5, t = 0.66 gives
// 1 and t = 0.83 gives 0.5 again.
float SineRampUpDown(float t, float fLow, float fPeak, float fHigh, float fEnd, float fPower)
{
    if (t < 0.0f)
        return fLow;
    // The sine is negative over the first half of the rise, and std::pow of a negative base with a
    // fractional exponent is NaN. fPower should therefore be a whole number; an odd one also keeps
    // the sign, so that the ramp still starts at fLow.
    if (t < fPeak)
        return fLow + (std::pow(std::sin(t * kPi / fPeak - kHalfPi), fPower) + 1.0f) * (fHigh - fLow) / 2.0f;
    if (t < 1.0f)
        return fEnd + (std::pow(std::sin(kHalfPi - (t - fPeak) * kPi / (1.0f - fPeak)), fPower) + 1.0f) *
                          (fHigh - fEnd) / 2.0f;
    return fEnd;
}

void InitBumpMap(NiTexturingProperty::BumpMap& kMap, NiTexture* pTexture, uint32_t uFilter, float fLumaScale,
                 float fLumaOffset, float f00, float f01, float f10, float f11)
{
    kMap.SetTexture(pTexture);
    kMap.m_eClamp = NiTexturingProperty::WRAP_S_WRAP_T;
    kMap.m_eFilter = uFilter;
    kMap.m_uiTexCoord = 0;
    kMap.m_fLumaScale = fLumaScale;
    kMap.m_fLumaOffset = fLumaOffset;
    kMap.m_fBumpMat00 = f00;
    kMap.m_fBumpMat01 = f01;
    kMap.m_fBumpMat10 = f10;
    kMap.m_fBumpMat11 = f11;
}

void TexturingSetBumpMap(NiTexturingProperty& kProperty, NiTexturingProperty::BumpMap* pMap)
{
    // The multi-texture flag is the property's own (it has no setter).
    kProperty.SetBumpMap(pMap);
}

// Copies the basin's settings to the object as named extra data. Note the pairing: "color_bed"
// feeds "cWaterTint", and "color_surface" feeds "cWaterSurface". Settings the basin lacks become
// 0. Each entry is replaced, so the method can be called again after a basin changes.
void BaseMap::ApplyWaterBasinParams(NiAVObject* pObject, uint16_t usBasin)
{
    if (!pObject || usBasin >= m_vecWaterBasins.size() || !m_vecWaterBasins[usBasin])
        return;
    CWaterBasin& kBasin = *m_vecWaterBasins[usBasin];
    const Color kBed = BasinColor(kBasin, "color_bed");
    const Color kSurface = BasinColor(kBasin, "color_surface");
    ReplaceExtraData(pObject, "cWaterTint", new NiColorExtraData(kBed.r, kBed.g, kBed.b, 1.0f));
    ReplaceExtraData(pObject, "cWaterSurface", new NiColorExtraData(kSurface.r, kSurface.g, kSurface.b, 1.0f));
    ReplaceExtraData(pObject, "fWaterLevel", new NiFloatExtraData(kBasin.GetWaterLevel()));
    ReplaceExtraData(pObject, "fCausticsDepth", new NiFloatExtraData(BasinFloat(kBasin, "caustics_depth", 0.0f)));
    ReplaceExtraData(pObject, "fCausticsSize", new NiFloatExtraData(BasinFloat(kBasin, "caustics_size", 0.0f)));
    ReplaceExtraData(pObject, "fTintDepth", new NiFloatExtraData(BasinFloat(kBasin, "tint_depth", 0.0f)));
}

// Collects the patch's vertices that belong to the basin, triangulates the cells whose four
// corners all belong, and hangs the dressed shape under the patch's water root. Basin 0 is
// refused. Nothing here removes an earlier surface, so calling it twice for the same patch and
// basin leaves two shapes there.
void BaseMap::BuildWaterSurface(int iPatchX, int iPatchY, uint16_t usBasin)
{
    CTerrainPatch* pPatch = GetPatchAt(iPatchX, iPatchY);
    if (!pPatch || usBasin == 0 || usBasin >= m_vecWaterBasins.size() || !m_vecWaterBasins[usBasin] ||
        !m_pusWater || m_iPatchSize <= 0 || m_iPatchSize > PATCH_SIZE_MAX)
        return;
    CWaterBasin& kBasin = *m_vecWaterBasins[usBasin];
    const float fLevel = kBasin.GetWaterLevel();
    int iNoSurface = 0;
    if (kBasin.GetInt(CQSID("no_surface", true), iNoSurface) && iNoSurface != 0)
        return;
    const int s = m_iPatchSize;
    const int x0 = s * iPatchX;
    const int y0 = s * iPatchY;
    // The patch must fit the cell grid entirely, because the vertex loops below run up to and
    // including x0 + s and y0 + s.
    if (x0 + s > m_iCellsX || y0 + s > m_iCellsY)
        return;
    IMapHost* pHost = IMapHost::GetCurrent();
    // The lock is held until the method returns, early returns included. Without a host or texture
    // it stays empty and every vertex gets coverage 1.
    CoverageLock kCoverage(pHost ? pHost->GetWaterCoverageTexture() : nullptr, x0, y0, s);
    // The shore field spans the whole basin, so it is built when first needed and can then serve
    // the other patches. It must come before the arrays are checked against the bounds below.
    if (!kBasin.HasShoreField())
        BuildShoreField(usBasin);

    // Members and their indices, y outer and x inner.
    const int iSide = s + 1;
    // One entry per patch vertex, s + 1 on a side: the vertex's place in the streams, or -1 if it
    // is not in this basin.
    std::vector<int32_t> vecIndex(static_cast<size_t>(iSide) * iSide, -1);
    std::vector<Point3> vecPositions;
    std::vector<Point3> vecNormals;
    std::vector<ColorA> vecColors;
    std::vector<Point2> vecTexture;
    const int32_t* piBounds = kBasin.GetBounds();
    const std::vector<float>& vecShore = kBasin.GetShoreArray();
    const std::vector<float>& vecDirection = kBasin.GetDirectionArray();
    const int64_t iBoundsWidth = int64_t(piBounds[2]) - piBounds[0];
    const int64_t iBoundsHeight = int64_t(piBounds[3]) - piBounds[1];
    // The fields are read only while they match the bounds they were built
    // over.
    const bool bShore = iBoundsWidth > 0 && iBoundsWidth <= 4096 && iBoundsHeight > 0 && iBoundsHeight <= 4096 &&
                        vecDirection.size() == static_cast<size_t>(2 * iBoundsWidth * iBoundsHeight) &&
                        vecShore.size() == vecDirection.size();
    float afMin[2] = {3.4028235e38f, 3.4028235e38f};
    float afMax[2] = {-3.4028235e38f, -3.4028235e38f};
    for (int j = 0; j <= s; j++)
    {
        for (int i = 0; i <= s; i++)
        {
            const int x = x0 + i;
            const int y = y0 + j;
            if (m_pusWater[VertexIndex(x, y)] != usBasin)
                continue;
            // Taken before the push, so the size is the index the new vertex is about to get.
            vecIndex[j * iSide + i] = static_cast<int32_t>(vecPositions.size());
            // Grid vertices are 200 units apart, and all of them share the basin's level as
            // height.
            const Point3 kPos(200.0f * static_cast<float>(x), 200.0f * static_cast<float>(y), fLevel);
            vecPositions.push_back(kPos);
            afMin[0] = std::min(afMin[0], kPos.x);
            afMin[1] = std::min(afMin[1], kPos.y);
            afMax[0] = std::max(afMax[0], kPos.x);
            afMax[1] = std::max(afMax[1], kPos.y);
            float D[2] = {0.0f, 0.0f};
            float S[2] = {0.0f, 0.0f};
            if (bShore && x >= piBounds[0] && x < piBounds[2] && y >= piBounds[1] &&
                y < piBounds[3])
            {
                // Two floats per vertex, counted row by row from the corner of the bounds. With
                // bounds starting at (10, 20) and a width of 5, vertex (12, 21) has its pair at 2
                // * (1 * 5 + 2) = 14.
                const int64_t k64 = 2 * ((int64_t(y) - piBounds[1]) * iBoundsWidth + (int64_t(x) - piBounds[0]));
                const size_t k = static_cast<size_t>(k64);
                if (k + 1 < vecDirection.size() && k + 1 < vecShore.size())
                {
                    D[0] = vecDirection[k];
                    D[1] = vecDirection[k + 1];
                    S[0] = vecShore[k];
                    S[1] = vecShore[k + 1];
                }
            }
            // The normal stream holds no surface normal: x and y are the shore direction and z is
            // the water depth. It must not be normalised. The texture coordinates likewise carry
            // the nearness to the rim and the rim index.
            vecNormals.emplace_back(D[0], D[1], WaterDepthAtVertex(*this, x, y));
            vecTexture.emplace_back(S[0], S[1]);
            float fCoverage = 1.0f;
            // There are s texels but s + 1 vertices on a side, so the last row and column reuse
            // the texel before them. With s = 32, vertex 32 reads texel 31, which keeps the read
            // inside the range the lock checked.
            if (kCoverage.IsLocked())
                fCoverage = WaterCoverage(kCoverage.Texel(std::min(j, s - 1), std::min(i, s - 1)), fLevel, m_fMinHeight,
                                     m_fMaxHeight);
            // q is 1 at the rim and 0 at 15 or more vertices from it. Green starts to rise about
            // 7.5 vertices out (q = 0.5) and is full from 3.75 vertices inwards (q = 0.75). Blue
            // peaks about 5 vertices out (q = 0.66) and is back at 0 on the rim itself. Red is the
            // coverage.
            const float q = S[0] / 15.0f;
            vecColors.emplace_back(fCoverage, SineRamp(q, 0.5f, 0.0f, 0.75f, 1.0f),
                                   SineRampUpDown(q, 0.0f, 0.66f, 1.0f, 0.0f, 1.0f), 1.0f);
        }
    }

    std::vector<uint16_t> vecTriangles;
    for (int j = 0; j < s; j++)
    {
        for (int i = 0; i < s; i++)
        {
            const int32_t c0 = vecIndex[j * iSide + i];
            const int32_t c1 = vecIndex[j * iSide + i + 1];
            const int32_t c2 = vecIndex[(j + 1) * iSide + i + 1];
            const int32_t c3 = vecIndex[(j + 1) * iSide + i];
            // A cell with even one corner outside the basin is left out, so the surface ends at
            // the last full cell.
            if (c0 < 0 || c1 < 0 || c2 < 0 || c3 < 0)
                continue;
            // The diagonal alternates like a chessboard: cells with i and j both even or both odd
            // are split from c1 to c3, the others from c0 to c2. All four triangles wind the same
            // way, counter-clockwise seen from above, and a new split must keep that.
            const int32_t aiSame[6] = {c0, c1, c3, c1, c2, c3};
            const int32_t aiOther[6] = {c0, c1, c2, c0, c2, c3};
            const int32_t* pi = ((i & 1) == (j & 1)) ? aiSame : aiOther;
            for (int k = 0; k < 6; k++)
                vecTriangles.push_back(static_cast<uint16_t>(pi[k]));
        }
    }
    // Vertices alone do not make a surface: a patch that touches the basin without a full cell
    // gets no shape.
    if (vecTriangles.empty())
        return;

    const uint32_t n = static_cast<uint32_t>(vecPositions.size());
    const uint32_t uTriangles = static_cast<uint32_t>(vecTriangles.size() / 3);
    // These arrays are handed to the NiTriShapeData below, which takes them over; nothing here
    // frees them.
    Point3* pPositions = NewSceneArray<Point3>(n);
    Point3* pNormals = NewSceneArray<Point3>(n);
    ColorA* pColors = NewSceneArray<ColorA>(n);
    Point2* pTexture = NewSceneArray<Point2>(n);
    uint16_t* pIndices = NewSceneArray<uint16_t>(3 * uTriangles);
    std::copy(vecPositions.begin(), vecPositions.end(), pPositions);
    std::copy(vecNormals.begin(), vecNormals.end(), pNormals);
    std::copy(vecColors.begin(), vecColors.end(), pColors);
    std::copy(vecTexture.begin(), vecTexture.end(), pTexture);
    std::copy(vecTriangles.begin(), vecTriangles.end(), pIndices);
    // Vertex and triangle counts are narrowed to 16 bits. A full patch has 2 * s * s triangles, so
    // s = 181 with 65522 is the largest that fits, and PATCH_SIZE_MAX must not exceed it.
    auto* pData = new NiTriShapeData(static_cast<uint16_t>(n), pPositions, pNormals, pColors, pTexture, 1, 0,
                                     static_cast<uint16_t>(uTriangles), pIndices);
    pData->SetKeepFlags(kWaterKeepFlags);
    pData->SetConsistency(0);
    NiTriShape* pShape = new NiTriShape(pData);
    SetupWaterSplat(pShape, usBasin);
    // The box is flat, with the water level as both its lowest and highest z.
    ReplaceExtraData(pShape, "AABB_min", new NiVectorExtraData(afMin[0], afMin[1], fLevel, 0.0f));
    ReplaceExtraData(pShape, "AABB_max", new NiVectorExtraData(afMax[0], afMax[1], fLevel, 0.0f));
    pPatch->GetRoot(CTerrainPatch::ROOT_WATER)->AttachChild(pShape);
    // The patch's height range is widened to take in the water, which may lie above or below the
    // range it had.
    pPatch->m_fMinHeight = std::min(pPatch->m_fMinHeight, fLevel);
    pPatch->m_fMaxHeight = std::max(pPatch->m_fMaxHeight, fLevel);
}

// Dresses a shape as water of the basin. Each property is removed by type before its successor is
// attached, so the method also works on a shape that was dressed before. BuildWaterSurface calls
// it before the shape has a parent.
void BaseMap::SetupWaterSplat(NiTriShape* pShape, uint16_t usBasin)
{
    if (!pShape || usBasin >= m_vecWaterBasins.size() || !m_vecWaterBasins[usBasin])
        return;
    CWaterBasin& kBasin = *m_vecWaterBasins[usBasin];
    const std::string strBasinShader = BasinShaderName(kBasin);
    IMapHost* pHost = IMapHost::GetCurrent();
    // Starts at 1 so that reflections stay on when there is no host or it does not have the
    // setting.
    int iReflections = 1;
    std::string strShader = strBasinShader;
    // With reflections off, "SimpleWater" keeps its shader and every other name is swapped for
    // "WaterNoRef".
    if (pHost && pHost->GetIntSetting("reflections", iReflections) && iReflections == 0)
        strShader = strBasinShader == "SimpleWater" ? "SimpleWater" : "WaterNoRef";
    if (NiShaderRegistry::GetRegistry())
        NiShaderRegistry::RetrieveShader(pShape, strShader.c_str(), 0xFFFFFFFFu);
    // Stored even when no registry exists, so the chosen name can still be read from the shape.
    ReplaceExtraData(pShape, "sShader", new NiStringExtraData(strShader.c_str()));

    const Color kSurface = BasinColor(kBasin, "color_surface");
    pShape->RemovePropertyByType(NiProperty::MATERIAL);
    auto* pMaterial = new NiMaterialProperty;
    pMaterial->SetAmbientColor(kSurface);
    pMaterial->SetDiffuseColor(kSurface);
    pMaterial->SetSpecularColor(Color(1.0f, 1.0f, 1.0f));
    pMaterial->SetShineness(40.0f);
    pMaterial->SetAlpha(0.5f);
    pShape->AttachProperty(pMaterial);

    pShape->RemovePropertyByType(NiProperty::VERTEX_COLOR);
    auto* pColors = new NiVertexColorProperty;
    pColors->SetSourceMode(NiVertexColorProperty::SOURCE_AMB_DIFF);
    pColors->SetLightingMode(NiVertexColorProperty::LIGHTING_E_A_D);
    pShape->AttachProperty(pColors);

    pShape->RemovePropertyByType(NiProperty::ALPHA);
    auto* pAlpha = new NiAlphaProperty;
    // Only the blend bits are added; the other default flags of the property stay as they are.
    pAlpha->SetFlags(static_cast<uint16_t>(pAlpha->GetFlags() | NiAlphaProperty::ALPHA_BLEND_MASK));
    pAlpha->SetTestRef(0);
    pShape->AttachProperty(pAlpha);

    pShape->RemovePropertyByType(NiProperty::TEXTURING);
    auto* pTexturing = new NiTexturingProperty;
    pTexturing->SetApplyMode(2);
    CWaterTextures* pWater = CWaterTextures::Get();
    pTexturing->SetBaseMap(new NiTexturingProperty::Map(pWater ? pWater->GetFoam() : nullptr, 0,
                                                        NiTexturingProperty::WRAP_S_WRAP_T,
                                                        NiTexturingProperty::FILTER_BILERP));
    // The hook pointer is tested before it is called, and slot 5 stays unset unless the call also
    // returns something non-null.
    if (ShadowMapHooks().m_pfnGet && ShadowMapHooks().m_pfnGet())
        pTexturing->SetShaderMap(5, new NiTexturingProperty::ShaderMap(GetShadowDepthTexture(), 1, 3, 1, 0));
    // The basin's own shader name picks the normals, not the one possibly swapped above: a "Sea"
    // basin drawn with "WaterNoRef" still uses the sea normals.
    const std::string strNormals =
        std::string("data/textures/water/") + WaterNormalMapName(strBasinShader.c_str());
    auto* pBump = new NiTexturingProperty::BumpMap;
    InitBumpMap(*pBump, GetTexture(strNormals.c_str(), 0), NiTexturingProperty::FILTER_TRILERP, 0.75f, 0.0f, 0.5f,
                0.0f, 0.0f, 0.5f);
    auto* pTransform = new TextureTransform;
    pTransform->Init(Point2(0.0f, 0.0f), 0.0f, Point2(1.0f, 1.0f), Point2(0.5f, 0.5f), 0);
    pBump->SetTextureTransform(pTransform);
    TexturingSetBumpMap(*pTexturing, pBump);
    // The maps in slots 0 to 3 and 7 are set even when their texture is null, so the slot layout
    // is the same with or without a host or water textures.
    pTexturing->SetShaderMap(0, new NiTexturingProperty::ShaderMap(pWater ? pWater->GetAnimationTexture() : nullptr,
                                                                   0, 3, 2, 0));
    pTexturing->SetShaderMap(1, new NiTexturingProperty::ShaderMap(
                                    pHost ? pHost->GetWaterRenderTexture(0) : nullptr, 0, 3, 2, 1));
    pTexturing->SetShaderMap(2, new NiTexturingProperty::ShaderMap(pWater ? pWater->GetFresnel() : nullptr, 0, 0,
                                                                   1, 2));
    pTexturing->SetShaderMap(3, new NiTexturingProperty::ShaderMap(CWaterBasin::GetReflectionTexture(), 0, 0, 2, 3));
    pTexturing->SetShaderMap(7, new NiTexturingProperty::ShaderMap(
                                    pHost ? pHost->GetWaterRenderTexture(1) : nullptr, 0, 0, 1, 7));
    pShape->AttachProperty(pTexturing);

    pShape->RemovePropertyByType(NiProperty::ZBUFFER);
    auto* pDepth = new NiZBufferProperty;
    // Water is tested against the depth buffer but does not write to it, so that this blended
    // surface does not hide what is drawn after it and lies below.
    pDepth->SetFlags(static_cast<uint16_t>((pDepth->GetFlags() | NiZBufferProperty::ZTEST_MASK) &
                                           ~NiZBufferProperty::ZWRITE_MASK));
    pDepth->SetTestFunction(NiProperty::TEST_LESSEQUAL);
    pShape->AttachProperty(pDepth);

    ApplyWaterBasinParams(pShape, usBasin);
    ReplaceExtraData(pShape, "iBasinIndex", new NiIntegerExtraData(static_cast<int32_t>(usBasin)));
    // Comes after the last AttachProperty, since the update passes the attached properties on to
    // the shape's render state.
    pShape->UpdateProperties();
    pShape->UpdateEffects();
    pShape->Update(GetTime(), true);
    // A shape that is already in the scene passes its new bounds up to its ancestors; one fresh
    // from BuildWaterSurface has no parent and skips this.
    if (NiNode* pParent = pShape->GetParent())
        pParent->UpdateUpward();
    pShape->SetRenderClass(RENDER_CLASS_WATER);
    pShape->SetName("__WaterSplat");
    // Repeats what BuildWaterSurface set on its own data, so a shape that comes from another
    // caller ends up with the same flags.
    if (NiGeometryData* pData = pShape->GetModelData())
    {
        pData->SetKeepFlags(kWaterKeepFlags);
        pData->SetConsistency(0);
    }
}
