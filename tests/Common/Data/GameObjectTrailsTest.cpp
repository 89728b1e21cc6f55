/*
 * Checks the trail text parser on its own and through game objects that the fixture builds. Parse
 * and Describe turn a text into one compact string, so a whole record list can be compared in a
 * single expectation. The fixture tests then make a "tower" and look for the attached models in
 * its scene. Event sounds are judged by the return value and by the lines m_Services records,
 * which are cleared before a new sound is tried.
 */
#include <gtest/gtest.h>

#include <string>

#include "Src/Common/Data/GameObjectTrails.h"
#include "Src/Common/Data/TModelData.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Common/World/GameObjectTestFixture.h"

namespace
{
TTrailList Parse(const std::string& strText, bool* pbClean = nullptr)
{
    TTrailList lst;
    // False means that something was dropped; the records that could be read are in lst all the
    // same.
    const bool bClean = ParseTrails(strText.c_str(), strText.size(), lst);
    if (pbClean)
        *pbClean = bClean;
    return lst;
}

std::string Describe(const TTrailList& lst)
{
    std::string s;
    // A null text is written as empty, because a std::string must not be built from a null
    // pointer.
    for (const TTrailRecord& r : lst)
        s += std::string("[") + (r.m_strNode.GetText() ? r.m_strNode.GetText() : "") + "|" +
             (r.m_strModel.GetText() ? r.m_strModel.GetText() : "") + "|" + std::to_string(r.m_fScale) + "]";
    return s;
}
}  // namespace

TEST(GameObjectTrails, CaretsReadAsLineBreaksAndKeysMatchWithoutCase)
{
    const std::string strLines = "{\n  node = Top\n\tmodel = a.nif \n scale = 2.5\n}\n{\nnode=Tail\nmodel=b.nif\n}";
    const std::string strCarets = "{^  node = Top^\tmodel = a.nif ^ scale = 2.5^}^{^node=Tail^model=b.nif^}";
    EXPECT_EQ(Describe(Parse(strCarets)), Describe(Parse(strLines)));
    // The second block gives no scale and gets 1. std::to_string writes six decimals, so 2.5
    // becomes 2.500000.
    EXPECT_EQ(Describe(Parse(strLines)), "[Top|a.nif|2.500000][Tail|b.nif|1.000000]");
    EXPECT_EQ(Describe(Parse("{ NODE = Top ^ Model = a.nif ^ SCALE = 3 ^ colour = red }")), "[Top|a.nif|3.000000]");
    // A block without its closing brace and text outside blocks are ignored.
    EXPECT_EQ(Describe(Parse("node = x ^ { node = Top ^ model = a.nif } { node = y")), "[Top|a.nif|1.000000]");
}

TEST(GameObjectTrails, BlocksPastTheLimitAndOverlongTextsAreDropped)
{
    std::string strText;
    // Makes n0 to n256, one block more than the 256 that are kept, so the last record must be
    // n255.
    for (int i = 0; i < 257; ++i)
        strText += "{ node = n" + std::to_string(i) + " ^ model = m.nif }";
    bool bClean = true;
    const TTrailList lst = Parse(strText, &bClean);
    EXPECT_FALSE(bClean);
    ASSERT_EQ(lst.size(), 256u);
    EXPECT_STREQ(lst.back().m_strNode.GetText(), "n255");

    const std::string strLong(256, 'v');
    const std::string strMax(255, 'w');
    // A value of 256 characters leaves its field empty, one of 255 is kept whole, and the overlong
    // key is skipped. The block still yields its record.
    const TTrailList lstLong = Parse("{ node = " + strLong + " ^ model = " + strMax + " ^ " + strLong + " = 1 }", &bClean);
    EXPECT_FALSE(bClean);
    ASSERT_EQ(lstLong.size(), 1u);
    EXPECT_TRUE(lstLong[0].m_strNode.IsEmpty());
    EXPECT_EQ(std::string(lstLong[0].m_strModel.GetText()), strMax);
    Parse("{ node = Top ^ model = a.nif }", &bClean);
    EXPECT_TRUE(bClean);
}

TEST_F(GameObjectFixture, TrailsHangModelsUnderTheNamedNodesOnly)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    NiNode* pTop = DynamicCast<NiNode>(pTower->GetNode()->GetObjectByName("Top"));
    ASSERT_NE(pTop, nullptr);
    // The first block names "Top"; the second a node the model lacks.
    ASSERT_EQ(pTop->GetArrayCount(), 1u);
    EXPECT_NE(pTop->GetAt(0)->GetObjectByName("Spark"), nullptr);
    // A model with this flag is destroyed on release and not pooled, so its attached trails cannot
    // reappear on another object.
    EXPECT_NE(pTower->GetModel()->m_uFlags & TModelData::FLAG_NO_CACHE, 0u);
    int nSparks = 0;
    for (NiAVObject* p = pTower->GetNode()->GetObjectByName("Spark"); p; p = nullptr)
        ++nSparks;
    EXPECT_EQ(nSparks, 1);

    // Blocks without a node or without a model attach nothing.
    CQVarList* pVars = new CQVarList;
    CQVarObjectPtr spVars(pVars);
    // These trails replace the tower's own, which would have put one child under "Top".
    pVars->SetVar(CQSID("trails", true), str(CQString("{ model = data/models/test/spark.nif } { node = Top }")));
    CGameObject* pBare = Make("tower", 2000, 1000, 0, pVars);
    ASSERT_NE(pBare, nullptr);
    NiNode* pBareTop = DynamicCast<NiNode>(pBare->GetNode()->GetObjectByName("Top"));
    ASSERT_NE(pBareTop, nullptr);
    EXPECT_EQ(pBareTop->GetArrayCount(), 0u);
}

TEST_F(GameObjectFixture, EventSoundsOfAnotherFactionNeedAlphaPointSeven)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    ASSERT_NE(pTower, nullptr);
    pTower->SetFactionIndex(2);
    struct TCase
    {
        float m_fAlpha;
        bool m_bPlays;
    };
    // The bound is inclusive: 0.6 is silent and 0.7 plays.
    for (const TCase& c : {TCase{0.6f, false}, TCase{0.7f, true}}) {
        m_Services.m_Lines.clear();
        pTower->SetAlpha(c.m_fAlpha);
        ASSERT_FLOAT_EQ(pTower->GetAlpha(), c.m_fAlpha);
        EXPECT_EQ(pTower->PlayEventSound("start", 8), c.m_bPlays) << c.m_fAlpha;
        EXPECT_EQ(m_Services.Has("sound data/sounds/test/start.wav 8"), c.m_bPlays) << c.m_fAlpha;
    }
    // The local player's own objects play at any alpha; a missing entry
    // plays nothing.
    pTower->SetFactionIndex(1);
    pTower->SetAlpha(0.1f);
    m_Services.m_Lines.clear();
    EXPECT_TRUE(pTower->PlayEventSound("stop", 0));
    EXPECT_TRUE(m_Services.Has("sound data/sounds/test/stop.wav 0"));
    EXPECT_FALSE(pTower->PlayEventSound("explode", 0));
}
