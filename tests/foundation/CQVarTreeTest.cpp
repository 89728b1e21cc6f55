/*
 * Builds CQVarTree objects by hand and checks how they resolve references, inherit children, read
 * through live references, store themselves, visit items, localise texts and copy. Add, Sub and
 * Refer set up items, subtrees and unresolved paths; ResolveReferences then turns the paths into
 * inherited content or live values. Failures are reported through the message box hook, which the
 * fixture redirects into g_Reports. The fixture also notes the global tree and item counts
 * beforehand and puts the hook and the plain-store switch back after each test.
 */
#include "library/foundation/CQVarTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/foundation/CQDataText.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextCursor.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarList.h"
#include "platform/os/OSDebug.h"

namespace
{
// A tree class of its own, so that defaults set on it touch no other test.
class CQVarTestTree : public CQVarTree
{
    QCLASS_DECLARE(CQVarTestTree)
};

// Texts of the reports in the order they were raised. SetUp empties it, so a test sees only its
// own.
std::vector<std::string> g_Reports;

// Installed as the message box hook, so a failed reference is recorded instead of opening a
// dialog. It checks the caption and style of each report as well, and answers IDOK as a user
// closing the box would.
int RecordBox(const char* pszText, const char* pszCaption, uint32_t uStyle)
{
    EXPECT_STREQ(pszCaption, "Data Parse Error!");
    EXPECT_EQ(uStyle, 16u);
    g_Reports.push_back(pszText);
    return IDOK;
}

class CQVarTreeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_Reports.clear();
        m_pOldHook = OSSetMessageBoxHook(&RecordBox);
        // The counters are global, so they are noted here and compared as differences. A test can
        // then prove that it freed what it made without assuming that they start at zero.
        m_iTrees = g_nVarTrees;
        m_iItems = g_nVarTreeItems;
    }
    void TearDown() override
    {
        OSSetMessageBoxHook(m_pOldHook);
        // Reset here as well as in the test that sets it, because a failed ASSERT leaves a test
        // early and would carry the switch into the next one.
        g_bVarTreePlainStore = 0;
    }

    OSMessageBoxHook m_pOldHook = nullptr;
    int m_iTrees = 0;
    int m_iItems = 0;
};

// Uses the ordinary path parser, so quoting works as it does in data. An empty text gives an empty
// path, which has a meaning of its own for references.
CQSIDVector PathOf(const char* pszPath)
{
    TTextCursor cursor(pszPath);
    CQSIDVector path;
    ParseValueList(cursor, path);
    return path;
}

// The tree takes over the new item and the item takes over pValue, so callers keep only borrowed
// pointers. A name may be added more than once; the items then stand side by side in the order
// added.
TVarTreeItem* Add(CQVarTree& tree, const char* pszName, CQVariant* pValue = nullptr, const char* pszType = nullptr)
{
    TVarTreeItem* pItem = new TVarTreeItem(CQSID(pszName), pszType ? CQSID(pszType) : CQSID());
    pItem->m_pValue = pValue;
    tree.AddChild(pItem);
    return pItem;
}

// Only records the path. Nothing is looked up before ResolveReferences, so a reference may name an
// item that is added later. The item takes over the TVarRef.
TVarTreeItem* Refer(TVarTreeItem* pItem, const char* pszPath, uint8_t uFlags = 0)
{
    TVarRef* pReference = new TVarRef;
    pReference->m_Path = PathOf(pszPath);
    pReference->m_uFlags = uFlags;
    pItem->SetReference(pReference);
    return pItem;
}

// Creates the subtree on first use and returns the existing one afterwards. An item that never
// passes through here has no subtree at all, which is different from having an empty one.
CQVarTree& Sub(TVarTreeItem* pItem)
{
    if (!pItem->m_pSubtree)
        pItem->SetSubtree(new CQVarTree);
    return *pItem->m_pSubtree;
}

CQVariant* Int(int iValue)
{
    return new int_(iValue);
}

CQVariant* Str(const char* pszText)
{
    return new str(CQString(pszText));
}

std::string DumpOf(CQVarObject& object)
{
    return object.Dump(CQString()).GetText();
}

std::string ReadFixture(const char* pszName)
{
    // Binary mode keeps the CRLF line ends that Dump writes, so the comparison is byte for byte. A
    // file that cannot be opened gives an empty text and fails the comparison.
    std::ifstream file(std::string(QUANDOR_TEST_DATA "/vartree/") + pszName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Walks by index, so repeated names all appear; a lookup by name would show only the first.
std::vector<std::string> ItemNames(CQVarTree& tree)
{
    std::vector<std::string> names;
    for (int i = 0; i < tree.GetItemCount(); ++i)
        names.push_back(tree.GetItem(i)->m_sidName.GetText().GetText());
    return names;
}

// Same items by name (the list's order is its own), types when bTypes,
// values and subtrees.
void ExpectSameItems(CQVarTree& expected, CQVarTree& actual, bool bTypes)
{
    // Equal counts are needed because the loop searches in one direction only and would not notice
    // extra items in actual. The expected tree must not repeat a name within a level, since
    // FindChild returns the first match for each.
    ASSERT_EQ(expected.GetItemCount(), actual.GetItemCount()) << DumpOf(actual);
    for (int i = 0; i < expected.GetItemCount(); ++i)
    {
        TVarTreeItem* pWant = expected.GetItem(i);
        TVarTreeItem* pHave = actual.FindChild(pWant->m_sidName);
        const std::string strName = pWant->m_sidName.GetText().GetText();
        ASSERT_NE(pHave, nullptr) << strName;
        if (bTypes)
        {
            EXPECT_EQ(pHave->m_sidType, pWant->m_sidType) << strName;
        }
        // Presence is asserted before the contents, so that the code below never follows a null
        // value on one side.
        ASSERT_EQ(pHave->m_pValue != nullptr, pWant->m_pValue != nullptr) << strName;
        if (pWant->m_pValue)
        {
            EXPECT_EQ(pHave->m_pValue->GetClass(), pWant->m_pValue->GetClass()) << strName;
            EXPECT_TRUE(pHave->m_pValue->Equals(*pWant->m_pValue)) << strName;
        }
        ASSERT_EQ(pHave->m_pSubtree != nullptr, pWant->m_pSubtree != nullptr) << strName;
        if (pWant->m_pSubtree)
        {
            EXPECT_EQ(pHave->m_pSubtree->GetOwnerItem(), pHave);
            ExpectSameItems(*pWant->m_pSubtree, *pHave->m_pSubtree, bTypes);
        }
    }
}

// The small database: definitions specialised by reference, a private
// item, repeated names, a live reference, a dangling one and a cycle.
void BuildSmallDatabase(CQVarTree& db)
{
    // The outer item that soldier's self-named speed reference is meant to find, giving it the
    // value 9.
    Add(db, "speed", Int(9));
    CQVarTree& units = Sub(Add(db, "units"));

    TVarTreeItem* pBase = Add(units, "base_unit", Str("infantry"), "unit");
    CQVarTree& base = Sub(pBase);
    // Items of type private stay with their definition: those referring to base_unit do not
    // inherit the note.
    Add(base, "note", Str("internal"), "private");
    Add(base, "hp", Int(100));
    // Three items of one name. soldier brings a single slot of its own, which stands for the
    // first, so it ends up with own, b and c.
    Add(base, "slot", Str("a"));
    Add(base, "slot", Str("b"));
    Add(base, "slot", Str("c"));
    CQVarTree& baseWeapon = Sub(Add(base, "weapon"));
    Add(baseWeapon, "damage", Int(5));
    Add(baseWeapon, "range", Int(2));

    // Refers to a sibling defined after it.
    Refer(Add(units, "recruit"), "veteran");

    TVarTreeItem* pSoldier = Refer(Add(units, "soldier", nullptr, "unit"), "base_unit");
    CQVarTree& soldier = Sub(pSoldier);
    Add(soldier, "hp", Int(120));
    Add(soldier, "slot", Str("own"));
    // An empty path means the item of the same name in whatever the parent refers to, here
    // base_unit's weapon. Its own damage of 7 stays and the range of 2 is inherited.
    CQVarTree& soldierWeapon = Sub(Refer(Add(soldier, "weapon"), ""));
    Add(soldierWeapon, "damage", Int(7));
    // Names itself: the search skips it and finds the outer one.
    Refer(Add(soldier, "speed"), "speed");

    Refer(Add(units, "veteran"), "soldier");
    Refer(Add(units, "scout", nullptr, "unit"), "base_unit", VARREF_NO_CHILDREN);
    Refer(Add(units, "statue"), "base_unit", VARREF_NO_VALUE);
    // A live reference keeps a link to soldier.hp instead of copying its value.
    Refer(Add(units, "leader"), "soldier.hp", VARREF_LIVE);
    Refer(Add(units, "ghost"), "missing.thing");
    // Two items that refer to each other cannot be resolved. The value 1 on loop_a is its own and
    // does not depend on the reference.
    Refer(Add(units, "loop_a", Int(1)), "loop_b");
    Refer(Add(units, "loop_b"), "loop_a");
}
}  // namespace

QCLASS_REGISTER(CQVarTestTree, CQVarTree)

TEST_F(CQVarTreeTest, SmallDatabaseResolvesToTheCommittedDump)
{
    {
        CQVarObjectPtr spDb(new CQVarTree);
        CQVarTree& db = static_cast<CQVarTree&>(*spDb);
        BuildSmallDatabase(db);

        // False because of ghost and the loop, yet the remaining references are still resolved, as
        // the dump shows. The cycle is reported once, at the item where the search entered it.
        EXPECT_FALSE(db.ResolveReferences());
        EXPECT_EQ(DumpOf(db), ReadFixture("small_database.txt"));
        EXPECT_EQ(g_Reports, (std::vector<std::string>{
                                 "units.ghost: Unresolved reference: missing.thing",
                                 "units.loop_a: Recursive variable references: loop_b",
                             }));

        // No reference is left behind, failed ones included.
        CQVarTree& units = *db.FindChild(CQSID("units"))->m_pSubtree;
        for (int i = 0; i < units.GetItemCount(); ++i)
            EXPECT_EQ(units.GetItem(i)->m_pReference, nullptr);

        TVarTreeItem* pLeader = units.FindChild(CQSID("leader"));
        int iHp = 0;
        EXPECT_TRUE(units.GetInt(CQSID("leader"), iHp));
        // soldier's own hp of 120, not the 100 in base_unit: the path names the specialised item.
        EXPECT_EQ(iHp, 120);
        EXPECT_EQ(ref::DynamicCast(pLeader->m_pValue)->GetTarget(),
                  units.FindChild(CQSID("soldier"))->m_pSubtree->FindChild(CQSID("hp")));
    }
    // The inner scope has released the database by now, so both counters must be back where SetUp
    // found them. A leaked item, subtree or copy would leave them higher.
    EXPECT_EQ(g_nVarTrees.load(), m_iTrees);
    EXPECT_EQ(g_nVarTreeItems.load(), m_iItems);
}

TEST_F(CQVarTreeTest, InheritanceFlagsAndNameRules)
{
    CQVarObjectPtr spRoot(new CQVarTree);
    CQVarTree& root = static_cast<CQVarTree&>(*spRoot);
    CQVarTree& target = Sub(Add(root, "target", Int(4)));
    Add(target, "slot", Str("t1"));
    Add(target, "hidden", Int(0), "private");
    Add(target, "slot", Str("t2"));
    Add(target, "slot", Str("t3"));
    Add(target, "extra", Int(8));

    CQVarTree& own = Sub(Refer(Add(root, "own"), "target"));
    // One slot of its own against three in the target. It takes the place of the first, so t1 is
    // not inherited while t2 and t3 are added after it.
    Add(own, "slot", Str("mine"));
    TVarTreeItem* pNoValue = Refer(Add(root, "no_value"), "target", VARREF_NO_VALUE);
    TVarTreeItem* pNoChildren = Refer(Add(root, "no_children"), "target", VARREF_NO_CHILDREN);
    // An item that already has a value keeps it; the target's 4 is used only where there is none.
    TVarTreeItem* pKeeps = Refer(Add(root, "keeps", Int(-1)), "target");

    EXPECT_TRUE(root.ResolveReferences());
    EXPECT_TRUE(g_Reports.empty());
    // hidden is absent because private items are not inherited, and extra follows in the target's
    // order.
    EXPECT_EQ(ItemNames(own), (std::vector<std::string>{"slot", "slot", "slot", "extra"}));
    std::vector<std::string> slots;
    for (int i = 0; i < 3; ++i)
        slots.push_back(own.GetItem(i)->m_pValue->ToValueText().GetText());
    EXPECT_EQ(slots, (std::vector<std::string>{"mine", "t2", "t3"}));

    EXPECT_EQ(pNoValue->m_pValue, nullptr);
    ASSERT_NE(pNoValue->m_pSubtree, nullptr);
    EXPECT_EQ(pNoValue->m_pSubtree->FindChild(CQSID("hidden")), nullptr);
    EXPECT_EQ(pNoChildren->m_pSubtree, nullptr);
    EXPECT_EQ(CQVariant::ToInt(*pNoChildren->m_pValue), 4);
    EXPECT_EQ(CQVariant::ToInt(*pKeeps->m_pValue), -1);

    // Lookups by name see the first of two items; the iteration sees both.
    CQString text;
    EXPECT_TRUE(own.GetStr(text, CQSID("slot")));
    EXPECT_STREQ(text.GetText(), "mine");
    EXPECT_TRUE(own.SetVar(CQSID("slot"), str(CQString("replaced"))));
    EXPECT_STREQ(own.GetItem(0)->m_pValue->ToValueText().GetText(), "replaced");
    EXPECT_STREQ(own.GetItem(1)->m_pValue->ToValueText().GetText(), "t2");
    // Unlike SetVar, which changed only the first slot, RemoveVar takes out every item of the
    // name. All three go, and a second call finds nothing.
    EXPECT_TRUE(own.RemoveVar(CQSID("slot")));
    EXPECT_EQ(ItemNames(own), (std::vector<std::string>{"extra"}));
    EXPECT_FALSE(own.RemoveVar(CQSID("slot")));
}

TEST_F(CQVarTreeTest, LiveReferencesReadThroughTheirTarget)
{
    CQVarObjectPtr spRoot(new CQVarTree);
    CQVarTree& root = static_cast<CQVarTree&>(*spRoot);
    Add(root, "five", Int(5));
    Sub(Add(root, "empty"));
    TVarTreeItem* pToFive = Refer(Add(root, "to_five"), "five", VARREF_LIVE);
    TVarTreeItem* pToEmpty = Refer(Add(root, "to_empty"), "empty", VARREF_LIVE);
    TVarTreeItem* pChained = Refer(Add(root, "chained"), "to_empty", VARREF_LIVE);
    // Two live references to each other: a cycle that reads must not follow.
    TVarTreeItem* pA = Refer(Add(root, "ping"), "pong", VARREF_LIVE);
    TVarTreeItem* pB = Refer(Add(root, "pong"), "ping", VARREF_LIVE);

    // The pair ping and pong makes the result false and is reported once. Both still receive their
    // live values, which the checks on pA and pB read further down.
    EXPECT_FALSE(root.ResolveReferences());
    EXPECT_EQ(g_Reports, (std::vector<std::string>{"ping: Recursive variable references: pong"}));

    const CQVariant& five = *pToFive->m_pValue;
    int iValue = 0;
    double dValue = 0;
    float fValue = 0;
    TFixp xValue{};
    int aiValues[2] = {9, 9};
    EXPECT_TRUE(five.GetInt(&iValue));
    EXPECT_TRUE(five.GetDouble(&dValue));
    EXPECT_TRUE(five.GetFloat(&fValue));
    EXPECT_TRUE(five.GetFixp(&xValue));
    five.GetInts(2, aiValues);
    EXPECT_EQ(iValue, 5);
    EXPECT_EQ(dValue, 5.0);
    EXPECT_EQ(fValue, 5.0f);
    // The bits of 5.0 in single precision: 1.25 times 2 to the power of 2, with the exponent
    // stored as 2 + 127 = 129.
    EXPECT_EQ(xValue.m_uBits, 0x40A00000u);
    EXPECT_EQ(aiValues[0], 5);
    EXPECT_STREQ(five.ToValueText().GetText(), "5");
    // A null pointer asks GetData to allocate, and the caller frees the result with QFree. Further
    // down a preset pointer makes it write into the caller's buffer instead.
    void* pData = nullptr;
    int iSize = 0;
    ASSERT_TRUE(five.GetData(&pData, &iSize));
    ASSERT_EQ(iSize, 4);
    EXPECT_EQ(*static_cast<int*>(pData), 5);
    QFree(pData);

    const CQVariant& toEmpty = *pToEmpty->m_pValue;
    // The target has neither value nor text to offer, so the reference falls back to the text of
    // its own path.
    EXPECT_STREQ(toEmpty.ToValueText().GetText(), "empty");
    EXPECT_FALSE(toEmpty.GetInt(&iValue));
    // A failed read through a live reference sets the output to 0; the 5 from the earlier read is
    // gone. CQVarObject's GetInt for an absent name leaves its output alone.
    EXPECT_EQ(iValue, 0);
    EXPECT_TRUE(toEmpty.GetSID(false).IsNull());
    char szBuffer[16] = {};
    void* pBuffer = szBuffer;
    ASSERT_TRUE(toEmpty.GetData(&pBuffer, &iSize));
    // Five letters and the terminator.
    EXPECT_EQ(iSize, 6);
    EXPECT_STREQ(szBuffer, "empty");
    // Read through two links. The text is the path held by to_empty, the last reference reached,
    // and not chained's own path to_empty.
    EXPECT_STREQ(pChained->m_pValue->ToValueText().GetText(), "empty");

    // Reading must not follow the cycle, so each side gives its own path as text and has no
    // number.
    EXPECT_STREQ(pA->m_pValue->ToValueText().GetText(), "pong");
    EXPECT_STREQ(pB->m_pValue->ToValueText().GetText(), "ping");
    EXPECT_FALSE(pA->m_pValue->GetInt(&iValue));

    // Equality is by path; a new path drops the old target.
    ref parsed;
    // Parse sets the path without looking for a target. That is enough to equal five, which has
    // the same path, but not to read a number.
    EXPECT_TRUE(parsed.Parse(CQString("five")));
    EXPECT_TRUE(parsed.Equals(five));
    EXPECT_FALSE(parsed.GetInt(&iValue));
    ref copy;
    // AssignFrom takes over the target along with the path, so this copy can be read at once.
    EXPECT_TRUE(copy.AssignFrom(five));
    EXPECT_TRUE(copy.GetInt(&iValue));
    EXPECT_TRUE(copy.Parse(CQString("a.\"b c\"")));
    EXPECT_EQ(copy.GetTarget(), nullptr);
    EXPECT_STREQ(copy.ToValueText().GetText(), "a.\"b c\"");
    // A blank outside quotes is not a valid path. After this failure and the refused SetInt the
    // path is empty, not the earlier one.
    EXPECT_FALSE(copy.Parse(CQString("a b")));
    EXPECT_FALSE(copy.SetInt(3));
    EXPECT_TRUE(copy.m_Path.empty());
}

TEST_F(CQVarTreeTest, CopiedLiveReferencesOutliveTheirTree)
{
    // Both holders are declared outside the scope of the tree, so their copies are still alive
    // when the target item is destroyed.
    CQVarList list;
    ref loose;
    {
        CQVarObjectPtr spRoot(new CQVarTree);
        CQVarTree& root = static_cast<CQVarTree&>(*spRoot);
        Add(root, "five", Int(5));
        TVarTreeItem* pToFive = Refer(Add(root, "to_five"), "five", VARREF_LIVE);
        EXPECT_TRUE(root.ResolveReferences());
        ASSERT_NE(ref::DynamicCast(pToFive->m_pValue), nullptr);
        EXPECT_TRUE(list.SetVar(CQSID("copy"), *pToFive->m_pValue));
        EXPECT_TRUE(loose.AssignFrom(*pToFive->m_pValue));
        EXPECT_EQ(CQVariant::ToInt(*list.FindVar(CQSID("copy"))), 5);
        EXPECT_EQ(CQVariant::ToInt(loose), 5);
    }
    // The tree is gone: the copies keep their path and read nothing.
    const CQVariant* pCopy = list.FindVar(CQSID("copy"));
    ASSERT_NE(pCopy, nullptr);
    // Destroying an item has to clear the target of each reference to it, copies included.
    // Otherwise the reads below would go through a dangling pointer.
    EXPECT_EQ(ref::DynamicCast(pCopy)->GetTarget(), nullptr);
    int iValue = 7;
    EXPECT_FALSE(pCopy->GetInt(&iValue));
    EXPECT_EQ(iValue, 0);
    EXPECT_STREQ(pCopy->ToValueText().GetText(), "five");
    EXPECT_EQ(loose.GetTarget(), nullptr);

    // Stored into another tree, a copy finds its path there.
    CQVarObjectPtr spOther(new CQVarTree);
    CQVarTree& other = static_cast<CQVarTree&>(*spOther);
    Add(other, "five", Int(50));
    // SetVar resolves the stored reference in the receiving tree, without a call to
    // ResolveReferences. The path five now leads to the item with 50.
    EXPECT_TRUE(other.SetVar(CQSID("again"), loose));
    EXPECT_EQ(CQVariant::ToInt(*other.FindVar(CQSID("again"))), 50);

    // Copies and removals in any order leave every target list sound.
    ref a(loose), b, c;
    b = loose;
    c.AssignFrom(b);
    ASSERT_TRUE(a.ResolveIn(other));
    b.ResolveIn(other);
    c.ResolveIn(other);
    EXPECT_EQ(b.GetTarget(), a.GetTarget());
    // Detaching b first takes it out of the middle of the item's references. Removing the item
    // must then still reach a and c, and the stored copy named again.
    b.SetTarget(nullptr);
    EXPECT_TRUE(other.RemoveVar(CQSID("five")));
    EXPECT_EQ(a.GetTarget(), nullptr);
    EXPECT_EQ(c.GetTarget(), nullptr);
    EXPECT_EQ(CQVariant::ToInt(*other.FindVar(CQSID("again"))), 0);
}

TEST_F(CQVarTreeTest, ReferencesFoundFromNestedTreesAndDefaults)
{
    CQVarObjectPtr spRoot(new CQVarTree);
    CQVarTree& root = static_cast<CQVarTree&>(*spRoot);
    CQVarTree& base = Sub(Add(root, "base"));
    CQVarTree& baseArmor = Sub(Add(base, "armor", Int(3)));
    Add(baseArmor, "plates", Int(2));
    CQVarTree& derived = Sub(Refer(Add(root, "derived"), "base"));
    // The parent derived refers to base, so the empty path leads to base.armor and brings both its
    // value 3 and its plates.
    TVarTreeItem* pArmor = Refer(Add(derived, "armor"), "");
    // An empty path outside a referring parent finds nothing.
    TVarTreeItem* pOrphan = Refer(Add(base, "orphan"), "");

    EXPECT_FALSE(root.ResolveReferences());
    EXPECT_EQ(g_Reports, (std::vector<std::string>{"base.orphan: Unresolved reference: <default>"}));
    EXPECT_EQ(CQVariant::ToInt(*pArmor->m_pValue), 3);
    ASSERT_NE(pArmor->m_pSubtree, nullptr);
    EXPECT_EQ(ItemNames(*pArmor->m_pSubtree), (std::vector<std::string>{"plates"}));
    EXPECT_EQ(pOrphan->m_pValue, nullptr);
    // The orphan is inherited although its own reference failed, and the single report above shows
    // that the copy did not raise a second one.
    EXPECT_EQ(ItemNames(derived), (std::vector<std::string>{"armor", "orphan"}));
    // An inherited subtree has to be linked to its new owner; GetRoot climbs those links and would
    // otherwise stop early.
    EXPECT_EQ(pArmor->m_pSubtree->GetRoot(), &root);

    // Values: items first, then the class defaults.
    CQVarObjectPtr spTree(new CQVarTestTree);
    CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
    CQVarTestTree::s_ClassRecord.SetDefaultVar(CQSID("vt_default"), int_(11));
    // The item exists but has no value, so the lookup goes on to the class default of 11. HasVar
    // counts that default as well.
    Add(tree, "vt_default");
    Add(tree, "vt_set", Int(2), "count");
    int iValue = 0;
    EXPECT_TRUE(tree.GetInt(CQSID("vt_default"), iValue));
    EXPECT_EQ(iValue, 11);
    EXPECT_TRUE(tree.HasVar(CQSID("vt_default")));
    EXPECT_FALSE(tree.HasVar(CQSID("vt_absent")));
    CQSID sidType;
    int_ out;
    EXPECT_TRUE(tree.GetVarAndType(CQSID("vt_set"), sidType, out));
    EXPECT_EQ(sidType, CQSID("count"));
    EXPECT_EQ(out.m_iValue, 2);

    // A made subtree is of the tree's own class and owned by its item.
    CQVarObjectPtr spChild = tree.GetChild(CQSID("vt_set"), true);
    ASSERT_TRUE(spChild);
    // The new subtree takes the class of the object, not that of the CQVarTree reference used
    // here, so the class defaults also apply inside it.
    EXPECT_EQ(spChild->GetClass(), &CQVarTestTree::s_ClassRecord);
    EXPECT_EQ(static_cast<CQVarTree*>(spChild.Get())->GetOwnerItem(), tree.FindChild(CQSID("vt_set")));
    EXPECT_EQ(tree.GetChild(CQSID("vt_set"), false).Get(), spChild.Get());
    EXPECT_FALSE(tree.GetChild(CQSID("vt_none"), false));
}

TEST_F(CQVarTreeTest, StructuredStoreRoundTripThroughAList)
{
    CQVarObjectPtr spTree(new CQVarTree);
    CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
    Add(tree, "alpha", Int(1), "unit");
    // With no value, type or subtree, this item is easy to lose in storage. It has to come back as
    // a bare name, just as empty_group has to keep its empty subtree.
    Add(tree, "bare");
    CQVarTree& group = Sub(Add(tree, "group", Str("g"), "set"));
    Add(group, "inner", Str("text value"), "label");
    Sub(Add(group, "empty_group"));
    Add(tree, "%hidden", Int(3));

    CQVarObjectPtr spList(new CQVarList);
    EXPECT_TRUE(tree.SaveVars(*spList));
    CQVarObjectPtr spLoaded(new CQVarTree);
    CQVarTree& loaded = static_cast<CQVarTree&>(*spLoaded);
    EXPECT_TRUE(loaded.LoadVars(*spList));

    // Hidden names are stored but not read back by the iteration.
    CQVarTree visible;
    // The first three items are alpha, bare and group; %hidden is the fourth and is not expected
    // back. They are cloned because an item belongs to the tree that holds it.
    for (int i = 0; i < 3; ++i)
        visible.AddChild(tree.GetItem(i)->Clone());
    ExpectSameItems(visible, loaded, true);

    // A source without a tree child loads nothing and succeeds.
    CQVarObjectPtr spEmpty(new CQVarList);
    EXPECT_TRUE(loaded.LoadVars(*spEmpty));
}

TEST_F(CQVarTreeTest, PlainStoreRoundTripDropsTypes)
{
    CQVarObjectPtr spTree(new CQVarTree);
    CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
    Add(tree, "gold", Int(250), "money");
    Add(tree, "name", Str("player one"));
    CQVarTree& options = Sub(Add(tree, "options"));
    Add(options, "volume", Int(7));
    CQVarTree& keys = Sub(Add(options, "keys"));
    Add(keys, "fire", Str("space"));

    // The switch is global and selects the format for saving and loading alike, so it stays on
    // across both calls.
    g_bVarTreePlainStore = 1;
    CQVarObjectPtr spList(new CQVarList);
    EXPECT_TRUE(tree.SaveVars(*spList));
    int iVolume = 0;
    // In the plain form a subtree is an ordinary child under its own name, which code that knows
    // nothing of trees can read.
    EXPECT_TRUE(spList->GetChild(CQSID("options"), false)->GetInt(CQSID("volume"), iVolume));
    EXPECT_EQ(iVolume, 7);
    CQVarObjectPtr spLoaded(new CQVarTree);
    CQVarTree& loaded = static_cast<CQVarTree&>(*spLoaded);
    EXPECT_TRUE(loaded.LoadVars(*spList));
    g_bVarTreePlainStore = 0;

    // Types are left out of the comparison because this form does not store them. Names, values
    // and subtrees must still match.
    ExpectSameItems(tree, loaded, false);
    EXPECT_TRUE(loaded.FindChild(CQSID("gold"))->m_sidType.IsNull());
}

TEST_F(CQVarTreeTest, VisitsPreOrderAndStopsOnFalse)
{
    struct CQNameVisitor : CQVarTreeVisitor
    {
        bool Visit(TVarTreeItem* pItem, void* pArgument) override
        {
            static_cast<std::vector<std::string>*>(pArgument)->push_back(m_strTag + pItem->m_sidName.GetText().GetText());
            // Returning false ends the whole walk, not just the current branch.
            return pItem->m_sidName != CQSID(m_pszStop);
        }
        std::string m_strTag;
        const char* m_pszStop = "";
    };
    CQVarTree tree;
    CQVarTree& a = Sub(Add(tree, "a"));
    Add(a, "a1");
    Add(tree, "b");
    CQNameVisitor first;
    CQNameVisitor second;
    first.m_strTag = "1:";
    second.m_strTag = "2:";
    // Linked visitors share one walk: each item goes to first and then to second before the walk
    // moves on, and a parent comes before its children.
    first.m_pNextVisitor = &second;

    std::vector<std::string> seen;
    EXPECT_TRUE(tree.VisitItems(&first, &seen));
    EXPECT_EQ(seen, (std::vector<std::string>{"1:a", "2:a", "1:a1", "2:a1", "1:b", "2:b"}));
    seen.clear();
    first.m_pszStop = "a1";
    EXPECT_FALSE(tree.VisitItems(&first, &seen));
    // first refuses a1, so second is not asked about that item and b is never reached.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:a", "2:a", "1:a1"}));
}

namespace
{
std::vector<std::pair<std::string, std::u16string>> g_AddedTexts;

// Knows a single key. The empty result for others means that there is no translation, which leads
// to the item's own text being added.
CQStringW LookupText(const CQString& key)
{
    if (key.Equals("menu.title"))
        return CQStringW(u"Titel \u00e4");
    return CQStringW();
}

void AddText(const CQString& key, const CQStringW& value)
{
    g_AddedTexts.emplace_back(key.GetText(), value.GetText());
}
}  // namespace

TEST_F(CQVarTreeTest, LocalizesTextValuesByPathKey)
{
    CQVarTree tree;
    CQVarTree& menu = Sub(Add(tree, "menu"));
    TVarTreeItem* pTitle = Add(menu, "title", new text(CQString("Title")));
    Add(menu, "hint", new text(CQString("Hint \xc3\xa9")));
    // A str value, not a text one, so localising passes over it: it is neither looked up nor
    // collected.
    Add(menu, "plain", Str("not localised"));
    Add(tree, "top", new text(CQString("Top")));

    g_AddedTexts.clear();
    // The call returns the hooks that were in place. They are put back before the first check, so
    // a failure cannot leave these functions installed for other tests.
    TVarTreeTextHooks installed = SetVarTreeTextHooks(&LookupText, &AddText);
    CQVarTreeTextMap collector;
    tree.LocalizeTexts(collector);
    SetVarTreeTextHooks(installed.m_pfnGetText, installed.m_pfnAddText);

    // The hook answers in UTF-16 and the item stores UTF-8, so U+00E4 becomes the bytes C3 A4.
    EXPECT_STREQ(pTitle->m_pValue->ToValueText().GetText(), "Titel \xc3\xa4");
    EXPECT_EQ(g_AddedTexts, (std::vector<std::pair<std::string, std::u16string>>{
                                {"menu.hint", u"Hint \u00e9"}, {"top", u"Top"}}));
    // The collector receives only the texts that had no translation, under the same path keys as
    // the add hook. The translated title is not among them.
    ASSERT_EQ(collector.size(), 2u);
    EXPECT_STREQ(collector[CQString("menu.hint")].GetText(), "Hint \xc3\xa9");
    EXPECT_STREQ(collector[CQString("top")].GetText(), "Top");
}

TEST_F(CQVarTreeTest, LocalizesThroughTheProcessTextTable)
{
    CQVarTree tree;
    CQVarTree& menu = Sub(Add(tree, "menu"));
    TVarTreeItem* pTitle = Add(menu, "title", new text(CQString("Title")));
    Add(menu, "hint", new text(CQString("Hint")));

    // LocalizeTexts gets no table as an argument. The default hooks reach this object by
    // themselves, so it has to exist before the call and outlive it.
    CQTexts texts;
    texts.Add("menu.title", CQStringW(u"Titel"));
    CQVarTreeTextMap collector;
    tree.LocalizeTexts(collector);
    EXPECT_STREQ(pTitle->m_pValue->ToValueText().GetText(), "Titel");
    CQStringW added;
    EXPECT_EQ(std::u16string(texts.GetText(added, "menu.hint", 0).GetText()), u"Hint");
    EXPECT_EQ(collector.size(), 1u);
}

TEST_F(CQVarTreeTest, OwnerLinksAndSelfInheritanceStayBounded)
{
    // A subtree kept after its tree is gone no longer points at the item.
    CQVarObjectPtr spKept;
    {
        CQVarObjectPtr spTree(new CQVarTree);
        // The smart pointer keeps the subtree alive beyond its tree. The dying item must clear the
        // owner link, or GetOwnerItem and GetRoot would follow freed memory.
        spKept = spTree->GetChild(CQSID("child"), true);
        ASSERT_NE(static_cast<CQVarTree*>(spKept.Get())->GetOwnerItem(), nullptr);
    }
    CQVarTree& kept = static_cast<CQVarTree&>(*spKept);
    EXPECT_EQ(kept.GetOwnerItem(), nullptr);
    EXPECT_EQ(kept.GetRoot(), &kept);

    // Inheriting from itself copies the later same-named items once.
    CQVarTree tree;
    Add(tree, "slot", Int(1));
    Add(tree, "slot", Int(2));
    // The tree's first slot stands for the first inherited one, so only the second is copied: the
    // values become 1, 2, 2. The items appended meanwhile must not be inherited again, or the loop
    // would feed itself.
    tree.InheritChildren(tree);
    EXPECT_EQ(ItemNames(tree), (std::vector<std::string>{"slot", "slot", "slot"}));
    EXPECT_EQ(CQVariant::ToInt(*tree.GetItem(2)->m_pValue), 2);

    // Copies are deep: changing one leaves the other.
    CQVarTree* pCopy = tree.Clone();
    ASSERT_NE(pCopy, nullptr);
    CQVarObjectPtr spCopy(pCopy);
    pCopy->GetItem(0)->m_pValue->SetInt(40);
    EXPECT_EQ(CQVariant::ToInt(*tree.GetItem(0)->m_pValue), 1);

    CQVarTree picks;
    EXPECT_EQ(picks.PickRandom(0), nullptr);
    // An item without a value still counts as a candidate here, so a pick may return null even
    // from a tree that is not empty.
    Add(picks, "only");
    Add(picks, "second", Int(2));
    // (0 * 214013 + 2531011) >> 16 & 0x7FFF = 38; 38 mod 2 = 0: the first
    // item, which has no value.
    EXPECT_EQ(picks.PickRandom(0), nullptr);
    // Seed 1 gives 41, and 41 mod 2 = 1: the second item, whose stored value is returned itself
    // and not as a copy.
    EXPECT_EQ(picks.PickRandom(1), picks.GetItem(1)->m_pValue);
}
