// The multi-muzzle weapon and the alert controller on the actor test map,
// with the default forces' turret model (muzzles fire1 to fire3).
#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimation.h"
#include "Src/Game/Actors/AlertController.h"
#include "Src/Game/Actors/TargetList.h"
#include "Src/Game/Weapons/MultiWeaponController.h"
#include "library/foundation/CQLog.h"
#include "tests/Game/Script/ScriptedActorFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// Tests two controllers through actors defined in the text below, each definition setting up one
// case such as a missing muzzle node or a short timeout. The weapon tests step the muzzle cycle
// directly. The alert tests fill or empty the owner's target list, tick the controller at chosen
// times and read the result from its return value, the Lua record or the playing clips. A tick
// returns 1 when the alert state changes and 0 while it holds, and the timeout runs from the last
// tick that saw a reason for alert.
const char* const kMultiDefinitions = R"(
Actor turret3 {
	model = "data/models/units/turret.nif"
	hull = 300
	CMultiWeaponController weapon {
		count = 3
		sync = alternate
		range = 700
	}
}
Actor turret_gap {
	model = "data/models/units/turret.nif"
	hull = 300
	CMultiWeaponController weapon {
		count = 3
		fire_node_2 = nosuch
		range = 700
	}
}
Actor turret20 {
	model = "data/models/units/turret.nif"
	hull = 300
	CMultiWeaponController weapon {
		count = 20
	}
}
Actor turret_bare {
	model = "data/models/units/trooper.nif"
	hull = 300
	CMultiWeaponController weapon {
		count = 2
	}
}
Actor watchman {
	model = "data/models/units/turret.nif"
	hull = 100
	CAlertController alert {
		timeout = 15
		alert_lua = PrgAlert
		retreat_lua = PrgBack
	}
}
Actor loner {
	hull = 100
	CAlertController alert {
		timeout = 5
		ally_seek_range = 500
	}
}
Actor wrong_alert {
	model = "data/models/units/turret.nif"
	hull = 100
	CAlertController alert {
		alert_in = no_such_clip
	}
}
Actor lookout {
	model = "data/models/test/alerted.kfm"
	hull = 100
	CAlertController alert {
		timeout = 2
	}
}
Actor lookout_flat {
	model = "data/models/test/alerted.kfm"
	hull = 100
	CAlertController alert {
		timeout = 2
		layered_anims = 0
	}
}
Unit buddy {
	hull = 100
}
)";

// The "ERR" lines while it lives.
class ErrLines
{
public:
    // The old print function is saved and replaced before the channel opens, because members
    // initialise in the order they are declared. The clear then drops lines left by an earlier
    // instance.
    ErrLines() : m_pfnOld(LogSetConsolePrint(&Capture)), m_kChannel("ERR", "multi_err.log", true) { Lines().clear(); }
    ~ErrLines()
    {
        // The channel closes while the capture is still installed; only then does the previous
        // print function come back.
        m_kChannel.Close();
        LogSetConsolePrint(m_pfnOld);
    }
    // Static because the print hook is a plain function pointer without an object. All instances
    // share the list, so a second one alive at the same time would clear the first one's lines.
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> s_Lines;
        return s_Lines;
    }
    bool Has(const char* pszText) const
    {
        for (const std::string& s : Lines())
            if (s.find(pszText) != std::string::npos)
                return true;
        return false;
    }

private:
    static void Capture(const char* pszLine) { Lines().emplace_back(pszLine); }
    TLogConsolePrint m_pfnOld;
    TestLogChannel m_kChannel;
};

class MultiWeaponAlertTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kMultiDefinitions; }
    // The lookouts' model: 1 s clips "idle", "alert_in", "alert" and "alert_out".
    void AddSuiteFiles(const std::string& strData) override
    {
        WriteClipModel(strData, "alerted.kfm", {"idle", "alert_in", "alert", "alert_out"});
    }
    CMultiWeaponController* Weapon(Actor* p)
    {
        return static_cast<CMultiWeaponController*>(p->FindController(&CMultiWeaponController::s_ClassRecord));
    }
    CAlertController* Alert(Actor* p)
    {
        return static_cast<CAlertController*>(p->FindController(&CAlertController::s_ClassRecord));
    }
    // Replaces the whole list: a null enemy leaves it empty, which is how the tests take the
    // threat away.
    void Enemies(Actor* p, Actor* pEnemy)
    {
        CTargetList* pList = p->GetTargetList(true);
        pList->Clear();
        if (pEnemy)
            pList->AddEnemy(CTarget(pEnemy->GetHandle(), pEnemy->GetPosition(), TFixp{}, TFixp{}), FixpFromInt(1000),
                            false);
    }
    int Tick(CAlertController* c, double dTime)
    {
        // The map's clock and the argument must carry the same time, so both are set from dTime.
        m_pMap->SetLogicTime(FixpFromDouble(dTime));
        return c->UpdatePhase2(static_cast<float>(dTime));
    }
};
}  // namespace

TEST_F(MultiWeaponAlertTest, MuzzleCountsAndTheAlternateCycle)
{
    ErrLines kErr;
    Actor* p = Make("turret3", 1000, 1000, 1);
    CMultiWeaponController* w = Weapon(p);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetMuzzleCount(), 3);
    EXPECT_EQ(w->GetSyncMode(), CMultiWeaponController::SYNC_ALTERNATE);
    std::vector<int> vecCycle;
    for (int i = 0; i < 4; ++i) {
        // Muzzle indices start at 0; the + 1 gives the numbers used in the node names.
        vecCycle.push_back(w->GetCurMuzzle() + 1);
        EXPECT_EQ(w->GetFireNode(), w->GetMuzzleNode(w->GetCurMuzzle()));
        EXPECT_NE(w->GetFireNode(), nullptr);
        w->NextMuzzle();
    }
    EXPECT_EQ(vecCycle, (std::vector<int>{1, 2, 3, 1}));

    Actor* pGap = Make("turret_gap", 1500, 1000, 1);
    CMultiWeaponController* g = Weapon(pGap);
    ASSERT_NE(g, nullptr);
    // Muzzle 2 names a node the model lacks, so its slot stays but is null, and the cycle below
    // steps over it: 1, 3, 1, 3.
    EXPECT_EQ(g->GetMuzzleNode(1), nullptr);
    vecCycle.clear();
    for (int i = 0; i < 4; ++i) {
        vecCycle.push_back(g->GetCurMuzzle() + 1);
        g->NextMuzzle();
    }
    EXPECT_EQ(vecCycle, (std::vector<int>{1, 3, 1, 3}));

    // "sync" takes only its two words.
    EXPECT_FALSE(w->SetVar(CQSID("sync", true), sid(CQSID("sideways", true))));
    EXPECT_TRUE(w->SetVar(CQSID("sync", true), sid(CQSID("simultaneous", true))));

    // A count of 20 is refused, so the actor exists without a weapon controller.
    EXPECT_EQ(Weapon(Make("turret20", 2000, 1000, 1)), nullptr);
    // Has to be checked before the next actor is made, since that one logs this very error and the
    // lines accumulate.
    EXPECT_FALSE(kErr.Has("dev_errweaponcontrollerinit"));
    Actor* pBare = Make("turret_bare", 2500, 1000, 1);
    // Finding no muzzle is milder than a bad count: the controller attaches, with no fire node and
    // -1 as its current muzzle.
    ASSERT_NE(Weapon(pBare), nullptr);
    EXPECT_EQ(Weapon(pBare)->GetFireNode(), nullptr);
    EXPECT_EQ(Weapon(pBare)->GetCurMuzzle(), -1);
    EXPECT_TRUE(kErr.Has("dev_errweaponcontrollerinit"));
}

// The pose holds for "timeout" after the last enemy, then the retreat
// method runs once with what the alert method returned.
TEST_F(MultiWeaponAlertTest, TheAlertHoldsForItsTimeoutThenRetreatsOnce)
{
    // The adjacent literals join into one chunk. The alert method's return value should come back
    // to the retreat method as args.alert_return, and 'none' would show that it was lost.
    Lua("function actors.Actor.PrgAlert(self, args) rec.alerts = (rec.alerts or 0) + 1; return 'hold_north' end"
        " function actors.Actor.PrgBack(self, args) rec.backs = (rec.backs or 0) + 1;"
        " rec.ret = args and args.alert_return or 'none' end");
    Actor* p = Make("watchman", 1000, 1000, 1);
    Actor* pEnemy = Make("buddy", 1300, 1000, 2);
    Run(p, "rec.started = 1");
    CAlertController* c = Alert(p);
    ASSERT_NE(c, nullptr);
    Enemies(p, pEnemy);
    EXPECT_EQ(Tick(c, 1), 1);
    EXPECT_TRUE(c->IsAlerted());
    EXPECT_EQ(Rec("alerts"), "1");
    EXPECT_EQ(c->GetAlertReturn().GetText(), std::string("hold_north"));
    EXPECT_EQ(Tick(c, 2), 0);
    Enemies(p, nullptr);
    // The last enemy was seen at 2, so with a timeout of 15 the pose holds through 16 and ends at
    // 17. Counting from the first empty tick at 3 would end it at 18.
    for (int t = 3; t <= 16; ++t)
        EXPECT_EQ(Tick(c, t), 0) << t;
    // "nil" means the retreat method has not yet written its counter.
    EXPECT_EQ(Rec("backs"), "nil");
    EXPECT_EQ(Tick(c, 17), 1);
    EXPECT_FALSE(c->IsAlerted());
    EXPECT_EQ(Rec("backs"), "1");
    EXPECT_EQ(Rec("ret"), "hold_north");
    EXPECT_EQ(Tick(c, 18), 0);
    EXPECT_EQ(Rec("backs"), "1");
    EXPECT_EQ(Rec("alerts"), "1");
}

// "alert_in" plays first and the "alert" loop once it has run its 1 s; when
// the timeout has passed "alert_out" plays: layered as animations of their
// own, otherwise as the owner's request.
TEST_F(MultiWeaponAlertTest, ThePoseGoesInLoopsAndGoesOut)
{
    struct TCase
    {
        const char* m_pszKind;
        bool m_bLayered;
    } aCases[] = {{"lookout", true}, {"lookout_flat", false}};
    int x = 1000;
    for (const TCase& k : aCases) {
        Actor* p = Make(k.m_pszKind, x += 500, 1000, 1);
        Actor* pEnemy = Make("buddy", x, 1300, 2);
        CAlertController* c = Alert(p);
        ASSERT_NE(c, nullptr) << k.m_pszKind;
        // Same order as the names in Playing below, which pairs the two arrays by index.
        CAnimation* apAnims[3] = {p->FindAnim(K("alert_in"), true), p->FindAnim(K("alert"), true),
                                  p->FindAnim(K("alert_out"), true)};
        // The lambda dereferences these pointers, so a clip that did not load must stop the test
        // here.
        for (CAnimation* pAnim : apAnims)
            ASSERT_NE(pAnim, nullptr) << "the test model's clips did not load";
        // What plays: the layered clips that run, else the owner's animation.
        const auto Playing = [&] {
            // Without layers the owner has a single current animation, so at most one name comes
            // back.
            if (!k.m_bLayered)
                return p->GetAnim().IsNull() ? std::string() : std::string(p->GetAnim().GetText().GetText());
            std::string s;
            const char* apszNames[3] = {"alert_in", "alert", "alert_out"};
            for (int i = 0; i < 3; ++i)
                if (apAnims[i]->IsPlaying())
                    s += std::string(s.empty() ? "" : " ") + apszNames[i];
            return s;
        };
        Enemies(p, pEnemy);
        EXPECT_EQ(Tick(c, 1), 1);
        EXPECT_EQ(Playing(), "alert_in") << k.m_pszKind;
        EXPECT_EQ(Tick(c, 1.5), 0);
        EXPECT_EQ(Playing(), "alert_in") << k.m_pszKind;
        EXPECT_EQ(Tick(c, 2), 0);
        // At 2 the entry clip has run its 1 s. A layered entry clip still counts as playing beside
        // the loop, while a flat request replaces the one before it.
        EXPECT_EQ(Playing(), k.m_bLayered ? "alert_in alert" : "alert") << k.m_pszKind;
        Enemies(p, nullptr);
        EXPECT_EQ(Tick(c, 3.5), 0);
        // Last enemy at 2 plus the timeout of 2; by now both earlier layered clips have stopped.
        EXPECT_EQ(Tick(c, 4), 1);
        EXPECT_FALSE(c->IsAlerted());
        EXPECT_EQ(Playing(), "alert_out") << k.m_pszKind;
    }
}

TEST_F(MultiWeaponAlertTest, AUnitDyingAlertedStillRetreats)
{
    Lua("function actors.Actor.PrgAlert(self, args) return 'last_words' end"
        " function actors.Actor.PrgBack(self, args) rec.backs = (rec.backs or 0) + 1;"
        " rec.ret = args and args.alert_return or 'none' end");
    Actor* p = Make("watchman", 1000, 1000, 1);
    Actor* pEnemy = Make("buddy", 1300, 1000, 2);
    Run(p, "rec.started = 1");
    CAlertController* c = Alert(p);
    ASSERT_NE(c, nullptr);
    Enemies(p, pEnemy);
    EXPECT_EQ(Tick(c, 1), 1);
    // Death runs the retreat at once, with no tick and without waiting for the 15 s timeout.
    p->Die();
    EXPECT_TRUE(p->IsDead());
    EXPECT_EQ(Rec("backs"), "1");
    EXPECT_EQ(Rec("ret"), "last_words");
    // A second death notice must not run the retreat again, as the alert has already ended.
    c->OnOwnerDeath();
    EXPECT_EQ(Rec("backs"), "1");
}

TEST_F(MultiWeaponAlertTest, AllySeekRangeAlertsALonerAndAnAllyCalmsIt)
{
    Actor* p = Make("loner", 1000, 1000, 1);
    CAlertController* c = Alert(p);
    ASSERT_NE(c, nullptr);
    // The target list was never filled: having no ally within 500 is enough to raise the alert.
    EXPECT_EQ(Tick(c, 1), 1);
    EXPECT_TRUE(c->IsAlerted());
    Actor* pEnemyUnit = Make("buddy", 1100, 1000, 2);   // no ally: still alone
    EXPECT_EQ(Tick(c, 2), 0);
    EXPECT_TRUE(c->IsAlerted());
    Make("buddy", 1200, 1000, 1);
    // The new ally stands 200 away, inside the range. The last tick alone was at 2, so with a
    // timeout of 5 the alert holds at 6.5 and ends at 7.
    EXPECT_EQ(Tick(c, 3), 0);
    EXPECT_EQ(Tick(c, 6.5), 0);
    EXPECT_EQ(Tick(c, 7), 1);
    EXPECT_FALSE(c->IsAlerted());
    (void)pEnemyUnit;
}

TEST_F(MultiWeaponAlertTest, AMissingConfiguredAnimationFailsTheAttach)
{
    ErrLines kErr;
    Actor* p = Make("wrong_alert", 1000, 1000, 1);
    // A clip named in the definition must exist, or the controller is not attached; the actor
    // itself is still made.
    EXPECT_EQ(Alert(p), nullptr);
    EXPECT_TRUE(kErr.Has("Animation not found: no_such_clip"));
    // Defaulted names the model lacks are cleared silently.
    Actor* q = Make("watchman", 1500, 1000, 1);
    // The watchman names no clips and its model has no "alert_in", so the default name is emptied
    // and the controller attaches all the same.
    ASSERT_NE(Alert(q), nullptr);
    EXPECT_TRUE(Alert(q)->m_kAlertIn.IsNull());
}
