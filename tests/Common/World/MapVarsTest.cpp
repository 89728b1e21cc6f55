// The map's named properties and the light directions of its environment:
// the sun direction from its angles and the unit set's fallbacks, the sky
// box refresh of "bw_" sky sets, the detail density's re-placing, the
// current map file's name and the class defaults behind other names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
class VarsHost : public FakeMapHost
{
public:
    void UpdateSkyBox() override { m_Log.push_back("sky"); }
    void ClearDetailCell(int px, int py) override
    {
        m_Log.push_back("clear " + std::to_string(px) + "," + std::to_string(py));
    }
    void PlaceDetailCell(int px, int py) override
    {
        m_Log.push_back("place " + std::to_string(px) + "," + std::to_string(py));
    }
    void SetAmbientLight(float r, float, float) override { m_Log.push_back("ambient " + std::to_string(r)); }
    void RefreshObjectLighting(BaseMap&) override { m_Log.push_back("refresh"); }
    CQString GetCurrentMapPath() override { return CQString(m_strPath.c_str()); }
    std::vector<std::string> m_Log;
    std::string m_strPath;
};

class MapVarsTest : public ::testing::Test
{
protected:
    MapVarsTest() { IMapHost::SetCurrent(&m_Host); }
    ~MapVarsTest() override
    {
        FreeMap(m_pMap);
        IMapHost::SetCurrent(nullptr);
    }
    static CQSID Id(const char* psz) { return CQSID(psz, true); }

    VarsHost m_Host;
    CMap* m_pMap = MakeGridMap(4, 4, 2);
};

// The direction of the light at altitude a and azimuth z (degrees): the
// x axis turned by -a about y, then by z about the vertical, in the engine's
// row convention.
Point3 SunDirection(double dAltitude, double dAzimuth)
{
    const double a = dAltitude * M_PI / 180.0, z = dAzimuth * M_PI / 180.0;
    return Point3(float(std::cos(a) * std::cos(z)), float(-std::cos(a) * std::sin(z)), float(-std::sin(a)));
}

void ExpectNear(const Point3& kGot, const Point3& kWant, const char* pszWhat)
{
    EXPECT_NEAR(kGot.x, kWant.x, 1e-5f) << pszWhat;
    EXPECT_NEAR(kGot.y, kWant.y, 1e-5f) << pszWhat;
    EXPECT_NEAR(kGot.z, kWant.z, 1e-5f) << pszWhat;
}
} // namespace

TEST_F(MapVarsTest, SunDirectionsComeFromTheAnglesUnlessTheTreeGivesThem)
{
    ASSERT_TRUE(m_pMap->SetVar(Id("sun_altitude"), FLOAT(30.0f)));
    ASSERT_TRUE(m_pMap->SetVar(Id("sun_azimuth"), FLOAT(60.0f)));
    ASSERT_TRUE(m_pMap->SetVar(Id("sun_altitude_unit"), FLOAT(80.0f)));
    ExpectNear(m_pMap->GetSunDirection(), SunDirection(30, 60), "world set after SetVar");
    ExpectNear(m_pMap->GetSunDirectionUnit(), SunDirection(80, 0), "unit set after SetVar");
    // The angles are stored, so they are saved with the map's variables.
    EXPECT_NE(m_pMap->FindVar(Id("sun_azimuth")), nullptr);

    // An empty tree: both directions from the angles, unit values from the
    // world values.
    CQVarObjectPtr spEmpty(new CQVarList);
    ASSERT_TRUE(m_pMap->ReadEnvironment(*spEmpty, false));
    ExpectNear(m_pMap->GetSunDirection(), SunDirection(30, 60), "world set, empty tree");
    ExpectNear(m_pMap->GetSunDirectionUnit(), SunDirection(30, 60), "unit set falls back to the world set");

    // A given direction wins and is the unit direction too.
    CQVarObjectPtr spTree(new CQVarList);
    spTree->SetVar(Id("sun_direction"), FLOAT3(0.0f, 0.6f, -0.8f));
    spTree->SetVar(Id("brightness"), FLOAT(2.0f));
    ASSERT_TRUE(m_pMap->ReadEnvironment(*spTree, false));
    ExpectNear(m_pMap->GetSunDirection(), Point3(0.0f, 0.6f, -0.8f), "given world direction");
    ExpectNear(m_pMap->GetSunDirectionUnit(), Point3(0.0f, 0.6f, -0.8f), "given direction for units");
    EXPECT_EQ(m_pMap->GetBrightnessUnit(), 2.0f);
}

TEST_F(MapVarsTest, ExtrasGoThroughSetVarAndTheSkySetOnlyWithTheFlag)
{
    CQVarObjectPtr spTree(new CQVarList);
    spTree->GetChild(Id("$vars"), true)->SetVar(Id("wind_power"), FLOAT(0.9f));
    spTree->SetVar(Id("sky_set"), str(CQString("BW_night")));
    ASSERT_TRUE(m_pMap->ReadEnvironment(*spTree, false));
    EXPECT_EQ(m_pMap->GetWindPower(), 0.3f);
    EXPECT_STRNE(m_pMap->GetSkySetName().GetText(), "BW_night");
    ASSERT_TRUE(m_pMap->ReadEnvironment(*spTree, true));
    EXPECT_EQ(m_pMap->GetWindPower(), 0.9f);
    EXPECT_STREQ(m_pMap->GetSkySetName().GetText(), "BW_night");
}

TEST_F(MapVarsTest, SkyValuesRefreshTheSkyBoxOnlyForBwSets)
{
    const struct
    {
        const char* m_pszSet;
        size_t m_uRefreshes;
    } akCases[] = {{"BW_night", 1}, {"bw_", 1}, {"night", 0}, {"B", 0}};
    for (const auto& k : akCases)
    {
        m_Host.m_Log.clear();
        ASSERT_TRUE(m_pMap->SetVar(Id("sky_set"), str(CQString(k.m_pszSet))));
        ASSERT_TRUE(m_pMap->SetVar(Id("sky_color_zenith"), color(0.1f, 0.2f, 0.3f)));
        EXPECT_EQ(m_Host.m_Log.size(), k.m_uRefreshes) << k.m_pszSet;
        color kStored;
        ASSERT_TRUE(m_pMap->GetVar(Id("sky_color_zenith"), kStored)) << k.m_pszSet;
        EXPECT_EQ(kStored.m_afValues[2], 0.3f);
    }
}

TEST_F(MapVarsTest, ANewDetailDensityReplacesEveryPatchRowByRowAndAnEqualOneNothing)
{
    ASSERT_TRUE(m_pMap->SetVar(Id("detail_objects"), FLOAT(0.0f)));
    EXPECT_TRUE(m_Host.m_Log.empty());
    ASSERT_TRUE(m_pMap->SetVar(Id("detail_objects"), FLOAT(0.5f)));
    EXPECT_EQ(m_Host.m_Log, (std::vector<std::string>{"clear 0,0", "place 0,0", "clear 1,0", "place 1,0",
                                                      "clear 0,1", "place 0,1", "clear 1,1", "place 1,1"}));
    FLOAT kDensity;
    ASSERT_TRUE(m_pMap->GetVar(Id("detail_objects"), kDensity));
    EXPECT_EQ(kDensity.m_fValue, 0.5f);
    EXPECT_EQ(m_pMap->GetCameraAnchor()[0], -1010.0f);
    m_Host.m_Log.clear();
    ASSERT_TRUE(m_pMap->SetVar(Id("detail_objects"), FLOAT(0.5f)));
    EXPECT_TRUE(m_Host.m_Log.empty());
}

TEST_F(MapVarsTest, MemberNamesReadAndWriteTheMembers)
{
    // The name as UTF-8 both ways.
    ASSERT_TRUE(m_pMap->SetVar(Id("name"), str(CQString("\xC3\x8Ele Noire"))));
    EXPECT_EQ(m_pMap->GetMapName().GetText()[0], u'\u00CE');
    str kName;
    ASSERT_TRUE(m_pMap->GetVar(Id("name"), kName));
    EXPECT_STREQ(kName.m_Text.GetText(), "\xC3\x8Ele Noire");
    EXPECT_EQ(m_pMap->FindVar(Id("name")), nullptr);

    // The fog colour reaches the root's fog property, clamped; brightness
    // applies it again.
    NiNode* pRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_MAP);
    ASSERT_NE(pRoot, nullptr);
    NiFogProperty* pFog = new NiFogProperty;
    pRoot->AttachProperty(pFog);
    ASSERT_TRUE(m_pMap->SetVar(Id("color_fog"), color(1.5f, 0.5f, 0.25f)));
    EXPECT_EQ(pFog->GetFogColor().r, 1.0f);
    EXPECT_EQ(pFog->GetFogColor().b, 0.25f);
    EXPECT_EQ(m_pMap->GetColorFog().m_afValues[0], 1.5f);
    pFog->SetFogColor(Color(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(m_pMap->SetVar(Id("brightness"), FLOAT(3.0f)));
    EXPECT_EQ(pFog->GetFogColor().g, 0.5f);
    EXPECT_EQ(m_pMap->GetBrightness(), 3.0f);

    // The ambient colour goes to the application and every object.
    m_Host.m_Log.clear();
    ASSERT_TRUE(m_pMap->SetVar(Id("color_ambient"), color(0.25f, 0.0f, 0.0f)));
    EXPECT_EQ(m_Host.m_Log, (std::vector<std::string>{"ambient 0.250000", "refresh"}));
    color kAmbient;
    ASSERT_TRUE(m_pMap->GetVar(Id("color_ambient"), kAmbient));
    EXPECT_EQ(kAmbient.m_afValues[0], 0.25f);
}

TEST_F(MapVarsTest, MapFileIsTheLowerCaseFileNameAndOtherNamesFallBackToTheClassDefault)
{
    str kFile;
    EXPECT_FALSE(m_pMap->GetVar(Id("map_file"), kFile));
    m_Host.m_strPath = "Maps/Night.Raid.map";
    ASSERT_TRUE(m_pMap->GetVar(Id("map_file"), kFile));
    EXPECT_STREQ(kFile.m_Text.GetText(), "night.raid.map");

    FLOAT kDistance(-1.0f);
    EXPECT_FALSE(m_pMap->GetVar(Id("fog_distance_unset_key"), kDistance));
    ASSERT_TRUE(CMap::s_ClassRecord.SetDefaultVar(Id("fog_distance"), FLOAT(0.75f)));
    ASSERT_TRUE(m_pMap->GetVar(Id("fog_distance"), kDistance));
    EXPECT_EQ(kDistance.m_fValue, 0.75f);
    ASSERT_TRUE(m_pMap->SetVar(Id("fog_distance"), FLOAT(0.25f)));
    ASSERT_TRUE(m_pMap->GetVar(Id("fog_distance"), kDistance));
    EXPECT_EQ(kDistance.m_fValue, 0.25f);
}
