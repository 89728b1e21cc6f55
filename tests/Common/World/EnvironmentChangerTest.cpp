/*
 * Exercises environment changers, map objects that override settings such as fog, brightness and
 * field of view within a range. The tests create them on the fixture's map, with the
 * "dusk_changer" definition or with none, then step logic time or set variables and read the
 * effective values back. Values a changer lacks are answered by the map, so several tests compare
 * the two. The fixture holds a reference to each changer until teardown.
 */
#include <gtest/gtest.h>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/World/BaseEnvironmentChanger.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/Common/World/PlacedObjectsFixture.h"

namespace
{
CQSID Key(const char* psz)
{
    return CQSID(psz, true);
}

class ChangerFixture : public PlacedObjectsFixture
{
protected:
    // The changers go first, while what the base fixture set up still exists. Done may already
    // have been called by a test, so it has to bear a second call.
    void TearDown() override
    {
        for (CMapObject* pObject : m_Made) {
            pObject->Done();
            pObject->Release();
        }
        m_Made.clear();
        PlacedObjectsFixture::TearDown();
    }
    // A null id makes a changer without a definition. A failed cast is reported but does not stop
    // the test, so callers check the pointer themselves.
    CBaseEnvironmentChanger* Changer(const char* pszId)
    {
        CMapObject* pObject = CMapObject::Create(pszId ? Key(pszId) : CQSID(),
                                                 Vec3{FixpFromInt(2000), FixpFromInt(2000), FixpFromInt(0)}, 0,
                                                 nullptr, "", &CBaseEnvironmentChanger::s_ClassRecord, 0);
        CBaseEnvironmentChanger* pChanger = CBaseEnvironmentChanger::DynamicCast(pObject);
        EXPECT_NE(pChanger, nullptr) << (pszId ? pszId : "no definition");
        if (pChanger) {
            // TearDown gives this reference back, which keeps the pointer usable even after a test
            // has called Done.
            pChanger->AddRef();
            m_Made.push_back(pChanger);
        }
        return pChanger;
    }
    float Float(CQVarObject& kVars, const char* pszName)
    {
        // The odd start value makes a failed read stand out in the caller's comparison as well.
        FLOAT kValue(-12345.0f);
        EXPECT_TRUE(kVars.GetVar(Key(pszName), kValue)) << pszName;
        return kValue.m_fValue;
    }
    std::vector<CMapObject*> m_Made;
};
}  // namespace

// The definition's "appear" of 4 s grows the range from 0 to 1000 over 4 s
// of logic time, then it stops.
TEST_F(ChangerFixture, AppearingGrowsTheRangeToItsTargetAndStops)
{
    CBaseEnvironmentChanger* pChanger = Changer("dusk_changer");
    ASSERT_NE(pChanger, nullptr);
    EXPECT_TRUE(pChanger->IsRegistered());
    EXPECT_EQ(m_pMap->GetEnvChangerCount(), 1u);
    ASSERT_NE(pChanger->GetDefinitionVars(), nullptr);
    ASSERT_TRUE(CBaseEnvironmentChanger::ReadSettings(*pChanger, *pChanger->GetDefinitionVars()));
    EXPECT_EQ(GetChangerRange(*pChanger), 0.0f);
    EXPECT_EQ(GetChangerAppearRange(*pChanger), 1000.0f);
    struct TCase
    {
        float m_fTime, m_fRange;
        int m_iResult;
    };
    // The first step only starts the clock, so time 10 still gives 0. One second later the range
    // is 1000 * 1 / 4 = 250. The step that reaches 1000 still returns 1; only the one after it
    // returns 0.
    for (const TCase& c : {TCase{10.0f, 0.0f, 1}, TCase{11.0f, 250.0f, 1}, TCase{12.0f, 500.0f, 1},
                           TCase{14.0f, 1000.0f, 1}, TCase{15.0f, 1000.0f, 0}}) {
        EXPECT_EQ(Step(pChanger, c.m_fTime), c.m_iResult) << c.m_fTime;
        EXPECT_EQ(GetChangerRange(*pChanger), c.m_fRange) << c.m_fTime;
    }
    // A negative rate means that no growth is under way.
    EXPECT_LT(pChanger->GetGrowRate(), 0.0f);
    pChanger->Done();
    EXPECT_EQ(m_pMap->GetEnvChangerCount(), 0u);
}

TEST_F(ChangerFixture, DisappearingAtOnceWithoutASpeedEndsAtTheNextUpdate)
{
    CBaseEnvironmentChanger* pChanger = Changer("dusk_changer");
    ASSERT_NE(pChanger, nullptr);
    // The definition sets no speed, which reads as -1, so the 0 seconds passed below leave nothing
    // to shrink over and the next step returns 4.
    EXPECT_EQ(pChanger->GetDisappearSpeed(), -1.0f);
    CBaseEnvironmentChanger::Disappear(*pChanger, 0.0f);
    EXPECT_EQ(Step(pChanger, 3.0f), 4);
    // With seconds, it shrinks over them.
    CBaseEnvironmentChanger* pSlow = Changer("dusk_changer");
    CBaseEnvironmentChanger::Disappear(*pSlow, 2.0f);
    // Again the first step starts the clock: at 4 one of the two seconds has passed and 500 of
    // 1000 is left, and at 5 the range is used up.
    EXPECT_EQ(Step(pSlow, 3.0f), 1);
    EXPECT_EQ(Step(pSlow, 4.0f), 1);
    EXPECT_EQ(GetChangerRange(*pSlow), 500.0f);
    EXPECT_EQ(Step(pSlow, 5.0f), 4);
}

TEST_F(ChangerFixture, UnsetValuesAreTheMapsOwn)
{
    m_pMap->SetVar(Key("fog_distance"), FLOAT(3500.0f));
    CBaseEnvironmentChanger* pDusk = Changer("dusk_changer");
    CBaseEnvironmentChanger* pBare = Changer(nullptr);
    ASSERT_TRUE(pDusk && pBare);
    EXPECT_EQ(Float(*pDusk, "FOV"), 50.0f);
    EXPECT_EQ(Float(*pBare, "FOV"), 60.0f);
    EXPECT_EQ(Float(*pBare, "fog_distance"), Float(*m_pMap, "fog_distance"));
    // The fixed number shows that the value set above came through, not merely that both sides
    // agree.
    EXPECT_EQ(Float(*pBare, "fog_distance"), 3500.0f);
    float afFog[3];
    GetChangerFogColor(*pDusk, afFog);
    EXPECT_FLOAT_EQ(afFog[1], 0.45f);
    // A magenta colour stands for unset: the map's colour answers.
    pBare->SetVar(Key("color_fog"), color(1.0f, 0.0f, 1.0f));
    GetChangerFogColor(*pBare, afFog);
    EXPECT_EQ(afFog[0], m_pMap->GetColorFog().m_afValues[0]);
    EXPECT_EQ(afFog[1], m_pMap->GetColorFog().m_afValues[1]);
    // "global" makes it the map's global changer.
    int_ kGlobal(-1);
    pDusk->SetVar(Key("global"), int_(1));
    // Setting "global" has two effects, checked in turn: the value reads back, and the map takes
    // this changer as its forced one.
    ASSERT_TRUE(pDusk->GetVar(Key("global"), kGlobal));
    EXPECT_EQ(kGlobal.m_iValue, 1);
    EXPECT_EQ(m_pMap->GetForcedEnvChanger(), pDusk);
}

TEST_F(ChangerFixture, ModeOneReadsTheUnitValueWhenThereIsOne)
{
    CBaseEnvironmentChanger* pChanger = Changer(nullptr);
    ASSERT_NE(pChanger, nullptr);
    pChanger->SetVar(Key("brightness"), FLOAT(2.0f));
    EXPECT_EQ(GetChangerBrightness(*pChanger, 1), 2.0f);
    pChanger->SetVar(Key("brightness_unit"), FLOAT(3.0f));
    // Mode 1 prefers the unit value once it exists and fell back to the plain one before; mode 0
    // ignores it.
    EXPECT_EQ(GetChangerBrightness(*pChanger, 1), 3.0f);
    EXPECT_EQ(GetChangerBrightness(*pChanger, 0), 2.0f);
    pChanger->SetVar(Key("sun_altitude"), FLOAT(120.0f));
    // The stored 120 is not handed out as it is: both modes answer 60.
    EXPECT_EQ(GetChangerSunAltitude(*pChanger, 0), 60.0f);
    EXPECT_EQ(GetChangerSunAltitude(*pChanger, 1), 60.0f);
}

TEST_F(ChangerFixture, CopyingSettingsSkipsUnsetColoursAndInvalidValues)
{
    CBaseEnvironmentChanger* pChanger = Changer("dusk_changer");
    ASSERT_NE(pChanger, nullptr);
    CQVarObjectPtr spSource(new CQVarList);
    spSource->SetVar(Key("color_fog"), color(1.0f, 0.0f, 1.0f));
    spSource->SetVar(Key("color_ambient"), color(1.0f, 0.0f, 1.0f));
    spSource->SetVar(Key("brightness"), FLOAT(-1.0f));
    spSource->SetVar(Key("wind_power"), FLOAT(0.5f));
    spSource->SetVar(Key("FOV"), FLOAT(40.0f));
    ASSERT_TRUE(CBaseEnvironmentChanger::CopySettings(*pChanger, *spSource));
    float afFog[3];
    GetChangerFogColor(*pChanger, afFog);
    // Fog keeps the definition's colour, because the source's magenta counts as unset. Ambient has
    // the same magenta but is copied, as its green of 0 shows below.
    EXPECT_FLOAT_EQ(afFog[0], 0.4f);
    EXPECT_FLOAT_EQ(afFog[2], 0.6f);
    color kAmbient;
    ASSERT_TRUE(pChanger->GetOwnVar(Key("color_ambient"), kAmbient));
    EXPECT_EQ(kAmbient.m_afValues[1], 0.0f);   // copied always
    FLOAT kBrightness(0.0f);
    // The negative brightness was skipped, so the changer still has no value of its own.
    EXPECT_FALSE(pChanger->GetOwnVar(Key("brightness"), kBrightness));
    EXPECT_EQ(Float(*pChanger, "wind_power"), 0.5f);
    // Neither the source's 40 nor the definition's 50 is left after the copy.
    EXPECT_EQ(Float(*pChanger, "FOV"), 60.0f);   // reset with the wind
}
