// The water shaders' textures (a missing one leaves its slot empty) and the
// water shaders that follow the reflections and shadows switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Models/IMapScenes.h"
#include "Src/Common/Render/DataTextures.h"
#include "Src/Common/Render/TextureQuality.h"
#include "Src/Common/Render/WaterTextures.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTexture.h"
#include "engine/scene/NiTriShape.h"
#include "tests/renderer/DdsFileMaker.h"
#include "tests/renderer/TextureHostFixture.h"
#include "tests/shell/DataTreeFixture.h"

namespace
{
std::string VolumeDds(uint32_t uEdge)
{
    std::vector<uint8_t> bytes = MakeDdsHeader(uEdge, uEdge, uEdge, 1, 0x200000);
    // Four bytes for each voxel follow the header: an edge of 4 gives 4 * 4 * 4 * 4 = 256 bytes.
    bytes.resize(bytes.size() + size_t(uEdge) * uEdge * uEdge * 4, 0x40);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the water texture holder against a recording device, with an empty water folder that each
// test fills as it needs.
class WaterTexturesTest : public ::testing::Test, public TestDataTree
{
protected:
    void SetUp() override
    {
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        std::filesystem::create_directories(Disk("data/textures/water"));
    }
    void TearDown() override
    {
        // The holder is installed process-wide, so it is taken out here, before the engine shuts
        // down and while m_Host still exists.
        CWaterTextures::Set(nullptr);
        if (m_bStartedHere)
            NiMainShutdown();
    }
    // Installs a fresh holder in place of the last one and loads it. Use the returned reference
    // only until the next Set.
    CWaterTextures& LoadHolder()
    {
        CWaterTextures* pHolder = new CWaterTextures;
        CWaterTextures::Set(pHolder);
        // Cleared just before the load, so that the log holds this holder's device calls alone.
        m_Host.Log().Clear();
        pHolder->Load(m_Host.GetD3DDevice());
        return *pHolder;
    }

    RecordingTextureHost m_Host;
    bool m_bStartedHere = false;
};
}  // namespace

TEST_F(WaterTexturesTest, TheThreeTexturesFillTheirSlots)
{
    // Two bytes are no readable image, yet the slots for the bitmaps fill: the file has to exist,
    // but its pixels are not decoded at this stage. The volume texture is created during the load
    // and needs a complete file.
    Write("data/textures/water/fresnel linear.bmp", "BM");
    Write("data/textures/water/foam.bmp", "BM");
    Write("data/textures/water/wateranim.dds", VolumeDds(4));
    // The global is 2 during the load only. GetQuality still gives 2 after the reset to 1, so the
    // holder keeps the value it was loaded with.
    g_iTextureQuality = 2;
    CWaterTextures& holder = LoadHolder();
    g_iTextureQuality = 1;
    ASSERT_NE(holder.GetFresnel(), nullptr);
    ASSERT_NE(holder.GetFoam(), nullptr);
    EXPECT_NE(holder.GetFresnel(), holder.GetFoam());
    // Through the shared lookup: asked again, the same textures.
    EXPECT_EQ(GetTexture("DATA/Textures/Water/Foam.bmp", 0), holder.GetFoam());
    EXPECT_EQ(GetTexture("data/textures/water/fresnel linear.bmp", 0), holder.GetFresnel());
    ASSERT_NE(holder.GetAnimation(), nullptr);
    EXPECT_EQ(m_Host.Log().LinesStartingWith("CreateVolumeTexture(4, 4, 4, ").size(), 1u);
    EXPECT_EQ(holder.GetQuality(), 2);
    EXPECT_EQ(CWaterTextures::Get(), &holder);
}

TEST_F(WaterTexturesTest, AMissingOrBrokenTextureLeavesItsSlotEmpty)
{
    // The folder is empty at this point, so all three slots stay null and the load carries on past
    // each missing file.
    CWaterTextures& none = LoadHolder();
    EXPECT_EQ(none.GetFresnel(), nullptr);
    EXPECT_EQ(none.GetFoam(), nullptr);
    EXPECT_EQ(none.GetAnimation(), nullptr);

    Write("data/textures/water/foam.bmp", "BM");
    const std::string full = VolumeDds(4);
    // Ten bytes short of its 256 bytes of voxels. The log check below shows that such a file is
    // turned down before the device is asked for a volume texture.
    Write("data/textures/water/wateranim.dds", full.substr(0, full.size() - 10));   // cut short
    CWaterTextures& some = LoadHolder();
    EXPECT_EQ(some.GetFresnel(), nullptr);
    EXPECT_NE(some.GetFoam(), nullptr);
    EXPECT_EQ(some.GetAnimation(), nullptr);
    EXPECT_TRUE(m_Host.Log().LinesStartingWith("CreateVolumeTexture(").empty());
    CWaterTextures::Set(nullptr);
    EXPECT_EQ(CWaterTextures::Get(), nullptr);
}

namespace
{
// The shader names the nodes were given, in order.
class RecordingShaderRegistry : public NiShaderRegistry
{
public:
    // Accepts any shader name, so the test sees what was asked for without real shaders.
    bool RetrieveGeometryShader(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation) override
    {
        // A null name is recorded as an empty string, because std::string cannot be built from
        // null.
        m_aCalls.push_back({pkGeometry, pcName ? pcName : ""});
        EXPECT_EQ(uiImplementation, 0xFFFFFFFFu);
        return true;
    }
    std::vector<std::pair<NiGeometry*, std::string>> m_aCalls;
};

// A map with no main scene and one object model, whose basins 0, 1 and 2 have the shaders listed
// below.
class WaterMap : public IMapScenes
{
public:
    NiAVObject* GetScene() override { return nullptr; }
    void ForEachObjectModel(TModelCallback pfnCallback, void* pvUserData) override
    {
        pfnCallback(m_spModel, pvUserData);
    }
    bool GetWaterBasinShader(int iBasin, CQString& out) override
    {
        // A basin outside the list gives false and leaves the output string untouched.
        if (iBasin < 0 || iBasin >= int(m_aShaders.size()))
            return false;
        out = m_aShaders[size_t(iBasin)].c_str();
        return true;
    }
    void SetWaterReflections(bool bOn) override { m_iReflections = bOn ? 1 : 0; }

    RefPtr<NiNode> m_spModel = new NiNode;
    std::vector<std::string> m_aShaders{"Water", "SimpleWater", "Sea"};
    // -1 means the map has not been told yet, so a missing call cannot pass for "off".
    int m_iReflections = -1;
};

// Builds a water node: the basin index is what marks it as water. A null shader name leaves out
// the stored shader, which tests that the switch can add one.
NiTriShape* WaterNode(NiNode& parent, int iBasin, const char* pszShader)
{
    NiTriShape* pkShape = new NiTriShape;
    pkShape->AddExtraDataNamed(CQSID("iBasinIndex", true), new NiIntegerExtraData(iBasin));
    if (pszShader)
        pkShape->AddExtraDataNamed(CQSID("sShader", true), new NiStringExtraData(pszShader));
    parent.AttachChild(pkShape);
    // The parent holds the reference; the returned pointer is good while the node stays attached.
    return pkShape;
}

// Reads back the name kept on the node itself, with "(none)" for a node that has no such data or a
// null value.
std::string StoredShader(NiAVObject* pkObject)
{
    auto* pkData = DynamicCast<NiStringExtraData>(pkObject->GetExtraData(CQSID("sShader", true)));
    return pkData && pkData->GetValue() ? pkData->GetValue() : "(none)";
}
}  // namespace

TEST_F(WaterTexturesTest, WaterNodesTakeTheirShaderFromTheReflectionAndShadowSwitches)
{
    // The registry is not passed to SetWaterReflections; creating it is all the test does for its
    // calls to arrive here.
    RecordingShaderRegistry registry;
    WaterMap map;
    NiTriShape* pkLake = WaterNode(*map.m_spModel, 0, "Water");
    NiTriShape* pkPond = WaterNode(*map.m_spModel, 1, nullptr);
    NiNode* pkGroup = new NiNode;
    map.m_spModel->AttachChild(pkGroup);
    // One level deeper than the others, so the walk has to go down into child nodes.
    NiTriShape* pkSea = WaterNode(*pkGroup, 2, "Sea");
    NiTriShape* pkPlain = new NiTriShape;   // no basin index: left alone
    pkPlain->AddExtraDataNamed(CQSID("sShader", true), new NiStringExtraData("Keep"));
    map.m_spModel->AttachChild(pkPlain);

    // With reflections off, "Water" and "Sea" become "WaterNoRef" while "SimpleWater" stays. The
    // off rows run first and overwrite the nodes' names, so the on rows pass only if the names are
    // fetched again from the map by basin index. The "_Shadows" ending goes to the name asked of
    // the registry and not to the stored one, so it cannot pile up over repeated switches.
    const struct
    {
        bool m_bOn, m_bShadows;
        const char* m_apszStored[3];
        const char* m_apszDrawn[3];
    } aCases[] = {
        {false, false, {"WaterNoRef", "SimpleWater", "WaterNoRef"}, {"WaterNoRef", "SimpleWater", "WaterNoRef"}},
        {false, true, {"WaterNoRef", "SimpleWater", "WaterNoRef"},
         {"WaterNoRef_Shadows", "SimpleWater_Shadows", "WaterNoRef_Shadows"}},
        {true, false, {"Water", "SimpleWater", "Sea"}, {"Water", "SimpleWater", "Sea"}},
        {true, true, {"Water", "SimpleWater", "Sea"}, {"Water_Shadows", "SimpleWater_Shadows", "Sea_Shadows"}},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::string(c.m_bOn ? "on" : "off") + (c.m_bShadows ? ", shadows" : ""));
        registry.m_aCalls.clear();
        SetWaterReflections(&map, c.m_bOn, c.m_bShadows);
        EXPECT_EQ(map.m_iReflections, c.m_bOn ? 1 : 0);
        NiTriShape* apkNodes[3] = {pkLake, pkPond, pkSea};
        // Must stop the test on a mismatch, as the loop indexes the calls. Three calls also mean
        // that the plain node was not given a shader.
        ASSERT_EQ(registry.m_aCalls.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(StoredShader(apkNodes[i]), c.m_apszStored[i]);
            EXPECT_EQ(registry.m_aCalls[size_t(i)].first, apkNodes[i]);
            EXPECT_EQ(registry.m_aCalls[size_t(i)].second, c.m_apszDrawn[i]);
        }
        // Without a basin index the node's own shader name survives all four cases.
        EXPECT_EQ(StoredShader(pkPlain), "Keep");
    }
    SetWaterReflections(nullptr, true, true);   // no map: nothing
}
