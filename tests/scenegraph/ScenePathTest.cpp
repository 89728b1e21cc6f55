/*
 * Checks that a path built for an object leads back to it, and how lookups treat slots, names and
 * bad input. Random trees from Grow test the round trip, and small hand-made trees fix the path
 * format and the fallback from slot to name. The last test covers the helpers for child index,
 * depth, first leaf and world updates along one chain of parents.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQString.h"
#include "library/scenegraph/ScenePath.h"

namespace
{
NiNode* Node(const char* pcName)
{
    NiNode* pkNode = new NiNode;
    pkNode->SetName(pcName);
    return pkNode;
}

// A tree of nodes and leaves over few names, so that names repeat and only
// the slots tell objects apart; some slots stay empty.
void Grow(NiNode* pkNode, std::mt19937& kRandom, int iDepth, std::vector<NiAVObject*>& kAll)
{
    // Two names differ only in case and one equals the root's, so a lookup going by names alone
    // would often find the wrong object.
    const char* apcNames[] = {"Arm", "arm", "Leg", "Body", "Scene Root"};
    const uint32_t uiSlots = 1 + kRandom() % 4;
    for (uint32_t i = 0; i < uiSlots; i++)
    {
        // The skipped index stays a gap, so a child's slot is not simply its rank among the
        // children.
        if (kRandom() % 5 == 0)
            continue;
        // At depth 0 only leaves are made, which ends the recursion.
        NiAVObject* pkChild = (iDepth > 0 && kRandom() % 2) ? static_cast<NiAVObject*>(Node(apcNames[kRandom() % 5]))
                                                            : new NiTriShape;
        if (!DynamicCast<NiNode>(pkChild))
            pkChild->SetName(apcNames[kRandom() % 5]);
        pkNode->SetAt(i, pkChild);
        kAll.push_back(pkChild);
        if (NiNode* pkChildNode = DynamicCast<NiNode>(pkChild))
            Grow(pkChildNode, kRandom, iDepth - 1, kAll);
    }
}

TEST(ScenePath, BuiltPathsFindTheirObjects)
{
    std::mt19937 kRandom(141);
    for (int iTree = 0; iTree < 20; iTree++)
    {
        NiNodePtr spRoot = Node("Scene Root");
        std::vector<NiAVObject*> kAll;
        Grow(spRoot, kRandom, 4, kAll);
        for (NiAVObject* pkObject : kAll)
        {
            CQString kPath;
            BuildNodePath(pkObject, spRoot, kPath);
            // Slots have to be used here, since siblings can share a name.
            ASSERT_EQ(FindNodeByPath(spRoot, kPath.GetText(), true), pkObject) << kPath.GetText();
        }
        CQString kPath;
        BuildNodePath(spRoot, spRoot, kPath);
        EXPECT_STREQ(kPath.GetText(), "");
    }
}

TEST(ScenePath, PathsNameSlotAndName)
{
    NiNodePtr spRoot = Node("Scene Root");
    NiNode* pkBody = Node("Body");
    spRoot->SetAt(2, pkBody);
    NiAVObject* pkWeapon = new NiTriShape;
    pkWeapon->SetName("Weapon");
    pkBody->SetAt(1, pkWeapon);
    CQString kPath;
    BuildNodePath(pkWeapon, spRoot, kPath);
    // Each level is its slot between bars followed by its name, with slashes between levels. The
    // starting object itself is left out.
    EXPECT_STREQ(kPath.GetText(), "|2|Body/|1|Weapon");
    EXPECT_EQ(FindNodeByPath(spRoot, "Body/Weapon", false), pkWeapon);
    // With an empty name the slot alone decides.
    EXPECT_EQ(FindNodeByPath(spRoot, "|2|Body/|1|", true), pkWeapon);
    EXPECT_EQ(FindNodeByPath(spRoot, "Body/Shield", true), nullptr);
    EXPECT_EQ(FindNodeByPath(spRoot, "", true), spRoot.Get());
    EXPECT_EQ(FindNodeByPath(nullptr, "Body", true), nullptr);
}

TEST(ScenePath, SlotsFallBackToTheNameSearch)
{
    NiNodePtr spRoot = Node("root");
    NiNode* pkDeep = Node("deep");
    spRoot->SetAt(0, pkDeep);
    NiAVObject* pkArm = new NiTriShape;
    pkArm->SetName("Arm");
    pkDeep->SetAt(3, pkArm);
    NiAVObject* pkSlot7 = new NiTriShape;
    pkSlot7->SetName("ARM");
    spRoot->SetAt(7, pkSlot7);
    // The slot's object matches without regard to case.
    EXPECT_EQ(FindNodeByPath(spRoot, "|7|Arm", true), pkSlot7);
    // Without slots the name is searched exactly.
    EXPECT_EQ(FindNodeByPath(spRoot, "|7|Arm", false), pkArm);
    // Another name in the slot, an empty slot or one out of range: by name.
    pkSlot7->SetName("Leg");
    EXPECT_EQ(FindNodeByPath(spRoot, "|7|Arm", true), pkArm);
    EXPECT_EQ(FindNodeByPath(spRoot, "|5|Arm", true), pkArm);
    EXPECT_EQ(FindNodeByPath(spRoot, "|70|Arm", true), pkArm);
    EXPECT_EQ(FindNodeByPath(spRoot, "|-1|Arm", true), pkArm);
    // This number does not fit in 32 bits; it must count as out of range like the others.
    EXPECT_EQ(FindNodeByPath(spRoot, "|99999999999|Arm", true), pkArm);
}

TEST(ScenePath, AncestryHelpers)
{
    NiNodePtr spRoot = Node("root");
    NiNode* pkA = Node("a");
    NiNode* pkEmpty = Node("empty");
    NiAVObject* pkLeaf = new NiTriShape;
    spRoot->SetAt(1, pkEmpty);
    spRoot->SetAt(2, pkA);
    pkA->SetAt(3, pkLeaf);
    EXPECT_EQ(IndexOfChild(spRoot, pkA), 2);
    // Only direct children count; the leaf is a grandchild.
    EXPECT_EQ(IndexOfChild(spRoot, pkLeaf), -1);
    EXPECT_EQ(GetAncestorDepth(pkLeaf, pkA), 1);
    EXPECT_EQ(GetAncestorDepth(pkLeaf, spRoot), 2);
    // Zero means that the second object is not an ancestor of the first.
    EXPECT_EQ(GetAncestorDepth(pkA, pkLeaf), 0);
    // The empty slots 0 to 2 are passed over before the leaf in slot 3.
    EXPECT_EQ(FindFirstLeaf(pkA), pkLeaf);
    // The first non-empty child is a node without children.
    EXPECT_EQ(FindFirstLeaf(spRoot), nullptr);
    EXPECT_EQ(FindFirstLeaf(pkLeaf), pkLeaf);

    spRoot->SetTranslate(Point3(1, 0, 0));
    pkA->SetTranslate(Point3(0, 2, 0));
    pkA->SetScale(2.0f);
    pkLeaf->SetTranslate(Point3(0, 0, 3));
    UpdateWorldChain(pkLeaf);
    // The leaf's offset is doubled by its parent's scale: (1, 0, 0) + (0, 2, 0) + 2 * (0, 0, 3).
    EXPECT_EQ(pkLeaf->GetWorldTranslate(), Point3(1, 2, 6));
    // From the stop on: the root's world data stay as they were.
    spRoot->SetTranslate(Point3(5, 0, 0));
    pkA->SetTranslate(Point3(0, 4, 0));
    // The parent is recomputed from the root's old world position, so x stays 1; an update of the
    // whole chain would give 5.
    UpdateWorldChain(pkLeaf, pkA);
    EXPECT_EQ(spRoot->GetWorldTranslate(), Point3(1, 0, 0));
    EXPECT_EQ(pkLeaf->GetWorldTranslate(), Point3(1, 4, 6));
}
} // namespace
