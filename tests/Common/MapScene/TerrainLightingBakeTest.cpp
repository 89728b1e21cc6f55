#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/MapScene/TerrainLightingBake.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuImage.h"
#include "platform/gpu/GpuRecordingDevice.h"
#include "platform/gpu/GpuRecordingSystem.h"
#include "platform/gpu/GpuResource.h"
#include "tests/Common/Map/MapTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

// A recording device for the volume texture.
class BakeHost : public FakeMapHost
{
public:
    BakeHost()
    {
        GpuAdapterScript kAdapter;
        kAdapter.kDesktopMode = GpuDisplayMode{640, 480, 60, GpuFmt::X8R8G8B8};
        kAdapter.kHalCaps.DeviceType = GpuDevType::HAL;
        m_pSystem = new GpuRecordingSystem;
        m_pSystem->AddAdapter(kAdapter);
        GpuPresentParams kParams;
        kParams.Windowed = true;
        m_pSystem->CreateDevice(0, GpuDevType::HAL, nullptr, GpuCreate::HARDWARE_VERTEXPROCESSING, &kParams,
                                &m_pDevice);
    }
    ~BakeHost() override
    {
        if (m_pTexture)
            m_pTexture->Release();
        if (m_pDevice)
            m_pDevice->Release();
        m_pSystem->Release();
    }
    GpuDevice* GetDevice() override { return m_bDevice ? m_pDevice : nullptr; }
    void SetTerrainVolumeTexture(GpuTexture* pTexture) override
    {
        m_nTextureCalls++;
        if (pTexture)
            pTexture->AddRef();
        if (m_pTexture)
            m_pTexture->Release();
        m_pTexture = pTexture;
    }

    GpuRecordingSystem* m_pSystem = nullptr;
    GpuDevice* m_pDevice = nullptr;
    bool m_bDevice = true;
    GpuTexture* m_pTexture = nullptr;
    int m_nTextureCalls = 0;
};

class BakeTest : public testing::Test
{
protected:
    void SetUp() override { IMapHost::SetCurrent(&m_Host); }
    void TearDown() override
    {
        FreeMap(m_pMap);
        IMapHost::SetCurrent(nullptr);
    }
    void Make(int W, int H, uint8_t ucLevels)
    {
        m_pMap = MakeGridMap(W, H, std::min(W, H) >= 16 && W % 16 == 0 && H % 16 == 0 ? 16 : std::min(W, H));
        m_pMap->SetVolumeLevels(ucLevels);
    }
    float& Height(int i, int j) { return m_pMap->GetHeights()[i + j * m_pMap->GetRowStride()]; }
    uint8_t Byte(int i, int j) { return m_pMap->GetLighting()[i + j * m_pMap->GetRowStride()]; }
    void SetSun(float fAltitude, float fAzimuth, float e0, float e1, float e2)
    {
        m_pMap->SetVar(CQSID("sun_altitude", true), FLOAT(fAltitude));
        m_pMap->SetVar(CQSID("sun_azimuth", true), FLOAT(fAzimuth));
        m_pMap->SetVar(CQSID("shadow_angles", true), FLOAT3(e0, e1, e2));
    }
    // Light travelling toward the ground at the elevation (degrees), coming
    // from the azimuth's side.
    static Point3 Travel(double dElevation, double dAzimuth)
    {
        const double el = dElevation * kPi / 180.0, az = dAzimuth * kPi / 180.0;
        return Point3(static_cast<float>(-std::cos(az) * std::cos(el)), static_cast<float>(-std::sin(az) * std::cos(el)),
                      static_cast<float>(-std::sin(el)));
    }

    BakeHost m_Host;
    CMap* m_pMap = nullptr;
};

// The normalisation of the Part in double precision: the share of the sun
// weights whose directions are swept (within 0.99 of the vertical they are
// not).
double SweptShare(double dAltitude, double dAzimuth, const double (&adElevations)[3])
{
    const double a = dAltitude * kPi / 180.0, z = dAzimuth * kPi / 180.0;
    const double sx = -std::cos(z) * std::cos(a), sy = std::sin(z) * std::cos(a), sz = std::sin(a);
    double dAll = 0.0, dSwept = 0.0;
    for (double dElevation : adElevations)
    {
        const double el = dElevation * kPi / 180.0;
        for (int k = 0; k < 73; k++)
        {
            const double az = k * 5.0 * kPi / 180.0;
            const double dDot = std::cos(az) * std::cos(el) * sx + std::sin(az) * std::cos(el) * sy + std::sin(el) * sz;
            const double w = std::pow(std::max(0.0, dDot), 15.0);
            dAll += w;
            if (std::sin(el) <= 0.99)
                dSwept += w;
        }
    }
    return dSwept / dAll;
}

TEST_F(BakeTest, FlatMapGivesEveryVertexTheSameByte)
{
    const struct
    {
        const char* pszCase;
        double adElevations[3];
    } akCases[] = {
        {"all swept", {20.0, 40.0, 60.0}},
        // 85 degrees lies within 0.99 of the vertical: its weight stays in
        // the normalisation and lights nothing.
        {"one elevation near the vertical", {20.0, 40.0, 85.0}},
    };
    for (const auto& k : akCases)
    {
        Make(16, 16, 0);
        SetSun(50.0f, 30.0f, static_cast<float>(k.adElevations[0]), static_cast<float>(k.adElevations[1]),
               static_cast<float>(k.adElevations[2]));
        m_pMap->BakeTerrainLighting();
        const double dExpected = 255.0 * SweptShare(50.0, 30.0, k.adElevations);
        const uint8_t ucFirst = Byte(0, 0);
        EXPECT_NEAR(ucFirst, dExpected, 1.0) << k.pszCase;
        for (int j = 0; j <= 16; j++)
            for (int i = 0; i <= 16; i++)
                ASSERT_EQ(Byte(i, j), ucFirst) << k.pszCase << " at " << i << ", " << j;
        FreeMap(m_pMap);
    }
}

TEST_F(BakeTest, VolumeTextureOnlyWithLevels)
{
    Make(16, 16, 0);
    SetSun(45.0f, 0.0f, 20.0f, 40.0f, 60.0f);
    m_pMap->BakeTerrainLighting();
    EXPECT_EQ(m_Host.m_nTextureCalls, 0) << "no levels: the application keeps its texture";
    FreeMap(m_pMap);

    Make(16, 8, 16);
    SetSun(45.0f, 0.0f, 20.0f, 40.0f, 60.0f);
    m_pMap->BakeTerrainLighting();
    ASSERT_EQ(m_Host.m_nTextureCalls, 1);
    ASSERT_NE(m_Host.m_pTexture, nullptr);
    GpuSurfaceDesc kDesc;
    ASSERT_EQ(m_Host.m_pTexture->GetLevelDesc(0, &kDesc), GpuErr::OK);
    EXPECT_EQ(kDesc.Width, 16u);
    EXPECT_EQ(kDesc.Height, 8u);
    EXPECT_EQ(kDesc.Format, uint32_t(GpuFmt::A8R8G8B8));
    EXPECT_EQ(kDesc.Pool, uint32_t(GpuPool::MANAGED));
    EXPECT_EQ(m_Host.m_pTexture->GetLevelCount(), 1u);
    // On flat ground every level of every vertex is lit: each texel's
    // alpha is that of a full column.
    GpuLockedRect kLocked;
    ASSERT_EQ(m_Host.m_pTexture->LockRect(0, &kLocked, nullptr, 0x10), GpuErr::OK);
    uint32_t uTexel = 0;
    std::memcpy(&uTexel, kLocked.pBits, 4);
    m_Host.m_pTexture->UnlockRect(0);
    EXPECT_GE(uTexel >> 24, 254u);
    FreeMap(m_pMap);
}

TEST_F(BakeTest, DeviceFailureDropsTheTextureButKeepsTheBytes)
{
    Make(16, 16, 16);
    SetSun(45.0f, 0.0f, 20.0f, 40.0f, 60.0f);
    m_Host.m_bDevice = false;
    std::memset(m_pMap->GetLighting(), 7, static_cast<size_t>(m_pMap->GetVertexCount()));
    m_pMap->BakeTerrainLighting();
    EXPECT_EQ(m_Host.m_nTextureCalls, 1);
    EXPECT_EQ(m_Host.m_pTexture, nullptr);
    EXPECT_GE(Byte(5, 5), 254);
}

TEST_F(BakeTest, RidgeShadowsTheGroundBehindItButNotTheAirAboveTheShadow)
{
    // A wall 2000 high along x = 10; light from the -x side at 30 degrees
    // reaches the ground again where 2000 - (x - 10) x 200 x tan 30 < 0,
    // from x = 28 on.
    Make(32, 16, 16);
    for (int j = 0; j <= 16; j++)
        Height(10, j) = 2000.0f;
    m_pMap->UpdatePatchBounds();
    const size_t n = static_cast<size_t>(m_pMap->GetVertexCount());
    std::vector<float> vecLight(n, 0.0f), vecVolume(n * 16, 0.0f);
    m_pMap->SweepLightDirection(Travel(30.0, 180.0), 1.0f, vecLight.data(), vecVolume.data());
    const int iStride = m_pMap->GetRowStride();
    for (int x = 0; x <= 32; x++)
    {
        const bool bLit = x <= 10 || x >= 28;
        EXPECT_EQ(vecLight[x + 8 * iStride], bLit ? 1.0f : 0.0f) << "x = " << x;
    }
    // Behind the wall at x = 15 the shadow line stands 2000 - 5 x 200 x
    // tan 30 = 1423 high; level l stands for l x 2000 / 15.
    const float* pfColumn = &vecVolume[(15 + 8 * iStride) * 16];
    for (int l = 0; l < 16; l++)
    {
        if (l <= 9)
        {
            EXPECT_EQ(pfColumn[l], 0.0f) << "level " << l;
        }
        if (l >= 12)
        {
            EXPECT_EQ(pfColumn[l], 1.0f) << "level " << l;
        }
    }
    // A lit vertex on the ground gets every level.
    const float* pfLit = &vecVolume[(30 + 8 * iStride) * 16];
    for (int l = 0; l < 16; l++)
        EXPECT_EQ(pfLit[l], 1.0f) << "level " << l;
}

TEST_F(BakeTest, NearVerticalLightIsNotSwept)
{
    Make(16, 16, 0);
    const size_t n = static_cast<size_t>(m_pMap->GetVertexCount());
    std::vector<float> vecLight(n, 0.0f);
    m_pMap->SweepLightDirection(Travel(83.0, 0.0), 1.0f, vecLight.data(), nullptr);
    EXPECT_EQ(*std::max_element(vecLight.begin(), vecLight.end()), 0.0f);
    m_pMap->SweepLightDirection(Travel(80.0, 0.0), 1.0f, vecLight.data(), nullptr);
    EXPECT_EQ(*std::min_element(vecLight.begin(), vecLight.end()), 1.0f);
}

// ------------------------------------- the ray march oracle

// Heights of a random smooth map: three waves of random direction, phase,
// wavelength (12 to 30 cells) and amplitude (up to 150), in double.
struct TWaves
{
    double adKx[3], adKy[3], adPhase[3], adAmp[3];
    double At(double x, double y) const
    {
        double h = 0.0;
        for (int k = 0; k < 3; k++)
            h += adAmp[k] * std::sin(adKx[k] * x + adKy[k] * y + adPhase[k]);
        return h;
    }
};

// The bilinear height of the grid heights at a world point inside the map.
double GridHeight(const std::vector<double>& h, int W, double x, double y)
{
    const double fx = x / 200.0, fy = y / 200.0;
    const int i = std::min(static_cast<int>(fx), W - 1), j = std::min(static_cast<int>(fy), W - 1);
    const double u = fx - i, v = fy - j;
    auto H = [&](int a, int b) { return h[a + b * (W + 1)]; };
    return (1 - u) * (1 - v) * H(i, j) + u * (1 - v) * H(i + 1, j) + (1 - u) * v * H(i, j + 1) + u * v * H(i + 1, j + 1);
}

// The largest tangent of the terrain's elevation seen from the vertex
// toward the light, marched in 20-unit steps to the map's edge, with the
// terrain across the ray taken as its lowest (low) or highest (high) value
// within 140 units to either side: the sweep's horizon has that footprint.
void HorizonTangents(const std::vector<double>& h, int W, int i, int j, double az, double& dLow, double& dHigh)
{
    const double ux = std::cos(az), uy = std::sin(az);
    const double px = 200.0 * i, py = 200.0 * j, ph = h[i + j * (W + 1)];
    const double dEdge = 200.0 * W;
    dLow = dHigh = -1e9;
    // Near an edge part of the footprint lies outside the map: what lies
    // inside can still shadow (high), but only a footprint wholly inside
    // the map is sure to hold a vertex that does (low).
    for (double t = 20.0; t < 1.5 * dEdge; t += 20.0)
    {
        const double cx = px + ux * t, cy = py + uy * t;
        double dMin = 1e9, dMax = -1e9;
        bool bWhole = true;
        for (int s = -4; s <= 4; s++)
        {
            const double qx = cx - uy * 35.0 * s, qy = cy + ux * 35.0 * s;
            if (qx < 0.0 || qy < 0.0 || qx > dEdge || qy > dEdge)
            {
                bWhole = false;
                continue;
            }
            const double q = GridHeight(h, W, qx, qy);
            dMin = std::min(dMin, q);
            dMax = std::max(dMax, q);
        }
        if (dMax > -1e9)
            dHigh = std::max(dHigh, (dMax - ph) / t);
        if (bWhole)
            dLow = std::max(dLow, (dMin - ph) / t);
    }
}

TEST_F(BakeTest, LitDirectionsAgreeWithARayMarchOutsideTheHorizonBand)
{
    const int W = 32;
    for (uint32_t uSeed : {11u, 23u, 47u})
    {
        DeterminismDraw draw(uSeed);
        TWaves kWaves;
        for (int k = 0; k < 3; k++)
        {
            const int iAngle = draw.Next() % 360;
            const int iLength = 12 + draw.Next() % 19;
            const int iPhase = draw.Next() % 360;
            const int iAmp = 50 + draw.Next() % 101;
            const double dK = 2.0 * kPi / (200.0 * iLength);
            kWaves.adKx[k] = dK * std::cos(iAngle * kPi / 180.0);
            kWaves.adKy[k] = dK * std::sin(iAngle * kPi / 180.0);
            kWaves.adPhase[k] = iPhase * kPi / 180.0;
            kWaves.adAmp[k] = iAmp;
        }
        Make(W, W, 0);
        std::vector<double> vecHeights(static_cast<size_t>((W + 1) * (W + 1)));
        for (int j = 0; j <= W; j++)
            for (int i = 0; i <= W; i++)
            {
                const float fHeight = static_cast<float>(kWaves.At(200.0 * i, 200.0 * j));
                Height(i, j) = fHeight;
                vecHeights[i + j * (W + 1)] = fHeight;
            }
        m_pMap->UpdatePatchBounds();

        int nChecked = 0, nShadowed = 0;
        for (double dElevation : {10.0, 20.0, 30.0})
        {
            for (int iDirection = 0; iDirection < 4; iDirection++)
            {
                const int iAzimuth = draw.Next() % 360;
                const double az = iAzimuth * kPi / 180.0;
                std::vector<float> vecLight(vecHeights.size(), 0.0f);
                m_pMap->SweepLightDirection(Travel(dElevation, iAzimuth), 1.0f, vecLight.data(), nullptr);
                // Two degrees of elevation either side are the horizon band.
                const double dLitBelow = std::tan((dElevation - 2.0) * kPi / 180.0);
                const double dShadowAbove = std::tan((dElevation + 2.0) * kPi / 180.0);
                for (int j = 0; j <= W; j++)
                    for (int i = 0; i <= W; i++)
                    {
                        double dLow = 0.0, dHigh = 0.0;
                        HorizonTangents(vecHeights, W, i, j, az, dLow, dHigh);
                        const bool bLit = vecLight[i + j * (W + 1)] == 1.0f;
                        if (dHigh < dLitBelow)
                        {
                            nChecked++;
                            EXPECT_TRUE(bLit) << "seed " << uSeed << " el " << dElevation << " az " << iAzimuth
                                              << " vertex " << i << ", " << j << " horizon " << dHigh;
                        }
                        else if (dLow > dShadowAbove)
                        {
                            nChecked++;
                            nShadowed++;
                            EXPECT_FALSE(bLit) << "seed " << uSeed << " el " << dElevation << " az " << iAzimuth
                                               << " vertex " << i << ", " << j << " horizon " << dLow;
                        }
                    }
                if (HasFailure())
                    return;
            }
        }
        // The maps are steep enough that the check sees shadows at all.
        EXPECT_GT(nShadowed, 0) << "seed " << uSeed;
        EXPECT_GT(nChecked, 0);
        FreeMap(m_pMap);
    }
}

TEST_F(BakeTest, BakedBytesAreTheSameInEveryBuild)
{
    const int W = 32;
    Make(W, W, 16);
    DeterminismDraw draw(5u);
    for (int j = 0; j <= W; j++)
        for (int i = 0; i <= W; i++)
        {
            const int iHeight = draw.Next() % 600;
            Height(i, j) = static_cast<float>(iHeight) + 0.25f * static_cast<float>(draw.Next() % 4);
        }
    m_pMap->UpdatePatchBounds();
    SetSun(35.0f, 120.0f, 15.0f, 35.0f, 55.0f);
    m_pMap->BakeTerrainLighting();
    uint64_t uHash = 0xCBF29CE484222325ull;
    auto Fold = [&uHash](uint8_t uc) {
        uHash ^= uc;
        uHash *= 0x100000001B3ull;
    };
    for (int v = 0; v < m_pMap->GetVertexCount(); v++)
        Fold(m_pMap->GetLighting()[v]);
    DeterminismRecord record;
    record.Add("lighting", uHash);
    ASSERT_NE(m_Host.m_pTexture, nullptr);
    GpuLockedRect kLocked;
    ASSERT_EQ(m_Host.m_pTexture->LockRect(0, &kLocked, nullptr, 0x10), GpuErr::OK);
    uint64_t uTexels = 0xCBF29CE484222325ull;
    for (int y = 0; y < W; y++)
        for (int x = 0; x < 4 * W; x++)
        {
            uTexels ^= static_cast<const uint8_t*>(kLocked.pBits)[y * kLocked.Pitch + x];
            uTexels *= 0x100000001B3ull;
        }
    m_Host.m_pTexture->UnlockRect(0);
    record.Add("volume", uTexels);
    WriteDeterminism(record);
}

// ------------------------------------------------- the volume texel

TEST(FillVolumeTexel, ColumnsGiveTheirEndsAndKnee)
{
    // Eight levels. Worked by hand: the first level from 1 with light is
    // a + 1, the last dark level is b - 1, and the knee is the level whose
    // two straight lines miss the column least (the Part's error sums).
    const struct
    {
        const char* pszCase;
        float afColumn[8];
        float afTexel[4];
    } akCases[] = {
        // a = 1, b = 6; errors 0.7, 0.5, 0.333, 0.25, 0.75 for k = 1..5.
        {"knee at four", {0, 0, 0.1f, 0.2f, 0.3f, 0.9f, 1, 1}, {1 / 8.0f, 6 / 8.0f, 4 / 8.0f, 0.3f}},
        // Dark throughout: a = L - 2, b = L, knee L - 1 (no error).
        {"dark", {0, 0, 0, 0, 0, 0, 0, 0}, {6 / 8.0f, 1.0f, 7 / 8.0f, 0.0f}},
        // Lit throughout: a = 0, b = 1.
        {"lit", {1, 1, 1, 1, 1, 1, 1, 1}, {0.0f, 1 / 8.0f, 0.0f, 1.0f}},
        // A straight ramp: every candidate fits exactly, the first wins.
        {"ramp", {0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1}, {1 / 8.0f, 5 / 8.0f, 1 / 8.0f, 0.0f}},
    };
    for (const auto& k : akCases)
    {
        // A 2 x 1 map; cell (1, 0) has vertices 1, 2, 4 and 5, whose mean is
        // the column (twice it, none, and the column twice).
        std::vector<float> vecVolume(6 * 8, 0.5f);
        for (int l = 0; l < 8; l++)
        {
            vecVolume[1 * 8 + l] = 2.0f * k.afColumn[l];
            vecVolume[2 * 8 + l] = 0.0f;
            vecVolume[4 * 8 + l] = k.afColumn[l];
            vecVolume[5 * 8 + l] = k.afColumn[l];
        }
        float afTexel[4] = {};
        FillVolumeTexel(afTexel, 0.75f, 0.5f, vecVolume.data(), 2, 1, 8);
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(afTexel[c], k.afTexel[c], 1e-6f) << k.pszCase << " channel " << c;
    }
}

TEST(FillVolumeTexel, TooFewLevelsGiveZeros)
{
    const float afVolume[4] = {1, 1, 1, 1};
    float afTexel[4] = {9, 9, 9, 9};
    FillVolumeTexel(afTexel, 0.5f, 0.5f, afVolume, 1, 1, 1);
    for (float f : afTexel)
        EXPECT_EQ(f, 0.0f);
}

// ------------------------------------------------- the fill helper

void FillWithCoordinates(float afOut[4], const float afCoord[2], const float afSize[2], void* pv)
{
    afOut[0] = afCoord[0];
    afOut[1] = afCoord[1];
    afOut[2] = afSize[0];
    afOut[3] = *static_cast<float*>(pv);
}

TEST(GpuFillTexture, WritesEachTexelFromItsCentre)
{
    BakeHost kHost;
    const struct
    {
        uint32_t uFormat;
        GpuResult hrExpected;
        uint32_t auTexels[4];
    } akCases[] = {
        // Centres 0.25 and 0.75 round to 64 and 191; the texel width 0.5 to
        // 128; alpha 0.2 to 51 (X8R8G8B8: 255).
        {GpuFmt::A8R8G8B8, GpuErr::OK, {0x33404080u, 0x33BF4080u, 0x3340BF80u, 0x33BFBF80u}},
        {GpuFmt::X8R8G8B8, GpuErr::OK, {0xFF404080u, 0xFFBF4080u, 0xFF40BF80u, 0xFFBFBF80u}},
        {GpuFmt::R5G6B5, GpuErr::INVALIDCALL, {}},
    };
    for (const auto& k : akCases)
    {
        GpuTexture* pTexture = nullptr;
        ASSERT_EQ(kHost.m_pDevice->CreateTexture(2, 2, 1, 0, k.uFormat, GpuPool::MANAGED, &pTexture), GpuErr::OK);
        float fAlpha = 0.2f;
        EXPECT_EQ(GpuFillTexture(pTexture, FillWithCoordinates, &fAlpha), k.hrExpected);
        if (k.hrExpected == GpuErr::OK)
        {
            GpuLockedRect kLocked;
            ASSERT_EQ(pTexture->LockRect(0, &kLocked, nullptr, 0x10), GpuErr::OK);
            for (int t = 0; t < 4; t++)
            {
                uint32_t u = 0;
                std::memcpy(&u, static_cast<const uint8_t*>(kLocked.pBits) + (t / 2) * kLocked.Pitch + 4 * (t % 2), 4);
                EXPECT_EQ(u, k.auTexels[t]) << std::hex << k.uFormat << " texel " << t;
            }
            pTexture->UnlockRect(0);
        }
        pTexture->Release();
    }
    EXPECT_EQ(GpuFillTexture(nullptr, FillWithCoordinates, nullptr), GpuErr::INVALIDCALL);
}
} // namespace
