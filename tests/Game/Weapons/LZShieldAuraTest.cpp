// The shield aura: it hands shields of its current kind to the objects in
// range, switches other kinds off, reuses a shield of the kind it finds and
// takes every shield off when the object leaves or the kind goes.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Game/Weapons/Shield.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Script/ScriptedActorFixture.h"

namespace
{
const char* const kLZDefinitions = R"(
Actor lzcaster {
	hull = 100
}
Actor lzplain {
	hull = 100
	take_auras {
		all = 1
	}
}
RizUzoviv {
	lzshield_aura {
		range = 500
		exclude_self = 1
	}
	blue {
		hull = 50
	}
	red {
		hull = 80
	}
}
)";

// The object's shield aura shields by kind, as (kind, active, hull).
struct TShieldRow
{
    std::string m_strKind;
    bool m_bActive;
    double m_dHullMax;
    bool operator==(const TShieldRow& o) const
    {
        return m_strKind == o.m_strKind && m_bActive == o.m_bActive && m_dHullMax == o.m_dHullMax;
    }
};

void PrintTo(const TShieldRow& r, std::ostream* os)
{
    *os << "{" << r.m_strKind << ", " << r.m_bActive << ", " << r.m_dHullMax << "}";
}

std::string Text(const CQSID& sid)
{
    const char* psz = sid.GetTextPointer();
    return psz ? psz : "";
}

std::vector<TShieldRow> Rows(Actor* p)
{
    std::vector<TShieldRow> vec;
    for (CShieldController* s : ShieldsOf(*p))
        if (CLZShield::DynamicCast(s))
            vec.push_back(TShieldRow{Text(s->GetId()), s->IsActive(), FixpToDouble(s->GetHullMax())});
    std::sort(vec.begin(), vec.end(), [](const TShieldRow& a, const TShieldRow& b) { return a.m_strKind < b.m_strKind; });
    return vec;
}

class LZShieldAuraTest : public ScriptedActorFixture
{
protected:
    const char* Definitions() const override { return kLZDefinitions; }
    // One update of the owner's active aura controllers at the time.
    void Tick(Actor* pOwner, double dTime)
    {
        m_pMap->SetLogicTime(FixpFromDouble(dTime));
        for (const CWorldObject::TControllerEntry& e : pOwner->GetControllers())
            if (!e.m_bRemoved && e.m_pController->IsActive() && CAuraController::DynamicCast(e.m_pController))
                e.m_pController->UpdatePhase2(static_cast<float>(dTime));
    }
};
}  // namespace

TEST_F(LZShieldAuraTest, KindsAreHandedOutReusedAndSwitchedOff)
{
    Actor* pCaster = Make("lzcaster", 1000, 1000, 1);
    Actor* pNear = Make("lzplain", 1000, 1200, 1);
    Actor* pFar = Make("lzplain", 1000, 2000, 1);
    ASSERT_TRUE(pCaster && pNear && pFar);
    // A shield of another kind the near one already carries.
    CQVarList* pRed = new CQVarList;
    pRed->AddRef();
    pRed->SetVar(CQSID("hull", true), fixp(FixpFromInt(7)));
    CLZShield* pOld = new CLZShield;
    pOld->SetId(CQSID("red", true));
    ASSERT_TRUE(pOld->Attach(pNear, pRed));
    pRed->Release();

    EXPECT_FALSE(SetLZShieldAura(pFar, CQSID()));
    EXPECT_EQ(pFar->FindController(&CLZShieldAura::s_ClassRecord), nullptr);

    ASSERT_TRUE(SetLZShieldAura(pCaster, CQSID("blue", true)));
    auto* pAura = CLZShieldAura::DynamicCast(pCaster->FindController(&CLZShieldAura::s_ClassRecord));
    ASSERT_NE(pAura, nullptr);
    EXPECT_EQ(pAura->GetId(), CQSID("lzshield_aura", true));
    EXPECT_EQ(Text(pAura->GetKind()), "blue");

    struct TStep
    {
        const char* m_pszKind;   // null: no switch before the tick
        double m_dNearY;
        const char* m_pszAuraKind;
        std::vector<TShieldRow> m_vecNear;
    };
    const TStep aSteps[] = {
        // Blue is new and on; the red one it found is off.
        {nullptr, 1200, "blue", {{"blue", true, 50}, {"red", false, 7}}},
        // Red is on again: the one found is kept, blue is off, none is made.
        {"red", 1200, "red", {{"blue", false, 50}, {"red", true, 7}}},
        // Out of range: every shield off.
        {nullptr, 3000, "red", {{"blue", false, 50}, {"red", false, 7}}},
        // Back in range and to blue: the existing blue one is kept.
        {"blue", 1200, "blue", {{"blue", true, 50}, {"red", false, 7}}},
        // A kind without a block clears the kind and hands out nothing.
        {"green", 1200, "", {{"blue", false, 50}, {"red", false, 7}}},
    };
    double dTime = 0;
    for (const TStep& s : aSteps) {
        SCOPED_TRACE(s.m_pszKind ? s.m_pszKind : "(none)");
        if (s.m_pszKind) {
            ASSERT_TRUE(SetLZShieldAura(pCaster, CQSID(s.m_pszKind, true)));
        }
        pNear->SetPos(Vec3{Fx(1000), Fx(s.m_dNearY), Fx(0)});
        pNear->CommitMove();
        dTime += 0.05;
        Tick(pCaster, dTime);
        EXPECT_EQ(Text(pAura->GetKind()), s.m_pszAuraKind);
        EXPECT_EQ(Rows(pNear), s.m_vecNear);
        EXPECT_TRUE(Rows(pFar).empty());
        EXPECT_TRUE(Rows(pCaster).empty());
    }
}

TEST_F(LZShieldAuraTest, WithoutItsDatabaseBlockTheAuraIsNotMade)
{
    Actor* pCaster = Make("lzcaster", 1000, 1000, 1);
    CQVarTree* pEntry = new CQVarTree;
    pEntry->AddRef();
    const std::string strEntry = "blue {\n hull = 50\n}\n";
    ParseDataTreeText(*pEntry, strEntry.data(), strEntry.size(), "RizUzoviv");
    g_Data->SetSection(CQSID("RizUzoviv", true), pEntry);
    pEntry->Release();
    EXPECT_FALSE(SetLZShieldAura(pCaster, CQSID("blue", true)));
    EXPECT_EQ(pCaster->FindController(&CLZShieldAura::s_ClassRecord), nullptr);
}
