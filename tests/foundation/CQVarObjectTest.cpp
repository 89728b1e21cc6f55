/*
 * Exercises the named-variable interface of CQVarObject on two kinds of holder: classes whose
 * entries are member fields, and CQVarList, which gains names as they are set. The tests write
 * through typed setters or straight into the fields, then read back through lookup, iterator
 * chains, saving and loading, merging, dumping and dotted paths. Class defaults sit in each
 * class's static s_ClassRecord rather than in an object, so a default set in one test is not
 * undone when that test ends. The derived test class exists for the rules on such defaults.
 */
#include "library/foundation/CQVarObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVectorVariants.h"
#include "tests/foundation/TestVarNames.h"

namespace
{
// A property object exposing three member fields, one of them hidden.
class CQVarTestUnit : public CQVarObject
{
    QCLASS_DECLARE(CQVarTestUnit)

    TVarEntry* GetFirstEntry() override { return m_pEntries; }

    // Head of the entry chain that GetFirstEntry returns. It must stay above the TVarMember
    // fields: members are initialised in declaration order, so a later position would reset the
    // pointer after the fields had linked themselves in.
    TVarEntry* m_pEntries = nullptr;
    TVarMember<int_> m_Health{m_pEntries, "vo_health"};
    TVarMember<str> m_Name{m_pEntries, "vo_name"};
    // The percent sign is part of the name, so lookups have to spell it out. It affects what the
    // visible iteration shows, not whether the entry exists.
    TVarMember<int_> m_Secret{m_pEntries, "%vo_secret"};
};

// Adds no fields. It only supplies a second class record below CQVarTestUnit, so that a default of
// the base can be told apart from a default of the object's own class.
class CQVarTestHero : public CQVarTestUnit
{
    QCLASS_DECLARE(CQVarTestHero)
};

}  // namespace

TEST(CQVarObject, MemberEntriesIterateInOrderAndHideNamesWithPercent)
{
    CQVarTestUnit unit;
    EXPECT_EQ(VisibleNames(unit), (std::vector<std::string>{"vo_health", "vo_name"}));

    // A hidden entry is still read, written and found by name.
    EXPECT_TRUE(unit.SetInt(CQSID("%vo_secret"), 42));
    EXPECT_EQ(IntOf(unit, "%vo_secret"), 42);
    // FindVar hands out the address of the member's own value, not a copy, which is why SetInt by
    // name and direct access to the field see the same data.
    EXPECT_EQ(unit.FindVar(CQSID("%vo_secret")), &unit.m_Secret.m_Value);
    EXPECT_TRUE(unit.HasVar(CQSID("%vo_secret")));

    // The base never adds names and never removes them.
    EXPECT_FALSE(unit.SetInt(CQSID("vo_missing"), 1));
    EXPECT_FALSE(unit.HasVar(CQSID("vo_missing")));
    EXPECT_FALSE(unit.RemoveVar(CQSID("vo_health")));
    EXPECT_EQ(unit.FindVar(CQSID("vo_missing")), nullptr);
    EXPECT_EQ(unit.CloneVar(CQSID("vo_missing")), nullptr);
}

TEST(CQVarObject, ChainsWalkTheLastPushedSourceFirstAndDropHiddenOnlySources)
{
    CQVarTestUnit first;
    CQVarTestUnit second;
    CQVarList hiddenOnly;
    hiddenOnly.SetInt(CQSID("%vo_a"), 1);
    hiddenOnly.SetInt(CQSID("%vo_b"), 2);
    EXPECT_TRUE(VisibleNames(hiddenOnly).empty());
    EXPECT_EQ(IntOf(hiddenOnly, "%vo_b"), 2);

    // The two different values show which unit an entry came from once both are in one chain.
    first.m_Health.m_Value.m_iValue = 1;
    second.m_Health.m_Value.m_iValue = 2;
    CQVarIterator* pChain = nullptr;
    // CreateIterator puts its source in front of what the chain already holds. With first pushed
    // before second, the walk meets second's 2 and then first's 1.
    first.CreateIterator(pChain);
    hiddenOnly.CreateIterator(pChain);  // pushes nothing
    second.CreateIterator(pChain);
    std::vector<int> healths;
    while (pChain)
    {
        if (pChain->GetName() == CQSID("vo_health"))
        {
            int_ value;
            EXPECT_TRUE(pChain->GetVar(value));
            healths.push_back(value.m_iValue);
        }
        // Moves to the next visible entry, crossing into the next source when one is used up. At
        // the end it leaves pChain null, which stops the loop and lets the same variable start a
        // new chain below.
        CQVarIterator::NextVisible(pChain);
    }
    EXPECT_EQ(healths, (std::vector<int>{2, 1}));

    // A loop left early frees what is left.
    first.CreateIterator(pChain);
    second.CreateIterator(pChain);
    ASSERT_NE(pChain, nullptr);
    // FreeChain also nulls the caller's pointer. NextVisible accepts that null and answers false.
    CQVarIterator::FreeChain(pChain);
    EXPECT_EQ(pChain, nullptr);
    EXPECT_FALSE(CQVarIterator::NextVisible(pChain));

    // A plain CQVarObject has no entries, so it pushes no source, dumps as empty text and gives
    // PickRandom nothing to choose from.
    CQVarObject empty;
    empty.CreateIterator(pChain);
    EXPECT_EQ(pChain, nullptr);
    EXPECT_TRUE(empty.Dump(CQString()).IsEmpty());
    EXPECT_EQ(empty.PickRandom(7), nullptr);
}

TEST(CQVarObject, SaveVarsSkipsTheClassOwnDefaultsAndLoadVarsRestores)
{
    CQVarTestUnit::s_ClassRecord.SetDefaultVar(CQSID("vo_health"), int_(100));
    CQVarTestUnit::s_ClassRecord.SetDefaultVar(CQSID("vo_name"), str(CQString("nobody")));

    CQVarTestUnit unit;
    // The health equals its default of 100, the name differs from its default, and vo_secret has
    // no default. SaveVars should therefore leave out only the first.
    unit.m_Health.m_Value.m_iValue = 100;
    unit.m_Name.m_Value.m_Text = "Ada";
    unit.m_Secret.m_Value.m_iValue = 9;
    CQVarList saved;
    EXPECT_TRUE(unit.SaveVars(saved));
    EXPECT_FALSE(saved.HasVar(CQSID("vo_health")));  // equals the default
    CQString name;
    EXPECT_TRUE(saved.GetStr(name, CQSID("vo_name")));
    EXPECT_STREQ(name.GetText(), "Ada");
    EXPECT_EQ(IntOf(saved, "%vo_secret"), 9);  // hidden names are saved too

    // Now 5 differs from the default 100, so the second save into the same list adds the entry
    // that the first one skipped.
    unit.m_Health.m_Value.m_iValue = 5;
    EXPECT_TRUE(unit.SaveVars(saved));
    EXPECT_EQ(IntOf(saved, "vo_health"), 5);

    // A missing name leaves the member unchanged.
    CQVarTestUnit restored;
    restored.m_Health.m_Value.m_iValue = 77;
    CQVarList partial;
    // Only vo_secret is present. LoadVars still succeeds, takes the 3 and leaves the health at 77.
    partial.SetInt(CQSID("%vo_secret"), 3);
    EXPECT_TRUE(restored.LoadVars(partial));
    EXPECT_EQ(restored.m_Health.m_Value.m_iValue, 77);
    EXPECT_EQ(restored.m_Secret.m_Value.m_iValue, 3);
    EXPECT_TRUE(restored.LoadVars(saved));
    EXPECT_EQ(restored.m_Health.m_Value.m_iValue, 5);
    EXPECT_STREQ(restored.m_Name.m_Value.m_Text.GetText(), "Ada");
    EXPECT_EQ(restored.m_Secret.m_Value.m_iValue, 9);

    // Defaults are looked up through the bases, but only the object's own
    // class's defaults suppress saving.
    CQVarTestHero hero;
    hero.m_Health.m_Value.m_iValue = 100;
    int_ found;
    EXPECT_TRUE(hero.GetClassDefault(CQSID("vo_health"), found));
    EXPECT_EQ(found.m_iValue, 100);
    EXPECT_FALSE(hero.GetClassDefault(CQSID("vo_missing"), found));
    CQVarList heroSaved;
    EXPECT_TRUE(hero.SaveVars(heroSaved));
    // The 100 is written although it equals the base's default, because CQVarTestHero has no
    // default of its own yet. Leaving it out would tie the saved data to another class's record.
    EXPECT_EQ(IntOf(heroSaved, "vo_health"), 100);

    // A default on the object's own class hides the base's: the lookup now gives 120 instead of
    // 100.
    CQVarTestHero::s_ClassRecord.SetDefaultVar(CQSID("vo_health"), int_(120));
    EXPECT_TRUE(hero.GetClassDefault(CQSID("vo_health"), found));
    EXPECT_EQ(found.m_iValue, 120);
    CQVarList* pDefaults = CQVarTestHero::s_ClassRecord.GetDefaults();
    EXPECT_EQ(CQVarTestHero::s_ClassRecord.GetDefaults(), pDefaults);
    // Only the name set on this class is counted. The two defaults of CQVarTestUnit stay in that
    // class's list and are reached by the lookup, not copied down.
    EXPECT_EQ(pDefaults->GetTableSize(), 1);
}

TEST(CQVarObject, TypedAccessorsConvertThroughTheStoredValue)
{
    CQVarList list;
    // Stored once as an int. The text and fixed-point reads below convert from it on each call and
    // do not change what is stored.
    EXPECT_TRUE(list.SetInt(CQSID("vo_int"), 12));
    CQString text;
    EXPECT_TRUE(list.GetStr(text, CQSID("vo_int")));
    EXPECT_STREQ(text.GetText(), "12");
    TFixp xValue{};
    EXPECT_TRUE(list.GetFixp(CQSID("vo_int"), xValue));
    EXPECT_TRUE(xValue == FixpFromInt(12));
    EXPECT_EQ(list.GetIntDefault(CQSID("vo_int"), -1), 12);
    EXPECT_EQ(list.GetIntDefault(CQSID("vo_absent"), -1), -1);
    // A failed GetInt must not write to its output, so callers can preset a fallback. The 5
    // survives the absent name and is replaced by 12 only when a value is found.
    int iUntouched = 5;
    EXPECT_FALSE(list.GetInt(CQSID("vo_absent"), iUntouched));
    EXPECT_EQ(iUntouched, 5);
    EXPECT_TRUE(VarGetInt(iUntouched, list, CQSID("vo_int")));
    EXPECT_EQ(iUntouched, 12);

    // An empty text still exists.
    list.SetVar(CQSID("vo_empty"), str(CQString("")));
    EXPECT_TRUE(list.HasVar(CQSID("vo_empty")));

    // Ids: typed reads a sid; untyped looks the text up without creating it.
    CQSID sidValue("vo_some_id", true);
    EXPECT_TRUE(list.SetSID(CQSID("vo_id"), sidValue));
    CQSID sidRead;
    EXPECT_TRUE(list.GetSID(CQSID("vo_id"), sidRead, true));
    EXPECT_EQ(sidRead, sidValue);
    sidRead = CQSID();
    EXPECT_TRUE(list.GetSID(CQSID("vo_id"), sidRead, false));
    EXPECT_EQ(sidRead, sidValue);
    list.SetVar(CQSID("vo_word"), str(CQString("vo_never_interned_word")));
    EXPECT_FALSE(list.GetSID(CQSID("vo_word"), sidRead, false));
    // The second argument false looks the text up without interning it, so a null id proves that
    // the failed GetSID did not create one. This holds only while nothing else in the process
    // interns this word.
    EXPECT_TRUE(CQSID("vo_never_interned_word", false).IsNull());
    EXPECT_EQ(list.GetSIDOr(CQSID("vo_absent"), sidValue), sidValue);

    TFixp axPoint[3] = {};
    EXPECT_TRUE(CQVarObject::SetXPoint3(FixpFromInt(1), FixpFromInt(-2), FixpFromInt(3), list, CQSID("vo_pos")));
    EXPECT_TRUE(list.GetXPoint3(CQSID("vo_pos"), axPoint));
    EXPECT_TRUE(axPoint[0] == FixpFromInt(1) && axPoint[1] == FixpFromInt(-2) && axPoint[2] == FixpFromInt(3));
    EXPECT_TRUE(xpoint3::DynamicCast(list.FindVar(CQSID("vo_pos"))) != nullptr);

    list.SetVar(CQSID("vo_rect"), lrect(1, 2, 30, 40));
    int aiRect[4] = {};
    EXPECT_TRUE(list.GetLRect(CQSID("vo_rect"), aiRect));
    EXPECT_EQ(std::vector<int>(aiRect, aiRect + 4), (std::vector<int>{1, 2, 30, 40}));

    // These three values are exact in binary floating point, so the comparison after the round
    // trip can be exact too.
    const float afColor[3] = {0.25f, 0.5f, 1.0f};
    EXPECT_TRUE(list.SetFloat3(CQSID("vo_col"), afColor));
    float afRead[3] = {};
    EXPECT_TRUE(list.GetFloat3(CQSID("vo_col"), afRead));
    EXPECT_EQ(afRead[1], 0.5f);

    // The generator state block round-trips; absent gives false.
    std::vector<uint8_t> state(CQVarObject::QVAR_MEM_STATE_SIZE);
    // Multiplying by 7 gives a byte pattern that repeats only after 256 bytes, so shifted or
    // truncated data shows up. For example, index 37 gives 259, stored as 3.
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(list.SetMem(state.data(), CQSID("vo_state")));
    // With a null pointer passed in, GetMem allocates the block and the caller has to release it
    // with QFree.
    void* pBuffer = nullptr;
    int iSize = 0;
    EXPECT_TRUE(list.GetMem(&pBuffer, &iSize, CQSID("vo_state")));
    ASSERT_EQ(iSize, CQVarObject::QVAR_MEM_STATE_SIZE);
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(std::memcmp(pBuffer, state.data(), state.size()), 0);
    QFree(pBuffer);
    EXPECT_FALSE(list.GetMem(&pBuffer, &iSize, CQSID("vo_absent")));
}

TEST(CQVarObject, PickRandomUsesTheNextClassicGeneratorNumber)
{
    CQVarList one;
    one.SetInt(CQSID("vo_only"), 1);
    one.SetInt(CQSID("%vo_hidden"), 2);
    // With one visible entry every seed must land on it, negative ones included. The hidden entry
    // is not counted as a candidate.
    for (int iSeed : {0, 1, -5, 123456})
        EXPECT_EQ(one.PickRandom(iSeed), one.FindVar(CQSID("vo_only")));

    CQVarTestUnit unit;  // vo_health, vo_name in iteration order
    // Seed 0 gives 38, seed 1 gives 41: indices 0 and 1 of two.
    EXPECT_EQ(unit.PickRandom(0), &unit.m_Health.m_Value);
    // Seed 1: (214013 + 2531011) >> 16 = 41, and 41 mod 2 = 1. If vo_secret were counted, both 38
    // and 41 would give index 2 of three.
    EXPECT_EQ(unit.PickRandom(1), &unit.m_Name.m_Value);
}

TEST(CQVarObject, MergeFromAddsMissingValuesAndMergesChildren)
{
    CQVarList target;
    target.SetInt(CQSID("vo_a"), 1);
    // Passing true creates the child when the name is absent; with false the same call only looks.
    CQVarObjectPtr spWeapon = target.GetChild(CQSID("vo_weapon"), true);
    ASSERT_TRUE(spWeapon);
    spWeapon->SetInt(CQSID("vo_x"), 1);

    CQVarList source;
    source.SetInt(CQSID("vo_a"), 2);
    source.SetInt(CQSID("vo_b"), 3);
    CQVarObjectPtr spSourceWeapon = source.GetChild(CQSID("vo_weapon"), true);
    spSourceWeapon->SetInt(CQSID("vo_x"), 2);
    spSourceWeapon->SetInt(CQSID("vo_y"), 5);
    CQVarObjectPtr spArmour = source.GetChild(CQSID("vo_armour"), true);
    spArmour->SetInt(CQSID("vo_z"), 8);

    // Existing values win: vo_a keeps 1 while vo_b arrives as 3. The rule repeats inside
    // vo_weapon, which is merged in place, so the pointer taken before the merge sees vo_x still 1
    // and the new vo_y.
    EXPECT_TRUE(target.MergeFrom(source));
    EXPECT_EQ(IntOf(target, "vo_a"), 1);
    EXPECT_EQ(IntOf(target, "vo_b"), 3);
    EXPECT_EQ(IntOf(*spWeapon, "vo_x"), 1);
    EXPECT_EQ(IntOf(*spWeapon, "vo_y"), 5);
    // A missing child is created and merged into, never shared with the source.
    CQVarObjectPtr spNewArmour = target.GetChild(CQSID("vo_armour"), false);
    ASSERT_TRUE(spNewArmour);
    EXPECT_NE(spNewArmour.Get(), spArmour.Get());
    EXPECT_EQ(IntOf(*spNewArmour, "vo_z"), 8);

    // A target that cannot take a value fails the merge.
    CQVarTestUnit unit;
    // A member-based object cannot gain names, so the source's vo_a has nowhere to go and the
    // result is false.
    EXPECT_FALSE(unit.MergeFrom(source));
}

TEST(CQVarObject, MergeFromAnObjectThatHoldsItselfStopsAtABoundedDepth)
{
    CQVarList* pLoop = new CQVarList;
    CQVarObjectPtr spLoop(pLoop);
    pLoop->SetInt(CQSID("vo_x"), 4);
    // The list now contains itself. A merge that creates a child per level would never end here
    // without a depth limit.
    pLoop->SetVar(CQSID("vo_self"), ptr(pLoop));

    CQVarList target;
    EXPECT_TRUE(target.MergeFrom(*pLoop));
    int iLevels = 0;
    CQVarObject* pLevel = &target;
    // Holds a reference to the level that the raw pLevel points at while the loop steps down.
    CQVarObjectPtr spKeep;
    while (pLevel && IntOf(*pLevel, "vo_x") == 4)
    {
        ++iLevels;
        spKeep = pLevel->GetChild(CQSID("vo_self"), false);
        EXPECT_NE(spKeep.Get(), pLoop);
        pLevel = spKeep.Get();
    }
    // The limits are deliberately loose: nesting must be followed for several levels and must end,
    // but the exact depth is not part of the contract.
    EXPECT_GT(iLevels, 8);
    EXPECT_LT(iLevels, 1000);
    // The deepest level holds no pointer into the source's loop.
    EXPECT_EQ(pLevel, nullptr);

    // Into itself: every value is there already.
    EXPECT_TRUE(pLoop->MergeFrom(*pLoop));
    EXPECT_EQ(IntOf(*pLoop, "vo_x"), 4);
}

TEST(CQVarObject, DumpWritesEntriesChildrenAndBoundedValues)
{
    CQVarList list;
    list.SetInt(CQSID("vo dump name"), 5);
    EXPECT_STREQ(list.Dump(CQString("  ")).GetText(), "  \"vo dump name\" = int:\"5\";");

    CQVarList parent;
    CQVarObjectPtr spChild = parent.GetChild(CQSID("vo_child"), true);
    spChild->SetInt(CQSID("vo_x"), 1);
    std::string expected = "vo_child = sptr:\"";
    // The pointer's text is taken from the stored variant because it cannot be written down in
    // advance. The child's entries follow in braces, indented by two more blanks, with CRLF line
    // ends and none after the last brace.
    expected += parent.FindVar(CQSID("vo_child"))->ToValueText().GetText();
    expected += "\" {\r\n  vo_x = int:\"1\";\r\n}";
    EXPECT_EQ(std::string(parent.Dump(CQString()).GetText()), expected);

    // A long value is cut; ToString is cut to the caller's buffer.
    CQVarList big;
    std::string longText(5000, 'q');
    big.SetVar(CQSID("vo_long"), str(CQString(longText.c_str())));
    std::string line = big.Dump(CQString()).GetText();
    std::string bounded = "vo_long = str:\"" + std::string(CQVarObject::QVAR_DUMP_VALUE_MAX, 'q') + "\";";
    EXPECT_EQ(line, bounded);
    char acSmall[12];
    // The filler makes a write past the given size visible. Size 8 leaves room for the seven
    // characters of vo_long and the terminator, so acSmall[8] must still be x.
    std::memset(acSmall, 'x', sizeof(acSmall));
    EXPECT_EQ(big.ToString(acSmall, 8), acSmall);
    EXPECT_STREQ(acSmall, "vo_long");
    EXPECT_EQ(acSmall[8], 'x');

    // An object that points at itself is written to a bounded depth.
    CQVarList* pLoop = new CQVarList;
    CQVarObjectPtr spLoop(pLoop);
    pLoop->SetVar(CQSID("vo_self"), ptr(pLoop));
    std::string loopText = pLoop->Dump(CQString()).GetText();
    EXPECT_NE(loopText.find("vo_self = ptr:"), std::string::npos);
    EXPECT_LT(loopText.size(), 100000u);
}

TEST(CQVarObject, PathsAndNameTexts)
{
    CQVarList root;
    CQVarObjectPtr spA = root.GetChild(CQSID("vo_pa"), true);
    CQVarObjectPtr spB = spA->GetChild(CQSID("vo_pb"), true);
    spB->SetInt(CQSID("vo_leaf"), 17);

    int_ value;
    EXPECT_TRUE(root.GetVarByPath("vo_pa.vo_pb.vo_leaf", value, '.'));
    EXPECT_EQ(value.m_iValue, 17);
    EXPECT_FALSE(root.GetVarByPath("vo_pa.vo_nochild.vo_leaf", value, '.'));
    // A path part that was never interned cannot name a variable, so the lookup fails at once and
    // must not intern the text on the way.
    EXPECT_FALSE(root.GetVarByPath("vo_path_never_interned.vo_leaf", value, '.'));
    EXPECT_TRUE(CQSID("vo_path_never_interned", false).IsNull());

    CQSIDVector path = {CQSID("vo_pa"), CQSID("vo_pb"), CQSID("vo_leaf")};
    EXPECT_EQ(root.FindVarByPath(path), spB->FindVar(CQSID("vo_leaf")));
    EXPECT_EQ(root.FindVarByPath(CQSIDVector{}), nullptr);
    // The search starts among the root's own names. vo_pb lies one level down inside vo_pa, so it
    // is not found.
    EXPECT_EQ(root.FindVarByPath(CQSIDVector{CQSID("vo_pb"), CQSID("vo_leaf")}), nullptr);

    // Letters, digits and underscores stay bare. A blank, a dot or a hash sign forces quotes; an
    // unquoted dot would read as a separator between two parts.
    struct
    {
        const char* pszName;
        const char* pszText;
    } const kTexts[] = {
        {"Plain_Name9", "Plain_Name9"},
        {"with blank", "\"with blank\""},
        {"dot.ted", "\"dot.ted\""},
        {"#12", "\"#12\""},
    };
    for (const auto& t : kTexts)
        EXPECT_STREQ(IdToPathText(CQSID(t.pszName)).GetText(), t.pszText) << t.pszName;
    EXPECT_STREQ(IdToPathText(CQSID()).GetText(), "");

    EXPECT_STREQ(IdPathToText(CQSIDVector{}).GetText(), "<default>");
    // A null id inside a path becomes <blank>, and its angle brackets force the quotes. The empty
    // path has its own text, <default>, written without quotes.
    EXPECT_STREQ(IdPathToText(CQSIDVector{CQSID("vo_pa"), CQSID(), CQSID("a b")}).GetText(),
                 "vo_pa.\"<blank>\".\"a b\"");
    EXPECT_EQ(SIDOrBlank(CQSID()), CQSID("<blank>"));
}

QCLASS_REGISTER(CQVarTestUnit, CQVarObject)
QCLASS_REGISTER(CQVarTestHero, CQVarTestUnit)
