// The actor's presentation: the selection colour by relation, the marker
// kind, the health bar's gauge rows, energy charges and linked objects.
#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actors/FactionView.h"
#include "Src/Game/Presentation/ActorDraw.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Actions/ActionFixture.h"

class ActorPresentationTest : public ActionFixture
{
protected:
    void AddDataFiles(const std::string& strData) override
    {
        ActionFixture::AddDataFiles(strData);
        const std::string strRepository = std::string(QUANDOR_TEST_DATA) + "/../../data/";
        std::filesystem::create_directories(strData + "/db/cfg");
        std::filesystem::create_directories(strData + "/db/etc");
        std::filesystem::copy_file(strRepository + "db/etc/misc_objects.dt", strData + "/db/etc/misc_objects.dt");
        std::filesystem::copy_file(strRepository + "db/cfg/selection_colors.dt",
                                   strData + "/db/cfg/selection_colors.dt");
        // The rally marker's model.
        std::filesystem::copy_file(strRepository + "models/test/banner.nif", strData + "/models/test/banner.nif");
    }
    void SetTeam(int iFaction, int iTeam) { m_pMap->GetFaction(iFaction)->SetTeam(static_cast<uint8_t>(iTeam)); }
    // A shield on the actor with that hull, switched on or off.
    CShieldController* Shield(Actor& kActor, double dHull, bool bOn)
    {
        CShieldController* pShield = new CShieldController;
        CQVarList* pParams = new CQVarList;
        pParams->AddRef();
        pParams->SetVar(K("hull"), fixp(Fx(dHull)));
        pParams->SetVar(K("max_effects"), int_(0));
        pShield->Attach(&kActor, pParams);
        pParams->Release();
        pShield->SetActive(bOn);
        return pShield;
    }
};

// The local player is slot 1 (team 1). Commandable means it takes "Move"
// or cannot move: an own walker that can move but has no "Move" is neutral.
TEST_F(ActorPresentationTest, TheSelectionColourFollowsRelationAndCommand)
{
    SetTeam(3, 1);
    struct TCase
    {
        const char* m_pszId;
        int m_iFaction;
        const char* m_pszKey;
        float m_afColor[3];
    } aCases[] = {
        {"walker", 1, "neutral", {1.0f, 1.0f, 0.3f}},   // movable, no "Move"
        {"Trooper", 1, "ours", {0.0f, 1.0f, 0.0f}},
        {"Dummy", 1, "ours", {0.0f, 1.0f, 0.0f}},       // cannot move
        {"Trooper", 3, "ally", {0.0f, 0.6f, 1.0f}},
        {"walker", 3, "neutral", {1.0f, 1.0f, 0.3f}},
        {"Trooper", 2, "enemy", {1.0f, 0.1f, 0.1f}},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(std::string(c.m_pszId) + " of " + std::to_string(c.m_iFaction));
        Actor* A = Make(c.m_pszId, 1000, 1000, c.m_iFaction);
        ASSERT_NE(A, nullptr);
        EXPECT_STREQ(SelectionColorKey(*A), c.m_pszKey);
        float afColor[3] = {};
        A->GetSelectionColor(afColor);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(afColor[i], c.m_afColor[i]);
        End(A);
    }
}

// Switching movability on gives a movement controller, "movable" and one
// "Move" action; off takes all three away.
TEST_F(ActorPresentationTest, SetMovableAddsAndTakesTheMoveActionAndController)
{
    Actor* A = Make("walker", 1000, 1000, 1);
    ASSERT_NE(A, nullptr);
    const auto Moves = [&] {
        int n = 0;
        for (CAction* p : A->GetActions())
            n += p->GetName() == K("Move") ? 1 : 0;
        return n;
    };
    ASSERT_EQ(Moves(), 0);
    struct TStep
    {
        bool m_bOn;
        bool m_bController;
        int m_iMoves;
        const char* m_pszColour;
    } aSteps[] = {
        {true, true, 1, "ours"},
        {true, true, 1, "ours"},    // a second switch adds no second action
        {false, false, 0, "ours"},  // cannot move: commandable again
        {true, true, 1, "ours"},
    };
    for (const TStep& s : aSteps) {
        A->SetMovable(s.m_bOn);
        EXPECT_EQ(A->IsMovable(), s.m_bOn);
        EXPECT_EQ(A->CWorldObject::GetMovementController() != nullptr, s.m_bController);
        EXPECT_EQ(Moves(), s.m_iMoves);
        EXPECT_STREQ(SelectionColorKey(*A), s.m_pszColour);
    }
    End(A);
}

TEST_F(ActorPresentationTest, AFlyerGetsTheCornerMarkerAndAWalkerTheGroundRing)
{
    Actor* pFlyer = Make("flyer", 1000, 1000, 2);
    Actor* pWalker = Make("walker", 1200, 1000, 1);
    ASSERT_TRUE(pFlyer && pWalker);
    const TSelectionMarker kFlyer = SelectionMarkerFor(*pFlyer);
    EXPECT_TRUE(kFlyer.m_bCorner);
    EXPECT_EQ(kFlyer.m_strName, "GameSelectionGreen");
    const TSelectionMarker kWalker = SelectionMarkerFor(*pWalker);
    EXPECT_FALSE(kWalker.m_bCorner);
    EXPECT_EQ(kWalker.m_strName, "GroundSelection");
}

TEST_F(ActorPresentationTest, NoHealthBarWithoutHealthAndTheEnemyStyleForEnemies)
{
    Actor* pShell = Make("shell", 1000, 1000, 1);
    Actor* pEnemy = Make("walker", 1200, 1000, 2);
    ASSERT_TRUE(pShell && pEnemy);
    pShell->ShowHealthBar();
    EXPECT_EQ(pShell->GetHealthBar(), nullptr);
    pEnemy->ShowHealthBar();
    CGaugePart* pGauge = HealthGaugeOf(*pEnemy);
    ASSERT_NE(pGauge, nullptr);
    EXPECT_EQ(pGauge->GetMode(), 1);
    EXPECT_EQ(pGauge->GetStyle(), "health_enemy");
    pEnemy->HideHealthBar();
    EXPECT_EQ(pEnemy->GetHealthBar(), nullptr);
}

// Rows from the top: power (when the actor has power), the first shield of
// the owner's list that is on and has a hull, then health; each a filled
// and a rest part.
TEST_F(ActorPresentationTest, GaugeRowsShowPowerAndTheFirstSwitchedOnShieldOnly)
{
    Actor* pWalker = Make("walker", 1000, 1000, 1);
    Actor* pDummy = Make("Dummy", 1400, 1000, 1);
    ASSERT_TRUE(pWalker && pDummy);
    // The owner's list holds the newest first: off 80, on 100, on 50.
    Shield(*pWalker, 50, true);
    CShieldController* pFirstOn = Shield(*pWalker, 100, true);
    Shield(*pWalker, 80, false);
    pFirstOn->SetHull(Fx(40));
    pWalker->SetPower(Fx(25));
    ASSERT_EQ(FixpToDouble(pWalker->GetMaxPower()), 50);
    CGaugePart kGauge;
    kGauge.SetMode(1);
    kGauge.m_afShieldLeft[2] = 1.0f;
    kGauge.SetOwnerObject(pWalker);
    CRecordingBars kBars;
    kGauge.Draw(60.0f, Point3(0, 0, 0), kBars);
    // Power 25 of 50, shield 40 of 100, health 100 of 100, width 60.
    ASSERT_EQ(kBars.m_Parts.size(), 5u);
    const float afLengths[] = {30, 30, 24, 36, 60};
    const float afRows[] = {-5, -5, 0, 0, 5};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(kBars.m_Parts[i].m_fLength, afLengths[i]) << i;
        EXPECT_FLOAT_EQ(kBars.m_Parts[i].m_kOffset.y, afRows[i]) << i;
        EXPECT_FLOAT_EQ(kBars.m_Parts[i].m_fHeight, 4.0f);
    }
    EXPECT_FLOAT_EQ(kBars.m_Parts[2].m_afColor[2], 1.0f);   // the shield's left colour
    EXPECT_FLOAT_EQ(kBars.m_Parts[3].m_kOffset.x, -30.0f + 24.0f);

    // No power, no shield: the health row alone.
    kGauge.SetOwnerObject(pDummy);
    kBars.m_Parts.clear();
    kGauge.Draw(60.0f, Point3(0, 0, 0), kBars);
    ASSERT_EQ(kBars.m_Parts.size(), 1u);
    EXPECT_FLOAT_EQ(kBars.m_Parts[0].m_kOffset.y, -5.0f);
}

// Above its maximum a value fills the bar in the "left" colour only; widths
// stay within 30 and 60.
TEST_F(ActorPresentationTest, AValueAboveTheMaximumIsOneFullLeftPart)
{
    Actor* pWalker = Make("walker", 1000, 1000, 1);
    ASSERT_NE(pWalker, nullptr);
    pWalker->SetVar(K("cur_progress"), fixp(Fx(150)));
    pWalker->SetVar(K("max_progress"), fixp(Fx(100)));
    CGaugePart kGauge;
    kGauge.SetOwnerObject(pWalker);
    kGauge.m_afHullLeft[0] = 1.0f;
    CRecordingBars kBars;
    kGauge.Draw(90.0f, Point3(0, 0, 0), kBars);
    ASSERT_EQ(kBars.m_Parts.size(), 1u);
    EXPECT_FLOAT_EQ(kBars.m_Parts[0].m_fLength, 60.0f);
    EXPECT_FLOAT_EQ(kBars.m_Parts[0].m_afColor[0], 1.0f);
    EXPECT_FLOAT_EQ(kBars.m_Parts[0].m_kOffset.x, -30.0f);
}

TEST_F(ActorPresentationTest, NineChargesWithAMaximumOfThreeAttachTheModelOfThree)
{
    CQVarList* pVars = new CQVarList;
    pVars->AddRef();
    pVars->SetVar(K("max_energy_charges"), int_(3));
    pVars->SetVar(K("charge_attachment_point"), str("Facing"));
    pVars->SetVar(K("charge_attachment02"), str("data/models/test/missing.nif"));
    pVars->SetVar(K("charge_attachment03"), str("data/models/test/walker.nif"));
    Actor* A = Make("walker", 1000, 1000, 1, pVars);
    pVars->Release();
    ASSERT_NE(A, nullptr);
    EXPECT_TRUE(A->CanAddEnergyCharge());
    A->SetEnergyCharges(9);
    EXPECT_EQ(A->GetEnergyCharges(), 3);
    EXPECT_FALSE(A->CanAddEnergyCharge());
    auto* pAttachments = static_cast<CAttachmentsController*>(A->GetAttachments(false));
    ASSERT_NE(pAttachments, nullptr);
    EXPECT_EQ(pAttachments->GetAttachments().size(), 1u);
    // Down to two: the third's model goes, the second's cannot be had.
    A->SetEnergyCharges(2);
    EXPECT_EQ(A->GetEnergyCharges(), 2);
    EXPECT_EQ(pAttachments->GetAttachments().size(), 0u);
}

TEST_F(ActorPresentationTest, ALinkedObjectAddedTwiceIsKeptOnce)
{
    Actor* A = Make("walker", 1000, 1000, 1);
    Actor* B = Make("walker", 1200, 1000, 1);
    ASSERT_TRUE(A && B);
    A->AddLinkedObject(B);
    A->AddLinkedObject(B);
    A->AddLinkedObject(nullptr);
    ASSERT_EQ(A->GetLinkedObjects().size(), 1u);
    EXPECT_EQ(A->GetLinkedObjects()[0], static_cast<uint32_t>(B->GetHandle()));
    A->RemoveLinkedObject(B);
    EXPECT_TRUE(A->GetLinkedObjects().empty());
}

// The rally marker is this machine's own: an asynchronous "RallyPoint" at
// the rally point for the local player's actors only, one at a time, made
// without a draw of the map's generator or a synchronised id.
TEST_F(ActorPresentationTest, TheRallyMarkerStandsForTheLocalPlayerOnlyAndIsKeptOnThisMachine)
{
    Actor* pOwn = Make("walker", 1000, 1000, 1);
    Actor* pEnemy = Make("walker", 1400, 1000, 2);
    Actor* pNoPoint = Make("walker", 1000, 1400, 1);
    ASSERT_TRUE(pOwn && pEnemy && pNoPoint);
    for (Actor* p : {pOwn, pEnemy})
        CQVarObject::SetXPoint3(Fx(1500), Fx(1200), Fx(0), *p, K("rally_point"));
    CQMTRandom* pRandom = m_pMap->GetRandom();
    ASSERT_NE(pRandom, nullptr);
    const CQMTRandom kBefore = *pRandom;
    const int32_t iLastId = m_pMap->GetLastMapId();
    const auto Marker = [](Actor& a) -> CMapObject* {
        const int h = a.GetIntDefault(K("rally_object"), 0);
        return h > 0 ? CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(h))) : nullptr;
    };

    pOwn->ShowRallyPoint(true);
    CMapObject* pFirst = Marker(*pOwn);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_NE(CAsyncGameObject::DynamicCast(pFirst), nullptr);
    EXPECT_TRUE(pFirst->IsSilent());
    EXPECT_EQ(pFirst->GetDefinition() ? pFirst->GetDefinition()->m_kId : CQSID(), K("RallyPoint"));
    EXPECT_EQ(FixpToDouble(pFirst->GetPosition().x), 1500);
    EXPECT_EQ(FixpToDouble(pFirst->GetPosition().y), 1200);
    const uint32_t hFirst = pFirst->GetHandle();

    // Shown again without a hide: the first marker gives way to the second.
    pOwn->ShowRallyPoint(true);
    CMapObject* pSecond = Marker(*pOwn);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_TRUE(FindObjectByID(hFirst) == nullptr || FindObjectByID(hFirst) == pSecond) << "the first one stands";

    // Other players' actors and actors without a point show nothing.
    pEnemy->ShowRallyPoint(true);
    EXPECT_FALSE(pEnemy->HasVar(K("rally_object")));
    pNoPoint->ShowRallyPoint(true);
    EXPECT_FALSE(pNoPoint->HasVar(K("rally_object")));

    const uint32_t hSecond = pSecond->GetHandle();
    pOwn->ShowRallyPoint(false);
    EXPECT_EQ(FindObjectByID(hSecond), nullptr);
    EXPECT_EQ(Marker(*pOwn), nullptr);

    // A stale handle (a loaded game's) naming another object of this machine
    // leaves that object standing.
    CMapObject* pOther = CMapObject::Create(CQSID(), Vec3{Fx(1800), Fx(1800), Fx(0)}, 0, nullptr,
                                            "data/models/test/walker.nif", &CAsyncGameObject::s_ClassRecord, 0);
    ASSERT_NE(pOther, nullptr);
    pOwn->SetInt(K("rally_object"), static_cast<int>(pOther->GetHandle()));
    pOwn->ShowRallyPoint(false);
    EXPECT_EQ(FindObjectByID(pOther->GetHandle()), pOther);
    DestroyMapObject(pOther);

    EXPECT_EQ(m_pMap->GetLastMapId(), iLastId);
    CQMTRandom kAfter = *pRandom;
    CQMTRandom kExpected = kBefore;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kAfter.Next(), kExpected.Next()) << i;
    for (Actor* p : {pOwn, pEnemy, pNoPoint})
        End(p);
}

// A resource change reaches the faction's stock; money changes of the local
// player's drawn, visible actors float above them with the localised text.
TEST_F(ActorPresentationTest, ResourceChangesReachTheFactionAndFloatAboveOwnDrawnActors)
{
    std::unique_ptr<CQTexts> spTexts;
    if (!g_Texts)
        spTexts = std::make_unique<CQTexts>();
    g_Texts->Add("ft_add_res", CQStringW::FromUtf8("+%d money"));
    g_Texts->Add("ft_sub_res", CQStringW::FromUtf8("-%d money"));
    CRecordingFloatingTexts kTexts;
    IFloatingTexts::SetCurrent(&kTexts);
    Actor* pOwn = Make("walker", 1000, 1000, 1);
    Actor* pEnemy = Make("walker", 1400, 1000, 2);
    ASSERT_TRUE(pOwn && pEnemy && pOwn->GetModel() && pOwn->GetModel()->GetRoot());
    CBaseFaction* pMine = pOwn->GetFactionObject();
    CBaseFaction* pTheirs = pEnemy->GetFactionObject();
    ASSERT_TRUE(pMine && pTheirs);
    pMine->GetRes().m_iRes = 100;
    pMine->GetRes().m_iPoints = 10;
    pTheirs->GetRes().m_iRes = 100;

    // Not drawn: the stock changes, nothing floats.
    pOwn->RemoveFromVisualList();
    ASSERT_FALSE(pOwn->IsInVisualList());
    pOwn->ShowResourceGain(1, 25);
    EXPECT_EQ(pMine->GetRes().m_iRes, 125);
    EXPECT_TRUE(kTexts.m_Texts.empty());

    pOwn->AddToVisualList();
    ASSERT_TRUE(pOwn->IsInVisualList());
    ASSERT_GE(pOwn->GetAlpha(), 0.51f);
    pOwn->ShowResourceGain(1, 25);
    pOwn->ShowResourceLoss(1, 40);
    EXPECT_EQ(pMine->GetRes().m_iRes, 110);
    ASSERT_EQ(kTexts.m_Texts.size(), 2u);
    EXPECT_EQ(kTexts.m_Texts[0].m_strText, "+25 money");
    EXPECT_EQ(kTexts.m_Texts[1].m_strText, "-40 money");
    // Above the walker's "pt_top" node.
    NiAVObject* pTop = pOwn->GetModel()->GetRoot()->GetObjectByName("pt_top");
    ASSERT_NE(pTop, nullptr);
    EXPECT_EQ(kTexts.m_Texts[0].m_kAt.x, pTop->GetWorldTranslate().x);
    EXPECT_EQ(kTexts.m_Texts[0].m_kAt.y, pTop->GetWorldTranslate().y);
    EXPECT_EQ(kTexts.m_Texts[0].m_kAt.z, pTop->GetWorldTranslate().z);
    // Without one (the model set-up adds it; this actor's is taken away):
    // the position, raised by the bound radius (at most 500).
    Actor* pPlain = Make("Dummy", 1200, 1200, 1);
    ASSERT_TRUE(pPlain && pPlain->GetModel() && pPlain->GetModel()->GetRoot());
    ASSERT_NE(pPlain->GetModel()->GetRoot(), pOwn->GetModel()->GetRoot());
    NiAVObject* pPlainTop = pPlain->GetModel()->GetRoot()->GetObjectByName("pt_top");
    ASSERT_TRUE(pPlainTop && pPlainTop->GetParent());
    RefPtr<NiAVObject> spKept(pPlainTop);
    pPlainTop->GetParent()->DetachChild(pPlainTop);
    ASSERT_EQ(pPlain->GetModel()->GetRoot()->GetObjectByName("pt_top"), nullptr);
    pPlain->AddToVisualList();
    pPlain->ShowFloatingText("plain");
    ASSERT_EQ(kTexts.m_Texts.size(), 3u);
    const float fRaise = std::min(pPlain->GetModel()->GetRoot()->GetWorldBound().m_fRadius, 500.0f);
    EXPECT_GT(fRaise, 0.0f);
    EXPECT_FLOAT_EQ(kTexts.m_Texts[2].m_kAt.x, 1200.0f);
    EXPECT_FLOAT_EQ(kTexts.m_Texts[2].m_kAt.y, 1200.0f);
    EXPECT_FLOAT_EQ(kTexts.m_Texts[2].m_kAt.z, static_cast<float>(FixpToDouble(pPlain->GetPosition().z)) + fRaise);
    End(pPlain);

    // Population, another player's money and unknown indices show nothing;
    // the unknown ones change nothing either.
    kTexts.m_Texts.clear();
    pOwn->ShowResourceGain(2, 3);
    EXPECT_EQ(pMine->GetRes().m_iPoints, 13);
    pEnemy->AddToVisualList();
    pEnemy->ShowResourceLoss(1, 30);
    EXPECT_EQ(pTheirs->GetRes().m_iRes, 70);
    for (int iIndex : {0, 6, -1}) {
        pOwn->ShowResourceGain(iIndex, 1000);
        EXPECT_EQ(pMine->GetRes().m_iRes, 110) << iIndex;
        EXPECT_EQ(pMine->GetRes().m_iPoints, 13) << iIndex;
        EXPECT_EQ(pMine->GetRes().m_dwOwner, 0u) << iIndex;
    }
    EXPECT_TRUE(kTexts.m_Texts.empty());

    // Too faint to be seen: no text.
    pOwn->SetAlpha(0.3f);
    ASSERT_LT(pOwn->GetAlpha(), 0.51f);
    pOwn->ShowFloatingText("faint");
    EXPECT_TRUE(kTexts.m_Texts.empty());
    IFloatingTexts::SetCurrent(nullptr);
    End(pOwn);
    End(pEnemy);
}

// The localised text is never a format: only its first "%d" takes the amount.
TEST(FloatingTextFormat, OnlyTheFirstPercentDTakesTheAmount)
{
    struct TCase
    {
        const char* m_pszText;
        int m_iAmount;
        const char* m_pszExpected;
    } aCases[] = {
        {"+%d money", 25, "+25 money"},
        {"", 7, "7"},
        {"%s %n %d %d", 3, "%s %n 3 %d"},
        {"no number", 9, "no number"},
    };
    for (const TCase& c : aCases)
        EXPECT_EQ(FormatAmountText(c.m_pszText, c.m_iAmount), c.m_pszExpected) << c.m_pszText;
}

// Gauge colours come from ui.ProgressColors of the colour state: bytes as
// 0..1, alpha opaque when left out; anything missing or malformed is the
// all-zero colour.
TEST(GaugeColors, TheStyleReadsUiProgressColorsAndMissingEntriesAreZero)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    const char* pszScript =
        "ui = { ProgressColors = {\n"
        "  health = { left = {0, 255, 51, 255}, right = {255, 0, 0} },\n"
        "  power = { left = {0, 0, 300, 102}, right = {10, 20, 30, 40} },\n"
        "  shield = { left = {1, 2}, right = \"blue\" },\n"
        "} }\n";
    ASSERT_EQ(luaL_dostring(L, pszScript), 0) << lua_tostring(L, -1);
    CGaugePart::SetColorState(L);
    struct TCase
    {
        const char* m_pszStyle;
        float m_afHullLeft[4], m_afHullRight[4];
    } aCases[] = {
        {"health", {0.0f, 1.0f, 0.2f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"health_enemy", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    const float afPowerLeft[4] = {0.0f, 0.0f, 1.0f, 0.4f};
    const float afPowerRight[4] = {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f};
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.m_pszStyle);
        CGaugePart kGauge;
        kGauge.SetStyle(c.m_pszStyle);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(kGauge.m_afHullLeft[i], c.m_afHullLeft[i]) << i;
            EXPECT_FLOAT_EQ(kGauge.m_afHullRight[i], c.m_afHullRight[i]) << i;
            // Every style shares the power and shield rows.
            EXPECT_FLOAT_EQ(kGauge.m_afPowerLeft[i], afPowerLeft[i]) << i;
            EXPECT_FLOAT_EQ(kGauge.m_afPowerRight[i], afPowerRight[i]) << i;
            EXPECT_EQ(kGauge.m_afShieldLeft[i], 0.0f) << "two numbers are no colour";
            EXPECT_EQ(kGauge.m_afShieldRight[i], 0.0f) << "a text is no colour";
        }
    }
    EXPECT_EQ(lua_gettop(L), 0) << "the stack is left as it was";
    // Without a colour state everything is zero.
    CGaugePart::SetColorState(nullptr);
    CGaugePart kGauge;
    kGauge.SetStyle("health");
    EXPECT_EQ(kGauge.m_afHullLeft[1], 0.0f);
    lua_close(L);
}

namespace
{
// Notes the selection records asked for.
class MarkerServices : public ActorServices
{
public:
    CQObject* CreateSelectionRecord(uint32_t uHandle, const char* pszPartClass, const char* pszStyle) override
    {
        m_Asked.push_back(std::to_string(uHandle) + " " + pszPartClass + " " + pszStyle);
        return nullptr;
    }
    std::vector<std::string> m_Asked;
};
}  // namespace

// Half visible is not enough to be selected; the selection marker hides the
// health bar and is the corner part for a flyer, the ground ring otherwise.
TEST_F(ActorPresentationTest, OnlyAnActorSeenAtLeastHalfIsSelectableAndItsMarkerHidesTheBar)
{
    Actor* pWalker = Make("walker", 1000, 1000, 1);
    Actor* pFlyer = Make("flyer", 1400, 1000, 2);
    ASSERT_TRUE(pWalker && pFlyer);
    EXPECT_TRUE(pWalker->IsSelectable());
    for (const auto& [fAlpha, bSelectable] : {std::pair{0.3f, false}, std::pair{0.8f, true}}) {
        pWalker->SetAlpha(fAlpha);
        EXPECT_EQ(pWalker->IsSelectable(), bSelectable) << pWalker->GetAlpha();
    }
    ASSERT_TRUE(pWalker->SetVar(K("selectable"), char_(0)));
    EXPECT_FALSE(pWalker->IsSelectable()) << "the map object's own refusal stands";

    MarkerServices kServices;
    IMapObjectServices::SetCurrent(&kServices);
    pWalker->ShowHealthBar();
    ASSERT_NE(pWalker->GetHealthBar(), nullptr);
    pWalker->CreateSelectionVisual();
    EXPECT_EQ(pWalker->GetHealthBar(), nullptr);
    pFlyer->CreateSelectionVisual();
    IMapObjectServices::SetCurrent(&m_Services);
    ASSERT_EQ(kServices.m_Asked.size(), 2u);
    EXPECT_EQ(kServices.m_Asked[0], std::to_string(pWalker->GetHandle()) + " CGroundSelectionPart GroundSelection");
    EXPECT_EQ(kServices.m_Asked[1], std::to_string(pFlyer->GetHandle()) + " CCornerSelectionPart GameSelectionGreen");
}
