// The terrain lighting bake: light directions spread over the sky around
// the shadow elevations are swept across the grid with a horizon buffer;
// every vertex a direction reaches adds the direction's weight. Render
// data in hardware floats, each direction in a fixed order so that the
// bytes are the same on every run.
#include "Src/Common/MapScene/TerrainLightingBake.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/MapScene/MapLooksDraw.h"
#include "library/foundation/CQScalarVariants.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuResource.h"

namespace
{
constexpr float kBakePi = 3.1415927f;
// The step is 5 degrees in radians, so a full turn takes about 72 samples.
constexpr float kAzimuthStep = 0.0872664675f;
constexpr float kAzimuthEnd = 6.2831855f;

float BakeSin(float f)
{
    return static_cast<float>(std::sin(static_cast<double>(f)));
}

float BakeCos(float f)
{
    return static_cast<float>(std::cos(static_cast<double>(f)));
}

// The normalised cross product b x a (second operand first).
Point3 BakeUnitCross(const Point3& a, const Point3& b)
{
    Point3 k = b.Cross(a);
    k.Unitize();
    return k;
}

// A float truncated toward zero, held within the int32 range.
int BakeTrunc(float f)
{
    // The negated comparison also catches NaN, which becomes 0. The limits are the outermost
    // floats inside the int32 range; converting anything beyond it would be undefined.
    if (!(f > -2147483520.0f))
        return f != f ? 0 : INT32_MIN;
    if (f > 2147483520.0f)
        return INT32_MAX;
    return static_cast<int>(f);
}

float ReadMapAngle(BaseMap& kMap, const char* pszName, float fDefault)
{
    FLOAT kValue(fDefault);
    kMap.GetVar(CQSID(pszName, true), kValue);
    return kValue.m_fValue;
}

// Carries the fill's arguments through the callback's void pointer. It borrows the volume and
// lives on CreateVolumeTexture's stack, so it is good only during that call.
struct TVolumeFill
{
    const float* pfVolume;
    int iCellsX;
    int iCellsY;
    uint32_t uLevels;
};

void FillVolumeTexelCallback(float afOut[4], const float afTexCoord[2], const float*, void* pvData)
{
    const TVolumeFill& k = *static_cast<const TVolumeFill*>(pvData);
    FillVolumeTexel(afOut, afTexCoord[0], afTexCoord[1], k.pfVolume, k.iCellsX, k.iCellsY, k.uLevels);
}
} // namespace

TLightFrame MakeLightFrame(const Point3& u, int iCellsX, int iCellsY)
{
    TLightFrame k;
    // The cross product with the vertical vanishes when u is vertical, so u must lean away from
    // it; SweepLightDirection turns such directions away beforehand.
    k.r0 = BakeUnitCross(Point3(0.0f, 0.0f, 1.0f), u) * -1.0f;
    k.r1 = BakeUnitCross(k.r0, u);
    k.r2 = u;
    // The longer side sets the scale for both axes. For 100 x 60 cells of 200 units h is 10000 and
    // s is 0.1, so x runs from -1000 to 1000 and y from -1000 to 200.
    k.h = static_cast<float>(std::max(iCellsX, iCellsY)) * 200.0f * 0.5f;
    k.s = 1000.0f / k.h;
    return k;
}

Point3 TransformToLightFrame(const Point3& kPoint, const TLightFrame& k)
{
    const Point3 q = (kPoint + Point3(-k.h, -k.h, 0.0f)) * k.s;
    return Point3(k.r0.Dot(q), k.r1.Dot(q), k.r2.Dot(q));
}

Point3 DirectionFromAngles(float fAzimuth, float fElevation)
{
    const float fCosEl = BakeCos(fElevation);
    return Point3(BakeCos(fAzimuth) * fCosEl, BakeSin(fAzimuth) * fCosEl, BakeSin(fElevation));
}

float GetSunWeight(const Point3& kSun, float fAzimuth, float fElevation)
{
    // Without the clamp the odd power would give directions facing away from the sun a negative
    // weight. The power narrows the light around the sun: 30 degrees off it the weight is about
    // 0.12, at 60 degrees about 0.00003.
    const float fDot = std::max(0.0f, DirectionFromAngles(fAzimuth, fElevation).Dot(kSun));
    return static_cast<float>(std::pow(static_cast<double>(fDot), 15.0));
}

void FillVolumeTexel(float afOut[4], float tu, float tv, const float* pfVolume, int iCellsX, int iCellsY,
                     uint32_t uLevels)
{
    afOut[0] = afOut[1] = afOut[2] = afOut[3] = 0.0f;
    if (!pfVolume || uLevels < 2 || iCellsX <= 0 || iCellsY <= 0)
        return;
    const int L = static_cast<int>(uLevels);
    // A texel centre falls inside its cell: with 64 cells, 0.5078125 gives 32.5 and so cell 32.
    // The clamp keeps a coordinate of 1 in the last cell.
    const int i = std::clamp(BakeTrunc(static_cast<float>(iCellsX) * tu), 0, iCellsX - 1);
    const int j = std::clamp(BakeTrunc(static_cast<float>(iCellsY) * tv), 0, iCellsY - 1);
    const int iStride = iCellsX + 1;
    const size_t auCorners[4] = {static_cast<size_t>(i + j * iStride), static_cast<size_t>(i + 1 + j * iStride),
                                 static_cast<size_t>(i + (j + 1) * iStride),
                                 static_cast<size_t>(i + 1 + (j + 1) * iStride)};
    std::vector<float> g(static_cast<size_t>(L));
    for (int l = 0; l < L; l++)
    {
        float fSum = 0.0f;
        for (size_t uCorner : auCorners)
            fSum += pfVolume[uCorner * uLevels + static_cast<size_t>(l)];
        g[l] = 0.25f * fSum;
    }

    // The averaged column is reduced to a ramp from 0 at level a to 1 at level b with one knee
    // between. Here a is the level before the first that is noticeably lit, and b below is the
    // level after the last that is not yet full. For 0, 0, 0.2, 0.6, 0.9, 1, 1, 1 this gives a = 1
    // and b = 5. The result always has a < b.
    int a = L - 2;
    for (int l = 1; l < L; l++)
    {
        if (g[l] >= 0.003921569f)
        {
            a = l - 1;
            break;
        }
    }
    a = std::min(a, L - 2);
    int b = 1;
    for (int l = L - 1; l >= 0; l--)
    {
        if (g[l] <= 0.99607843f)
        {
            b = l + 1;
            break;
        }
    }
    b = std::max(b, 1);

    const float fL = static_cast<float>(L);
    auto X = [fL](int l) { return static_cast<float>(l) / fL; };
    // The start value is above any error the levels can add up to, so the first candidate is
    // taken; on a tie the lower knee stays.
    float fBest = 2.0f * fL;
    int iKnee = a;
    // Each level from a to b - 1 is tried as the knee, and the distances of the other levels from
    // the two lines are summed. In the example above knee 4 wins with an error of 0.1, so the
    // texel is 0.125, 0.625, 0.5, 0.9. The divisors stay above zero, as the first inner loop needs
    // k > a and k is below b.
    for (int k = a; k < b; k++)
    {
        float fError = 0.0f;
        for (int jj = a + 1; jj < k; jj++)
        {
            const float fLine = g[k] * ((X(jj) - X(a)) / (X(k) - X(a)));
            fError += std::fabs(g[jj] - fLine);
        }
        for (int jj = k + 1; jj < b; jj++)
        {
            const float fLine = g[k] + (1.0f - g[k]) * ((X(jj) - X(k)) / (X(b) - X(k)));
            fError += std::fabs(g[jj] - fLine);
        }
        if (fError < fBest)
        {
            fBest = fError;
            iKnee = k;
        }
    }
    afOut[0] = X(a);
    afOut[1] = X(b);
    afOut[2] = X(iKnee);
    afOut[3] = g[static_cast<size_t>(iKnee)];
}

// Adds the weight w to every vertex the light travelling along d reaches, and to the volume levels
// above the horizon when a volume is given. Results accumulate over calls, so the caller clears
// the buffers first.
void BaseMap::SweepLightDirection(const Point3& d, float w, float* pfLight, float* pfVolume)
{
    if (w == 0.0f || !pfLight || !m_pfHeights)
        return;
    const float fSqr = d.SqrLength();
    if (!(fSqr > 0.0f))
        return;
    const float fInverse = 1.0f / std::sqrt(fSqr);
    const Point3 u = d * -fInverse;
    // Light within about 8 degrees of the vertical is not swept.
    if (u.Dot(Point3(0.0f, 0.0f, 1.0f)) > 0.99f)
        return;

    const int W = m_iCellsX;
    const int H = m_iCellsY;
    const int sx = d.x < 0.0f ? -1 : 1;
    const int sy = d.y < 0.0f ? -1 : 1;

    // Each vertex raises the horizon over half a cell diagonal (140 units)
    // to either side, whatever the light's azimuth: one coordinate of the
    // transformed span (140, 0, 0) - (-140, 0, 0) would shrink toward
    // nothing near the grid's axes and let the light pass between the
    // vertices of a line.
    const TLightFrame kFrame = MakeLightFrame(u, W, H);
    const Point3 kSpan = TransformToLightFrame(Point3(140.0f, 0.0f, 0.0f), kFrame) -
                         TransformToLightFrame(Point3(-140.0f, 0.0f, 0.0f), kFrame);
    // This is the half width in columns. With 64 cells on the longer side s is 0.15625, the span
    // 43.75 and the half width 21; it never falls below 1, so each vertex raises some column.
    const int wv = std::max(BakeTrunc(0.5f * kSpan.Length()), 1);

    if (m_fMinHeight > m_fMaxHeight)
        UpdatePatchBounds();
    const float hmin = m_fMinHeight;
    float hmax = m_fMaxHeight;
    // At least 200 units of range keep flat ground from dividing by zero in the level formulas.
    if (!(hmax > hmin + 200.0f))
        hmax = hmin + 200.0f;
    // This turns a height difference into a difference along the light's up axis. It holds for a d
    // of unit length, which is what the bake passes.
    const float av = std::sqrt(d.x * d.x + d.y * d.y) * kFrame.s;

    const bool bOuterX = std::fabs(d.x) > std::fabs(d.y);
    const float o = bOuterX ? -std::fabs(200.0f * d.z / d.x * kFrame.s) : -std::fabs(200.0f * d.z / d.y * kFrame.s);

    const uint32_t uLevels = m_ucVolumeLevels;
    const float fLevelSpan = static_cast<float>(static_cast<int>(uLevels) - 1);
    // Levels carry an offset of 200000, so a start of -1 lies below ordinary terrain and the first
    // vertex in a column is lit.
    std::vector<int32_t> vecHorizon(LIGHT_HORIZON_COLUMNS, -1);

    auto Visit = [&](int x, int y) {
        const int iVertex = VertexIndex(x, y);
        const float fHeight = m_pfHeights[iVertex];
        const Point3 p(200.0f * static_cast<float>(x), 200.0f * static_cast<float>(y), fHeight);
        const Point3 pp = TransformToLightFrame(p, kFrame);
        // r0 is horizontal, so height does not shift the column. Map points lie within about 1414
        // of the middle, well inside the 2048 columns to either side.
        const int c = std::clamp(BakeTrunc(pp.x) + LIGHT_COLUMN_OFFSET, 0, LIGHT_HORIZON_COLUMNS - 1);
        const int k = BakeTrunc(pp.y) + LIGHT_LEVEL_OFFSET;
        const int hz = vecHorizon[c];
        if (!pfVolume)
        {
            if (k >= hz)
                pfLight[iVertex] += w;
        }
        else
        {
            int m = 0;
            if (k < hz)
            {
                // For a shadowed vertex, z0 and z1 are the light-frame heights of the volume's
                // bottom and top above it. The horizon's place between them gives the first level
                // that clears the shadow.
                const float z0 = pp.y + av * (hmin - fHeight);
                const float z1 = pp.y + av * (hmax - fHeight);
                const float fHorizon = static_cast<float>(hz - LIGHT_LEVEL_OFFSET) + o;
                m = BakeTrunc((fHorizon - z0) * fLevelSpan / (z1 - z0) + 0.5f);
            }
            else
            {
                pfLight[iVertex] += w;
                // A lit vertex gives its weight to the levels from the ground up. With heights
                // from 0 to 700, 8 levels and a vertex at 300, m is 3 and levels 3 to 7 gain w.
                m = BakeTrunc(fLevelSpan * (fHeight - hmin) / (hmax - hmin) + 0.5f);
            }
            // The level is held in 8 bits: a negative one wraps past the top.
            float* pfColumn = pfVolume + static_cast<size_t>(iVertex) * uLevels;
            for (uint32_t l = static_cast<uint8_t>(m); l < uLevels; l++)
                pfColumn[l] += w;
        }
        // The horizon is raised only after the vertex was tested, so a vertex never shadows
        // itself.
        const int iEnd = std::min(c + wv, LIGHT_HORIZON_COLUMNS - 1);
        for (int col = std::max(c - wv, 0); col < iEnd; col++)
            vecHorizon[col] = std::max(vecHorizon[col], k);
    };

    const int iOuterCount = bOuterX ? W : H;
    const int iInnerCount = bOuterX ? H : W;
    const int iOuterSign = bOuterX ? sx : sy;
    const int iInnerSign = bOuterX ? sy : sx;
    // The walk starts at the edge facing the light and follows its travel, with the stronger
    // horizontal component outermost. Vertices that can cast a shadow thus enter the horizon
    // before those they darken; another order would light the wrong ones.
    for (int a = 0; a <= iOuterCount; a++)
    {
        const int iOuter = iOuterSign > 0 ? a : iOuterCount - a;
        for (int b = 0; b <= iInnerCount; b++)
        {
            const int iInner = iInnerSign > 0 ? b : iInnerCount - b;
            if (bOuterX)
                Visit(iOuter, iInner);
            else
                Visit(iInner, iOuter);
        }
    }
}

void CMapLooks::BakeTerrainLighting(BaseMap& kMap)
{
    if (!kMap.m_pfHeights || !kMap.m_pucLighting)
        return;
    const float fAzimuth = ReadMapAngle(kMap, "sun_azimuth", kMap.m_kFrame.SunAzimuth(0));
    const float fAltitude = ReadMapAngle(kMap, "sun_altitude", kMap.m_kFrame.SunAltitude(0));
    // The angles are negated and the vector then flipped, so that it points toward the sun:
    // azimuth 0 and altitude 30 give about (-0.866, 0, 0.5).
    Point3 kSun = DirectionFromAngles(-(fAzimuth * kBakePi / 180.0f), -(fAltitude * kBakePi / 180.0f));
    kSun.Unitize();
    kSun = kSun * -1.0f;

    const size_t uVertices = static_cast<size_t>(kMap.GetVertexCount());
    const uint32_t uLevels = kMap.m_ucVolumeLevels;
    std::vector<float> vecLight(uVertices, 0.0f);
    std::vector<float> vecVolume;
    if (uLevels > 0)
        vecVolume.assign(uVertices * uLevels, 0.0f);

    const float* pfAngles = kMap.m_kShadowAngles.m_afValues;
    // This first pass only sums the weights, so that the shares passed to the sweeps add up to
    // about 1. Its angles must be stepped exactly like those of the second pass.
    float fSum = 0.0f;
    for (int e = 0; e < 3; e++)
    {
        const float el = pfAngles[e] * kBakePi / 180.0f;
        for (float az = 0.0f; az < kAzimuthEnd; az = az + kAzimuthStep)
            fSum += GetSunWeight(kSun, az, el);
    }
    // Without any weight toward the sun no direction lights anything.
    if (fSum > 0.0f)
    {
        for (int e = 0; e < 3; e++)
        {
            const float el = pfAngles[e] * kBakePi / 180.0f;
            const float fCosEl = BakeCos(el);
            const float fSinEl = BakeSin(el);
            for (float az = 0.0f; az < kAzimuthEnd; az = az + kAzimuthStep)
            {
                // d is the way the light travels, the opposite of the sky sample's direction that
                // GetSunWeight rates.
                const Point3 d(-BakeCos(az) * fCosEl, -fCosEl * BakeSin(az), -fSinEl);
                const float w = GetSunWeight(kSun, az, el) / fSum;
                kMap.SweepLightDirection(d, w, vecLight.data(), uLevels > 0 ? vecVolume.data() : nullptr);
            }
        }
    }

    // A share of 0.5 is stored as 127; the cap holds sums that rounding has pushed above 1.
    for (size_t v = 0; v < uVertices; v++)
        kMap.m_pucLighting[v] = static_cast<uint8_t>(BakeTrunc(std::min(255.0f, 255.0f * vecLight[v])));

    if (uLevels > 0)
    {
        kMap.CreateVolumeTexture(vecVolume.data());
        // Swapping with an empty vector frees the memory at once, where clear would keep its
        // capacity.
        std::vector<float>().swap(vecVolume);
    }
    kMap.RefreshAllObjects();

    if (kMap.m_fDetailDensity != 0.0f)
    {
        const float fDensity = kMap.m_fDetailDensity;
        // The density is zeroed first, so that setting the variable is a change from zero rather
        // than a repeat of the current value.
        kMap.m_fDetailDensity = 0.0f;
        kMap.SetVar(CQSID("detail_objects", true), FLOAT(fDensity));
    }
}

// Builds a texture with one texel per cell and hands it to the host. If that fails, the host's
// volume texture is set to null, so no earlier bake's texture stays in place; without a host
// nothing is touched.
bool BaseMap::CreateVolumeTexture(const float* pfVolume)
{
    IMapHost* pHost = IMapHost::GetCurrent();
    if (!pHost)
        return false;
    GpuDevice* pDevice = pHost->GetDevice();
    GpuTexture* pTexture = nullptr;
    if (!pDevice || !pfVolume || m_iCellsX <= 0 || m_iCellsY <= 0 ||
        GpuFailed(pDevice->CreateTexture(static_cast<uint32_t>(m_iCellsX), static_cast<uint32_t>(m_iCellsY), 1, 0,
                                         GpuFmt::A8R8G8B8, GpuPool::MANAGED, &pTexture)) ||
        !pTexture)
    {
        pHost->SetTerrainVolumeTexture(nullptr);
        return false;
    }
    TVolumeFill kFill{pfVolume, m_iCellsX, m_iCellsY, m_ucVolumeLevels};
    GpuFillTexture(pTexture, FillVolumeTexelCallback, &kFill);
    pHost->SetTerrainVolumeTexture(pTexture);
    // This gives up the reference obtained at creation, so the texture must not be used here
    // afterwards.
    pTexture->Release();
    return true;
}
