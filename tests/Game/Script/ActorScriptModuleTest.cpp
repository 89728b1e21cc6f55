// The queries, effects and utilities of the script module "actors", called
// from unit programs on the actor test map. Programs record what they see in
// the global table "rec".
#include <lua.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimationController.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/Buildings/HiddenEnvChanger.h"
#include "Src/Game/Effects/Effect.h"
#include "Src/Game/Presentation/ReactController.h"
#include "Src/Game/Script/ActorScriptFunctions.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/AimingTargets.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/TScriptReg.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
// The registration order of the module's functions of class "Actor".
const char* const kOrder =
    "FailMoveOnLoseTarget EnableMoveCollisionChecks MoveTo DistTo FaceTo SetPos StopMoving Sleep Idle GetCurSpeed "
    "GetArmor GetVar SetVar GetControllerVar SetControllerVar KeepFollowingTarget RemapAnim ResetAnimations "
    "CancelRemap GetSight GetAttackRanges InRange GetPrimaryTarget SetPrimaryTarget IsValid GetTime GetName GetPos "
    "Destroy Die GetAnimLength SetAnim PlayAnim FindNearestEnemy FindEnemy FindActorByVar FindNearestAlly "
    "BroadcastTarget GetFaction IsAI AddToVar IsEnemy IsAlly GetCooldownEndTime StartCooldown StartActionCooldown "
    "FindBuildingToRepair FindBuildingToBuild ExecuteAction Execute IsActionEnabled CanUseSwitch EstimateAOE GetGIRL "
    "GetAIIdleDest Upgrade AttachAnim RemoveAttachments CastSpell SetWeapon HasWeapon Fight SpawnEffect RemoveEffect "
    "SpawnActionEffect GetCharges SetCharges ActivateController IsIdle IncreasePower DrainPower GetPower GetMaxPower "
    "GetHP GetMaxHP Heal AimAt SetInteractive WaitForAction GetCommander IsProducing NumProducing Produce "
    "GetRallyPoint CheckCondition IsOrganic CreateReact StopReact CheckAbilities DoAbility FloatText DbgFloatText "
    "ActionSequenceWaitFeedback ActionSequenceNextAction GetRanged P2PCreate P2PDestroy EnvironmentChangerCreate "
    "EnvironmentChangerSetDark EnvironmentChangerDestroy CreateProjectile GetActorsInArea GetNearestNode "
    "EnableAbility ActivateAllyController GetGLNodePos GetRandomPointInRange GetID FindActionByPrg WSAD "
    "EnableAbilities PlaySnd GetEffectIdByName IsSelected Select ScatterAlliesInRange GetAnimKeyTime GetNodePos "
    "ResetAnims Damage FaceAs GetActivePrg";

// Splits on whitespace, so runs of blanks yield no empty words and an empty string yields an empty
// vector. The name lists are built from adjacent literals that the compiler joins without a
// separator, so each piece but the last must keep its trailing blank, or two names would fuse into
// one.
std::vector<std::string> Words(const char* psz)
{
    std::istringstream in(psz);
    std::vector<std::string> vec;
    for (std::string s; in >> s;)
        vec.push_back(s);
    return vec;
}

// The functions that start a state or end the actor; the rest return at once.
const char* const kOrders =
    "MoveTo Sleep Idle Destroy Die PlayAnim Fight CastSpell Upgrade ActionSequenceWaitFeedback WSAD WaitForAction "
    "CheckAbilities DoAbility Execute ExecuteAction ScatterAlliesInRange";

// The tests expect figures taken from here, so a change to a number has to be carried into them.
// The ranger's own range of 250 differs from its weapons' 200 and 900, which lets a test tell
// which of the three answered. "rangeless" has no range or weapon, "shack" no model, and "plan"
// costs "10t", which the building test reads back as a maximum power of 10.
const char* const kModuleDefinitions = R"(
Actor ranger {
	hull = 100
	range = 250
	CWeaponController near {
		range = 200
	}
	CWeaponController far {
		range = 900
		min_range = 300
	}
}
Actor rangeless {
	hull = 100
}
Actor animated {
	model = "data/models/test/many.kfm"
	hull = 100
}
CBuffEffect Ward {
	stack_count = 0
}
CBuffEffect Glint {
	stack_count = 0
}
Building depot {
	model = "data/models/test/depot.nif"
	hull = 100
}
Building shack {
	hull = 100
}
Switch lever {
	users = "ranger"
}
CHiddenEnvChanger HiddenEnvChanger {
	range = 500
}
Zap {
	damage = 30
}
CP2PGameObject Ray {
	model = "data/models/test/beam.nif"
	p2p_src_attach_point = "Start"
	p2p_dst_attach_point = "End"
}
Building plan {
	hull = 100
	cost = "10t"
	construction {
		phase_0 {
		}
		phase_1 {
		}
	}
}
Technician techie {
	hull = 50
}
Actor reacting {
	hull = 100
	reacts {
		flash {
			duration = 2
		}
	}
}
)";

// An aiming controller with a few aim entries, keeping the targets it gets.
class FakeAimingController : public CWorldObject::CController, public IAimingTargets
{
public:
    // The number of entries is fixed here. They start default-constructed, so a test that wants to
    // see a write must first fill them with values of its own.
    explicit FakeAimingController(int iEntries) : m_vecTargets(static_cast<size_t>(iEntries)) {}
    int GetAimEntryCount() override { return static_cast<int>(m_vecTargets.size()); }
    void SetAimEntryTarget(int iEntry, const CTarget& kTarget) override
    {
        // The checked access throws for an index outside the entries, so a caller that goes past
        // GetAimEntryCount() shows up as a failure instead of writing beyond the vector.
        m_vecTargets.at(static_cast<size_t>(iEntry)) = kTarget;
    }
    std::vector<CTarget> m_vecTargets;
};

// Supplies the definitions and the model files of these tests through the two overrides; the
// helpers such as Make, Run, Global and Rec come from the base fixture.
class ActorScriptModuleTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kModuleDefinitions; }
    // The directory models/test must already exist under strData, since copy_file creates no
    // directories and throws when it fails. The ASSERT below leaves just this function, so if it
    // fails the clip model is not written either and the animation tests fail as well.
    void AddSuiteFiles(const std::string& strData) override
    {
        const std::string strModels = Repository() + "models/test/";
        std::filesystem::copy_file(strModels + "builder.nif", strData + "/models/test/builder.nif");
        std::filesystem::copy_file(strModels + "beam.nif", strData + "/models/test/beam.nif");
        // The builder with its node "Hand01" renamed "repair" (same length).
        {
            // Binary mode on both the read and the write keeps the model's bytes as they are; text
            // mode would translate line endings on Windows and damage the file.
            std::ifstream inModel(strModels + "builder.nif", std::ios::binary);
            std::string strModel((std::istreambuf_iterator<char>(inModel)), std::istreambuf_iterator<char>());
            const size_t uHand = strModel.find("Hand01");
            ASSERT_NE(uHand, std::string::npos);
            // Exactly six bytes replace six, so whatever follows in the file keeps its position
            // and a stored string length stays right. A name of another length would shift the
            // rest. Just the first occurrence is changed.
            strModel.replace(uHand, 6, "repair");
            // The stream is a temporary, destroyed at the end of the statement, which flushes and
            // closes the file before anything can load it.
            std::ofstream(strData + "/models/test/depot.nif", std::ios::binary) << strModel;
        }
        // Clips renamed from the idle clip: "anim01" .. "anim12", then
        // "anim" itself, "other" and "solo".
        std::vector<std::string> vecClips;
        // Twelve numbered clips plus "anim" make thirteen names beginning with "an", more than the
        // ten that SetAnim draws from, so the cut-off can be seen. "solo" is the single name
        // beginning with "sol", which gives a prefix with one match.
        for (int i = 1; i <= 12; ++i)
            vecClips.push_back((i < 10 ? "anim0" : "anim") + std::to_string(i));
        for (const char* psz : {"anim", "other", "solo"})
            vecClips.emplace_back(psz);
        WriteClipModel(strData, "many.kfm", vecClips);
    }
};
}  // namespace

TEST_F(ActorScriptModuleTest, TheModuleRegistersItsFunctionsInOrder)
{
    // The registration table is shared with other modules and classes, so entries are filtered by
    // module and table name. The pointers are tested first because building a std::string from a
    // null pointer is undefined.
    std::vector<std::string> vecSeen;
    const CQScriptRegTable& kTable = GetScriptRegTable();
    for (int i = 0; i < kTable.GetCount(); ++i) {
        const TScriptReg* r = kTable.GetAt(i);
        if (r->m_pszModule && std::string(r->m_pszModule) == "actors" && r->m_pszTable &&
            std::string(r->m_pszTable) == "Actor" && r->m_pszName)
            vecSeen.push_back(r->m_pszName);
    }
    // Comparing the whole vectors catches a missing, an added and a moved function alike. A new
    // function therefore needs its name in kOrder at the place where it is registered.
    EXPECT_EQ(vecSeen, Words(kOrder));
    // Pins the length of kOrder itself, so that dropping a name from both the module and the list
    // does not pass unnoticed.
    EXPECT_EQ(vecSeen.size(), 122u);
}

// Every function with nil, a dead actor's table and a live one: no error;
// with nil only IsEnemy and IsAlly answer (false).
TEST_F(ActorScriptModuleTest, EveryFunctionWithNilADeadAndALiveActor)
{
    // The second ranger is made dead by its state bit alone, not by damage, so nothing removes it
    // here and its handle can still be given to the script.
    Actor* p = Make("ranger", 500, 500, 1);
    Actor* pDead = Make("ranger", 700, 500, 1);
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    Global("dead", pDead);
    // Builds Lua source of the form names = {'MoveTo','DistTo',} orders = {MoveTo = true,}. Lua
    // accepts the trailing commas and needs no separator between the two assignments. Both are
    // globals, so the program run afterwards can read them.
    std::string strNames = "names = {";
    for (const std::string& s : Words(kOrder))
        strNames += "'" + s + "',";
    strNames += "} orders = {";
    for (const std::string& s : Words(kOrders))
        strNames += s + " = true,";
    Lua(strNames + "}");
    // pcall puts its success flag before the results, so r holds one value for a function that
    // returns nothing and two for IsEnemy and IsAlly. Each function is called with nil, but those
    // in "orders" are left out for the dead and the live actor, since they would start a state or
    // end the actor in the middle of the loop. Failing names are collected in a string, so a
    // failure shows which functions are at fault.
    Run(p, "rec.nilbad = ''; rec.errors = ''; rec.deadvalid = select('#', A.IsValid(_ACTORS[dead]));"
           " for _, n in ipairs(names) do"
           "   local r = {pcall(A[n], nil, 1, 1, 1, 1)};"
           "   if not r[1] then rec.errors = rec.errors .. n .. ' ' end;"
           "   local want = (n == 'IsEnemy' or n == 'IsAlly') and 2 or 1;"
           "   if #r ~= want or (want == 2 and r[2] ~= false) then rec.nilbad = rec.nilbad .. n .. ' ' end;"
           "   if not orders[n] then"
           "     if not pcall(A[n], _ACTORS[dead], 1, 1, 1, 1) then rec.errors = rec.errors .. 'dead:' .. n .. ' ' end;"
           "     if not pcall(A[n], self, 1, 1, 1, 1) then rec.errors = rec.errors .. 'live:' .. n .. ' ' end;"
           "   end"
           " end");
    EXPECT_EQ(Rec("nilbad"), "");
    EXPECT_EQ(Rec("errors"), "");
    // select('#', ...) counts the values returned, which separates "returns nothing" from "returns
    // nil" or "returns false". The tests below use it in the same way wherever "0" is expected.
    EXPECT_EQ(Rec("deadvalid"), "0");
}

TEST_F(ActorScriptModuleTest, DocumentedArgumentErrors)
{
    Actor* p = Make("ranger", 500, 500, 1);
    // msg passes self as the first argument and gives back 'ok' or the Lua error text. The checks
    // look for a part of that text, because the full message also carries the argument's position
    // and other details.
    Run(p, "local function msg(f, ...) local ok, e = pcall(f, self, ...); return ok and 'ok' or e end;"
           " rec.a = msg(A.FailMoveOnLoseTarget, 'x'); rec.b = msg(A.GetVar, {});"
           " rec.c = msg(A.StartCooldown, 'cd', 'y'); rec.d = msg(A.AddToVar, 'v', nil);"
           " rec.e = msg(A.GetVar, 'hull'); rec.f = msg(A.RemapAnim, 'walk'); rec.g = msg(A.FindBuildingToBuild, nil, 'x');"
           " rec.h = msg(A.FindBuildingToBuild, nil, nil)");
    EXPECT_NE(Rec("a").find("number expected"), std::string::npos) << Rec("a");
    EXPECT_NE(Rec("b").find("string expected"), std::string::npos) << Rec("b");
    EXPECT_NE(Rec("c").find("number expected"), std::string::npos) << Rec("c");
    EXPECT_NE(Rec("d").find("number expected"), std::string::npos) << Rec("d");
    // Together with the error for a table above, this shows that GetVar checks the type of the
    // name it is given.
    EXPECT_EQ(Rec("e"), "ok");
    EXPECT_NE(Rec("f").find("string expected"), std::string::npos) << Rec("f");
    EXPECT_NE(Rec("g").find("number expected"), std::string::npos) << Rec("g");
    // With nil for both of its arguments FindBuildingToBuild raises no error, while the 'x' of the
    // case before does: the arguments may be left out but not be of the wrong type.
    EXPECT_EQ(Rec("h"), "ok");
}

TEST_F(ActorScriptModuleTest, AttackRangesAndInRange)
{
    // Edges: both rangers have radius 0 here, so the distances are 400 and 100.
    Actor* p = Make("ranger", 500, 500, 1);
    // Both targets lie on the line y = 500, so the far one is 400 away and the near one 100, a
    // difference of 300 that the check for "near" relies on. The plain actor has neither a weapon
    // nor a range.
    Actor* pFar = Make("rangeless", 900, 500, 2);
    Actor* pNear = Make("rangeless", 600, 500, 2);
    Actor* pPlain = Make("rangeless", 500, 900, 1);
    Global("far", pFar);
    Global("near", pNear);
    Global("plain", pPlain);
    // Without a target the ranger's own 250 answers. At 400 the "far" weapon fits, being past its
    // minimum of 300 and within 900; at 100 it is too close and "near" with 200 takes over. The
    // range of -1 asks for standing on the spot with some tolerance: half a unit off still counts,
    // two units do not.
    Run(p, "local a, b = self:GetAttackRanges(); rec.none = a .. ',' .. b;"
           " a, b = self:GetAttackRanges(_ACTORS[far]); rec.far = a .. ',' .. b;"
           " a, b = self:GetAttackRanges(_ACTORS[near]); rec.near = a .. ',' .. b;"
           " a, b = A.GetAttackRanges(_ACTORS[plain]); rec.plain = a .. ',' .. b;"
           " rec.on = tostring(self:InRange({500, 500.5, 0.5}, -1)); rec.off = tostring(self:InRange({502, 500, 0}, -1));"
           " rec.pt = tostring(self:InRange({900, 500, 0}, 400)); rec.actor = tostring(self:InRange(_ACTORS[far], 399));"
           " rec.nopt = select('#', self:InRange('x', 5))");
    const double dEdge = static_cast<double>(FloatOfFixp(DistanceBetweenObjects(*p, *pFar)));
    // The far weapon's minimum is 300. If the target were closer than that, the expected "900,900"
    // would not hold, so the setup is checked first.
    ASSERT_GT(dEdge, 300.0);
    EXPECT_EQ(Rec("none"), "250,250");
    EXPECT_EQ(Rec("far"), "900,900");    // outside the far weapon's minimum
    // The near target stands 300 closer on the same line, so dEdge - 300 is its distance: 400 -
    // 300 = 100, below the near weapon's 200, hence "200,200".
    EXPECT_EQ(Rec("near"), dEdge - 300.0 < 200.0 ? "200,200" : "250,250");
    EXPECT_EQ(Rec("plain"), "-1,-1");
    EXPECT_EQ(Rec("on"), "true");
    EXPECT_EQ(Rec("off"), "false");
    // The distance is exactly 400 and so is the range asked for, so the limit itself counts as in
    // range. One less, 399 for the actor at the same place, does not.
    EXPECT_EQ(Rec("pt"), "true");
    EXPECT_EQ(Rec("actor"), dEdge <= 399.0 ? "true" : "false");
    EXPECT_EQ(Rec("nopt"), "0");
}

TEST_F(ActorScriptModuleTest, VariablesAndCharges)
{
    Actor* p = Make("ranger", 500, 500, 1);
    Global("other", Make("rangeless", 600, 500, 1));
    // A value that is refused leaves the old one in place, so "mood" is still 7 after nil, a
    // missing argument and an actor's table, and AddToVar then makes it 9.5. A variable that does
    // not exist yet counts as 0 for AddToVar, which is why "fresh" becomes 3. Charges are held at
    // 0 from below and lose their fraction: -3 gives 0 and 4.9 gives 4.
    Run(p, "rec.set = tostring(self:SetVar('mood', 7)); rec.nilset = tostring(self:SetVar('mood', nil));"
           " rec.mood = self:GetVar('mood'); rec.short = tostring(A.SetVar(self, 'mood'));"
           " rec.tbl = tostring(self:SetVar('mood', _ACTORS[other])); rec.after = self:GetVar('mood');"
           " self:AddToVar('mood', 2.5); self:AddToVar('fresh', 3); rec.sum = self:GetVar('mood');"
           " rec.fresh = self:GetVar('fresh'); rec.missing = select('#', self:GetVar('no_such_var'));"
           " self:SetCharges(-3); rec.c0 = self:GetCharges(); self:SetCharges(4.9); rec.c4 = self:GetCharges();"
           " rec.sight = self:GetSight(); rec.name = self:GetName(); rec.id = self:GetID()");
    EXPECT_EQ(Rec("set"), "true");
    EXPECT_EQ(Rec("nilset"), "false");
    EXPECT_EQ(Rec("mood"), "7");
    EXPECT_EQ(Rec("short"), "false");
    EXPECT_EQ(Rec("tbl"), "false");
    EXPECT_EQ(Rec("after"), "7");
    EXPECT_EQ(Rec("sum"), "9.5");
    EXPECT_EQ(Rec("fresh"), "3");
    EXPECT_EQ(Rec("missing"), "0");
    EXPECT_EQ(Rec("c0"), "0");
    EXPECT_EQ(Rec("c4"), "4");
    // The ranger's definition has no entry for sight. The repair test below places its buildings
    // according to this 1000, so a change of the value moves what counts as out of sight there.
    EXPECT_EQ(Rec("sight"), "1000");
    EXPECT_EQ(Rec("name"), "ranger");
    EXPECT_EQ(Rec("id"), "ranger");
}

// The clips: anim01 .. anim12, anim, other, solo, each 1 s long.
TEST_F(ActorScriptModuleTest, SetAnimByNameAndPrefix)
{
    Actor* p = Make("animated", 500, 500, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->GetModel(), nullptr);
    ASSERT_NE(p->FindAnim(K("anim12"), true), nullptr) << "the test model's clips did not load";
    CQMTRandom* pRandom = static_cast<CQMTRandom*>(m_pMap->GetRandom());
    ASSERT_NE(pRandom, nullptr);
    // The map's generator and the twin start from the same seed, so the twin foretells the map's
    // next number. This holds just as long as nothing else draws from the map's generator during
    // the test.
    pRandom->Seed(4711);
    CQMTRandom kTwin;
    kTwin.Seed(4711);
    // The clip played and the number of draws the call made.
    const auto Call = [&](const char* pszArgs, int& iDraws) {
        const uint32_t uBefore = pRandom->GetIndex();
        Run(p, std::string("rec.len = self:SetAnim(") + pszArgs + ")");
        // The generator's index runs through its 624 words and wraps, so the difference is taken
        // modulo 624. From 620 to 3, for instance, (3 + 624 - 620) % 624 gives 7 draws. A multiple
        // of 624 draws would read as 0, far more than one call makes.
        iDraws = static_cast<int>((pRandom->GetIndex() + 624 - uBefore) % 624);
        // A null id has no text to build a string from, so it is turned into an empty string,
        // which matches none of the clips.
        return p->GetAnim().IsNull() ? std::string() : std::string(p->GetAnim().GetText().GetText());
    };
    int iDraws = -1;
    // A prefix with a single match needs no choice and must not touch the generator. A draw here
    // would also put the twin out of step for the loop below.
    EXPECT_EQ(Call("'sol'", iDraws), "solo");
    EXPECT_EQ(iDraws, 0);
    EXPECT_EQ(Rec("len"), "1");
    // The exact name, though twelve more begin with it.
    EXPECT_EQ(Call("'anim'", iDraws), "anim");
    EXPECT_EQ(iDraws, 0);
    EXPECT_EQ(Call("'other', 2.5", iDraws), "other");
    // The second argument replaces the returned length: 2.5 instead of the clip's own 1 second.
    EXPECT_EQ(Rec("len"), "2.5");
    // "an" matches the thirteen anim clips: only the first ten in the
    // model's order are drawn from, by the next number modulo 10.
    std::vector<std::string> vecOrder;
    // The order is read from the loaded model rather than from the list the clips were written
    // from, because the draw picks by position among the model's sequences. rfind with position 0
    // looks at the very start of the name, so it works as a test for the prefix.
    for (CGBSequence* pSequence : p->GetModel()->m_aAnimData)
        if (pSequence && pSequence->m_sidId.GetText().GetText() &&
            std::string(pSequence->m_sidId.GetText().GetText()).rfind("an", 0) == 0)
            vecOrder.push_back(pSequence->m_sidId.GetText().GetText());
    ASSERT_EQ(vecOrder.size(), 13u);
    // No clip is called exactly "an", so each call has to draw. One Next() of the twin goes with
    // one call, and since the earlier calls drew nothing the two stay in step; a single extra draw
    // would spoil the rounds after it.
    for (int i = 0; i < 40; ++i) {
        const std::string strExpected = vecOrder[kTwin.Next() % 10u];
        EXPECT_EQ(Call("'an'", iDraws), strExpected);
        EXPECT_EQ(iDraws, 1);
    }
    Run(p, "rec.none = select('#', self:SetAnim('zzz'))");
    EXPECT_EQ(Rec("none"), "0");
    // ResetAnimations (and ResetAnims) stop the character animation.
    NiCharacterAnimator* pAnimator = p->GetModel()->m_spAnimator.Get();
    ASSERT_NE(pAnimator, nullptr);
    for (const char* pszReset : {"ResetAnimations", "ResetAnims"}) {
        // The field is set by hand before each reset, so the second name cannot pass on the result
        // of the first.
        pAnimator->m_iRequestedID = 1;
        Run(p, std::string("self:") + pszReset + "()");
        EXPECT_EQ(pAnimator->m_iRequestedID, NiCharacterAnimator::NO_SEQUENCE) << pszReset;
    }
}

TEST_F(ActorScriptModuleTest, ActorsInAreaNearestAllyAndEstimate)
{
    Actor* p = Make("ranger", 1000, 1000, 1);
    std::vector<Actor*> vecAllies;
    for (int i = 0; i < 5; ++i)
        vecAllies.push_back(Make("rangeless", 1100 + 100 * i, 1000, 1));
    Actor* pEnemy = Make("rangeless", 1000, 1200, 2);
    Make("rangeless", 5000, 5000, 1);   // out of range
    // The centre nil stands for the caller's own position, and the caller is not in its own list:
    // five allies, not six. The third argument switches to enemies, and the fourth limits the
    // count, with 0 for no limit. FindNearestAlly leaves the caller out too, so 50 units around it
    // there is nobody, whereas EstimateAOE does count it.
    Run(p, "local t = self:GetActorsInArea(nil, 1000, false, 0); rec.all = #t;"
           " local s = ''; for _, a in ipairs(t) do s = s .. a.h .. ' ' end; rec.allh = s;"
           " t = self:GetActorsInArea(nil, 1000, false, 2); rec.two = #t;"
           " rec.twoh = t[1].h .. ' ' .. t[2].h;"
           " t = self:GetActorsInArea(nil, 1000, true); rec.enemies = #t;"
           " local n = self:FindNearestAlly(nil, 0); rec.ally = n and n.h or 'none';"
           " rec.noself = select('#', self:FindNearestAlly({1000, 1000, 0}, 50));"
           " local a, e = self:EstimateAOE({1000, 1000, 0}, 1000); rec.aoe = a .. ',' .. e;"
           " rec.aoenopt = select('#', self:EstimateAOE(nil, 1000))");
    std::string strAll;
    for (Actor* a : vecAllies)
        strAll += std::to_string(a->GetHandle()) + " ";
    EXPECT_EQ(Rec("all"), "5");
    // Two of the five, in the order the five came.
    const std::string strTwo = Rec("twoh");
    const size_t uSpace = strTwo.find(' ');
    // The blank after each handle keeps 12 from being found at the start of 123 in the list, which
    // is written with the same blanks.
    const std::string s1 = strTwo.substr(0, uSpace) + " ", s2 = strTwo.substr(uSpace + 1) + " ";
    EXPECT_EQ(Rec("two"), "2");
    ASSERT_NE(Rec("allh").find(s1), std::string::npos);
    ASSERT_NE(Rec("allh").find(s2), std::string::npos);
    // Which two are picked is left open; just their order in the full list is checked.
    EXPECT_LT(Rec("allh").find(s1), Rec("allh").find(s2));
    EXPECT_EQ(Rec("enemies"), "1");
    EXPECT_EQ(Rec("ally"), std::to_string(vecAllies[0]->GetHandle()));
    EXPECT_EQ(Rec("noself"), "0");
    EXPECT_EQ(Rec("aoe"), "600,100");   // the ranger and five allies, 100 each
    EXPECT_EQ(Rec("aoenopt"), "0");
    (void)pEnemy;
}

TEST_F(ActorScriptModuleTest, EffectsByNameIdAndAll)
{
    Actor* p = Make("ranger", 500, 500, 1);
    // "Ward" is given twice and both stay as effects of their own, so with "Glint" the count is 3.
    // Removing "Glint" by name must then leave the two Wards.
    Run(p, "self:SpawnEffect('Ward', self); self:SpawnEffect('Glint', self); self:SpawnEffect('Ward', self)");
    CEffectsController* c = FindEffectsController(p);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetCount(), 3);
    Run(p, "self:RemoveEffect('Glint'); rec.id = self:GetEffectIdByName('Ward') or 'none'");
    EXPECT_EQ(c->GetCount(), 2);
    // Neither 0 nor an unknown name may be taken for "all", so the count stays at 2.
    Run(p, "self:RemoveEffect(0); self:RemoveEffect('NoSuchEffect')");
    EXPECT_EQ(c->GetCount(), 2);
    Run(p, "self:RemoveEffect('all')");
    // The controller is looked up again instead of using c, because after the last effect is gone
    // the actor may have none; that counts as 0 effects.
    EXPECT_EQ(FindEffectsController(p) ? FindEffectsController(p)->GetCount() : 0, 0);
}

TEST_F(ActorScriptModuleTest, RandomPointOffTheMeshAndP2PDestroy)
{
    Actor* p = Make("ranger", 500, 500, 1);
    Actor* pOther = Make("rangeless", 900, 500, 1);
    Global("other", pOther);
    // With a range of 300 the point that comes back is still exactly the centre, since there is no
    // mesh to pick another from. A range of 0 or no centre gives no value at all. P2PDestroy hands
    // back the id it was given even if that is no usable handle, and nothing for nil.
    Run(p, "local q = self:GetRandomPointInRange({700, 800, 5}, 300); rec.pt = q.x .. ',' .. q.y .. ',' .. q.z;"
           " rec.zero = select('#', self:GetRandomPointInRange({700, 800, 5}, 0));"
           " rec.nopt = select('#', self:GetRandomPointInRange(nil, 100));"
           " rec.p0 = self:P2PDestroy('0'); rec.px = self:P2PDestroy('x1');"
           " rec.pn = select('#', self:P2PDestroy(nil))");
    EXPECT_EQ(Rec("pt"), "700,800,5");
    EXPECT_EQ(Rec("zero"), "0");
    EXPECT_EQ(Rec("nopt"), "0");
    EXPECT_EQ(Rec("p0"), "0");
    EXPECT_EQ(Rec("px"), "x1");
    EXPECT_EQ(Rec("pn"), "0");
    EXPECT_FALSE(pOther->IsDead());
}

TEST_F(ActorScriptModuleTest, HealthPowerAndWeapons)
{
    Actor* p = Make("ranger", 500, 500, 1);
    Run(p, "self:Damage(30.7, 0); rec.hp = self:GetHP(); rec.max = self:GetMaxHP(); self:Heal(10.9);"
           " rec.healed = self:GetHP(); rec.sw = tostring(self:SetWeapon('far')); rec.bad = tostring(self:SetWeapon('hull')); rec.noid = tostring(self:SetWeapon('no_such_id_at_all'));"
           " rec.none = tostring(self:SetWeapon(nil)); rec.has = tostring(self:HasWeapon());"
           " rec.valid = tostring(self:IsValid()); rec.prg = self:GetActivePrg()");
    EXPECT_EQ(Rec("max"), "100");
    // The hull is read after the heal, so taking 10 off gives the hull right after the damage.
    // Heal(10.9) is thus expected to add 10 whole points. The hull goes from about 70 to about 80,
    // well under the maximum of 100, so no upper limit interferes.
    EXPECT_EQ(Rec("hp"), std::to_string(FixpToIntTrunc(p->GetCurHull() - Fx(10))));
    EXPECT_EQ(Rec("sw"), "true");
    // "hull" is an entry of the ranger's definition but not a weapon, and is refused. An unknown
    // id and nil both answer true, so true alone does not prove that a weapon of that name was
    // found.
    EXPECT_EQ(Rec("bad"), "false");
    EXPECT_EQ(Rec("noid"), "true");
    EXPECT_EQ(Rec("none"), "true");
    EXPECT_EQ(Rec("has"), "true");
    EXPECT_EQ(Rec("valid"), "true");
    // Just the beginning of the program's name is compared; what follows it is left open.
    EXPECT_EQ(Rec("prg").substr(0, 7), "PrgTest");
}

TEST_F(ActorScriptModuleTest, BuildingToRepairIsTheNearestDamagedAllyWithARepairPoint)
{
    Actor* p = Make("ranger", 1000, 1000, 1);
    Actor* pWhole = Make("depot", 1100, 1000, 1);     // nearest, undamaged
    Actor* pShack = Make("shack", 1150, 1000, 1);     // damaged, no repair point
    Actor* pEnemy = Make("depot", 1000, 1200, 2);     // damaged, not an ally
    Actor* pFar = Make("depot", 1600, 1000, 1);       // damaged, the answer
    Actor* pFarther = Make("depot", 1800, 1000, 1);   // damaged, farther
    Actor* pOut = Make("depot", 2500, 1000, 1);       // beyond the sight
    for (Actor* b : {pWhole, pShack, pEnemy, pFar, pFarther, pOut})
        ASSERT_NE(b, nullptr);
    ASSERT_NE(pFar->GetModel(), nullptr);
    // The distances from the ranger are 100, 150, 200, 600, 800 and 1500. pWhole is left out of
    // the damage, so each of the buildings nearer than pFar fails for a different reason, and pOut
    // lies beyond the sight of 1000.
    for (Actor* b : {pShack, pEnemy, pFar, pFarther, pOut}) {
        // The global has to be set before Run, as the script looks the building up through it.
        // After the loop it still holds pOut, which the first Heal below makes use of.
        Global("b", b);
        Run(p, "A.Damage(_ACTORS[b], 30, 0)");
        ASSERT_LT(FixpToIntTrunc(b->GetCurHull()), 100);
    }
    Run(p, "local b = self:FindBuildingToRepair(); rec.h = b and b.h or 'none'");
    EXPECT_EQ(Rec("h"), std::to_string(pFar->GetHandle()));
    Run(p, "A.Heal(_ACTORS[b], 100)");   // b is pOut, whole again
    Global("b", pFar);
    Run(p, "A.Heal(_ACTORS[b], 100); local b = self:FindBuildingToRepair(); rec.h = b and b.h or 'none'");
    EXPECT_EQ(Rec("h"), std::to_string(pFarther->GetHandle()));
    Global("b", pFarther);
    // The shack and the enemy's depot are still damaged here, so no value at all shows that they
    // are passed over even when nothing better is left.
    Run(p, "A.Heal(_ACTORS[b], 100); rec.n = select('#', self:FindBuildingToRepair())");
    EXPECT_EQ(Rec("n"), "0");
}

TEST_F(ActorScriptModuleTest, CanUseSwitchOnlyForASwitchItsUsersMayUse)
{
    Actor* pUser = Make("ranger", 1000, 1000, 1);
    Actor* pOther = Make("rangeless", 1100, 1000, 1);
    Actor* pLever = Make("lever", 1200, 1000, 1);
    ASSERT_NE(pLever, nullptr);
    Global("lever", pLever);
    Global("other", pOther);
    // The lever's definition names "ranger" as its users. For an actor that may not use it, for an
    // object that is not a switch and for nil, the function returns no value rather than false.
    Run(pUser, "rec.user = tostring(self:CanUseSwitch(_ACTORS[lever]));"
               " rec.plain = select('#', self:CanUseSwitch(_ACTORS[other]));"
               " rec.none = select('#', self:CanUseSwitch(nil))");
    Run(pOther, "rec.other = select('#', self:CanUseSwitch(_ACTORS[lever]))");
    EXPECT_EQ(Rec("user"), "true");
    EXPECT_EQ(Rec("plain"), "0");
    EXPECT_EQ(Rec("none"), "0");
    EXPECT_EQ(Rec("other"), "0");
}

TEST_F(ActorScriptModuleTest, EnvironmentChangerCreateDarkenAndDestroy)
{
    Actor* p = Make("ranger", 1000, 1200, 1);
    // The map's values are set before the script runs, because darkening halves them: the sun 0.8,
    // 0.6, 0.4 becomes 0.4, 0.3, 0.2, and the brightness 1.5 becomes 0.75.
    m_pMap->SetVar(CQSID("color_sun", true), color(0.8f, 0.6f, 0.4f));
    m_pMap->SetVar(CQSID("color_ambient", true), color(0.2f, 0.4f, 1.0f));
    m_pMap->SetVar(CQSID("brightness", true), FLOAT(1.5f));
    // Two changers are made so that one can be darkened and the other destroyed. The last two
    // calls pass text that is no id and must do nothing, without an error.
    Run(p, "rec.a = self:EnvironmentChangerCreate(); rec.b = self:EnvironmentChangerCreate();"
           " self:EnvironmentChangerSetDark(rec.a); self:EnvironmentChangerDestroy(rec.b);"
           " self:EnvironmentChangerSetDark('x'); self:EnvironmentChangerDestroy(self:GetName())");
    auto* pDark = CHiddenEnvChanger::DynamicCast(FindObjectByID(static_cast<uint32_t>(std::stoul(Rec("a")))));
    // The destroyed changer must still be found: destroying it starts a fade, and the object is
    // there until that is over.
    auto* pGone = CHiddenEnvChanger::DynamicCast(FindObjectByID(static_cast<uint32_t>(std::stoul(Rec("b")))));
    ASSERT_NE(pDark, nullptr);
    ASSERT_NE(pGone, nullptr);
    Vec3 kAt{};
    pDark->GetPos(kAt);
    EXPECT_EQ(FixpToIntTrunc(kAt.x), 1000);
    EXPECT_EQ(FixpToIntTrunc(kAt.y), 1200);
    color kSun, kAmbient;
    ASSERT_TRUE(pDark->GetOwnVar(CQSID("color_sun", true), kSun));
    ASSERT_TRUE(pDark->GetOwnVar(CQSID("color_ambient", true), kAmbient));
    EXPECT_FLOAT_EQ(kSun.m_afValues[0], 0.4f);
    EXPECT_FLOAT_EQ(kSun.m_afValues[1], 0.3f);
    EXPECT_FLOAT_EQ(kSun.m_afValues[2], 0.2f);
    EXPECT_FLOAT_EQ(kAmbient.m_afValues[0], 0.1f);
    EXPECT_FLOAT_EQ(kAmbient.m_afValues[2], 0.5f);
    // The range starts at -1 because 0 is the value expected, so a read that wrote nothing could
    // not pass.
    FLOAT kBrightness(0.0f), kAppear(0.0f), kRange(-1.0f);
    ASSERT_TRUE(pDark->GetOwnVar(CQSID("brightness", true), kBrightness));
    EXPECT_FLOAT_EQ(kBrightness.m_fValue, 0.75f);
    // Appearing over 2 s: from 0 towards 2000.
    ASSERT_TRUE(pDark->GetOwnVar(CQSID("appearrange", true), kAppear));
    EXPECT_FLOAT_EQ(kAppear.m_fValue, 2000.0f);
    ASSERT_TRUE(pDark->GetOwnVar(CQSID("range", true), kRange));
    EXPECT_FLOAT_EQ(kRange.m_fValue, 0.0f);
    // 2000 over 2 seconds gives 1000 per second. The direction that is not running has a negative
    // rate, here the shrinking and for the other changer the growing.
    EXPECT_FLOAT_EQ(pDark->GetGrowRate(), 1000.0f);
    EXPECT_LT(pDark->GetShrinkRate(), 0.0f);
    // The other disappears over 2 s from its definition's 500.
    EXPECT_FLOAT_EQ(pGone->GetShrinkRate(), 250.0f);
    EXPECT_LT(pGone->GetGrowRate(), 0.0f);
}

TEST_F(ActorScriptModuleTest, CreateProjectileByDefinitionName)
{
    Actor* p = Make("ranger", 1000, 1000, 1);
    Actor* pTarget = Make("rangeless", 1200, 1000, 2);
    Global("t", pTarget);
    Run(p, "rec.n = select('#', self:CreateProjectile('Zap', _ACTORS[t]))");
    EXPECT_EQ(Rec("n"), "0");
    // The shot takes effect within the call, with no time passing on the map: 100 - 30 = 70. The
    // same 70 after the four calls below shows that none of them hit.
    EXPECT_EQ(FixpToIntTrunc(pTarget->GetCurHull()), 70);
    // No target, an empty or unknown name: nothing is launched.
    Run(p, "self:CreateProjectile('Zap', nil); self:CreateProjectile('', _ACTORS[t]);"
           " self:CreateProjectile('NoSuchShot', _ACTORS[t]); self:CreateProjectile(nil, _ACTORS[t])");
    EXPECT_EQ(FixpToIntTrunc(pTarget->GetCurHull()), 70);
}

// Remaps belong to the program's thread: CancelRemap takes back its own, and
// those of a program that has ended stay with the actor, a newer remap of
// the same animation replacing them.
TEST_F(ActorScriptModuleTest, RemapsBelongToTheProgramThatAddedThem)
{
    Actor* p = Make("animated", 500, 500, 1);
    ASSERT_NE(p, nullptr);
    // Set after the first program has run. The two lambdas capture the pointer itself by
    // reference, so they see the later value, but must not be called before it is set.
    CAnimationController* c = nullptr;
    const auto To = [&](const char* psz) { return std::string(c->ResolveAlias(K(psz)).GetText().GetText()); };
    // Counts the remaps from one animation that belong to one owner. The owner is just compared as
    // a pointer: the script thread while the remap is the program's own, the actor afterwards.
    const auto OwnedBy = [&](const char* pszFrom, const void* pOwner) {
        int n = 0;
        for (const CAnimationController::TOverride& o : c->GetOverrides())
            n += o.m_sidFrom == K(pszFrom) && o.m_pRequester == pOwner;
        return n;
    };
    // The first two remaps are taken back by the same program and must leave no trace; the last
    // two are still in force when the program ends.
    Run(p, "self:RemapAnim('solo', 'other'); self:RemapAnim('anim', 'solo'); rec.chain = 1;"
           " self:CancelRemap(); self:RemapAnim('anim01', 'other'); self:RemapAnim('anim02', 'other')");
    c = static_cast<CAnimationController*>(p->GetAnimationController());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(To("solo"), "solo");
    EXPECT_EQ(To("anim"), "anim");
    EXPECT_EQ(To("anim01"), "other");
    // The first program has ended, but its remaps still belong to its thread. They pass to the
    // actor when the next program starts.
    lua_State* T = p->GetLuaController(false)->GetThread();
    EXPECT_EQ(OwnedBy("anim01", T), 1);
    // A second program: the first one's remaps pass to the actor, and its
    // own CancelRemap leaves them.
    Run(p, "self:CancelRemap(); self:RemapAnim('anim01', 'solo'); self:RemapAnim('other', 'anim'); self:CancelRemap();"
           " self:RemapAnim('anim01', 'anim03')");
    EXPECT_EQ(OwnedBy("anim01", p), 1);
    EXPECT_EQ(OwnedBy("anim02", p), 1);
    EXPECT_EQ(To("anim01"), "anim03");   // the newest first
    EXPECT_EQ(To("other"), "other");
    Run(p, "rec.third = 1");
    // The second program's remap of "anim01" has now passed to the actor as well and replaced the
    // older one. A count of 2 would mean that such remaps pile up with each program.
    EXPECT_EQ(OwnedBy("anim01", p), 1);
    EXPECT_EQ(To("anim01"), "anim03");
    EXPECT_EQ(To("anim02"), "other");
    // Nothing without an actor or without an animation controller.
    Actor* pPlain = Make("ranger", 700, 500, 1);
    // The ranger has no model and so no animation controller. Remapping must not fail on that and,
    // as the last check shows, must not create one either.
    Run(pPlain, "A.RemapAnim(nil, 'a', 'b'); self:RemapAnim('a', 'b'); self:CancelRemap(); rec.plain = 1");
    EXPECT_EQ(Rec("plain"), "1");
    EXPECT_EQ(pPlain->GetAnimationController(), nullptr);
}

TEST_F(ActorScriptModuleTest, BuildingToBuildIsTheNearestUnfinishedAlliedSite)
{
    // Places a "Xenolite" object and then a construction of "plan" at the same point. EXPECT is
    // used because the ASSERT macros return without a value, which a lambda returning a pointer
    // does not allow; the caller asserts on the sites itself.
    const auto Site = [&](double x, double y, int iFaction) {
        CMapObject::Create(K("Xenolite"), Vec3{Fx(x), Fx(y), TFixp{}}, 0, nullptr, "", nullptr, 0);
        CConstruction* pSite = CConstruction::Create(iFaction, Vec3{Fx(x), Fx(y), TFixp{}}, nullptr, K("plan"));
        EXPECT_NE(pSite, nullptr) << x;
        EXPECT_EQ(pSite ? pSite->GetMaxPower() : TFixp{}, Fx(10));
        return pSite;
    };
    Actor* p = Make("techie", 1000, 1000, 1);
    Actor* pMate = Make("techie", 1000, 1400, 1);
    CConstruction* pDone = Site(1080, 1000, 1);     // nearest, finished
    CConstruction* pEnemy = Site(1000, 1100, 2);    // not an ally
    CConstruction* pNear = Site(1150, 1000, 1);     // the answer
    CConstruction* pNext = Site(1000, 800, 1);      // second nearest
    CConstruction* pFar = Site(2300, 1000, 1);      // beyond the sight
    ASSERT_TRUE(pDone && pEnemy && pNear && pNext && pFar);
    // 10 is the full power of the plan, so this site is finished, while pNear with 3 of 10 is
    // begun but still needs work and must stay in the choice.
    pDone->UpdateProgress(Fx(10), -1);
    ASSERT_FALSE(pDone->GetCurPower() < pDone->GetMaxPower());
    pNear->UpdateProgress(Fx(3), -1);
    Global("near", pNear);
    Global("mate", pMate);
    Global("far", pFar);
    // The open sites of faction 1 lie 150, 200 and 1300 away. A range of 100 reaches none of them,
    // though the finished one is 80 away and the enemy's 100. Once the mate's target is pNear, a
    // second argument other than 0 passes over that site and gives pNext; with 0 it is still the
    // answer.
    Run(p, "local function h(...) local b = self:FindBuildingToBuild(...); return b and b.h or 'none' end;"
           " rec.plain = h(); rec.short = h(100); rec.wide = h(5000, 0);"
           " A.SetPrimaryTarget(_ACTORS[mate], nil, _ACTORS[near]); rec.kept = h(nil, 0); rec.skip = h(nil, 1);"
           " rec.skipfar = h(5000, 2.5)");
    EXPECT_EQ(Rec("plain"), std::to_string(pNear->GetHandle()));
    EXPECT_EQ(Rec("short"), "none");
    EXPECT_EQ(Rec("wide"), std::to_string(pNear->GetHandle()));
    EXPECT_EQ(Rec("kept"), std::to_string(pNear->GetHandle()));
    EXPECT_EQ(Rec("skip"), std::to_string(pNext->GetHandle()));
    EXPECT_EQ(Rec("skipfar"), std::to_string(pNext->GetHandle()));
    // Without a faction: nothing.
    Actor* pLone = Make("techie", 1000, 1000, 0);
    Run(pLone, "rec.lone = select('#', self:FindBuildingToBuild(5000))");
    EXPECT_EQ(Rec("lone"), "0");
}

TEST_F(ActorScriptModuleTest, P2PCreateLinksItsEndsAndStartsAtTheOffsets)
{
    Actor* p = Make("ranger", 1000, 1000, 1);
    Actor* pOther = Make("rangeless", 1300, 1000, 1);
    Global("other", pOther);
    // The logic time is set to 4 before the beams are made, since the end time counts from it:
    // with a duration of 5 the beam ends at 9.
    m_pMap->SetLogicTime(Fx(4));
    // The first beam has a position and offsets but no ends, the second nothing besides its name,
    // and the third two actors with node names. The last call names a definition that is not a
    // beam and returns no value.
    Run(p, "rec.bare = self:P2PCreate('Ray', {900, 950, 0}, nil, nil, nil, nil, {1, 2, 3}, {4, 5, 6}, 5);"
           " rec.none = self:P2PCreate('Ray'); rec.linked = self:P2PCreate('Ray', nil, self, _ACTORS[other], 'a', 'b');"
           " rec.notbeam = select('#', self:P2PCreate('rangeless', nil, self))");
    const auto Beam = [&](const char* pszKey) {
        const std::string s = Rec(pszKey);
        return CP2PGameObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(std::stoul(s))));
    };
    CP2PGameObject* pBare = Beam("bare");
    ASSERT_NE(pBare, nullptr);
    Vec3 kAt{};
    pBare->GetPos(kAt);
    EXPECT_EQ(kAt.x, Fx(900));
    EXPECT_EQ(kAt.y, Fx(950));
    EXPECT_EQ(pBare->GetSourceHandle(), 0u);
    EXPECT_EQ(pBare->GetDestinationHandle(), 0u);
    const Point3 kStart = pBare->GetStartPoint(), kEnd = pBare->GetEndPoint();
    EXPECT_EQ(kStart.x, 1.0f);
    EXPECT_EQ(kStart.y, 2.0f);
    EXPECT_EQ(kStart.z, 3.0f);
    EXPECT_EQ(kEnd.x, 4.0f);
    EXPECT_EQ(kEnd.y, 5.0f);
    EXPECT_EQ(kEnd.z, 6.0f);
    EXPECT_EQ(pBare->GetEndTime(), 9.0f);
    CP2PGameObject* pNone = Beam("none");
    ASSERT_NE(pNone, nullptr);
    EXPECT_EQ(pNone->GetStartPoint().x, 0.0f);
    EXPECT_EQ(pNone->GetEndPoint().z, 0.0f);
    // Without a duration the end time is the largest finite float, so the beam does not run out by
    // itself.
    EXPECT_EQ(pNone->GetEndTime(), 3.4028235e38f);
    CP2PGameObject* pLinked = Beam("linked");
    ASSERT_NE(pLinked, nullptr);
    EXPECT_EQ(pLinked->GetSourceHandle(), p->GetHandle());
    EXPECT_EQ(pLinked->GetDestinationHandle(), pOther->GetHandle());
    // The node names passed in the call are used, not the attach points "Start" and "End" of the
    // definition.
    EXPECT_EQ(std::string(pLinked->GetSourceNode().GetText()), "a");
    EXPECT_EQ(std::string(pLinked->GetDestinationNode().GetText()), "b");
    EXPECT_EQ(Rec("notbeam"), "0");
}

// The scene root turns at once, before any frame updates it.
TEST_F(ActorScriptModuleTest, FaceAsTurnsTheSceneRootAtOnce)
{
    Actor* p = Make("animated", 500, 500, 1);
    Actor* b = Make("animated", 800, 500, 1);
    ASSERT_TRUE(p && b && p->GetModel() && p->GetModel()->GetRoot());
    Global("b", b);
    // Logic transforms change only inside the simulation's section.
    const auto RunLogic = [&](const char* pszBody) {
        CQDeterministic::Enter();
        Run(p, pszBody);
        CQDeterministic::Leave();
    };
    RunLogic("A.FaceTo(_ACTORS[b], 'east'); self:FaceTo('north')");
    NiNode* pRoot = p->GetModel()->GetRoot();
    // Brings the world transform up to date for the starting check. Update is not called again
    // after this, so the later checks on the root show that FaceAs has refreshed it itself.
    pRoot->Update(0.0f);
    // Facing north: the backward axis (the second column) is (0, -1, 0).
    EXPECT_NEAR(pRoot->GetWorldRotate().GetEntry(1, 1), -1.0f, 1e-5);
    RunLogic("self:FaceAs(_ACTORS[b]); A.FaceAs(nil, _ACTORS[b])");
    Vec3 f{};
    GetForwardVector(*p, f);
    EXPECT_NEAR(FloatOfFixp(f.x), 1.0f, 1e-5);
    EXPECT_NEAR(FloatOfFixp(f.y), 0.0f, 1e-5);
    // Facing east: the second column is (-1, 0, 0) in the world transform too.
    EXPECT_NEAR(pRoot->GetWorldRotate().GetEntry(0, 1), -1.0f, 1e-5);
    EXPECT_NEAR(pRoot->GetWorldRotate().GetEntry(1, 1), 0.0f, 1e-5);
    // A dead one to face as: nothing turns.
    b->SetStateBits(b->GetStateBits() | CMapObject::STATE_DEAD);
    // Turning south first makes the outcome clear: were the dead actor still followed, the forward
    // vector would point east again instead of staying at (0, -1).
    RunLogic("self:FaceTo('south'); self:FaceAs(_ACTORS[b])");
    GetForwardVector(*p, f);
    EXPECT_NEAR(FloatOfFixp(f.y), -1.0f, 1e-5);
}

TEST_F(ActorScriptModuleTest, AimAtTargetsEveryAimEntry)
{
    Actor* p = Make("ranger", 500, 500, 1);
    Actor* t = Make("rangeless", 900, 500, 2);
    auto* c = new FakeAimingController(3);
    // The test holds a reference of its own until the Release at the end, so the controller's
    // entries can still be read whatever the actor does with it.
    c->AddRef();
    ASSERT_TRUE(c->Attach(p, nullptr));
    // Values other than zero in each field make it visible that AimAt clears the point and the
    // data as well as setting the handle.
    for (CTarget& k : c->m_vecTargets)
        k = CTarget(77, Vec3{Fx(1), Fx(2), Fx(3)}, Fx(4), Fx(5));
    Global("t", t);
    // Neither nil nor a position is an actor to aim at, so the entries must keep their 77.
    Run(p, "self:AimAt(nil); self:AimAt(self:GetPos())");
    EXPECT_EQ(c->m_vecTargets[2].m_uHandle, 77u);
    Run(p, "self:AimAt(_ACTORS[t])");
    for (const CTarget& k : c->m_vecTargets) {
        EXPECT_EQ(k.m_uHandle, t->GetHandle());
        EXPECT_EQ(k.m_kPoint.x, TFixp{});
        EXPECT_EQ(k.m_kPoint.y, TFixp{});
        EXPECT_EQ(k.m_kPoint.z, TFixp{});
        EXPECT_EQ(k.m_axData[0], TFixp{});
        EXPECT_EQ(k.m_axData[1], TFixp{});
    }
    // The variable "aim_at": a handle, or a word of the map's object
    // references; a dead or missing object gives handle 0.
    Actor* pDead = Make("rangeless", 950, 500, 2);
    pDead->SetStateBits(pDead->GetStateBits() | CMapObject::STATE_DEAD);
    // The values are pasted into the program as Lua source: 'self' carries its own quotes and
    // arrives as a string, while the handles arrive as numbers.
    const struct
    {
        std::string m_strValue;
        uint32_t m_uHandle;
    } aCases[] = {{"'self'", static_cast<uint32_t>(p->GetHandle())},
                  {std::to_string(t->GetHandle()), static_cast<uint32_t>(t->GetHandle())},
                  {std::to_string(pDead->GetHandle()), 0u},
                  {"'no_such_name'", 0u},
                  {"987654", 0u}};
    for (const auto& c2 : aCases) {
        // Puts 77 back before each case, so that neither a 0 nor a handle left by the case before
        // can pass for a new result.
        for (CTarget& k : c->m_vecTargets)
            k.m_uHandle = 77;
        // Setting the variable is enough to aim; no call of AimAt follows.
        Run(p, "self:SetVar('aim_at', " + c2.m_strValue + ")");
        for (const CTarget& k : c->m_vecTargets)
            EXPECT_EQ(k.m_uHandle, c2.m_uHandle) << c2.m_strValue;
    }
    // An actor without an aiming controller: nothing to aim, no error.
    Run(t, "self:AimAt(self); rec.ok = 1");
    EXPECT_EQ(Rec("ok"), "1");
    c->Release();
}

namespace
{
// The live reaction controllers of the actor, in attach order.
std::vector<CReactController*> LiveReactsOfModuleActor(Actor& kActor)
{
    std::vector<CReactController*> vec;
    // A removed controller can still be in the list, marked by its flag, so counting it would make
    // a stopped reaction look alive. The cast yields null for controllers of another kind, which
    // are skipped. The pointers are borrowed, so a caller should collect them anew after running
    // another program.
    for (const CWorldObject::TControllerEntry& kEntry : kActor.GetControllers())
        if (!kEntry.m_bRemoved)
            if (CReactController* pReact = CReactController::DynamicCast(kEntry.m_pController))
                vec.push_back(pReact);
    return vec;
}
}  // namespace

// CreateReact starts the definition's reaction once per id at the map's
// time, a second call restarts that one, an id the definition lacks starts
// nothing, and StopReact ends it.
TEST_F(ActorScriptModuleTest, CreateReactStartsRestartsAndStopsTheDefinitionsReaction)
{
    Actor* p = Make("reacting", 500, 500, 1);
    Actor* pPlain = Make("rangeless", 700, 500, 1);
    Global("plain", pPlain);
    // The time is set before the program runs, as the reaction takes its start from the map: it
    // starts at 3 with the definition's duration of 2.
    m_pMap->SetLogicTime(FixpFromInt(3));
    Run(p, "self:CreateReact('flash'); self:CreateReact('missing'); _ACTORS[plain]:CreateReact('flash')");
    std::vector<CReactController*> vec = LiveReactsOfModuleActor(*p);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0]->GetReactId(), CQSID("flash", true));
    EXPECT_EQ(vec[0]->GetStartTime(), FixpFromInt(3));
    EXPECT_EQ(vec[0]->GetDuration(), FixpFromInt(2));
    EXPECT_TRUE(LiveReactsOfModuleActor(*pPlain).empty());

    // Time 5 is just when the first run would end (3 + 2). There must still be a single reaction,
    // now starting at 5.
    m_pMap->SetLogicTime(FixpFromInt(5));
    Run(p, "self:CreateReact('flash')");
    vec = LiveReactsOfModuleActor(*p);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0]->GetStartTime(), FixpFromInt(5));

    Run(p, "self:StopReact('missing')");
    EXPECT_EQ(LiveReactsOfModuleActor(*p).size(), 1u);
    Run(p, "self:StopReact('flash')");
    EXPECT_TRUE(LiveReactsOfModuleActor(*p).empty());
}
