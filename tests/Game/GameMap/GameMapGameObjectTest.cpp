// Game objects in the game map's lockstep dump: a listed object writes its
// record under its handle; a silent one and one the list does not hold
// write none.
#include "Src/Common/World/GameObject.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/GameMap/GameMapFixture.h"

namespace
{
CGameObject* Placed(CGameMap& kMap, bool bSilent, double x)
{
    CGameObject* pObject = new CGameObject(bSilent);
    pObject->AddRef();
    pObject->AttachToMap(&kMap, Vec3{Fx(x), Fx(200), TFixp{}});
    return pObject;
}
void End(CGameMap& kMap, CGameObject* pObject, bool bListed)
{
    if (bListed)
        kMap.RemoveObject(pObject);
    pObject->Done();
    pObject->Release();
}
bool HasRecord(CQVarObject& kDump, CGameObject* pObject)
{
    return static_cast<bool>(kDump.GetChild(CQSID::FromNumber(static_cast<int32_t>(pObject->GetHandle())), false));
}
}  // namespace

TEST_F(GameMapTest, OnlyListedGameObjectsThatAreNotSilentWriteARecord)
{
    CGameObject* pListed = Placed(*m_pMap, false, 100);
    CGameObject* pSilent = Placed(*m_pMap, true, 120);
    CGameObject* pUnlisted = Placed(*m_pMap, false, 140);
    ASSERT_NE(pListed->GetHandle(), 0u);
    ASSERT_NE(pSilent->GetHandle(), 0u);
    ASSERT_NE(pUnlisted->GetHandle(), 0u);
    m_pMap->AddObject(pListed);
    m_pMap->AddObject(pSilent);

    CQVarObjectPtr spDump(new CQVarTree);
    m_pMap->DumpState(*spDump, true);
    ASSERT_TRUE(HasRecord(*spDump, pListed));
    EXPECT_FALSE(HasRecord(*spDump, pSilent));
    EXPECT_FALSE(HasRecord(*spDump, pUnlisted));
    // Without a logic root the record stops after the handle (rows 1 to 8).
    CQVarObjectPtr spRecord = spDump->GetChild(CQSID::FromNumber(static_cast<int32_t>(pListed->GetHandle())), false);
    ASSERT_TRUE(spRecord);
    EXPECT_NE(spRecord->FindVar(CQSID("handle", true)), nullptr);
    EXPECT_EQ(spRecord->FindVar(CQSID("node_pos_x", true)), nullptr);

    End(*m_pMap, pListed, true);
    End(*m_pMap, pSilent, true);
    End(*m_pMap, pUnlisted, false);
}
