#include <gtest/gtest.h>

#include <string>

#include "Src/Common/Controllers/SelectionParentsController.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Common/World/GameObjectTestFixture.h"

namespace
{
CQVarObjectPtr VarsWith(const char* pszName, const CQVariant& value)
{
    CQVarList* pVars = new CQVarList;
    CQVarObjectPtr sp(pVars);
    pVars->SetVar(CQSID(pszName, true), value);
    return sp;
}

std::string Handle(const CMapObject* p)
{
    return std::to_string(p->GetHandle());
}
}  // namespace

TEST_F(GameObjectFixture, SelectabilityAndExclusiveSelection)
{
    CGameObject* pPlain = Make("tower", 1000, 1000);
    CQVarObjectPtr spOff = VarsWith("selectable", char_(0));
    CGameObject* pLocked = Make("tower", 2000, 1000, 0, spOff.Get());
    ASSERT_NE(pPlain, nullptr);
    ASSERT_NE(pLocked, nullptr);
    EXPECT_TRUE(pPlain->IsSelectable());
    EXPECT_FALSE(pLocked->IsSelectable());

    pPlain->SelectObject(true, false);
    EXPECT_TRUE(pPlain->IsSelected());
    // An unselectable object selected exclusively changes nothing, not even
    // a clear.
    m_Services.m_Lines.clear();
    pLocked->SelectObject(true, true);
    EXPECT_TRUE(m_Services.m_Lines.empty());
    EXPECT_TRUE(pPlain->IsSelected());
    EXPECT_FALSE(pLocked->IsSelected());
    // It can still be deselected.
    pLocked->SelectObject(false, false);
    EXPECT_TRUE(m_Services.Has("remove " + Handle(pLocked)));
    // Exclusive selection of a selectable object clears first.
    CGameObject* pOther = Make("tower", 3000, 1000);
    m_Services.m_Lines.clear();
    pOther->SelectObject(true, true);
    const std::vector<std::string> kExpected = {"begin", "clear", "add " + Handle(pOther),
                                                "visual " + Handle(pOther) + " CCornerSelectionPart GameSelectionGreen",
                                                "end"};
    EXPECT_EQ(m_Services.m_Lines, kExpected);
    EXPECT_FALSE(pPlain->IsSelected());
    // Without a selection nothing is selected.
    m_Services.m_bSelection = false;
    EXPECT_FALSE(pOther->IsSelected());
}

TEST_F(GameObjectFixture, SelectionGoesToTheFirstParentWhileItLives)
{
    CGameObject* pChild = Make("tower", 1000, 1000);
    CGameObject* pParent = Make("tower", 2000, 1000);
    CGameObject* pSecond = Make("tower", 3000, 1000);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pChild->GetOwnerObject(false), pChild);
    pChild->SetOwnerObjects(pParent, pSecond);
    EXPECT_EQ(pChild->GetOwnerObject(false), pParent);
    EXPECT_EQ(pChild->GetOwnerObject(true), pSecond);
    m_Services.m_Lines.clear();
    pChild->SelectObject(true, false);
    EXPECT_TRUE(m_Services.Has("add " + Handle(pParent)));
    EXPECT_TRUE(m_Services.Has("visual " + Handle(pParent) + " CCornerSelectionPart GameSelectionGreen"));
    EXPECT_TRUE(pParent->IsSelected());
    // A dead parent gives the object itself; a missing one null.
    pParent->SetStateBits(pParent->GetStateBits() | CMapObject::STATE_DEAD);
    EXPECT_EQ(pChild->GetOwnerObject(false), pChild);
    pChild->SetOwnerObjects(nullptr, pSecond);
    EXPECT_EQ(pChild->GetOwnerObject(false), nullptr);
    // (this, this) takes the controller away again.
    pChild->SetOwnerObjects(pChild, pChild);
    EXPECT_EQ(pChild->FindController(&CSelectionParentsController::s_ClassRecord), nullptr);
    EXPECT_EQ(pChild->GetOwnerObject(false), pChild);
    // ... and makes none on an object that has none.
    pSecond->SetOwnerObjects(pSecond, pSecond);
    EXPECT_EQ(pSecond->FindController(&CSelectionParentsController::s_ClassRecord), nullptr);
    // The controller is inactive and wants no phase.
    pSecond->SetOwnerObjects(pChild, nullptr);
    CWorldObject::CController* pParents = pSecond->FindController(&CSelectionParentsController::s_ClassRecord);
    ASSERT_NE(pParents, nullptr);
    EXPECT_FALSE(pParents->IsActive());
    EXPECT_EQ(pSecond->GetPhaseMask(), 0u);
}

TEST_F(GameObjectFixture, AurasAreAcceptedByNameOrAllAndCounted)
{
    CGameObject* pNone = Make("tower", 1000, 1000);
    EXPECT_FALSE(pNone->CanTakeAura(CQSID("heal", true)));

    CQVarList* pVars = new CQVarList;
    CQVarObjectPtr spVars(pVars);
    CQVarObjectPtr spTake = pVars->GetChild(CQSID("take_auras", true), true);
    spTake->SetVar(CQSID("all", true), int_(1));
    CGameObject* pAll = Make("tower", 2000, 1000, 0, pVars);
    ASSERT_NE(pAll, nullptr);
    EXPECT_TRUE(pAll->CanTakeAura(CQSID("heal", true)));
    EXPECT_TRUE(pAll->CanTakeAura(CQSID("slow", true)));

    CQVarList* pNamed = new CQVarList;
    CQVarObjectPtr spNamed(pNamed);
    pNamed->GetChild(CQSID("take_auras", true), true)->SetVar(CQSID("heal", true), int_(1));
    CGameObject* pHeal = Make("tower", 3000, 1000, 0, pNamed);
    EXPECT_TRUE(pHeal->CanTakeAura(CQSID("heal", true)));
    EXPECT_FALSE(pHeal->CanTakeAura(CQSID("slow", true)));

    const CQSID sidHeal("heal", true);
    EXPECT_FALSE(pNone->IsAuraActive(sidHeal));
    EXPECT_TRUE(pNone->ChangeActiveAura(true, sidHeal));
    EXPECT_TRUE(pNone->ChangeActiveAura(true, sidHeal));
    EXPECT_TRUE(pNone->ChangeActiveAura(false, sidHeal));
    EXPECT_TRUE(pNone->IsAuraActive(sidHeal));
    EXPECT_TRUE(pNone->ChangeActiveAura(false, sidHeal));
    EXPECT_FALSE(pNone->IsAuraActive(sidHeal));
    // Removals may outnumber additions.
    EXPECT_TRUE(pNone->ChangeActiveAura(false, sidHeal));
    int iCount = 0;
    ASSERT_TRUE(pNone->GetSubObject(CQSID("active_auras", true), false)->GetInt(sidHeal, iCount));
    EXPECT_EQ(iCount, -1);
}

TEST_F(GameObjectFixture, NoMouseTargetableIsReadOnceAndCached)
{
    // A map object without the variable answers false.
    CMapObject* pPlain = static_cast<CMapObject*>(CMapObject::s_ClassRecord.m_pfnFactory());
    pPlain->AddRef();
    int iValue = 7;
    EXPECT_FALSE(pPlain->GetNoMouseTarget(iValue));
    EXPECT_EQ(iValue, 7);
    pPlain->DropVarContext();
    pPlain->Release();

    CMapObject* pZero = static_cast<CMapObject*>(CMapObject::s_ClassRecord.m_pfnFactory());
    pZero->AddRef();
    pZero->SetVar(CQSID("no_mouse_targetable", true), int_(0));
    EXPECT_TRUE(pZero->GetNoMouseTarget(iValue));
    EXPECT_EQ(iValue, 0);
    // A later change is not seen.
    pZero->SetVar(CQSID("no_mouse_targetable", true), int_(1));
    EXPECT_TRUE(pZero->GetNoMouseTarget(iValue));
    EXPECT_EQ(iValue, 0);
    pZero->DropVarContext();
    pZero->Release();
}
