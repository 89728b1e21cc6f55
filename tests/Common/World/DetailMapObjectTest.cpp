// Detail map objects, ground fog, the model-less gizmos and vegetation: the
// definition's own "shadow", the backlight from the terrain normal inside
// the map (straight up for a water-snapped object in a basin), the var
// answers of ground fog, trees and grass, and the bush's shadow.
#include "Src/Common/World/DetailMapObject.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/World/AmbientObjectServices.h"
#include "Src/Common/World/Vegetation.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Common/World/GameObjectTestFixture.h"

namespace
{
// Takes the place of the ambient services and writes down what the objects ask for, so a test can
// examine the backlight without a renderer.
class RecordingBacklight : public IAmbientObjectServices
{
public:
    // The scene object is ignored. Of the position x and y are kept, of the normal all three
    // parts, copied at once so nothing depends on the pointers afterwards.
    void SetBacklight(NiAVObject&, const float* pfPos, const float* pfNormal) override
    {
        m_Calls.push_back({pfPos[0], pfPos[1], pfNormal[0], pfNormal[1], pfNormal[2]});
    }
    struct Call
    {
        float x, y, nx, ny, nz;
    };
    // In the order of the calls, so the last element is the most recent backlight.
    std::vector<Call> m_Calls;
};

class DetailMapObjectTest : public GameObjectFixture
{
protected:
    // Adds two repository files and a small definition file to the fixture's data folder.
    // copy_file throws if a source is missing or a target already exists.
    void AddDataFiles(const std::string& strData) override
    {
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::copy_file(strRepository + "db/test/ambient.dt", strData + "/db/test/ambient.dt");
        std::filesystem::copy_file(strRepository + "models/test/crate.nif", strData + "/models/test/crate.nif");
        // Pebble and boulder differ in the shadow entry alone, so a difference between them comes
        // from it. The gizmo and the changer name a real model too, which lets a later test show
        // that they do not load it. The temporary stream is closed at the end of the statement, so
        // the file is complete when the method returns.
        std::ofstream(strData + "/db/test/details.dt")
            << "CDetailMapObject pebble {\n\tmodel = \"data/models/test/crate.nif\"\n}\n"
               "CDetailMapObject boulder {\n\tmodel = \"data/models/test/crate.nif\"\n\tshadow = 1\n}\n"
               "CGroundFog mist {\n\tmodel = \"data/models/test/crate.nif\"\n}\n"
               "BridgeGizmo gizmo {\n\tmodel = \"data/models/test/crate.nif\"\n}\n"
               "CEnvironmentChanger changer {\n\tmodel = \"data/models/test/crate.nif\"\n}\n";
    }
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        // The services are reached through one shared pointer, so the recorder must be set before
        // a test places an object.
        IAmbientObjectServices::SetCurrent(&m_Backlight);
    }
    void TearDown() override
    {
        // Cleared before the base class tears down, so the shared pointer does not outlast the
        // recorder, which is a member of this fixture.
        IAmbientObjectServices::SetCurrent(nullptr);
        GameObjectFixture::TearDown();
    }
    // Builds an object from its definition, with x and y converted by MapX, and passes it through
    // the fixture's Keep. The result can be null: gtest's fatal checks need a function that
    // returns void, so this one records a plain failure and callers assert again before using the
    // pointer.
    CGameObject* Place(const char* pszId, float x, float y, CQVarObject* pVars = nullptr)
    {
        // The definition's own class.
        CGameObject* p = Keep(CGameObject::DynamicCast(
            CMapObject::Create(CQSID(pszId, true), Vec3{MapX(x), MapX(y), MapX(0)}, 0, pVars, "", nullptr, 0)));
        EXPECT_NE(p, nullptr) << pszId;
        return p;
    }
    static bool CastsShadow(CGameObject& kObject)
    {
        // The flag is a negative one: a cleared bit means that the object casts a shadow.
        return (kObject.GetChangeFlags() & CMapObject::CHANGE_NO_SHADOW) == 0;
    }

    RecordingBacklight m_Backlight;
};
}  // namespace

TEST_F(DetailMapObjectTest, TheDefinitionsOwnShadowDecidesAndBushesAlwaysCastOne)
{
    // The object's own var does not count: only the definition's.
    CQVarList* pVars = new CQVarList;
    // The test holds its own reference while the list is handed to an object, and gives it back at
    // the end.
    pVars->AddRef();
    pVars->SetVar(CQSID("shadow", true), int_(1));
    // The second pebble is the telling case: its own variable says 1, yet no shadow is expected,
    // because its definition has none. The bush and the tree cast one without being given the
    // variable here.
    const struct
    {
        const char* pszId;
        CQVarObject* pVars;
        bool bShadow;
    } aCases[] = {
        {"pebble", nullptr, false}, {"pebble", pVars, false}, {"boulder", nullptr, true},
        {"TestBush", nullptr, true}, {"TestGrass", nullptr, false}, {"TestTree", nullptr, true},
    };
    for (const auto& c : aCases) {
        CGameObject* p = Place(c.pszId, 1000, 1000, c.pVars);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->IsStarted()) << c.pszId;
        EXPECT_EQ(CastsShadow(*p), c.bShadow) << c.pszId << (c.pVars ? " with its own shadow" : "");
    }
    pVars->Release();
}

TEST_F(DetailMapObjectTest, TheBacklightFollowsTheTerrainInsideTheMapOnly)
{
    // A slope rising 0.5 per unit of x: the normal (-0.5, 0, 1) / |.|.
    for (int j = 0; j <= 32; ++j)
        for (int i = 0; i <= 32; ++i)
            m_pMap->SetVertexHeight(i, j, 100.0f * i);
    const float fWidth = m_pMap->GetWorldWidth();
    // The slope rests on this width: 32 steps over 6400 units are 200 units each, and 100 of
    // height per step makes 0.5.
    ASSERT_EQ(fWidth, 6400.0f);
    // Shared by two cases, so the test keeps a reference of its own until the loop is done.
    CQVarList* pSnap = new CQVarList;
    pSnap->AddRef();
    pSnap->SetVar(CQSID("water_snap", true), int_(1));
    // bLit tells whether a backlight is expected at all, bUp whether its normal points straight up
    // instead of along the slope. A position exactly on the far edge counts as outside, and fWidth
    // also serves as the height of this square map.
    const struct
    {
        const char* pszWhat;
        float x, y;
        CQVarObject* pVars;
        bool bLit;
        bool bUp;
    } aCases[] = {
        {"on the slope", 3000, 3000, nullptr, true, false},
        {"water-snapped outside a basin", 3000, 3100, pSnap, true, false},
        {"water-snapped in basin 1", 2000, 2000, pSnap, true, true},
        {"on the far edge x = width", fWidth, 3000, nullptr, false, false},
        {"on the far edge y = height", 3000, fWidth, nullptr, false, false},
    };
    for (const auto& c : aCases) {
        // Forgets the calls of earlier cases, so the last record belongs to the object placed
        // next.
        m_Backlight.m_Calls.clear();
        CGameObject* p = Place("pebble", c.x, c.y, c.pVars);
        ASSERT_NE(p, nullptr);
        if (!c.bLit) {
            EXPECT_TRUE(m_Backlight.m_Calls.empty()) << c.pszWhat;
            // There is no record to look at in this case, and back() on an empty vector is
            // undefined.
            continue;
        }
        ASSERT_FALSE(m_Backlight.m_Calls.empty()) << c.pszWhat;
        const RecordingBacklight::Call& k = m_Backlight.m_Calls.back();
        EXPECT_FLOAT_EQ(k.x, c.x) << c.pszWhat;
        // The vector (-0.5, 0, 1) has the length sqrt(1.25), about 1.118. Divided by it, the
        // expected normal is about (-0.447, 0, 0.894).
        const double dSlope = 1.0 / std::sqrt(1.25);
        // The tolerance of 0.02 is far smaller than the gap between -0.447 and 0, so the slope and
        // the basin cannot be confused.
        EXPECT_NEAR(k.nx, c.bUp ? 0.0 : -0.5 * dSlope, 0.02) << c.pszWhat;
        EXPECT_NEAR(k.ny, 0.0, 0.02) << c.pszWhat;
        EXPECT_NEAR(k.nz, c.bUp ? 1.0 : dSlope, 0.02) << c.pszWhat;
    }
    pSnap->Release();
}

TEST_F(DetailMapObjectTest, GroundFogTreesAndGrassAnswerTheirVars)
{
    // bPresent is the expected return value of GetVar, which for these names says what kind of
    // object it is.
    const struct
    {
        const char* pszId;
        const char* pszVar;
        bool bPresent;
    } aCases[] = {
        {"mist", "groundfog", true},  {"mist", "tree", false},      {"pebble", "groundfog", false},
        {"TestTree", "tree", true},   {"TestTree", "grass", false}, {"TestGrass", "grass", true},
        {"TestGrass", "tree", false}, {"TestBush", "grass", false},
    };
    for (const auto& c : aCases) {
        CGameObject* p = Place(c.pszId, 1000, 1000);
        ASSERT_NE(p, nullptr);
        // Starts at a value that no case sets, so a write by GetVar would be noticed. Even a
        // positive answer is expected to leave it alone.
        int_ kValue(7);
        EXPECT_EQ(p->GetVar(CQSID(c.pszVar, true), kValue), c.bPresent) << c.pszId << " " << c.pszVar;
        EXPECT_EQ(kValue.m_iValue, 7) << "the value is left untouched";
    }
    // A tree that has the var of grass answers it through the game object.
    CGameObject* pTree = Place("TestTree", 1200, 1200);
    // The table above shows that a plain tree denies "grass". Once the variable is set, the answer
    // is yes and this time the stored value 3 is written out as well.
    pTree->SetVar(CQSID("grass", true), int_(3));
    int_ kGrass;
    EXPECT_TRUE(pTree->GetVar(CQSID("grass", true), kGrass));
    EXPECT_EQ(kGrass.m_iValue, 3);
}

TEST_F(DetailMapObjectTest, GizmosAndEnvironmentChangersLoadNoModel)
{
    for (const char* pszId : {"gizmo", "changer"}) {
        // Created directly and not through Place, so the test works on the base class pointer and
        // destroys the object itself at the end of each round.
        CMapObject* p = CMapObject::Create(CQSID(pszId, true), Vec3{MapX(1000), MapX(1000), MapX(0)}, 0, nullptr,
                                           "", nullptr, 0);
        ASSERT_NE(p, nullptr) << pszId;
        // The definitions do name a crate, so an empty name shows that these classes leave the
        // entry unused.
        EXPECT_TRUE(p->GetModelName().IsEmpty()) << pszId;
        // Either no model data at all or data without a file name is accepted. The null test comes
        // first and protects the access after it.
        EXPECT_TRUE(!p->GetModel() || p->GetModel()->m_strFileName.IsEmpty()) << pszId;
        DestroyMapObject(p);
    }
    // The counter-check: a pebble with the same model entry does load it, so the empty results
    // above come from the classes and not from a crate that cannot be found.
    CGameObject* pPebble = Place("pebble", 1000, 1000);
    ASSERT_NE(pPebble->GetModel(), nullptr);
    EXPECT_STREQ(pPebble->GetModel()->m_strFileName.GetText(), "data/models/test/crate.nif")
        << "the same model loads for a detail object";
}
