// Experience: gains by kind, sharing with allies, the levels reached from
// the game's thresholds, their look, critical hits and kills.
#include <fstream>

#include "Src/Common/Animation/CAttachment.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "Src/Game/Actors/ActorWorld.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSourceTexture.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Game/Actions/KindsFixture.h"
#include "tests/Game/Actors/ScriptedRandom.h"

namespace
{
class HookWorld : public IActorWorld
{
public:
    void CallProgram(Actor&, const char* pszFunction, CQVarObject*) override { m_Calls.emplace_back(pszFunction); }
    std::vector<std::string> m_Calls;
};

}  // namespace

class ExperienceTest : public KindsFixture
{
protected:
    // Two 2x2 true-colour images for the level textures.
    void AddDataFiles(const std::string& strData) override
    {
        KindsFixture::AddDataFiles(strData);
        std::filesystem::create_directories(strData + "/textures/test");
        for (const char* pszName : {"level1.tga", "mask1.tga"}) {
            std::ofstream kFile(strData + "/textures/test/" + pszName, std::ios::binary);
            const unsigned char aHeader[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
            kFile.write(reinterpret_cast<const char*>(aHeader), sizeof(aHeader));
            for (int i = 0; i < 4; ++i)
                kFile.put(static_cast<char>(40 * i)).put('\x10').put('\x20');
        }
    }
    void SetUp() override
    {
        KindsFixture::SetUp();
        m_pOldWorld = &IActorWorld::Get();
        IActorWorld::SetCurrent(&m_World);
        m_pMap->ScriptRandom(&m_Random);
    }
    void TearDown() override
    {
        m_pMap->ScriptRandom(nullptr);
        IActorWorld::SetCurrent(m_pOldWorld);
        KindsFixture::TearDown();
    }
    double XP(Actor* p) { return FixpToDouble(p->GetXP()); }
    void SetLevels(const char* pszLevels)
    {
        CQVarObjectPtr spSection = g_Data->GetSection(K("experience"));
        ASSERT_TRUE(spSection);
        spSection->SetVar(K("levels"), str(CQString(pszLevels)));
    }

    HookWorld m_World;
    IActorWorld* m_pOldWorld = nullptr;
    CountingRandom m_Random;
};

// An actor without "xp" gains nothing and shares nothing; a kill with the
// amount 0 is worth the setting's 100, and "xp_boost_mod" 50 makes every
// gain half as much again.
TEST_F(ExperienceTest, GainsFollowTheSettingsAndTheActorsMultipliers)
{
    Actor* pNone = Make("xpnone", 1000, 1000, 1);
    Actor* pAlly = Make("xpsoldier", 1100, 1000, 1);
    Actor* pPlain = Make("xpsoldier", 3000, 3000, 1);
    Actor* pBoosted = Make("xpboosted", 5000, 5000, 3);
    ASSERT_NE(pNone, nullptr);
    ASSERT_NE(pBoosted, nullptr);
    EXPECT_FALSE(pNone->GainKillXP("killing_blow", TFixp{}, false));
    EXPECT_EQ(XP(pNone), 0.0);
    EXPECT_EQ(XP(pAlly), 0.0);

    EXPECT_TRUE(pPlain->GainKillXP("killing_blow", TFixp{}, false));
    EXPECT_EQ(XP(pPlain), 100.0);
    struct TCase
    {
        const char* pszKind;
        double dAmount;
        double dPlain;     // expected gain without mods
    };
    // heal 5 %, damage 1 %, a death in sight 5 when 0, another kind as given.
    const TCase aCases[] = {{"heal", 40, 2}, {"damage_done", 50, 0.5}, {"enemy_dies_in_sight", 0, 5}, {"custom", 7, 7}};
    for (const TCase& c : aCases) {
        const double dBefore = XP(pBoosted);
        pBoosted->GainKillXP(c.pszKind, Fx(c.dAmount), false);
        EXPECT_NEAR(XP(pBoosted) - dBefore, c.dPlain * 1.5, 1e-4) << c.pszKind;
    }
    const double dBefore = XP(pBoosted);
    pBoosted->GainKillXP("killing_blow", TFixp{}, false);
    EXPECT_EQ(XP(pBoosted) - dBefore, 150.0);
}

// Levels 100, 200, 300, 400 are reached at 100, 300, 600 and 1000; a list
// of two entries stops at level 2, and setting a level beyond it takes the
// last threshold.
TEST_F(ExperienceTest, TheLevelComesFromTheRunningThresholds)
{
    Actor* p = Make("xpsoldier", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    struct TCase
    {
        double dXP;
        int iLevel;
    };
    const TCase aCases[] = {{0, 0}, {99, 0}, {100, 1}, {299, 1}, {300, 2}, {599, 2}, {600, 3}, {999, 3}, {1000, 4},
                            {5000, 4}};
    for (const TCase& c : aCases) {
        p->SetLevelValue(0);
        p->GainKillXP("custom", Fx(c.dXP), false);
        EXPECT_EQ(p->GetLevel(), c.iLevel) << c.dXP;
    }
    EXPECT_EQ(p->SetLevelValue(3), Fx(600));
    EXPECT_EQ(p->SetLevelValue(0), Fx(0));

    SetLevels("100,200");
    p->GainKillXP("custom", Fx(5000), false);
    EXPECT_EQ(p->GetLevel(), 2);
    EXPECT_EQ(p->SetLevelValue(4), Fx(300));
    EXPECT_EQ(p->GetLevel(), 2);
}

// A kill of the killer (mod 50, area 500) gives each allied unit within 500
// half the raw 100, to which the ally's own boost applies; nobody shares
// what was shared, and enemies and units further away get nothing.
TEST_F(ExperienceTest, AKillIsSharedOnceWithAlliesInTheArea)
{
    Actor* pKiller = Make("xpkiller", 1000, 1000, 1);
    Actor* pNear = Make("xpsoldier", 1300, 1000, 1);
    Actor* pBoosted = Make("xpboosted", 1000, 1400, 1);
    Actor* pFar = Make("xpsoldier", 1000, 1700, 1);   // 700 from the killer, 300 from the boosted one
    Actor* pEnemy = Make("xpsoldier", 900, 1000, 2);
    ASSERT_NE(pFar, nullptr);
    m_pMap->GetFaction(2)->SetTeam(2);
    pKiller->GainKillXP("killing_blow", TFixp{}, false);
    EXPECT_EQ(XP(pKiller), 100.0);
    EXPECT_EQ(XP(pNear), 50.0);
    EXPECT_EQ(XP(pBoosted), 75.0);
    EXPECT_EQ(XP(pFar), 0.0);
    EXPECT_EQ(XP(pEnemy), 0.0);
}

// A critical hit of a fresh motivated actor promotes it to level 1 (its
// crit chance grows by 5) and calls its hook; at level 1 it draws nothing
// and is not promoted, but the hook is still called. A kill counts for the
// definition and calls its kill hook.
TEST_F(ExperienceTest, ACriticalHitPromotesOnlyAFreshActor)
{
    Actor* p = Make("xpmotivated", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    m_Random.m_uValue = 12;   // 0.0012 % of the way: below motivation 100
    m_Services.m_Selected.push_back(p);   // the level shows while it is selected
    m_Events.m_Events.clear();
    p->OnCriticalHit();
    EXPECT_EQ(m_Random.m_iDraws, 1);
    EXPECT_EQ(p->GetLevel(), 1);
    EXPECT_EQ(XP(p), 100.0);
    fixp kChance;
    ASSERT_TRUE(p->GetVar(K("crit_chance"), kChance));
    EXPECT_EQ(kChance.m_xValue, Fx(10));
    str kName;
    ASSERT_TRUE(p->GetVar(K("name_var"), kName));
    EXPECT_STREQ(kName.m_Text.GetText(), "Promoted");
    ASSERT_FALSE(m_Events.m_Events.empty());
    EXPECT_EQ(m_Events.m_Events.back().rfind("UNIT_XP", 0), 0u);
    EXPECT_EQ(m_World.m_Calls, std::vector<std::string>{"OnCrit"});

    p->GainKillXP("custom", Fx(50), false);
    p->OnCriticalHit();
    EXPECT_EQ(m_Random.m_iDraws, 1);
    EXPECT_EQ(XP(p), 150.0);
    EXPECT_EQ(m_World.m_Calls, (std::vector<std::string>{"OnCrit", "OnCrit"}));

    const int iKills = p->GetDefinition()->m_kTotals.m_iKills;
    p->OnKillEnemy(nullptr);
    EXPECT_EQ(p->GetDefinition()->m_kTotals.m_iKills, iKills + 1);
    EXPECT_EQ(m_World.m_Calls.back(), "OnKill");
}

// Without an own "crit_chance" the hit is critical when the draw mod 100 is
// below the level's entry of the list "0,5,10,15,20"; level 0 draws nothing,
// and a level past the list's end has no chance.
TEST_F(ExperienceTest, TheLevelsCriticalChanceComesFromTheExperienceList)
{
    Actor* p = Make("xpsoldier", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    const auto Roll = [&](int iLevel, uint32_t uDraw) {
        p->SetLevelValue(iLevel);
        m_Random.m_uValue = uDraw;
        TDamageInfo* pHit = new TDamageInfo(p, Fx(10), CQSID(), nullptr);
        pHit->AddRef();
        const bool bCritical = pHit->RollCritical();
        pHit->Release();
        return bCritical;
    };
    struct TCase
    {
        int iLevel;
        uint32_t uDraw;
        bool bCritical;
    };
    const TCase aCases[] = {{1, 4, true},    {1, 5, false},   {2, 109, true}, {2, 110, false},
                            {4, 19, true},   {4, 20, false},  {3, 214, true}, {0, 0, false}};
    for (const TCase& c : aCases)
        EXPECT_EQ(Roll(c.iLevel, c.uDraw), c.bCritical) << c.iLevel << " " << c.uDraw;
    m_Random.m_iDraws = 0;
    EXPECT_FALSE(Roll(0, 0));
    EXPECT_EQ(m_Random.m_iDraws, 0);
    EXPECT_EQ(IActorWorld::Get().GetLevelCritChance(4), 20);
    EXPECT_EQ(IActorWorld::Get().GetLevelCritChance(5), 0);
    EXPECT_EQ(IActorWorld::Get().GetLevelCritChance(-1), 0);
}

// A trooper's level names it; a missing name or table changes nothing else.
TEST_F(ExperienceTest, ALevelGivesTheTrooperItsName)
{
    Actor* p = Make("Trooper", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->GainKillXP("killing_blow", TFixp{}, false));
    str kName;
    ASSERT_TRUE(p->GetVar(K("name_var"), kName));
    EXPECT_STREQ(kName.m_Text.GetText(), "Trooper Private");
    Actor* pSoldier = Make("xpsoldier", 2000, 1000, 1);
    EXPECT_TRUE(pSoldier->GainKillXP("killing_blow", TFixp{}, false));
    EXPECT_EQ(pSoldier->GetLevel(), 1);
}

namespace
{
const char* BaseFile(NiAVObject* pGeometry)
{
    auto* pTexturing = DynamicCast<NiTexturingProperty>(pGeometry->GetPropertyByType(NiProperty::TEXTURING));
    NiTexturingProperty::Map* pMap = pTexturing ? pTexturing->GetBaseMap() : nullptr;
    auto* pTexture = pMap ? DynamicCast<NiSourceTexture>(pMap->GetTexture()) : nullptr;
    return pTexture && pTexture->GetFileName() ? pTexture->GetFileName() : "none";
}

NiTriShape* TexturedShape(NiNode* pParent)
{
    NiTriShape* pShape = new NiTriShape;
    pShape->AttachProperty(new NiTexturingProperty);
    pParent->AttachChild(pShape);
    return pShape;
}
}  // namespace

// A level's texture goes on every textured geometry of the model outside
// its attachments, with the level's mask as shader map 3; a level whose
// texture file is missing changes no geometry, and its name still applies.
TEST_F(ExperienceTest, ALevelRetexturesTheModelOutsideItsAttachments)
{
    Actor* p = Make("xpsoldier", 1000, 1000, 1);
    ASSERT_NE(p, nullptr);
    NiNode* pRoot = new NiNode;
    NiTriShape* pBody = TexturedShape(pRoot);
    NiNode* pLimb = new NiNode;
    pRoot->AttachChild(pLimb);
    NiTriShape* pArm = TexturedShape(pLimb);
    NiNode* pHung = new NiNode;
    pRoot->AttachChild(pHung);
    NiTriShape* pSword = TexturedShape(pHung);
    NiTriShape* pBare = new NiTriShape;
    pRoot->AttachChild(pBare);
    ASSERT_TRUE(p->SetModelData(new TModelData(pRoot)));
    ASSERT_EQ(p->GetModel()->GetRoot(), pRoot);
    CAttachment* pAttachment = new CAttachment;
    pAttachment->AddRef();
    BindNodeToWorldObject(pAttachment, pHung);

    CQVarObjectPtr spTextures = p->GetChild(K("xp_textures"), true);
    spTextures->SetVar(K("1"), str(CQString("data/textures/test/level1.tga")));
    spTextures->SetVar(K("2"), str(CQString("data/textures/test/missing.tga")));
    p->GetChild(K("xp_textures_masks"), true)->SetVar(K("1"), str(CQString("data/textures/test/mask1.tga")));
    CQVarObjectPtr spNames = p->GetChild(K("xp_names"), true);
    spNames->SetVar(K("2"), str(CQString("Veteran")));

    p->SetLevelValue(1);
    p->ApplyLevel();
    for (NiTriShape* pShape : {pBody, pArm}) {
        EXPECT_STREQ(BaseFile(pShape), "data/textures/test/level1.tga");
        auto* pTexturing = DynamicCast<NiTexturingProperty>(pShape->GetPropertyByType(NiProperty::TEXTURING));
        NiTexturingProperty::ShaderMap* pMask = pTexturing->GetShaderMap(3);
        ASSERT_NE(pMask, nullptr);
        auto* pMaskTexture = DynamicCast<NiSourceTexture>(pMask->GetTexture());
        ASSERT_NE(pMaskTexture, nullptr);
        EXPECT_STREQ(pMaskTexture->GetFileName(), "data/textures/test/mask1.tga");
        EXPECT_EQ(pTexturing->GetBaseMap()->m_eClamp, static_cast<uint32_t>(NiTexturingProperty::WRAP_S_WRAP_T));
        EXPECT_EQ(pTexturing->GetBaseMap()->m_eFilter, static_cast<uint32_t>(NiTexturingProperty::FILTER_BILERP));
        EXPECT_EQ(pTexturing->GetBaseMap()->m_uiTexCoord, 0u);
    }
    EXPECT_STREQ(BaseFile(pSword), "none");
    EXPECT_EQ(pBare->GetPropertyByType(NiProperty::TEXTURING), nullptr);

    p->SetLevelValue(2);
    p->ApplyLevel();
    EXPECT_STREQ(BaseFile(pBody), "data/textures/test/level1.tga");
    str kName;
    ASSERT_TRUE(p->GetVar(K("name_var"), kName));
    EXPECT_STREQ(kName.m_Text.GetText(), "Veteran");

    BindNodeToWorldObject(nullptr, pHung);
    pAttachment->Done();
    pAttachment->Release();
}
