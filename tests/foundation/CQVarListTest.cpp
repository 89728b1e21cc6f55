/*
 * Checks how CQVarList combines a table of named values with fixed member entries, and how
 * CQVarObjChain layers several lists into one view. A list's reads prefer a member entry over a
 * table value of the same name, while saving puts the two in different places unless the store key
 * is null. A chain asks its members in order, sends writes to the first, and merges children found
 * in several of them. Lists in a chain are held through counted pointers, and several checks rest
 * on exact reference counts or object identity.
 */
#include "library/foundation/CQVarList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/foundation/TestVarNames.h"

namespace
{
// A list with a member entry besides its table.
class CQListTestSettings : public CQVarList
{
    QCLASS_DECLARE(CQListTestSettings)

    TVarEntry* GetFirstEntry() override { return m_pEntries; }

    // Must stay declared before m_Level. Members initialise in declaration order, and m_Level
    // links itself in through this head, so a later null initialiser would wipe the link.
    TVarEntry* m_pEntries = nullptr;
    TVarMember<int_> m_Level{m_pEntries, "vl_level"};
};

// Saves its table straight into the target, as the graphics settings do.
class CQListTestFlat : public CQVarList
{
    QCLASS_DECLARE(CQListTestFlat)

    CQSID GetStoreKey() override { return CQSID(); }
};

// A list on the heap with one reference held by the test.
CQVarObjectPtr NewList()
{
    return CQVarObjectPtr(new CQVarList);
}
}  // namespace

TEST(CQVarList, TableValuesComeBeforeMemberEntriesAndEntriesWin)
{
    CQListTestSettings settings;
    settings.m_Level.m_Value.m_iValue = 7;
    // No member entry has this name, so the value goes into the table.
    EXPECT_TRUE(settings.SetInt(CQSID("vl_extra"), 3));
    EXPECT_TRUE(settings.SetInt(CQSID("%vl_hidden"), 4));
    // The name starting with "%" is stored but left out of visible iteration.
    EXPECT_EQ(VisibleNames(settings), (std::vector<std::string>{"vl_extra", "vl_level"}));

    // A member that cannot take the value: the table stores it as well, and
    // reads still answer from the member.
    EXPECT_TRUE(settings.SetVar(CQSID("vl_level"), str(CQString("not a number"))));
    EXPECT_EQ(settings.FindVar(CQSID("vl_level")), &settings.m_Level.m_Value);
    // The three are vl_extra, %vl_hidden and the text stored under vl_level.
    EXPECT_EQ(settings.GetTableSize(), 3);
    // An int fits the member, so this write reaches it even though the table holds the same name.
    EXPECT_TRUE(settings.SetInt(CQSID("vl_level"), 9));
    EXPECT_EQ(settings.m_Level.m_Value.m_iValue, 9);

    // Replacing a value deletes the old one; members are never removed.
    EXPECT_TRUE(settings.SetVar(CQSID("vl_extra"), str(CQString("text now"))));
    CQString text;
    EXPECT_TRUE(settings.GetStr(text, CQSID("vl_extra")));
    EXPECT_STREQ(text.GetText(), "text now");
    EXPECT_FALSE(settings.RemoveVar(CQSID("vl_absent")));
    EXPECT_TRUE(settings.RemoveVar(CQSID("vl_extra")));
    EXPECT_FALSE(settings.HasVar(CQSID("vl_extra")));
    EXPECT_TRUE(settings.HasVar(CQSID("vl_level")));

    // Clear empties the table only; the member entry still shows up in the iteration below.
    settings.Clear();
    EXPECT_EQ(settings.GetTableSize(), 0);
    EXPECT_EQ(VisibleNames(settings), (std::vector<std::string>{"vl_level"}));

    // Every table lookup counts a use of the name.
    CQSID sidCounted("vl_counted");
    // Read after the id is built, so that only the two lookups below count towards the difference.
    uint32_t uBefore = sidCounted.GetNode()->m_Text.m_uUseCount;
    settings.FindVar(sidCounted);
    settings.HasVar(sidCounted);
    EXPECT_EQ(sidCounted.GetNode()->m_Text.m_uUseCount, uBefore + 2);
}

TEST(CQVarList, SavesItsTableUnderVarsAndLoadsItBack)
{
    CQListTestSettings settings;
    settings.m_Level.m_Value.m_iValue = 4;
    settings.SetInt(CQSID("vl_volume"), 80);
    settings.SetVar(CQSID("vl_player"), str(CQString("Ada")));

    CQVarList saved;
    EXPECT_TRUE(settings.SaveVars(saved));
    // Member entries are saved directly in the target, while table values go into its "$vars"
    // child.
    EXPECT_EQ(IntOf(saved, "vl_level"), 4);
    EXPECT_FALSE(saved.HasVar(CQSID("vl_volume")));
    CQVarObjectPtr spVars = saved.GetChild(CQSID("$vars"), false);
    ASSERT_TRUE(spVars);
    EXPECT_EQ(IntOf(*spVars, "vl_volume"), 80);
    std::vector<std::string> savedNames = VisibleNames(saved);
    // Sorted because the list's own iteration order is not alphabetical by contract.
    std::sort(savedNames.begin(), savedNames.end());
    EXPECT_EQ(savedNames, (std::vector<std::string>{"$vars", "vl_level"}));

    CQListTestSettings loaded;
    // A different starting value, so the 80 below shows that loading replaces what the table held.
    loaded.SetInt(CQSID("vl_volume"), 1);
    EXPECT_TRUE(loaded.LoadVars(saved));
    EXPECT_EQ(loaded.m_Level.m_Value.m_iValue, 4);
    EXPECT_EQ(IntOf(loaded, "vl_volume"), 80);
    CQString player;
    EXPECT_TRUE(loaded.GetStr(player, CQSID("vl_player")));
    EXPECT_STREQ(player.GetText(), "Ada");
    // The child is unpacked into the table and not kept as a value itself.
    EXPECT_FALSE(loaded.HasVar(CQSID("$vars")));

    // Without a "$vars" child the table is left as it is.
    CQVarList plain;
    // This 5 sits at the top level and matches no member entry, so loading ignores it and still
    // succeeds.
    plain.SetInt(CQSID("vl_volume"), 5);
    EXPECT_TRUE(loaded.LoadVars(plain));
    EXPECT_EQ(IntOf(loaded, "vl_volume"), 80);

    // A target that cannot hold children refuses the table instead of failing
    // silently or crashing.
    CQVarObject noChildren;
    EXPECT_FALSE(settings.SaveVars(noChildren));
}

TEST(CQVarList, NullStoreKeySavesAndLoadsValuesDirectly)
{
    CQListTestFlat flat;
    flat.SetInt(CQSID("vl_gamma"), 2);
    CQVarList saved;
    // With a null store key no child is created, and the table values land beside where member
    // entries would go.
    EXPECT_TRUE(flat.SaveVars(saved));
    EXPECT_EQ(IntOf(saved, "vl_gamma"), 2);
    EXPECT_FALSE(saved.HasVar(CQSID("$vars")));

    CQVarList source;
    source.SetInt(CQSID("vl_one"), 1);
    source.SetInt(CQSID("%vl_hidden"), 2);
    CQListTestFlat loaded;
    EXPECT_TRUE(loaded.LoadVars(source));
    EXPECT_EQ(IntOf(loaded, "vl_one"), 1);
    EXPECT_FALSE(loaded.HasVar(CQSID("%vl_hidden")));  // only visible values load
}

TEST(CQVarList, IterationOrderFollowsNamesNotInterningOrder)
{
    const char* const kSuffixes[] = {"alpha", "b", "cc", "delta9", "e_e", "foxtrot", "g", "hh", "i1", "juliet"};
    const int kCount = static_cast<int>(sizeof(kSuffixes) / sizeof(kSuffixes[0]));
    // Same-length prefixes keep every suffix at the same word offset.
    for (int i = 0; i < kCount; ++i)
        CQSID((std::string("vlpA") + kSuffixes[i]).c_str(), true);
    // The second set is interned in reverse, so an order based on when names were interned would
    // differ between the two lists.
    for (int i = kCount - 1; i >= 0; --i)
        CQSID((std::string("vlpB") + kSuffixes[i]).c_str(), true);

    CQVarList a;
    CQVarList b;
    for (int i = 0; i < kCount; ++i)
    {
        // Steps 3 and 7 share no factor with 10, so each loop visits every suffix once in a
        // different order: 0, 3, 6, 9, 2... and 0, 7, 4, 1, 8... Changing the number of suffixes
        // to a multiple of 3 or 7 would repeat some and skip others.
        a.SetInt(CQSID((std::string("vlpA") + kSuffixes[(i * 3) % kCount]).c_str()), i);
        b.SetInt(CQSID((std::string("vlpB") + kSuffixes[(i * 7) % kCount]).c_str()), i);
    }
    // Both name lists lose their four-character prefix, leaving suffixes that can be compared
    // directly.
    std::vector<std::string> orderA;
    std::vector<std::string> orderB;
    for (const std::string& name : VisibleNames(a))
        orderA.push_back(name.substr(4));
    for (const std::string& name : VisibleNames(b))
        orderB.push_back(name.substr(4));
    ASSERT_EQ(orderA.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(orderA, orderB);
}

TEST(CQVarList, ChildrenAreHeldThroughCountedPointers)
{
    // Declared outside the block so that it outlives the parent.
    CQVarObjectPtr spChild;
    {
        CQVarList parent;
        parent.SetInt(CQSID("vl_number"), 3);
        // With false as the second argument, an absent child gives a null pointer and nothing is
        // created.
        EXPECT_FALSE(parent.GetChild(CQSID("vl_child"), false));
        // A name holding a number is not a child.
        EXPECT_FALSE(parent.GetChild(CQSID("vl_number"), false));
        spChild = parent.GetChild(CQSID("vl_child"), true);
        ASSERT_TRUE(spChild);
        // One reference belongs to the parent's stored value and one to spChild.
        EXPECT_EQ(spChild->GetRefCount(), 2u);
        // Asking to create returns the existing child when there is one.
        EXPECT_EQ(parent.GetChild(CQSID("vl_child"), true).Get(), spChild.Get());
        EXPECT_EQ(parent.GetObject(CQSID("vl_child")), spChild.Get());
        // Creating over a number replaces it with a child.
        CQVarObjectPtr spReplaced = parent.GetChild(CQSID("vl_number"), true);
        ASSERT_TRUE(spReplaced);
        EXPECT_EQ(parent.GetObject(CQSID("vl_number")), spReplaced.Get());
    }
    // The parent's destruction gave up its reference, leaving the child alive through spChild
    // alone.
    EXPECT_EQ(spChild->GetRefCount(), 1u);
}

TEST(CQVarObjChain, ReadsThroughMembersInOrderAndWritesToTheFirst)
{
    CQVarObjectPtr spBase = NewList();
    CQVarObjectPtr spOverlay = NewList();
    CQVarObjectPtr spThird = NewList();
    spBase->SetInt(CQSID("vc_shared"), 1);
    spBase->SetInt(CQSID("vc_base_only"), 2);
    spOverlay->SetInt(CQSID("vc_shared"), 10);
    spThird->SetInt(CQSID("vc_third_only"), 3);

    // The second argument is consulted first: vc_shared reads 10 from the overlay, not 1 from the
    // base. Append adds at the far end, so the order here is overlay, base, third.
    CQVarObjectPtr spChain(new CQVarObjChain(spBase.Get(), spOverlay.Get()));
    CQVarObjChain* pChain = CQVarObjChain::DynamicCast(spChain.Get());
    pChain->Append(spThird.Get());
    EXPECT_EQ(IntOf(*pChain, "vc_shared"), 10);
    EXPECT_EQ(IntOf(*pChain, "vc_base_only"), 2);
    EXPECT_EQ(IntOf(*pChain, "vc_third_only"), 3);
    // FindVar hands out the member's own variant, not a copy.
    EXPECT_EQ(pChain->FindVar(CQSID("vc_shared")), spOverlay->FindVar(CQSID("vc_shared")));
    // A clone belongs to the caller, hence the delete below.
    CQVariant* pClone = pChain->CloneVar(CQSID("vc_third_only"));
    ASSERT_NE(pClone, nullptr);
    EXPECT_EQ(CQVariant::ToInt(*pClone), 3);
    delete pClone;

    EXPECT_TRUE(pChain->SetInt(CQSID("vc_shared"), 11));
    EXPECT_EQ(IntOf(*spOverlay, "vc_shared"), 11);
    // The base keeps its 1, because a write never looks for the member that already holds the
    // name.
    EXPECT_EQ(IntOf(*spBase, "vc_shared"), 1);
    EXPECT_TRUE(pChain->SetInt(CQSID("vc_new"), 5));
    EXPECT_TRUE(spOverlay->HasVar(CQSID("vc_new")));
    // Removal is limited to the first member as well, so a name found only in the base is readable
    // but cannot be removed.
    EXPECT_FALSE(pChain->RemoveVar(CQSID("vc_base_only")));
    EXPECT_TRUE(pChain->RemoveVar(CQSID("vc_new")));

    CQSID sidType("vc_type_marker");
    int_ value;
    // sidType starts non-null, so finding it null afterwards shows that the call overwrote it.
    EXPECT_TRUE(pChain->GetVarAndType(CQSID("vc_base_only"), sidType, value));
    EXPECT_TRUE(sidType.IsNull());
    EXPECT_FALSE(pChain->GetVarAndType(CQSID("vc_absent"), sidType, value));

    CQVarList target;
    // A chain refuses to save or load.
    EXPECT_FALSE(pChain->SaveVars(target));
    EXPECT_FALSE(pChain->LoadVars(target));

    CQVarObjChain empty;
    EXPECT_FALSE(empty.GetVar(CQSID("vc_shared"), value));
    EXPECT_FALSE(empty.SetVar(CQSID("vc_shared"), value));
    EXPECT_EQ(empty.FindVar(CQSID("vc_shared")), nullptr);
    // Even with creation requested the result is null, as there is no first member to create the
    // child in.
    EXPECT_FALSE(empty.GetChild(CQSID("vc_weapon"), true));
    CQVarIterator* pIterator = nullptr;
    empty.CreateIterator(pIterator);
    EXPECT_EQ(pIterator, nullptr);
}

TEST(CQVarObjChain, IterationShowsEachNameOnceWithTheFirstMembersValue)
{
    CQVarObjectPtr spFirst = NewList();
    CQVarObjectPtr spSecond = NewList();
    spFirst->SetInt(CQSID("vc_it_shared"), 1);
    spFirst->SetInt(CQSID("vc_it_first"), 2);
    spFirst->SetInt(CQSID("%vc_it_hidden"), 3);
    // Conflicts with the 1 in spFirst; the chain must report 1 and skip this 100.
    spSecond->SetInt(CQSID("vc_it_shared"), 100);
    spSecond->SetInt(CQSID("vc_it_second"), 4);
    spSecond->SetInt(CQSID("%vc_it_hidden"), 5);

    // Also a chain nobody holds: iterating it must not destroy it.
    CQVarObjChain chain(spSecond.Get(), spFirst.Get());
    std::vector<std::string> names;
    std::vector<int> values;
    CQVarIterator* pChain = nullptr;
    chain.CreateIterator(pChain);
    // NextVisible moves the pointer itself on and leaves it null at the end, which is what stops
    // the loop.
    while (pChain)
    {
        names.push_back(pChain->GetName().GetText().GetText());
        int_ value;
        EXPECT_TRUE(pChain->GetVar(value));
        values.push_back(value.m_iValue);
        CQVarIterator::NextVisible(pChain);
    }
    // The first member's names (in its own order), then the second's.
    std::vector<std::string> firstNames;
    for (const std::string& name : VisibleNames(*spFirst))
        firstNames.push_back(name);
    // Five visible and hidden names reduce to three: the shared one counts once and the "%" name
    // is skipped.
    ASSERT_EQ(names.size(), 3u);
    // Compared with spFirst's own iteration, because that need not match the order of insertion.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2), firstNames);
    EXPECT_EQ(names[2], "vc_it_second");
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(values[i], IntOf(chain, names[i].c_str())) << names[i];
}

TEST(CQVarObjChain, ChildrenOfSeveralMembersMergeIntoAChain)
{
    CQVarObjectPtr spUnit = NewList();
    CQVarObjectPtr spDefinition = NewList();
    CQVarObjectPtr spUnitWeapon = spUnit->GetChild(CQSID("vc_weapon"), true);
    CQVarObjectPtr spDefWeapon = spDefinition->GetChild(CQSID("vc_weapon"), true);
    spUnitWeapon->SetInt(CQSID("vc_ammo"), 3);
    spDefWeapon->SetInt(CQSID("vc_ammo"), 10);
    spDefWeapon->SetInt(CQSID("vc_range"), 50);
    CQVarObjectPtr spDefArmour = spDefinition->GetChild(CQSID("vc_armour"), true);

    // The unit is passed second and so takes precedence over the definition.
    CQVarObjectPtr spChain(new CQVarObjChain(spDefinition.Get(), spUnit.Get()));
    CQVarObjectPtr spWeapon = spChain->GetChild(CQSID("vc_weapon"), false);
    ASSERT_TRUE(spWeapon);
    ASSERT_NE(CQVarObjChain::DynamicCast(spWeapon.Get()), nullptr);
    // Both weapons have ammo, and the unit's 3 hides the definition's 10; range exists only in the
    // definition, so its 50 shows through.
    EXPECT_EQ(IntOf(*spWeapon, "vc_ammo"), 3);
    EXPECT_EQ(IntOf(*spWeapon, "vc_range"), 50);
    // Only the second member has it: that child itself.
    EXPECT_EQ(spChain->GetChild(CQSID("vc_armour"), false).Get(), spDefArmour.Get());
    // Neither has it: created in the first member.
    CQVarObjectPtr spCreated = spChain->GetChild(CQSID("vc_shield"), true);
    ASSERT_TRUE(spCreated);
    // The new child is stored in the unit, not merely returned by the chain.
    EXPECT_EQ(spUnit->GetChild(CQSID("vc_shield"), false).Get(), spCreated.Get());

    // Merging through the chain's iteration sees the merged children.
    CQVarList flattened;
    EXPECT_TRUE(flattened.MergeFrom(*spChain));
    CQVarObjectPtr spFlatWeapon = flattened.GetChild(CQSID("vc_weapon"), false);
    ASSERT_TRUE(spFlatWeapon);
    // The merge builds a separate child, so later changes to the flattened weapon do not reach the
    // unit's.
    EXPECT_NE(spFlatWeapon.Get(), spUnitWeapon.Get());
    EXPECT_EQ(IntOf(*spFlatWeapon, "vc_ammo"), 3);
    EXPECT_EQ(IntOf(*spFlatWeapon, "vc_range"), 50);
}

// Registration has to stay in this file, since both classes live in its unnamed namespace. The
// second argument names the base class.
QCLASS_REGISTER(CQListTestSettings, CQVarList)
QCLASS_REGISTER(CQListTestFlat, CQVarList)
