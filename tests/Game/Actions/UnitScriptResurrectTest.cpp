// actors.Unit.ResurectCommander: the default data's "Commander" rises where
// the dead one lay, for the caller's faction, with the dead one's
// "commander_xp"; wrong arguments raise nobody.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Actors/Unit.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
class UnitScriptResurrectTest : public ScriptedActorFixture
{
protected:
    // Only the actions folder is created here; the copy into db/test relies on the fixture having
    // made that folder already.
    void AddSuiteFiles(const std::string& strData) override
    {
        std::filesystem::copy_file(Repository() + "db/units/humans/commander.dt", strData + "/db/test/commander.dt");
        std::filesystem::create_directories(strData + "/db/actions");
        std::filesystem::copy_file(Repository() + "db/actions/default.dt", strData + "/db/actions/default.dt");
    }
};

struct ResurrectCase
{
    const char* m_pszName;
    const char* m_pszCaller;   // "soldier", "shell", or "dead" for the dead commander itself
    bool m_bOtherFaction;      // the caller's faction is not the dead one's
    // When false the variable is never set on the dead commander, and m_dXP is ignored. That
    // differs from holding an experience of 0.
    bool m_bHasXP;
    double m_dXP;
    const char* m_pszCall;   // c the caller, d the dead commander's handle
    bool m_bRises;
    // Compared only in the cases where somebody rises.
    double m_dExpectedXP;
};

// The caller is passed both as a plain handle and as its _ACTORS table, so both forms must be
// accepted. The last two rows each spoil one argument and leave the other valid.
const ResurrectCase s_aResurrectCases[] = {
    {"carries its experience", "soldier", false, true, 250.5, "U.ResurectCommander(c, d)", true, 250.5},
    {"none held is 0", "soldier", false, false, 0, "U.ResurectCommander(_ACTORS[c], d)", true, 0},
    {"for the caller's faction", "soldier", true, true, 40, "U.ResurectCommander(c, d)", true, 40},
    {"the dead one raises itself", "dead", false, true, 75, "U.ResurectCommander(d, d)", true, 75},
    {"a caller that is no unit", "shell", false, true, 10, "U.ResurectCommander(c, d)", false, 0},
    {"no dead commander", "soldier", false, true, 10, "U.ResurectCommander(c, nil)", false, 0},
};
}  // namespace

TEST_F(UnitScriptResurrectTest, ANewCommanderRisesWhereTheDeadOneLayWithItsExperience)
{
    int iCase = 0;
    for (const ResurrectCase& c : s_aResurrectCases) {
        SCOPED_TRACE(c.m_pszName);
        // Each case on factions of its own: a faction has one commander.
        const int iDeadFaction = 1 + 2 * iCase;
        // Steps of two keep the next number free for the other side: case 2 buries a commander of
        // faction 5 and calls from faction 6, while case 3 starts at 7.
        const int iCallerFaction = c.m_bOtherFaction ? iDeadFaction + 1 : iDeadFaction;
        // Cases lie 700 apart, so case 2 is at x = 1900. The counter goes up right after its last
        // use, which keeps it correct for the cases that leave the loop body early.
        const double dX = 500.0 + 700.0 * iCase;
        ++iCase;
        CMapObject* pMade =
            CMapObject::Create(K("Commander"), Vec3{Fx(dX), Fx(900), Fx(0)}, iDeadFaction, nullptr, "", nullptr, 0);
        Unit* pDead = CastToUnit(pMade);
        ASSERT_NE(pDead, nullptr);
        if (c.m_bHasXP)
            pDead->SetVar(K("commander_xp"), fixp(Fx(c.m_dXP)));
        // The caller stands 400 away in y from the dead commander, so the position check cannot
        // pass by using the caller's place. In the "dead" case no second actor is made.
        Actor* pCaller = std::string(c.m_pszCaller) == "dead"
                             ? pDead
                             : Make(c.m_pszCaller, dX, 1300, iCallerFaction);
        ASSERT_NE(pCaller, nullptr);
        // A dead actor has a new handle and no script table.
        pDead->Die();
        // The handle must be read after Die, which changes it. The globals are set later for the
        // same reason: in the "dead" case both then hold the new handle.
        const uint32_t hDead = pDead->GetHandle();
        auto* pCallerFaction = dynamic_cast<CFaction*>(pCaller->GetFactionObject());
        ASSERT_NE(pCallerFaction, nullptr);
        // Taken after the death and before the call, so a refused call can be checked for leaving
        // the faction's commander as it was.
        Unit* pBefore = pCallerFaction->GetCommander();
        Global("c", pCaller);
        Global("d", pDead);
        // The function returns nothing in each case, so success shows only in the world: the
        // caller's faction and the object table.
        Lua("local U = actors.Unit; rec.results = select('#', " + std::string(c.m_pszCall) + ")");
        EXPECT_EQ(Rec("results"), "0");
        Unit* pRisen = pCallerFaction->GetCommander();
        if (!c.m_bRises) {
            EXPECT_EQ(pRisen, pBefore);
            EXPECT_EQ(FindObjectByID(hDead), pDead) << "the dead one stays";
            continue;
        }
        // From here on only the saved handle is used, because the object behind pDead is gone.
        EXPECT_EQ(FindObjectByID(hDead), nullptr) << "the dead one is removed";
        ASSERT_NE(pRisen, nullptr);
        EXPECT_NE(pRisen->GetHandle(), hDead);
        EXPECT_STREQ(pRisen->GetClass()->m_pszName, "Commander");
        EXPECT_EQ(pRisen->GetFaction(), iCallerFaction);
        EXPECT_FALSE(pRisen->IsDead());
        EXPECT_EQ(pRisen->GetPosition().x, Fx(dX));
        EXPECT_EQ(pRisen->GetPosition().y, Fx(900));
        fixp kXP;
        // The variable must exist even when the dead commander held none; there it reads 0.
        ASSERT_TRUE(pRisen->GetVar(K("commander_xp"), kXP));
        EXPECT_EQ(kXP.m_xValue, Fx(c.m_dExpectedXP));
    }
}
