// actors.Unit's state functions: the program waits in the state they start;
// wrong arguments, unknown state names and officer slots past the last
// start nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/ActorSpecialStates.h"
#include "Src/Game/Actors/ActorStates.h"
#include "Src/Game/Actors/Unit.h"
#include "Src/Game/Script/LuaController.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
class UnitScriptStatesTest : public ScriptedActorFixture
{
protected:
    // "Heal" carries a name and no active field, while "Off" is switched off, so a list of one
    // entry shows both that the default is active and that the filter works.
    const char* Definitions() const override
    {
        return "Unit abled {\n hull = 10\n abilities {\n Heal {\n name = \"Heal\"\n }\n"
               " Off {\n active = 0\n }\n }\n}\n";
    }
    // Gives the class record of the state the actor's program is in, or null when there is no
    // controller or no state. Records are compared by address, so a null result fails the
    // comparison without a crash.
    const TClassRecord* CurrentState(Actor* p)
    {
        CLuaController* c = p->GetLuaController(false);
        return c && c->GetCurrentState() ? c->GetCurrentState()->GetClass() : nullptr;
    }
};
}  // namespace

TEST_F(UnitScriptStatesTest, WrongArgumentsAndUnknownNamesStartNothing)
{
    Actor* pUnit = Make("soldier", 1000, 1000, 1);
    Actor* pShell = Make("shell", 1200, 1000, 1);
    ASSERT_TRUE(pUnit && pShell);
    Global("shell", pShell);
    // All calls run in one program, one after another. A call that wrongly entered a state would
    // hold the program there, and the keys after it would stay unset. Slot 10 is refused here
    // while the next test starts with slot 9, which places the limit between them; the call
    // without a name uses slot 3, so only the name is at fault.
    Run(pUnit, "local U = actors.Unit; "
               "rec.unknown = select('#', U.EnterState(self, 'no_such_state')); "
               "rec.slot = select('#', U.TeleportOfficer(self, 10, 'Officer')); "
               "rec.noname = select('#', U.TeleportOfficer(self, 3)); "
               "rec.notunit = select('#', U.Build(shell, self, 1)); "
               "rec.drain = select('#', U.DrnLifeAttack(self, shell)); "
               "rec.model = select('#', U.SetModel(self, 5)); "
               "rec.field = select('#', U.FindField(self))");
    for (const char* pszKey : {"unknown", "slot", "noname", "notunit", "drain", "model", "field"})
        EXPECT_EQ(Rec(pszKey), "0") << pszKey;
    EXPECT_EQ(CurrentState(pUnit), &CSleepAS::s_ClassRecord) << "the program went on to its sleep";
}

TEST_F(UnitScriptStatesTest, TheProgramWaitsInTheStartedState)
{
    // Each call is paired with the state it must start. The 1.9 shows that a number with a
    // fraction is accepted by Build.
    const struct
    {
        const char* m_pszCall;
        const TClassRecord* m_pState;
    } aCases[] = {{"U.Build(self, site, 1.9)", &CBuildAS::s_ClassRecord},
                  {"U.Repair(self, site)", &CRepairAS::s_ClassRecord},
                  {"U.TeleportOfficer(self, 9, 'Officer')", &CTeleportOfficerAS::s_ClassRecord}};
    double x = 800;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.m_pszCall);
        // Each case gets a fresh unit and site, since the previous unit is still waiting in its
        // state. The pairs lie 600 apart, with the site 150 from its unit.
        Actor* pUnit = Make("soldier", x, 1000, 1);
        Actor* pSite = Make("walker", x + 150, 1000, 1);
        x += 600;
        ASSERT_TRUE(pUnit && pSite);
        Global("site", pSite);
        // rec.after is assigned behind the call, so it stays nil for as long as the call has not
        // returned to the program.
        Run(pUnit, std::string("local U = actors.Unit; rec.r = ") + c.m_pszCall + "; rec.after = 1");
        EXPECT_EQ(CurrentState(pUnit), c.m_pState);
        EXPECT_EQ(Rec("after"), "nil") << "still waiting";
        // Empties the record so that a key written in one case cannot answer for the next.
        Lua("rec = {}");
    }
}

TEST_F(UnitScriptStatesTest, AbilitiesComeFromTheDefinitionAndSelectionTakesItsFlags)
{
    Actor* pAbled = Make("abled", 1000, 1000, 1);
    Actor* pPlain = Make("soldier", 1200, 1000, 1);
    ASSERT_TRUE(pAbled && pPlain);
    Global("a", pAbled);
    Global("p", pPlain);
    // The id comes from the ability's block and the name from its field; here both read "Heal". A
    // unit without abilities returns no value at all, not an empty table.
    Lua("local t = actors.Unit.GetAbilities(_ACTORS[a]); rec.n = #t; rec.id = t[1].id; rec.name = t[1].name; "
        "rec.plain = select('#', actors.Unit.GetAbilities(_ACTORS[p]))");
    EXPECT_EQ(Rec("n"), "1") << "the inactive one is left out";
    EXPECT_EQ(Rec("id"), "Heal");
    EXPECT_EQ(Rec("name"), "Heal");
    EXPECT_EQ(Rec("plain"), "0");
    Lua("actors.Unit.SelectMe(_ACTORS[a])");
    // The first call selected a alone. With the flags set to true, p joins it instead of replacing
    // it.
    Lua("actors.Unit.SelectMe(_ACTORS[p], true, true)");
    EXPECT_EQ(m_Services.m_Selected, (std::vector<CMapObject*>{pAbled, pPlain})) << "added";
    // The string and the number would both be true in a Lua condition, yet here they count as not
    // given. The selection is therefore replaced and a drops out.
    Lua("actors.Unit.SelectMe(_ACTORS[p], 'yes', 1)");
    EXPECT_EQ(m_Services.m_Selected, std::vector<CMapObject*>{pPlain}) << "non-booleans take the defaults";
}

TEST_F(UnitScriptStatesTest, ClearBeamsDestroysTheUnitsBeamsThatAreStillThere)
{
    Unit* pUnit = CastToUnit(Make("soldier", 1000, 1000, 1));
    ASSERT_NE(pUnit, nullptr);
    // A plain "rock" serves as the beam, since the unit's list holds just handles.
    CMapObject* pBeam = CMapObject::Create(K("rock"), Vec3{Fx(1100), Fx(1000), Fx(0)}, 0, nullptr, "", nullptr, 0);
    ASSERT_NE(pBeam, nullptr);
    // Saved before the call, because the object may be deleted by it and pBeam must not be used
    // afterwards.
    const uint32_t hBeam = pBeam->GetHandle();
    pUnit->AddBeam(hBeam);
    // A handle with no object behind it must neither stop the clearing nor stay in the list.
    pUnit->AddBeam(0x0FFFFFF0u);   // long gone
    Global("u", pUnit);
    Lua("actors.Unit.ClearBeams(_ACTORS[u])");
    EXPECT_TRUE(pUnit->GetBeams().empty());
    CMapObject* pLeft = CMapObject::DynamicCast(FindObjectByID(hBeam));
    // The beam may already be deleted or still be in the table marked dead; either counts as
    // destroyed.
    EXPECT_TRUE(!pLeft || (pLeft->GetStateBits() & CMapObject::STATE_DEAD)) << "the beam went";
}
