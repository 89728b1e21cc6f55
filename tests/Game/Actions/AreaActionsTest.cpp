// Area actions on the actor test map: the marker's aura gives the actors in
// its range the actions of their entry (by map name, else by definition)
// and takes them away when they leave; the local interface hears of its
// own player's actors only.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/AreaActions.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
const char* const kAreaDefinitions = R"(
action Grenade {
	visible = 1
}
action Heal {
	visible = 1
}
action Flare {
	visible = 1
}
action Recharge {
	visible = 1
	power = 10
}
Unit charged_soldier {
	hull = 80
	battery = 50
}
AreaActionsGizmo area_marker {
	faction = 1
	AreaActions area {
		range = 400
		faction = all
		soldier {
			Stop = 0
			Grenade = 1
			Flare = 2
		}
		captain_rex {
			Heal = 0
		}
		critter {
			Flare = 0
		}
		charged_soldier {
			Recharge = 1
		}
	}
}
)";

class AreaActionsTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kAreaDefinitions; }
    void AddSuiteFiles(const std::string& strData) override
    {
        std::string strFolder = strData;
        strFolder += "/db/actions";
        std::filesystem::create_directories(strFolder);
        std::string strFrom = Repository();
        strFrom += "db/actions/default.dt";
        std::filesystem::copy_file(strFrom, strFolder + "/default.dt");
        std::string strSwitches = Repository();
        strSwitches += "db/units/switches.dt";
        std::filesystem::copy_file(strSwitches, strData + "/db/units/switches.dt");
    }
    void SetUp() override
    {
        ScriptedActorFixture::SetUp();
        IUIEvents::SetCurrent(&m_Events);
        m_pGizmo = CMapObject::Create(K("area_marker"), Vec3{Fx(1000), Fx(1000), Fx(0)}, 0, nullptr, "", nullptr, 0);
        ASSERT_NE(m_pGizmo, nullptr);
        m_pGizmo->AddRef();
        m_pArea = AreaActions::DynamicCast(m_pGizmo->FindController(&AreaActions::s_ClassRecord));
        ASSERT_NE(m_pArea, nullptr);
    }
    void TearDown() override
    {
        if (m_pGizmo) {
            m_pGizmo->Done();
            m_pGizmo->Release();
        }
        IUIEvents::SetCurrent(nullptr);
        ScriptedActorFixture::TearDown();
    }
    void Tick(double dTime)
    {
        m_pMap->SetLogicTime(Fx(dTime));
        m_pArea->UpdatePhase2(static_cast<float>(dTime));
    }
    // The area events heard, "NAME argOfficer=<handle>".
    std::vector<std::string> AreaEvents()
    {
        std::vector<std::string> vecOut;
        for (const std::string& s : m_Events.m_Events)
            if (s.find("AREAACTIONS") != std::string::npos)
                vecOut.push_back(s);
        return vecOut;
    }
    static std::string Event(const char* pszName, Actor* p)
    {
        std::string s = pszName;
        s += " argOfficer=";
        s += std::to_string(p->CMapObject::GetHandle());
        return s;
    }
    int Count(Actor* p, const char* pszAction)
    {
        int n = 0;
        for (CAction* pAction : p->GetActions())
            n += pAction->GetName() == K(pszAction) ? 1 : 0;
        return n;
    }
    void Name(Actor* p, const char* pszName)
    {
        m_pMap->GetNamedThings().m_vecNamedObjects.emplace_back(pszName, int32_t(p->CMapObject::GetHandle()));
    }

    CMapObject* m_pGizmo = nullptr;
    AreaActions* m_pArea = nullptr;
};
}  // namespace

TEST_F(AreaActionsTest, TheMarkerRevealsNothingAndKeepsItsOwnFaction)
{
    int iSight = -1;
    EXPECT_TRUE(m_pGizmo->GetInt(K("sight"), iSight));
    EXPECT_EQ(iSight, 0);
    EXPECT_EQ(m_pGizmo->GetFaction(), 1);
}

TEST_F(AreaActionsTest, ActorsInRangeGetTheirEntrysActionsUntilTheyLeave)
{
    m_Services.m_iLocalSlot = 1;
    Actor* pSoldier = Make("soldier", 1100, 1000, 1);
    Actor* pFar = Make("soldier", 3000, 1000, 1);
    Actor* pForeign = Make("soldier", 1000, 1100, 2);
    Actor* pWalker = Make("walker", 1000, 1200, 1);   // no entry
    ASSERT_EQ(Count(pSoldier, "Stop"), 1);
    Tick(1);
    EXPECT_EQ(Count(pSoldier, "Grenade"), 1);
    EXPECT_EQ(Count(pSoldier, "Flare"), 1);
    // An action it already has is added a second time.
    EXPECT_EQ(Count(pSoldier, "Stop"), 2);
    EXPECT_EQ(pSoldier->FindAction(K("Grenade"))->GetAreaObject(), m_pGizmo->GetHandle());
    EXPECT_EQ(Count(pFar, "Grenade"), 0);
    EXPECT_EQ(Count(pWalker, "Grenade"), 0);
    EXPECT_EQ(Count(pWalker, "Flare"), 0);
    // Another player's actor gets the actions, but this interface hears
    // only of its own player's.
    EXPECT_EQ(Count(pForeign, "Grenade"), 1);
    EXPECT_EQ(AreaEvents(), std::vector<std::string>{Event("UNIT_AREAACTIONSON", pSoldier)});

    m_Events.m_Events.clear();
    pSoldier->SetPos(Vec3{Fx(2500), Fx(1000), Fx(0)});
    pForeign->SetPos(Vec3{Fx(2500), Fx(1500), Fx(0)});
    Tick(2);
    EXPECT_EQ(Count(pSoldier, "Grenade"), 0);
    EXPECT_EQ(Count(pSoldier, "Flare"), 0);
    EXPECT_EQ(Count(pSoldier, "Stop"), 1);
    EXPECT_EQ(Count(pForeign, "Grenade"), 0);
    EXPECT_EQ(AreaEvents(), std::vector<std::string>{Event("UNIT_AREAACTIONSOFF", pSoldier)});
}

TEST_F(AreaActionsTest, AMapNameEntryWinsOverTheDefinitionsAndDefaultsNeedAValue)
{
    Actor* pRex = Make("soldier", 1100, 1000, 1);
    Actor* pPlain = Make("soldier", 1000, 1100, 1);
    Actor* pCritter = Make("critter", 1000, 900, 1);
    Name(pRex, "captain_rex");
    Name(pPlain, "nobody_listed");
    Tick(1);
    EXPECT_EQ(Count(pRex, "Heal"), 1);
    EXPECT_EQ(Count(pRex, "Grenade"), 0);
    EXPECT_EQ(Count(pPlain, "Grenade"), 1) << "a name without an entry falls back to the definition";
    // The first entry whose value is above 0, in the entry's order.
    EXPECT_EQ(m_pArea->GetDefaultActionName(*pPlain), K("Grenade"));
    EXPECT_TRUE(m_pArea->GetDefaultActionName(*pRex).IsNull());
    EXPECT_TRUE(m_pArea->GetDefaultActionName(*pCritter).IsNull());
}

TEST_F(AreaActionsTest, TheDefaultReinforcePointOffersTroopersAGrenade)
{
    CMapObject* pPoint = CMapObject::Create(K("ReinforcePoint"), Vec3{Fx(5000), Fx(5000), Fx(0)}, 0, nullptr, "",
                                            nullptr, 0);
    ASSERT_NE(pPoint, nullptr);
    pPoint->AddRef();
    auto* pArea = AreaActions::DynamicCast(pPoint->FindController(&AreaActions::s_ClassRecord));
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(pArea->GetAuras().size(), 1u);
    EXPECT_EQ(pArea->GetAuras()[0].m_xRange, Fx(400));
    Actor* pTrooper = Make("Trooper", 5100, 5000, 1);
    EXPECT_EQ(pArea->GetDefaultActionName(*pTrooper), K("Grenade"));
    pPoint->Done();
    pPoint->Release();
}

// Five soldiers walk through the area and out again at speeds drawn from a
// fixed seed; the actions they hold and their positions, step by step, are
// the same bits in every build.
TEST_F(AreaActionsTest, SoldiersWalkingThroughTheAreaRecord)
{
    DeterminismDraw kDraw(120u);
    std::vector<Actor*> vecSoldiers;
    std::vector<TFixp> vecSpeeds;
    for (int i = 0; i < 5; ++i) {
        const int iStartX = 200 + 40 * i;
        const int iSpeed = 300 + kDraw.Next() % 400;
        Actor* p = Make("soldier", iStartX, 900 + 50 * i, 1);
        ASSERT_NE(p, nullptr);
        vecSoldiers.push_back(p);
        vecSpeeds.push_back(FixpFromInt(iSpeed));
    }
    DeterminismRecord kRecord;
    int nEntered = 0;
    const TFixp xStep = FixpFromInt(1) / FixpFromInt(20);
    for (int iStep = 1; iStep <= 120; ++iStep) {
        for (size_t i = 0; i < vecSoldiers.size(); ++i) {
            const Vec3 kAt = vecSoldiers[i]->GetPosition();
            vecSoldiers[i]->SetPos(Vec3{kAt.x + vecSpeeds[i] * xStep, kAt.y, kAt.z});
        }
        Tick(iStep * 0.05);
        for (Actor* p : vecSoldiers) {
            const int nGrenades = Count(p, "Grenade");
            nEntered += nGrenades;
            kRecord.Add("grenades", nGrenades);
            kRecord.Add("x", p->GetPosition().x.m_uBits);
        }
    }
    // Every soldier was inside for a while and is out at the end.
    EXPECT_GT(nEntered, 0);
    for (Actor* p : vecSoldiers)
        EXPECT_EQ(Count(p, "Grenade"), 0);
    WriteDeterminism(kRecord);
}

// A unit's program runs the default action its area offers at once: the
// charged soldier's "Recharge" spends its 10 power; an actor whose entry names no
// default, one outside every area and a target without area actions run
// nothing.
TEST_F(AreaActionsTest, TheScriptsDefaultAreaActionRunsAtOnce)
{
    Actor* pWalker = Make("charged_soldier", 1100, 1000, 1);
    Actor* pFar = Make("charged_soldier", 2000, 2000, 1);
    Actor* pRex = Make("soldier", 1000, 1100, 1);
    ASSERT_TRUE(pWalker && pFar && pRex);
    Name(pRex, "captain_rex");
    Tick(1);
    ASSERT_NE(pWalker->FindAction(K("Recharge")), nullptr);
    const TFixp xPower = pWalker->GetCurPower();
    ASSERT_GE(xPower, Fx(10));
    Global("walker", pWalker);
    Global("far", pFar);
    Global("rex", pRex);
    Lua("gizmo = " + std::to_string(m_pGizmo->GetHandle()));
    Lua("actors.Unit.DoDefaultAreaAction(rex, gizmo)");
    Lua("actors.Unit.DoDefaultAreaAction(walker, walker)");
    EXPECT_EQ(pWalker->GetCurPower(), xPower) << "a soldier carries no area actions";
    Lua("actors.Unit.DoDefaultAreaAction(walker, gizmo)");
    EXPECT_EQ(pWalker->GetCurPower(), xPower - Fx(10));
    const TFixp xFarPower = pFar->GetCurPower();
    Lua("actors.Unit.DoDefaultAreaAction(far, gizmo)");
    EXPECT_EQ(pFar->GetCurPower(), xFarPower) << "outside the area there is no Recharge";
}
