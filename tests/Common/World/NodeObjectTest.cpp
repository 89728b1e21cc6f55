// Node objects: the empty model without a file, models never pooled, nodes
// adopted from other objects with their flags, an empty bound answered
// false, local handles and no marker pass.
#include <gtest/gtest.h>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/NodeObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQObjectIDTable.h"
#include "tests/Common/World/GameObjectTestFixture.h"

namespace
{
class NodeObjectFixture : public GameObjectFixture
{
protected:
    // The object has no database id; the class record alone picks its class. The cast gives null
    // if something else was made, so each test asserts the result first.
    CNodeObject* MakeNodeObject()
    {
        return CNodeObject::DynamicCast(Make(nullptr, 500.0f, 500.0f, 0.0f, nullptr, &CNodeObject::s_ClassRecord));
    }
};
}  // namespace

TEST_F(NodeObjectFixture, ANullOrEmptyNameBuildsTheEmptyModelWithoutAFile)
{
    CNodeObject* pObject = MakeNodeObject();
    ASSERT_NE(pObject, nullptr);
    // The part of a handle above the shift is its table number.
    EXPECT_EQ(pObject->GetHandle() >> OBJECTID_TABLE_SHIFT, BaseMap::LOCAL_OBJECT_TABLE);
    // Taken before the loop, because neither name may add a cache entry.
    const size_t uCached = m_pData->GetModelCache().size();
    // The cast gives both list elements the type const char*; a bare nullptr beside a string would
    // not deduce.
    for (const char* pszName : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(pszName ? "empty" : "null");
        TModelData* pModel = pObject->LoadModel(pszName, 0);
        ASSERT_NE(pModel, nullptr);
        EXPECT_TRUE(pModel->m_uFlags & TModelData::FLAG_NO_CACHE);
        ASSERT_NE(pModel->GetRoot(), nullptr);
        EXPECT_TRUE(pModel->m_spVars);
        // The model's own root is a bare node inside the game-object node.
        NiNode* pInner = ::DynamicCast<NiNode>(pModel->GetRoot()->GetAt(0));
        // Three levels are checked: the game-object node, the inner node, and the model's own
        // root, which must have no children.
        ASSERT_NE(pInner, nullptr);
        NiNode* pOwn = ::DynamicCast<NiNode>(pInner->GetAt(0));
        ASSERT_NE(pOwn, nullptr);
        EXPECT_EQ(pOwn->GetArrayCount(), 0u);
        EXPECT_EQ(m_pData->GetModelCache().size(), uCached);
        pObject->ReleaseModel(pModel);
    }
}

TEST_F(NodeObjectFixture, AModelLoadedByNameIsNeverPooled)
{
    CNodeObject* pObject = MakeNodeObject();
    ASSERT_NE(pObject, nullptr);
    TModelData* pModel = pObject->LoadModel("data/models/test/tower.nif", 0);
    ASSERT_NE(pModel, nullptr);
    EXPECT_TRUE(pModel->m_uFlags & TModelData::FLAG_NO_CACHE);
    // Fetches the shared entry for the same file, whose pool would be the place for the released
    // model. The pool must exist, or an unchanged size would prove nothing.
    TModelData* pEntry = m_pData->GetModel("data/models/test/tower.nif");
    ASSERT_NE(pEntry, nullptr);
    ASSERT_NE(pEntry->m_pPool, nullptr);
    const size_t uPooled = pEntry->m_pPool->size();
    pObject->ReleaseModel(pModel);
    EXPECT_EQ(pEntry->m_pPool->size(), uPooled);
}

TEST_F(NodeObjectFixture, AnAdoptedNodeLeavesItsObjectWithItsFlags)
{
    CGameObject* pTower = Make("tower", 1000, 1000);
    CNodeObject* pObject = MakeNodeObject();
    ASSERT_TRUE(pTower && pObject);
    // A shape with a bound under the tower's model, bound to the tower.
    RefPtr<NiNode> spNode = new NiNode;
    RefPtr<NiTriShape> spShape = new NiTriShape;
    spNode->AttachChild(spShape);
    NiNode* pTowerModel = ::DynamicCast<NiNode>(pTower->GetNode());
    ASSERT_NE(pTowerModel, nullptr);
    pTowerModel->AttachChild(spNode);
    BindNodeToWorldObject(pTower, spNode);
    // The tower must own the node first, or the later change of owner would show nothing.
    ASSERT_EQ(FindWorldObjectForNode(spNode, false), pTower);
    // The flags are set up so that each later check sees a change: the tower starts with particles
    // and light and may be cached, while the receiver starts without the two.
    pTower->GetModel()->m_uFlags |= TModelData::FLAG_PARTICLES | TModelData::FLAG_LIGHT;
    pTower->GetModel()->m_uFlags &= ~uint32_t(TModelData::FLAG_NO_CACHE);
    pObject->GetModel()->m_uFlags &= ~uint32_t(TModelData::FLAG_PARTICLES | TModelData::FLAG_LIGHT);

    pObject->AttachNode(spNode);
    EXPECT_EQ(spNode->GetParent(), pObject->GetNode());
    EXPECT_EQ(FindWorldObjectForNode(spNode, false), pObject);
    // The tower's model has lost a part, so it may no longer be handed out again as a complete
    // copy of its file.
    EXPECT_TRUE(pTower->GetModel()->m_uFlags & TModelData::FLAG_NO_CACHE);
    // The receiver takes over both flags, as the adopted node may carry what they stand for.
    EXPECT_TRUE(pObject->GetModel()->m_uFlags & TModelData::FLAG_PARTICLES);
    EXPECT_TRUE(pObject->GetModel()->m_uFlags & TModelData::FLAG_LIGHT);
    // The marker pass makes nothing of what it holds.
    EXPECT_EQ(pObject->ProcessNode(spNode), nullptr);
    EXPECT_FALSE(pObject->RebuildNodeObjects(spNode));
}

TEST_F(NodeObjectFixture, ANodeWithAnEmptyBoundIsAttachedButAnsweredFalse)
{
    CNodeObject* pObject = MakeNodeObject();
    ASSERT_NE(pObject, nullptr);
    RefPtr<NiNode> spEmpty = new NiNode;
    // A node without any shape has a bound of radius 0. False reports only that: the node is still
    // attached and bound to the object, as the next checks show, so a caller must not take false
    // as a refusal.
    EXPECT_FALSE(pObject->AttachNode(spEmpty));
    EXPECT_EQ(spEmpty->GetParent(), pObject->GetNode());
    EXPECT_EQ(FindWorldObjectForNode(spEmpty, false), pObject);
    // The empty bound leaves the model's radius at 0.
    EXPECT_EQ(pObject->GetModel()->m_fRadius, 0.0f);
}
