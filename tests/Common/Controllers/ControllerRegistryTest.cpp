/*
 * Checks the registry of controller rules, a linked list kept sorted by class name, and the state
 * of a newly made controller. InsertControllerRegistration links entries the caller owns and may
 * replace the head, so entries must live as long as the list that holds them.
 * WalkControllerRegistry then hands an object to the rules in list order; the fake rules write
 * their class names into that object, and the tests compare the record with an order written out
 * by hand. CountMissingControllerRules compares such a list with the classes said to be built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Src/Common/Controllers/ControllerRegistry.h"
#include "Src/Common/Controllers/WorldObjectController.h"

namespace
{
// A world object that records which rules looked at it.
class FakeWorldObject : public CWorldObject
{
public:
    // One entry per call, in call order, so a rule that was skipped, repeated or run out of turn
    // would show.
    std::vector<std::string> m_Seen;
};

// Each fake rule notes its class in the object's record; the results
// alternate so that a walk that stopped on one would show.
template <int N>
bool FakeRule(CWorldObject* pObject)
{
    // The cast is unchecked: these rules may only be walked with a FakeWorldObject.
    static_cast<FakeWorldObject*>(pObject)->m_Seen.push_back(g_apszControllerRuleClasses[N]);
    // Rule 0 answers true and rule 1 false, so a walk that ended on the first true would record
    // one name, and one that ended on the first false two.
    return N % 2 == 0;
}

using TRule = bool (*)(CWorldObject*);
// The position here must match the index in g_apszControllerRuleClasses. The template argument has
// to be a constant, so the entries are spelled out; if the class count grew without them, the rest
// of the array would be null pointers.
const TRule FAKE_RULES[CONTROLLER_RULE_CLASS_COUNT] = {&FakeRule<0>, &FakeRule<1>, &FakeRule<2>, &FakeRule<3>,
                                                       &FakeRule<4>, &FakeRule<5>, &FakeRule<6>};

// Follows the links from the head; a null head gives an empty list of names.
std::vector<std::string> NamesOf(const TControllerRegistration* pHead)
{
    std::vector<std::string> names;
    for (const TControllerRegistration* p = pHead; p; p = p->m_pNext)
        names.push_back(p->m_pszClassName);
    return names;
}

// The seven classes as the table lists them, written out by hand.
const std::vector<std::string> TABLE_ORDER = {
    "CAnimationDestructionController", "CAttachmentsController", "CConditionsController",
    "CExplodeDestructionController",   "CLuaController",         "CPhysicsSyncController",
    "CRagdollDestructionController"};
} // namespace

TEST(ControllerRegistry, TheSevenRulesRegisteredInAnyOrderRunInTheTableOrder)
{
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6};
    // The fixed seed repeats the same orders on each run with the same standard library, so a
    // failing round number can be reproduced.
    std::mt19937 shuffler(2024);
    for (int iRound = 0; iRound < 50; ++iRound)
    {
        std::shuffle(order.begin(), order.end(), shuffler);
        // The list points into this array, so array and head are both new in each round and no
        // link from the round before survives.
        TControllerRegistration entries[CONTROLLER_RULE_CLASS_COUNT];
        TControllerRegistration* pHead = nullptr;
        for (int i : order)
        {
            // The entry is filled before it is linked: the assignment also writes m_pNext and
            // would cut the list if it came after the insertion.
            entries[i] = {g_apszControllerRuleClasses[i], FAKE_RULES[i], nullptr};
            InsertControllerRegistration(pHead, &entries[i]);
        }
        ASSERT_EQ(NamesOf(pHead), TABLE_ORDER) << "round " << iRound;
        FakeWorldObject object;
        // True is expected although rules 1, 3 and 5 answer false, so the walk's result does not
        // pass on what the rules said.
        EXPECT_TRUE(WalkControllerRegistry(&object, pHead));
        EXPECT_EQ(object.m_Seen, TABLE_ORDER) << "every rule runs, whatever the one before answered";
    }
}

// Insertion order is before, first, after, second; the list must read before, second, first,
// after. The two equal entries cannot be told apart by name, so the links are compared by address.
TEST(ControllerRegistry, AmongEqualNamesTheLaterRegistrationIsWalkedFirst)
{
    TControllerRegistration first = {"CLuaController", nullptr, nullptr};
    TControllerRegistration second = {"CLuaController", nullptr, nullptr};
    TControllerRegistration before = {"CConditionsController", nullptr, nullptr};
    TControllerRegistration after = {"CRagdollDestructionController", nullptr, nullptr};
    TControllerRegistration* pHead = nullptr;
    InsertControllerRegistration(pHead, &before);
    InsertControllerRegistration(pHead, &first);
    InsertControllerRegistration(pHead, &after);
    InsertControllerRegistration(pHead, &second);
    ASSERT_EQ(pHead, &before);
    EXPECT_EQ(before.m_pNext, &second);
    EXPECT_EQ(second.m_pNext, &first);
    EXPECT_EQ(first.m_pNext, &after);
    EXPECT_EQ(after.m_pNext, nullptr);

    // The same at the head of the list.
    TControllerRegistration headFirst = {"CAttachmentsController", nullptr, nullptr};
    TControllerRegistration headSecond = {"CAttachmentsController", nullptr, nullptr};
    // This name sorts ahead of "CConditionsController", so the insertion has to move pHead itself,
    // first to headFirst and then to headSecond.
    InsertControllerRegistration(pHead, &headFirst);
    InsertControllerRegistration(pHead, &headSecond);
    ASSERT_EQ(pHead, &headSecond);
    EXPECT_EQ(headSecond.m_pNext, &headFirst);
    EXPECT_EQ(headFirst.m_pNext, &before);
}

TEST(ControllerRegistry, NamesCompareAsUnsignedBytes)
{
    struct TCase
    {
        const char* m_pszLow;
        const char* m_pszHigh;
    };
    // The pairs are chosen so that other comparisons fail: 'Z' is 0x5A and 'a' 0x61, which a
    // comparison ignoring case would reverse, and 0xC3 read as a signed char is -61 and would sort
    // before 'z' at 0x7A.
    const TCase cases[] = {
        {"CLua", "CLuaController"},                                   // a prefix first
        {"CZ", "Ca"},                                                 // upper case before lower
        {"CAnimationDestructionController", "CAttachmentsController"}, // 'n' 0x6E before 't' 0x74
        {"Cz", "C\xC3\xA9"},                                          // bytes above 0x7F last
        {"", "A"},
    };
    for (const TCase& c : cases)
    {
        EXPECT_LT(CompareControllerNames(c.m_pszLow, c.m_pszHigh), 0) << c.m_pszLow << " / " << c.m_pszHigh;
        // The swapped call must give the opposite sign; a comparison that always answered "less"
        // would pass the line above.
        EXPECT_GT(CompareControllerNames(c.m_pszHigh, c.m_pszLow), 0) << c.m_pszLow << " / " << c.m_pszHigh;
        // With iFirst 0 the high name is already in the list and the low one must become the head;
        // with 1 the high one must go behind it. Both end in the same list.
        for (int iFirst = 0; iFirst < 2; ++iFirst)
        {
            TControllerRegistration low = {c.m_pszLow, nullptr, nullptr};
            TControllerRegistration high = {c.m_pszHigh, nullptr, nullptr};
            TControllerRegistration* pHead = nullptr;
            InsertControllerRegistration(pHead, iFirst ? &low : &high);
            InsertControllerRegistration(pHead, iFirst ? &high : &low);
            EXPECT_EQ(pHead, &low) << c.m_pszLow << " / " << c.m_pszHigh;
            EXPECT_EQ(low.m_pNext, &high);
        }
    }
    EXPECT_EQ(CompareControllerNames("CLuaController", "CLuaController"), 0);
}

// A null head is an empty registry, and the walk reports success for it just as for a full one.
TEST(ControllerRegistry, WalkingAnEmptyRegistrySucceedsAndDoesNothing)
{
    FakeWorldObject object;
    EXPECT_TRUE(WalkControllerRegistry(&object, nullptr));
    EXPECT_TRUE(object.m_Seen.empty());
}

TEST(ControllerRegistry, TheStartUpCheckCountsRulesAgainstTheClassesBuilt)
{
    // Every rule class built into the program registers its rule once.
    EXPECT_EQ(CountMissingControllerRules(), 0);

    // The list and the predicate are passed in, so a mismatch can be set up without touching the
    // program's own registry.
    TControllerRegistration lua = {"CLuaController", &FakeRule<4>, nullptr};
    TControllerRegistration* pHead = nullptr;
    InsertControllerRegistration(pHead, &lua);
    auto fnLuaBuilt = [](const char* pszName) { return std::strcmp(pszName, "CLuaController") == 0; };
    // Conditions is said to be built but has no entry in the list: one class without its rule,
    // hence 1.
    auto fnLuaAndConditionsBuilt = [](const char* pszName) {
        return std::strcmp(pszName, "CLuaController") == 0 || std::strcmp(pszName, "CConditionsController") == 0;
    };
    auto fnNoneBuilt = [](const char*) { return false; };
    EXPECT_EQ(CountMissingControllerRules(pHead, fnLuaBuilt), 0);
    EXPECT_EQ(CountMissingControllerRules(pHead, fnLuaAndConditionsBuilt), 1);   // a rule is missing
    EXPECT_EQ(CountMissingControllerRules(pHead, fnNoneBuilt), 1);               // a rule without its class
    TControllerRegistration twice = {"CLuaController", &FakeRule<4>, nullptr};
    // Insertion accepts a second entry of the same name, so the count is what reveals it: two
    // rules for one class built give 1.
    InsertControllerRegistration(pHead, &twice);
    EXPECT_EQ(CountMissingControllerRules(pHead, fnLuaBuilt), 1);                // registered twice
}

TEST(ControllerRegistry, ARegistrationLineLinksItsRuleAtStartUp)
{
    // The line a controller's file ends with, in a registry of the test's own.
    TControllerRegistration* pSaved = ControllerRegistry;
    // Emptied so that the registrar's entry becomes the whole list; otherwise the walk would also
    // run the program's real rules on the fake object.
    ControllerRegistry = nullptr;
    {
        // The constructor links the registrar's own m_Entry into the global registry, so the
        // registrar has to outlive its place in the list.
        CQControllerRuleRegistrar registrar("CExplodeDestructionController", &FakeRule<3>);
        ASSERT_EQ(ControllerRegistry, &registrar.m_Entry);
        FakeWorldObject object;
        EXPECT_TRUE(WalkControllerRegistry(&object));
        EXPECT_EQ(object.m_Seen, std::vector<std::string>{"CExplodeDestructionController"});
    }
    // The registrar is gone once its block ends, so the head must stop pointing at its entry
    // before anything walks the registry again.
    ControllerRegistry = pSaved;
}

// Makes the controller through its class record: lookup by name, then the factory, then a cast,
// since the factory returns the general CQObject. The new object starts with a reference count of
// 0, so nobody owns it yet.
TEST(ControllerBase, ANewControllerIsActiveOwnerlessWithoutIdOrParameters)
{
    const TClassRecord* pRecord = FindClassByName("CWorldObject::CController");
    ASSERT_TRUE(pRecord);
    EXPECT_EQ(pRecord, &CWorldObject::CController::s_ClassRecord);
    EXPECT_EQ(pRecord->m_pBaseClass, &CQVarObject::s_ClassRecord);
    ASSERT_TRUE(pRecord->m_pfnFactory);
    CQObject* pMade = pRecord->m_pfnFactory();
    CWorldObject::CController* pController = CWorldObject::CController::DynamicCast(pMade);
    ASSERT_TRUE(pController);
    EXPECT_EQ(pController->GetRefCount(), 0u);
    EXPECT_EQ(pController->GetOwner(), nullptr);
    EXPECT_TRUE(pController->GetId().IsNull());
    EXPECT_EQ(pController->GetParams(), nullptr);
    EXPECT_EQ(pController->GetFlags(), 1u);
    EXPECT_TRUE(pController->IsActive());
    // The caller's first reference makes it the caller's; its release ends it.
    pController->AddRef();
    EXPECT_EQ(pController->Release(), 0u);
}
