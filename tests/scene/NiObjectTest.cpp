/*
 * Tests the base layer of the scene classes: type records, reference counting, the containers,
 * cloning, debug text, equality and deep copies. Small classes defined here supply the object
 * graphs. Cloning runs in two passes over one context: CreateClone builds the copies and enters
 * them in a source-to-copy map, then ProcessClone visits the source objects and marks them as
 * done. The fixture compares the global count of live objects before and after each test, so a
 * lost or surplus reference shows up as a failure. The tests that load or deep-copy objects run
 * between NiMainStartup and NiMainShutdown.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
// A node with owned children, a shared "property" and a name, cloned the way
// scene classes clone: record source -> copy first, reuse copies from the map.
class TestNode : public NiObject
{
    NI_DECLARE_CLASS()
public:
    // The node owns its name. Both SetName and MakeCloneName supply memory that is released with
    // NiContainerFree.
    ~TestNode() override { NiContainerFree(m_pcName); }

    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestNode* pCopy = new TestNode;
        // Entered in the map before the members are copied, so a child that leads back to this
        // node finds the copy instead of cloning the node again without end.
        context.m_CloneMap.SetAt(this, pCopy);
        CopyMembers(pCopy, context);
        return pCopy;
    }
    void ProcessClone(NiCloneContext& context) override
    {
        // The base call marks this node as processed. It comes first so that a path leading back
        // here stops at the checks below.
        NiObject::ProcessClone(context);
        for (uint32_t i = 0; i < m_Children.GetSize(); i++)
        {
            // Slots may be null, and one child may fill several slots; the processed check makes
            // sure it is visited once.
            NiObject* pChild = m_Children.GetAt(i);
            if (pChild && !context.IsProcessed(pChild))
                pChild->ProcessClone(context);
        }
        if (m_spProperty && !context.IsProcessed(m_spProperty))
            m_spProperty->ProcessClone(context);
    }
    void AppendDebugLines(DebugLineList& lines) const override
    {
        NiObject::AppendDebugLines(lines);
        lines.Add(DebugTextClassHeader("TestNode"));
        lines.Add(DebugTextString("m_pcName", m_pcName));
    }

    void SetName(const char* pcName)
    {
        // The old name is released and a private copy of the new one is kept, so the caller's text
        // need not outlive the call.
        NiContainerFree(m_pcName);
        m_pcName = NiStrDup(pcName);
    }

    char* m_pcName = nullptr;
    RefArray<NiObject> m_Children;
    RefPtr<NiObject> m_spProperty;

protected:
    static NiObject* CopyOf(NiObject* pSource, NiCloneContext& context)
    {
        // A null link stays null. Otherwise a copy already in the map is reused, which keeps
        // shared objects shared, and only an object met for the first time is cloned.
        if (!pSource)
            return nullptr;
        NiObject* pCopy = context.GetClone(pSource);
        return pCopy ? pCopy : pSource->CreateClone(context);
    }
    void CopyMembers(TestNode* pCopy, NiCloneContext& context)
    {
        // The context decides on the name: none, the same text, or the text with a character
        // appended.
        pCopy->m_pcName = context.MakeCloneName(m_pcName);
        // Copies go to the same index they had in the source, so holes in the child array survive.
        for (uint32_t i = 0; i < m_Children.GetSize(); i++)
            pCopy->m_Children.SetAt(i, CopyOf(m_Children.GetAt(i), context));
        pCopy->m_spProperty = CopyOf(m_spProperty, context);
    }
};
NI_IMPLEMENT_CLASS(TestNode, NiObject)

class TestSwitch : public TestNode
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        // Needs its own override: the inherited one would create a plain TestNode. The members are
        // still copied by the base helper.
        TestSwitch* pCopy = new TestSwitch;
        context.m_CloneMap.SetAt(this, pCopy);
        CopyMembers(pCopy, context);
        return pCopy;
    }
};
NI_IMPLEMENT_CLASS(TestSwitch, TestNode)

class TestProperty : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        TestProperty* pCopy = new TestProperty;
        // There are no members to copy, but the map entry is still needed; without it two owners
        // of one property would each get their own copy.
        context.m_CloneMap.SetAt(this, pCopy);
        return pCopy;
    }
};
NI_IMPLEMENT_CLASS(TestProperty, NiObject)

// Every test must leave no scene object behind.
class NiObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { m_uiLiveAtStart = LiveObjectCount; }
    // By now the locals of the test body are gone, so any object above the starting count is one
    // that something still holds or nobody freed.
    void TearDown() override { EXPECT_EQ(LiveObjectCount, m_uiLiveAtStart); }

    uint32_t m_uiLiveAtStart = 0;
};

std::vector<std::string> Lines(DebugLineList& list)
{
    // Copies the texts first, then frees them and empties the list, so the caller's list can no
    // longer be read for its lines.
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < list.GetSize(); i++)
        texts.push_back(list.GetAt(i) ? list.GetAt(i) : "(null)");
    FreeDebugLines(list);
    return texts;
}

std::string TakeText(char* pcText)
{
    // Takes over the text: it is copied into a string and the original is freed, so the caller
    // must not use the pointer again.
    std::string text = pcText;
    NiContainerFree(pcText);
    return text;
}
} // namespace

TEST_F(NiObjectTest, TypeRecordsChainToNiObject)
{
    RefPtr<TestNode> spSwitch = new TestSwitch;
    RefPtr<TestProperty> spProperty = new TestProperty;

    // A null object is of no kind, not even of the root class. The kind test walks up the base
    // records, so a switch is also a node and an object.
    EXPECT_FALSE(IsKindOf(nullptr, &NiObject::ms_Type));
    EXPECT_TRUE(IsKindOf(spSwitch, &TestSwitch::ms_Type));
    EXPECT_TRUE(IsKindOf(spSwitch, &TestNode::ms_Type));
    EXPECT_TRUE(IsKindOf(spSwitch, &NiObject::ms_Type));
    EXPECT_FALSE(IsKindOf(spProperty, &TestNode::ms_Type));

    // The exact test compares only the object's own record, so a switch is not exactly a TestNode.
    EXPECT_TRUE(IsExactClass(spSwitch, &TestSwitch::ms_Type));
    EXPECT_FALSE(IsExactClass(spSwitch, &TestNode::ms_Type));
    EXPECT_FALSE(IsExactClass(nullptr, &NiObject::ms_Type));

    EXPECT_EQ(DynamicCast<TestNode>(spSwitch.Get()), spSwitch.Get());
    // The pointer is turned into a base pointer first, so the answer has to come from the type
    // record at run time.
    EXPECT_EQ(DynamicCast<TestSwitch>(static_cast<NiObject*>(spProperty)), nullptr);
    EXPECT_EQ(DynamicCast<TestNode>(static_cast<NiObject*>(nullptr)), nullptr);

    EXPECT_STREQ(spSwitch->GetClassName(), "TestSwitch");
    EXPECT_EQ(TestSwitch::ms_Type.m_pBaseRecord, &TestNode::ms_Type);
    // The root has no base record; this null is what ends the walk up the chain.
    EXPECT_EQ(NiObject::ms_Type.m_pBaseRecord, nullptr);
}

TEST_F(NiObjectTest, RefPtrHoldsAndReleasesOneReference)
{
    uint32_t uiLive = LiveObjectCount;
    TestNode* pA = new TestNode;
    EXPECT_EQ(LiveObjectCount, uiLive + 1);
    // A new object starts with no references. The first holder brings the count to 1, and from
    // then on dropping the last holder destroys the object.
    EXPECT_EQ(pA->GetRefCount(), 0u);
    {
        RefPtr<TestNode> sp1 = pA;
        RefPtr<TestNode> sp2 = sp1;
        EXPECT_EQ(pA->GetRefCount(), 2u);
        sp2 = pA;   // the object already held: nothing changes
        EXPECT_EQ(pA->GetRefCount(), 2u);
        sp2 = sp2;
        EXPECT_EQ(pA->GetRefCount(), 2u);

        // Taking the new object releases the old one, so the count of pA falls from 2 to 1 while a
        // second live object appears.
        sp2 = new TestNode;
        EXPECT_EQ(pA->GetRefCount(), 1u);
        EXPECT_EQ(LiveObjectCount, uiLive + 2);
        sp2 = nullptr;   // last reference: destroyed at once
        EXPECT_EQ(LiveObjectCount, uiLive + 1);

        // A move hands over the reference: the source becomes null and the count stays 1.
        RefPtr<TestNode> sp3 = std::move(sp1);
        EXPECT_EQ(sp1.Get(), nullptr);
        EXPECT_EQ(pA->GetRefCount(), 1u);
    }
    EXPECT_EQ(LiveObjectCount, uiLive);
}

TEST_F(NiObjectTest, PtrArrayUsedSizeAndCountFollowTheRules)
{
    int a, b, c;
    // Starts with room for 2 entries and grows by 3.
    PtrArray<int> array(2, 3);
    EXPECT_EQ(array.SetAt(1, &a), nullptr);
    EXPECT_EQ(array.GetSize(), 2u);        // highest index set + 1
    // The effective size counts the entries that are not null. Slot 0 is still empty, so it is 1
    // although the used size is 2.
    EXPECT_EQ(array.GetEffectiveSize(), 1u);

    EXPECT_EQ(array.AddFirstEmpty(&b), 0);  // the hole below the used size
    // Null marks an empty slot, so it cannot be added; -1 tells the caller that no index was used.
    EXPECT_EQ(array.AddFirstEmpty(nullptr), -1);
    EXPECT_EQ(array.AddFirstEmpty(&c), 2);  // appended: capacity grows by 3
    EXPECT_EQ(array.GetAllocatedSize(), 5u);
    EXPECT_EQ(array.GetAt(3), nullptr);     // grown tail is zero-filled
    EXPECT_EQ(array.GetEffectiveSize(), 3u);

    // Removing the last entry when the one before it is null lowers the used
    // size by one only.
    EXPECT_EQ(array.RemoveAt(1), &a);
    // Slot 1 lies inside the used range, so clearing it leaves a hole and the size stays 3.
    EXPECT_EQ(array.GetSize(), 3u);
    EXPECT_EQ(array.RemoveAt(2), &c);
    EXPECT_EQ(array.GetSize(), 2u);
    EXPECT_EQ(array.GetEffectiveSize(), 1u);
    // An index outside the array is answered with null and changes nothing.
    EXPECT_EQ(array.RemoveAt(7), nullptr);

    // Setting beyond the capacity grows it instead of writing past it.
    array.SetAt(9, &a);
    // Index 9 makes the used size 10, with empty slots in between; the entry at 0 must survive the
    // move to larger storage.
    EXPECT_EQ(array.GetSize(), 10u);
    EXPECT_GE(array.GetAllocatedSize(), 10u);
    EXPECT_EQ(array.GetAt(0), &b);
    EXPECT_EQ(array.GetAt(100), nullptr);

    // A smaller capacity drops the entries beyond it.
    array.SetSize(1);
    // Only slot 0 remains. The entry at 9 is forgotten but not freed, since this array does not
    // own what it points to.
    EXPECT_EQ(array.GetSize(), 1u);
    EXPECT_EQ(array.GetEffectiveSize(), 1u);
    EXPECT_EQ(array.GetAt(0), &b);
    EXPECT_EQ(array.SetAt(0, nullptr), &b);
    EXPECT_EQ(array.GetEffectiveSize(), 0u);
}

TEST_F(NiObjectTest, RefArrayReferencesItsEntries)
{
    RefPtr<TestNode> spA = new TestNode;
    RefPtr<TestNode> spB = new TestNode;
    {
        RefArray<TestNode> array(4, 1);
        array.SetAt(0, spA);
        array.SetAt(2, spB);
        EXPECT_EQ(spA->GetRefCount(), 2u);
        array.SetAt(0, spA);   // same entry again: still one reference
        EXPECT_EQ(spA->GetRefCount(), 2u);
        array.SetAt(0, spB);   // the old entry is released
        EXPECT_EQ(spA->GetRefCount(), 1u);
        // The count is 3 because spB itself, slot 0 and slot 2 each hold one reference.
        EXPECT_EQ(spB->GetRefCount(), 3u);

        // Slot 1 is the first hole between the two filled slots, so the entry goes there and not
        // at the end.
        EXPECT_EQ(array.AddFirstEmpty(spA), 1);
        EXPECT_EQ(spA->GetRefCount(), 2u);

        // The removed entry stays alive for the caller even when the array
        // held the last reference.
        array.SetAt(3, new TestNode);
        // Taken while slot 3 holds the only reference to its object, so the count stays the same
        // as long as spRemoved has it and falls by one afterwards.
        uint32_t uiLive = LiveObjectCount;
        {
            RefPtr<TestNode> spRemoved = array.RemoveAt(3);
            ASSERT_NE(spRemoved.Get(), nullptr);
            EXPECT_EQ(spRemoved->GetRefCount(), 1u);
            EXPECT_EQ(LiveObjectCount, uiLive);
        }
        EXPECT_EQ(LiveObjectCount, uiLive - 1);

        array.SetSize(1);   // releases entries 1 and 2
        EXPECT_EQ(spA->GetRefCount(), 1u);
        // What remains is spB and slot 0; the reference from slot 2 is gone.
        EXPECT_EQ(spB->GetRefCount(), 2u);

        array.RemoveAll();
        EXPECT_EQ(spB->GetRefCount(), 1u);
        EXPECT_EQ(array.GetSize(), 0u);
        EXPECT_EQ(array.GetEffectiveSize(), 0u);
        // RemoveAll empties the slots but keeps the storage, which SetSize had cut to 1.
        EXPECT_EQ(array.GetAllocatedSize(), 1u);
        // Leaves one entry in place so that the destructor has something to release.
        array.Add(spA);
    }
    EXPECT_EQ(spA->GetRefCount(), 1u);   // released by the destructor
}

TEST_F(NiObjectTest, RefListOrderAndRemoval)
{
    RefPtr<TestNode> spA = new TestNode, spB = new TestNode, spC = new TestNode;
    RefList<TestNode> list;
    // The list grows as B, then A B, then A B C, then A B C A. The same element may sit in several
    // nodes, and each node holds its own reference.
    list.AddTail(spB);
    list.AddHead(spA);
    list.AddTail(spC);
    list.AddTail(spA);
    ASSERT_EQ(list.GetSize(), 4u);
    std::vector<TestNode*> order;
    for (auto* pNode = list.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        order.push_back(pNode->m_pElement);
    EXPECT_EQ(order, (std::vector<TestNode*>{spA, spB, spC, spA}));
    EXPECT_EQ(list.GetTailNode()->m_pPrev->m_pElement, spC.Get());
    EXPECT_EQ(spA->GetRefCount(), 3u);

    // Remove takes the first node holding the element.
    RefPtr<TestNode> spRemoved = list.Remove(spA);
    EXPECT_EQ(spRemoved.Get(), spA.Get());
    EXPECT_EQ(list.GetHead(), spB.Get());
    EXPECT_EQ(list.GetTail(), spA.Get());
    // While spRemoved holds A the count is 3: spA, the tail node and this holder. Dropping it
    // leaves 2.
    spRemoved = nullptr;
    EXPECT_EQ(spA->GetRefCount(), 2u);

    // Nobody holds this object yet, so the failed Remove must not take a reference and drop it
    // again; that would destroy the object before it is added below.
    TestNode* pLoose = new TestNode;
    EXPECT_EQ(list.Remove(pLoose).Get(), nullptr);
    list.AddHead(pLoose);
    uint32_t uiLive = LiveObjectCount;
    list.RemoveHead();   // the returned holder is dropped: destroyed
    EXPECT_EQ(LiveObjectCount, uiLive - 1);

    // The list is B, C, A at this point, so the tail is A, and C must become a proper end with no
    // next node.
    EXPECT_EQ(list.RemoveTail().Get(), spA.Get());
    EXPECT_EQ(list.GetTail(), spC.Get());
    EXPECT_EQ(list.GetTailNode()->m_pNext, nullptr);

    PtrList<int> plain;
    int x = 1;
    EXPECT_EQ(plain.RemoveHead(), nullptr);
    plain.AddHead(&x);
    // The single node is both head and tail, so removing it at one end has to clear the other end
    // as well.
    EXPECT_EQ(plain.RemoveTail(), &x);
    EXPECT_TRUE(plain.IsEmpty());
    EXPECT_EQ(plain.GetHeadNode(), nullptr);
}

TEST_F(NiObjectTest, MapsReplaceValuesAndHoldReferences)
{
    int keys[50];
    // The map is made with 7 but receives 50 keys, so it must go on working well past that number.
    PtrMap<int*, int> map(7);
    for (int i = 0; i < 50; i++)
        map.SetAt(&keys[i], i);
    // An existing key gets the new value in place, so the count stays at 50.
    map.SetAt(&keys[3], 300);
    EXPECT_EQ(map.GetCount(), 50u);
    int iValue = 0;
    ASSERT_TRUE(map.GetAt(&keys[3], iValue));
    EXPECT_EQ(iValue, 300);
    EXPECT_FALSE(map.GetAt(nullptr, iValue));
    EXPECT_TRUE(map.RemoveAt(&keys[10]));
    EXPECT_FALSE(map.RemoveAt(&keys[10]));
    EXPECT_FALSE(map.GetAt(&keys[10], iValue));
    int iVisited = 0;
    // The walk must reach each remaining entry once: 50 less the one removed.
    for (auto* p = map.GetFirst(); p; p = map.GetNext(p))
        iVisited++;
    EXPECT_EQ(iVisited, 49);

    RefPtr<TestNode> spA = new TestNode, spB = new TestNode;
    {
        RefMap<int, TestNode> refs;
        refs.SetAt(1, spA);
        refs.SetAt(2, spA);
        // One reference for spA and one for each of the two values; the same object may stand
        // under several keys.
        EXPECT_EQ(spA->GetRefCount(), 3u);
        // Replacing a value releases the old object and takes a reference to the new one.
        refs.SetAt(1, spB);
        EXPECT_EQ(spA->GetRefCount(), 2u);
        EXPECT_TRUE(refs.RemoveAt(2));
        EXPECT_EQ(spA->GetRefCount(), 1u);
        // Held by the map alone, so the map's destructor must destroy it, or the live count in
        // TearDown will not match.
        refs.SetAt(3, new TestNode);
    }
    EXPECT_EQ(spB->GetRefCount(), 1u);
}

TEST_F(NiObjectTest, StringMapHashesSignedBytesAndComparesExactly)
{
    EXPECT_EQ(StringMapHash(""), 0u);
    // Each step multiplies the hash so far by 33 and adds the next byte: 97 * 33 + 98 = 3299.
    EXPECT_EQ(StringMapHash("ab"), 97u * 33u + 98u);
    // Bytes above 127 count as negative.
    EXPECT_EQ(StringMapHash("a\xE9"), 97u * 33u - 23u);

    char acKey[16] = "NiNode";
    // With true the map copies its keys; with false, as further down, it stores the caller's
    // pointer, so that text must outlive the map.
    StringMap<int> owning(37, true);
    owning.SetAt(acKey, 1);
    std::strcpy(acKey, "Other");   // the map kept its own copy
    int iValue = 0;
    EXPECT_TRUE(owning.GetAt("NiNode", iValue));
    EXPECT_EQ(iValue, 1);
    EXPECT_FALSE(owning.GetAt("ninode", iValue));
    EXPECT_FALSE(owning.GetAt("Other", iValue));
    EXPECT_FALSE(owning.GetAt(nullptr, iValue));
    // The key is matched by its text and not by its address, so this replaces the value and adds
    // no entry.
    owning.SetAt("NiNode", 2);
    EXPECT_EQ(owning.GetCount(), 1u);
    EXPECT_TRUE(owning.RemoveAt("NiNode"));
    EXPECT_TRUE(owning.IsEmpty());

    static const char s_acName[] = "NiTriShape";
    StringMap<int> borrowing(59, false);
    borrowing.SetAt(s_acName, 5);
    EXPECT_EQ(borrowing.GetFirst()->m_Key, s_acName);   // the caller's pointer
    EXPECT_TRUE(borrowing.GetAt("NiTriShape", iValue));
}

TEST_F(NiObjectTest, CloneKeepsSharedObjectsShared)
{
    RefPtr<TestNode> spRoot = new TestNode;
    RefPtr<NiObject> spShared = new TestProperty;
    TestNode* pLeft = new TestNode;
    TestNode* pRight = new TestSwitch;
    spRoot->m_Children.SetAt(0, pLeft);
    spRoot->m_Children.SetAt(1, pRight);
    spRoot->m_Children.SetAt(2, pLeft);   // the same child twice
    pLeft->m_spProperty = spShared;
    pRight->m_spProperty = spShared;

    uint32_t uiLive = LiveObjectCount;
    RefPtr<NiObject> spCopy = spRoot->Clone();
    // Without the map of copies the walk would make seven objects: the root, three children and a
    // property for each child. Reuse brings it down to four.
    EXPECT_EQ(LiveObjectCount, uiLive + 4);   // root, two children, one property

    TestNode* pCopy = DynamicCast<TestNode>(spCopy.Get());
    ASSERT_NE(pCopy, nullptr);
    TestNode* pLeftCopy = static_cast<TestNode*>(pCopy->m_Children.GetAt(0));
    TestNode* pRightCopy = static_cast<TestNode*>(pCopy->m_Children.GetAt(1));
    EXPECT_NE(pLeftCopy, pLeft);
    EXPECT_EQ(pCopy->m_Children.GetAt(2), pLeftCopy);
    // CreateClone is virtual, so the copy has the source's real class and not that of the pointer
    // it was reached through.
    EXPECT_TRUE(IsExactClass(pRightCopy, &TestSwitch::ms_Type));
    // The property is copied and not borrowed from the source, yet both children share the one
    // copy.
    EXPECT_NE(pLeftCopy->m_spProperty.Get(), spShared.Get());
    EXPECT_EQ(pLeftCopy->m_spProperty.Get(), pRightCopy->m_spProperty.Get());
    EXPECT_EQ(spCopy->GetRefCount(), 1u);   // only the caller's holder
}

TEST_F(NiObjectTest, CloneNamesFollowTheCopyMode)
{
    struct Case
    {
        CloneNameMode eMode;
        const char* pcNamed;     // clone of "Arm"
    };
    const Case aCases[] = {
        {NAME_COPY_NONE, nullptr},
        {NAME_COPY_EXACT, "Arm"},
        {NAME_COPY_APPEND, "Arm$"},
    };
    RefPtr<TestNode> spRoot = new TestNode;
    spRoot->SetName("Arm");
    TestNode* pChild = new TestNode;   // unnamed
    spRoot->m_Children.Add(pChild);

    // The mode is global, so it is saved and restored around the loop.
    CloneNameMode eSaved = CloneNameCopyMode;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.eMode);
        CloneNameCopyMode = c.eMode;
        RefPtr<NiObject> spCopy = spRoot->Clone();
        TestNode* pCopy = static_cast<TestNode*>(spCopy.Get());
        if (c.pcNamed)
            EXPECT_STREQ(pCopy->m_pcName, c.pcNamed);
        else
            EXPECT_EQ(pCopy->m_pcName, nullptr);
        // A missing name stays missing in each mode; appending must not produce a name made of the
        // extra character alone.
        EXPECT_EQ(static_cast<TestNode*>(pCopy->m_Children.GetAt(0))->m_pcName, nullptr);
    }
    CloneNameCopyMode = eSaved;

    // The context takes the mode when it is made.
    CloneNameCopyMode = NAME_COPY_APPEND;
    NiCloneContext context;
    // Restored before the check, so a context that read the global at the time of use would show
    // the wrong mode.
    CloneNameCopyMode = eSaved;
    EXPECT_EQ(context.m_eNameCopyMode, NAME_COPY_APPEND);
    EXPECT_EQ(context.m_cAppendChar, '$');
}

TEST_F(NiObjectTest, ProcessCloneMarksEveryObjectOnce)
{
    RefPtr<TestNode> spRoot = new TestNode;
    TestNode* pChild = new TestNode;
    spRoot->m_Children.Add(pChild);
    spRoot->m_Children.Add(pChild);
    NiCloneContext context;
    // Runs the two passes by hand, since Clone gives no access to the context. CreateClone has to
    // come first.
    RefPtr<NiObject> spCopy = spRoot->CreateClone(context);
    EXPECT_EQ(context.GetClone(spRoot), spCopy.Get());
    // The map leads from source to copy only, so looking up a copy finds nothing.
    EXPECT_EQ(context.GetClone(spCopy), nullptr);
    spRoot->ProcessClone(context);
    EXPECT_TRUE(context.IsProcessed(spRoot));
    EXPECT_TRUE(context.IsProcessed(pChild));
    // The child fills two slots but is counted once: the root and the child make 2.
    EXPECT_EQ(context.m_ProcessedMap.GetCount(), 2u);
}

TEST_F(NiObjectTest, DebugLinesNameTheClassesAndMembers)
{
    RefPtr<TestNode> spNode = new TestNode;
    // A second holder, there only so that the printed reference count is 2.
    RefPtr<TestNode> spExtra = spNode;
    DebugLineList list(0, 4);
    spNode->AppendDebugLines(list);
    char acThis[64];
    // The address changes from run to run, so the expected line is built from the same pointer.
    std::snprintf(acThis, sizeof(acThis), "this = %p", static_cast<void*>(spNode.Get()));
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"--- NiObject ---", acThis, "m_uiRefCount = 2",
                                                      "--- TestNode ---", "m_pcName = NULL"}));
    EXPECT_EQ(list.GetSize(), 0u);

    EXPECT_EQ(TakeText(DebugTextBool("m_bOn", true)), "m_bOn = true");
    EXPECT_EQ(TakeText(DebugTextBool("m_bOn", false)), "m_bOn = false");
    // The number is above the signed 32-bit limit, so it would come out negative if it were
    // printed as signed.
    EXPECT_EQ(TakeText(DebugTextUnsigned("m_uiCount", 4000000000u)), "m_uiCount = 4000000000");
    EXPECT_EQ(TakeText(DebugTextFloat("m_fScale", 0.25f)), "m_fScale = 0.25");
    EXPECT_EQ(TakeText(DebugTextFloat("m_fBig", 1.5e10f)), "m_fBig = 1.5e+10");
    EXPECT_EQ(TakeText(DebugTextString("m_pcName", "Arm")), "m_pcName = Arm");
    EXPECT_EQ(TakeText(DebugTextString("m_pcName", nullptr)), "m_pcName = NULL");
}

TEST_F(NiObjectTest, EqualityComparesClassNames)
{
    RefPtr<TestNode> spA = new TestNode, spB = new TestNode;
    RefPtr<TestNode> spSwitch = new TestSwitch;
    EXPECT_TRUE(spA->IsEqual(spB));
    // A switch differs from a node by its class name, even though it derives from it and both are
    // empty.
    EXPECT_FALSE(spA->IsEqual(spSwitch));
    EXPECT_FALSE(spA->IsEqual(nullptr));
}

namespace
{
// Remembers the stream group its file names.
class GroupedObject : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override
    {
        GroupedObject* pCopy = new GroupedObject;
        context.m_CloneMap.SetAt(this, pCopy);
        return pCopy;
    }
    void SetStreamGroup(NiStreamGroup* pGroup) override
    {
        // The stream frees its group records after the load.
        m_uiGroupSize = pGroup ? pGroup->m_uiSize : 0;
        // Tells a call with a null group apart from no call at all; the size is 0 in both cases.
        m_bGroupSet = true;
    }

    uint32_t m_uiGroupSize = 0;
    bool m_bGroupSet = false;
};
NI_IMPLEMENT_CLASS(GroupedObject, NiObject)

// A one-object scene file of the given version whose object record holds
// only the group index (when bGroupIndex).
std::string GroupFile(uint32_t uiVersion, bool bGroupIndex)
{
    std::string bytes = "Veldrane File Format, Version x\n";
    // Appends the four bytes as they lie in memory, so the file takes the byte order of the
    // machine.
    auto U32 = [&](uint32_t u) { bytes.append(reinterpret_cast<const char*>(&u), 4); };
    U32(uiVersion);
    U32(0);   // user version (these versions have one)
    U32(1);   // objects
    // The length is given because the literal contains a zero byte, at which a plain append would
    // stop. The same goes for the two zero bytes after the class name.
    bytes.append("\x01\x00", 2);
    // The length of the class name that follows: 7 letters in Grouped and 6 in Object.
    U32(13);
    bytes += "GroupedObject";
    bytes.append("\x00\x00", 2);
    U32(1);    // one group
    U32(4);    // of 4 bytes
    // Index 1 refers to the only group, the one of 4 bytes; the test expects that size to reach
    // the object.
    if (bGroupIndex)
        U32(1);
    U32(1);   // top objects
    // The one top object is object 0.
    U32(0);
    return bytes;
}
} // namespace

NI_REGISTER_LOADER("GroupedObject", GroupedObject)

TEST_F(NiObjectTest, GroupIndexIsReadOnlyByTheVersionsThatHaveIt)
{
    NiMainStartup();
    struct Case
    {
        uint32_t uiVersion;
        bool bGroupIndex;
    };
    const Case aCases[] = {
        {NiStreamVersion(10, 1, 0, 0), true},
        {NiStreamVersion(10, 1, 0, 113), true},
        {NiStreamVersion(10, 1, 0, 114), false},
        {NiStreamVersion(10, 2, 0, 0), false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.uiVersion);
        std::string bytes = GroupFile(c.uiVersion, c.bGroupIndex);
        NiSceneStream* pStream = new NiSceneStream;
        EXPECT_TRUE(pStream->LoadFromMemory(bytes.data(), bytes.size())) << pStream->GetErrorText();
        GroupedObject* pObject = DynamicCast<GroupedObject>(pStream->GetObjectAt(0));
        // Does not stop the test on failure, so the stream is still deleted and the shutdown still
        // runs; the block below checks the pointer itself.
        EXPECT_NE(pObject, nullptr);
        if (pObject)
        {
            EXPECT_EQ(pObject->m_bGroupSet, c.bGroupIndex);
            EXPECT_EQ(pObject->m_uiGroupSize, c.bGroupIndex ? 4u : 0u);
        }
        // The object is inspected before this point because nothing but the stream keeps it alive.
        delete pStream;
    }
    NiMainShutdown();
}

TEST_F(NiObjectTest, DeepCopyNeedsARegisteredLoader)
{
    NiMainStartup();
    RefPtr<NiObject> spSource = new GroupedObject;
    // Unlike Clone, this returns an object that already carries one reference for the caller, so
    // it is given back by DecRefCount and not put into a holder, which would add a second.
    NiObject* pCopy = spSource->CreateDeepCopy();
    ASSERT_NE(pCopy, nullptr);
    EXPECT_NE(pCopy, spSource.Get());
    EXPECT_TRUE(IsExactClass(pCopy, &GroupedObject::ms_Type));
    EXPECT_EQ(pCopy->GetRefCount(), 1u);   // the caller's reference
    pCopy->DecRefCount();

    RefPtr<NiObject> spUnregistered = new TestProperty;
    // TestProperty has no loader registered, so the copy cannot be made and null comes back. The
    // source must end with the single reference it had before.
    EXPECT_EQ(spUnregistered->CreateDeepCopy(), nullptr);
    EXPECT_EQ(spUnregistered->GetRefCount(), 1u);
    NiMainShutdown();
}
