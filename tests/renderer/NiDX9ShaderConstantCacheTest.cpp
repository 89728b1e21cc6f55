/*
 * Checks a cache of shader constants, which collects register writes by kind and sends them to the
 * device when committed. The first test builds caches from made-up caps and reads back their
 * register counts and their initial, empty ranges. The fixture tests write values with SetValues,
 * call Commit with the device state, and compare the calls recorded by the host. The log is
 * cleared just before a Commit, so what is recorded afterwards comes from that Commit.
 */
#include "engine/renderer/NiDX9ShaderConstantCache.h"

#include <gtest/gtest.h>

#include "tests/renderer/DeviceStateFixture.h"

namespace
{
using Cache = NiDX9ShaderConstantCache;

struct CapsCase
{
    // A major version of 0 means that the device has no shaders of that type.
    uint32_t uiVSMajor, uiVSFlow, uiVSConst, uiPSMajor, uiPSFlow, uiBehavior;
    uint32_t uiPSConst;   // 0: the version's count
    uint32_t auiCounts[Cache::KIND_COUNT];   // vertex float, pixel float, vertex bool, pixel bool, vertex int, pixel int
    bool bSoftware;
};

TEST(NiDX9ShaderConstantCache, RegisterCountsComeFromTheCaps)
{
    const uint32_t HW = GpuCreate::HARDWARE_VERTEXPROCESSING, SW = GpuCreate::SOFTWARE_VERTEXPROCESSING,
                   MIXED = GpuCreate::MIXED_VERTEXPROCESSING;
    // The rows differ in few fields, so they can be read in pairs. At version 2.0, a flow control
    // depth other than 0 is what brings the bool and integer registers. Vertex version 0 gives
    // 8192 float registers if the device may process vertices in software, and none on a hardware
    // device.
    const CapsCase akCases[] = {
        {1, 0, 96, 1, 0, HW, 0, {96, 8, 0, 0, 0, 0}, false},
        {2, 0, 256, 2, 0, HW, 0, {256, 32, 0, 0, 0, 0}, false},
        {2, 24, 256, 2, 24, HW, 0, {256, 32, 16, 16, 16, 16}, false},
        {3, 0, 256, 3, 0, HW, 0, {256, 224, 16, 16, 16, 16}, false},
        {3, 0, 256, 3, 0, MIXED, 0, {256, 224, 16, 16, 16, 16}, false},
        {0, 0, 0, 0, 0, SW, 0, {8192, 0, 0, 0, 0, 0}, true},
        {0, 0, 0, 4, 0, MIXED, 0, {8192, 0, 0, 0, 0, 0}, true},
        {0, 0, 0, 0, 0, HW, 0, {0, 0, 0, 0, 0, 0}, false},
        // A device that holds more pixel registers than the version's count;
        // one without pixel shaders gets none.
        {3, 0, 4096, 3, 0, HW, 4096, {4096, 4096, 16, 16, 16, 16}, false},
        {3, 0, 4096, 0, 0, HW, 4096, {4096, 0, 16, 0, 16, 0}, false},
    };
    for (const CapsCase& k : akCases)
    {
        RecordingDeviceHost kHost(MakeTestCaps(4), k.uiBehavior);
        GpuCaps kCaps;
        kCaps.VertexShaderVersion = k.uiVSMajor ? GpuVertexShaderVersion(k.uiVSMajor, 0) : 0;
        kCaps.PixelShaderVersion = k.uiPSMajor ? GpuPixelShaderVersion(k.uiPSMajor, 0) : 0;
        kCaps.MaxVertexShaderConst = k.uiVSConst;
        kCaps.MaxPixelShaderConst = k.uiPSConst;
        kCaps.VS20Caps.DynamicFlowControlDepth = k.uiVSFlow;
        kCaps.PS20Caps.DynamicFlowControlDepth = k.uiPSFlow;
        RefPtr<Cache> spCache = new Cache(kCaps, kHost.GetD3DDevice(), k.uiBehavior);
        for (uint32_t e = 0; e < Cache::KIND_COUNT; e++)
        {
            EXPECT_EQ(spCache->GetRegisterCount(Cache::Kind(e)), k.auiCounts[e]) << k.uiVSMajor << " kind " << e;
            // Preset to values that differ from the expected result, so the test fails if
            // GetDirtyRange leaves them alone. An empty range starts at the register count and
            // ends at 0.
            uint32_t uiFirst = 0, uiEnd = 1;
            spCache->GetDirtyRange(Cache::Kind(e), uiFirst, uiEnd);
            EXPECT_EQ(uiFirst, k.auiCounts[e]);
            EXPECT_EQ(uiEnd, 0u);
        }
        EXPECT_EQ(spCache->GetSoftwareVertexConstants(), k.bSoftware);
    }
}

class ConstantCacheTest : public DeviceStateTest
{
protected:
    RefPtr<Cache> MakeCache(uint32_t uiBehavior, uint32_t uiVSConst)
    {
        Make(MakeTestCaps(4), uiBehavior);
        GpuCaps kCaps;
        kCaps.VertexShaderVersion = GpuVertexShaderVersion(3, 0);
        kCaps.PixelShaderVersion = GpuPixelShaderVersion(3, 0);
        kCaps.MaxVertexShaderConst = uiVSConst;
        return new Cache(kCaps, m_pHost->GetD3DDevice(), uiBehavior);
    }
};

TEST_F(ConstantCacheTest, CommitSendsEachPendingRangeOnceInKindOrder)
{
    RefPtr<Cache> spCache = MakeCache(GpuCreate::HARDWARE_VERTEXPROCESSING, 256);
    const float afFour[16] = {1, 2, 3, 4};
    const int32_t aiFour[16] = {7};
    EXPECT_TRUE(spCache->SetValues(Cache::PIXEL_INT, 2, aiFour, 1));
    EXPECT_TRUE(spCache->SetValues(Cache::VERTEX_FLOAT, 10, afFour, 2));
    EXPECT_TRUE(spCache->SetValues(Cache::VERTEX_FLOAT, 4, afFour, 1));
    EXPECT_TRUE(spCache->SetValues(Cache::VERTEX_BOOL, 0, aiFour, 3));
    // Registers 223 and 224 would be needed, but the last of the 224 is 223. The write is refused
    // whole, and the Commit below sends no pixel floats.
    EXPECT_FALSE(spCache->SetValues(Cache::PIXEL_FLOAT, 223, afFour, 2));
    // A float register holds four values, so register 10 starts at float 40.
    EXPECT_EQ(static_cast<const float*>(spCache->GetValues(Cache::VERTEX_FLOAT))[40], 1.0f);
    m_pHost->Log().Clear();
    spCache->Commit(S());
    // The writes to registers 10 to 11 and 4 merge into one range, 4 to 11, which is 8 registers
    // including the unwritten gap. Calls follow the order of the kinds, although the pixel
    // integers were written first.
    EXPECT_EQ(m_pHost->Lines(), (Lines{"SetVertexShaderConstantF(4, 8)", "SetVertexShaderConstantB(0, 3)",
                                       "SetPixelShaderConstantI(2, 1)"}));
    m_pHost->Log().Clear();
    spCache->Commit(S());
    EXPECT_TRUE(m_pHost->Lines().empty());
}

TEST_F(ConstantCacheTest, SoftwareVertexFloatsAreSentOnlyInSoftwareVertexProcessing)
{
    RefPtr<Cache> spCache = MakeCache(GpuCreate::MIXED_VERTEXPROCESSING, 0);
    ASSERT_EQ(spCache->GetRegisterCount(Cache::VERTEX_FLOAT), 8192u);
    const float afValues[4] = {1, 2, 3, 4};
    S().SetSoftwareVertexProcessing(false);
    spCache->SetValues(Cache::VERTEX_FLOAT, 8000, afValues, 1);
    m_pHost->Log().Clear();
    spCache->Commit(S());
    EXPECT_TRUE(m_pHost->Log().LinesStartingWith("SetVertexShaderConstantF").empty());
    S().SetSoftwareVertexProcessing(true);
    spCache->SetValues(Cache::VERTEX_FLOAT, 8191, afValues, 1);
    m_pHost->Log().Clear();
    spCache->Commit(S());
    // Register 8000 was pending when the Commit outside software processing skipped it, and it
    // isn't sent later. Had it stayed pending, this call would span 8000 to 8191, or 192
    // registers.
    EXPECT_EQ(m_pHost->Log().LinesStartingWith("SetVertexShaderConstantF"),
              (Lines{"SetVertexShaderConstantF(8191, 1)"}));
}
}
