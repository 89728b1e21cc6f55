// The profile's item slots: what the file keeps of them, item destruction
// into gems, the commander's capacity, swaps and the specialisations.
#include "Src/Game/Profiles/PlayerAccount.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Game/Missions/ItemsFixture.h"

using namespace items_test;

namespace
{
// Installs itself as the current IUIEvents for as long as it lives and puts the former one back
// afterwards, so it has to be a local that outlives the calls whose events a test wants to count.
// It keeps the first argument of PLAYER_GEMS_CHANGED and drops other events.
class SlotEvents : public IUIEvents
{
public:
    SlotEvents() : m_pPrevious(IUIEvents::GetCurrent()) { IUIEvents::SetCurrent(this); }
    ~SlotEvents() override { IUIEvents::SetCurrent(m_pPrevious); }
    void Post(const char* pszEvent, const TArgs& args) override
    {
        // A gem event without arguments is kept as -1, so it still counts in m_Deltas and then
        // fails the comparison with the expected gain instead of going unnoticed.
        if (std::string(pszEvent) == "PLAYER_GEMS_CHANGED")
            m_Deltas.push_back(args.empty() ? -1.0 : args[0].second);
    }
    std::vector<double> m_Deltas;

private:
    IUIEvents* m_pPrevious;
};

// The application's generator: a Mersenne Twister of a fixed seed.
class SeededApp : public CQAppServices
{
public:
    // The former services are read in the initialiser list, before SetCurrent replaces them; read
    // later, the destructor would reinstall this dying object. The seed is set before the object
    // becomes reachable through GetCurrent().
    explicit SeededApp(uint32_t uSeed) : m_pPrevious(CQAppServices::GetCurrent())
    {
        m_Random.Seed(uSeed);
        CQAppServices::SetCurrent(this);
    }
    ~SeededApp() override { CQAppServices::SetCurrent(m_pPrevious); }
    CQRandom* GetRandom() override { return &m_Random; }

private:
    CQMTRandom m_Random;
    CQAppServices* m_pPrevious;
};

// The counts add up to 14 slots: 2 + 1 + 3 + 2 + 2 and four specialisations of one slot each. The
// requirements form a chain: AC needs AA, and AB needs AC. The two destroy lists are indexed by
// item quality starting at 1, so quality 3 has a chance of 50 and yields 4 gems. Tests rely on
// these numbers, as on max_gems = 10 and the commander's 100 + 50 per level.
const char* const SLOT_DATA =
    "item_slots {\n"
    "\tREWARDS {\n\t\tcount = 2\n\t}\n"
    "\tRECYCLE {\n\t\tcount = 1\n\t\taccept_all = 1\n\t}\n"
    "\tCOMMANDER {\n\t\tcount = 3\n\t}\n"
    "\tMISSION {\n\t\tcount = 2\n\t}\n"
    "\tINSPECT_MISSION {\n\t\tcount = 2\n\t}\n"
    "\tHUMAN_SPECAA {\n\t\tcount = 1\n\t\tspec = 1\n\t\tbind = \"#30\"\n\t\tmax_stars = 3\n"
    "\t\tgive_stars = 1\n\t\trace = 'humans'\n\t}\n"
    "\tHUMAN_SPECAC {\n\t\tcount = 1\n\t\tspec = 1\n\t\tbind = \"#31\"\n\t\treq_to_reveal = 'HUMAN_SPECAA'\n"
    "\t\treveal_gems = 2\n\t\tmax_stars = 2\n\t\tgive_stars = 1\n\t\trace = 'humans'\n\t}\n"
    "\tHUMAN_SPECAB {\n\t\tcount = 1\n\t\tspec = 1\n\t\tbind = \"#30\"\n\t\treq_to_reveal = 'HUMAN_SPECAC'\n"
    "\t\treveal_gems = 1\n\t\trace = 'humans'\n\t}\n"
    "\tINSPECT_HUMAN_SPECAC {\n\t\tcount = 1\n\t\tspec = 1\n\t\tbind = \"#31\"\n\t\trace = 'humans'\n\t}\n"
    "}\n"
    "item_consts {\n\tmax_gems = 10\n\tgems_to_reset = 1\n"
    "\tdestroy_item_chance_for_gem = \"0,0,50,0,0\"\n\tdestroy_item_give_gems = \"1,1,4,1,1\"\n}\n"
    "commander_experience {\n\tadv_base = 100\n\tadv_per_level = 50\n}\n";

// Runs each test on a small database of its own with one account named Tess. The slots live in a
// static table shared by every CPlayerAccount, not in the account, so whatever a second account
// loads also replaces what the first one sees.
class PlayerAccountSlotsTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        ItemsFixture::SetUp();
        // The static table outlives a test, so it is emptied here to be filled again from this
        // test's SLOT_DATA rather than keep slots of an earlier one.
        CPlayerAccount::GetSlotTable().clear();
        std::string strItems = ITEM_COLUMNS;
        // The second column is the quality the destroy lists are indexed by: 3 for item 21, 1 for
        // item 22. Items 30 and 31 are the templates the specialisation slots bind to with "#30"
        // and "#31".
        strItems += "21\t3\tHumans\t3\tShard\tglobal\thull = 5\n";
        strItems += "22\t1\tHumans\t3\tPlate\tglobal\thull = 1\n";
        strItems += "30\t2\tHumans\t3\tSpecA\tglobal\thull = 2\n";
        strItems += "31\t2\tHumans\t3\tSpecC\tglobal\thull = 3\n";
        Write("db/items/items.tsv", strItems);
        Write("db/pvp/items.dt", SLOT_DATA);
        Load();
        m_pAccount = new CPlayerAccount;
        // The fixture holds its own reference, which TearDown gives back with Release(); the
        // account is not deleted directly.
        m_pAccount->AddRef();
        m_pAccount->Init("Tess", "", true);
    }
    void TearDown() override
    {
        m_pAccount->Release();
        CPlayerAccount::GetSlotTable().clear();
        ClearItemCache();
        ItemsFixture::TearDown();
    }
    static CQSID Kind(const char* pszKind) { return CQSID(pszKind); }
    // Looks a slot up by its index, counted from 1, and its kind. Clearing the table ends the life
    // of the slots, so the tests ask again after a clear instead of keeping a pointer.
    static TItemSlot* Slot(int iIndex, const char* pszKind) { return CPlayerAccount::FindSlot(iIndex, Kind(pszKind), CQSID()); }
    // Puts an item into the next free slot of a kind and then forces its level. The level is
    // written straight into the slot, past the commander's capacity, which lets a test start from
    // an overfull state. The ASSERT leaves just this helper; the calling test carries on after a
    // failure.
    void Put(const char* pszKind, int iTemplate, uint8_t ucLevel)
    {
        // The free index has to be asked before the item goes in, since afterwards the same
        // question would name the following slot.
        const int iIndex = CPlayerAccount::FindFreeSlotIndex(Kind(pszKind));
        ASSERT_TRUE(m_pAccount->PutItemInFreeSlot(Kind(pszKind), CQSID::FromNumber(iTemplate)));
        TItemSlot* pSlot = Slot(iIndex, pszKind);
        pSlot->m_ucLevel = ucLevel;
        // The slot's item was built for the level PutItemInFreeSlot chose, so it is built again
        // after the level is overwritten.
        pSlot->RebuildItem();
    }
    // PostXPChanged takes a difference, so the present experience is subtracted from the target.
    // With adv_base 100 and adv_per_level 50, level 8 needs 100 + 50 * 8 = 500. Force 1 is that of
    // the humans.
    void SetCommanderLevel(int iLevel)
    {
        CPlayerForce* pForce = m_pAccount->GetPlayerForce(1);
        pForce->PostXPChanged(100 + 50 * iLevel - pForce->GetCommanderXP());
        ASSERT_EQ(pForce->GetCommanderLevel(), iLevel);
    }
    // Reads the profile back from disk into a second account, so something must have saved it
    // before. The load also fills the shared slot table; tests clear that table first, so that a
    // value left in memory cannot pass for one read from the file.
    CPlayerAccount* Reloaded()
    {
        CPlayerAccount* pAccount = new CPlayerAccount;
        pAccount->AddRef();
        // ASSERT_TRUE cannot be used here because it returns void, while this function has to
        // return the account.
        EXPECT_TRUE(pAccount->Load(true, "tess"));
        m_Reloaded.push_back(std::make_unique<Releaser>(pAccount));
        return pAccount;
    }
    // Reads the stored level from the data tree itself, past FindSpecLevel and the slots. Passing
    // false keeps the lookup from creating the nodes it looks for. A missing node or value gives
    // -9, which cannot be mistaken for -1 (not revealed) or 0 (revealed without stars).
    int SpecInData(CPlayerAccount& kAccount, const char* pszName)
    {
        CQVarObjectPtr spSpec = kAccount.GetDataTree()->GetChild(CQSID("spec"), false);
        CQVarObjectPtr spHumans = spSpec ? spSpec->GetChild(CQSID("humans"), false) : CQVarObjectPtr();
        return spHumans ? spHumans->GetIntDefault(CQSID(pszName), -9) : -9;
    }

    // Gives back one account reference when destroyed, so a reloaded account is released even when
    // a test stops at a failed ASSERT.
    struct Releaser
    {
        explicit Releaser(CPlayerAccount* p) : m_p(p) {}
        ~Releaser() { m_p->Release(); }
        CPlayerAccount* m_p;
    };
    CPlayerAccount* m_pAccount = nullptr;
    // These are destroyed with the fixture object, which happens after TearDown, so reloaded
    // accounts outlive the clearing of the slot table there.
    std::vector<std::unique_ptr<Releaser>> m_Reloaded;
};
}  // namespace

TEST_F(PlayerAccountSlotsTest, TheTableFollowsTheDatabaseInOrder)
{
    const CPlayerAccount::TSlotTable& table = CPlayerAccount::GetSlotTable();
    ASSERT_EQ(table.size(), 14u);
    EXPECT_STREQ(table[0].m_sidKind.GetText().GetText(), "REWARDS");
    // The second entry is the second REWARDS slot: a section with count = 2 gives two neighbouring
    // entries with the indices 1 and 2.
    EXPECT_EQ(table[1].m_iIndex, 2);
    const TItemSlot* pSpec = Slot(1, "HUMAN_SPECAC");
    ASSERT_NE(pSpec, nullptr);
    EXPECT_TRUE(pSpec->m_bSpec);
    // The name is what follows "HUMAN_SPEC" in the kind, and it is the name that FindSpecLevel and
    // ClickSpec are given.
    EXPECT_STREQ(pSpec->m_sSpecName.GetText(), "AC");
    EXPECT_EQ(pSpec->m_iRace, 1);
    EXPECT_EQ(pSpec->m_iRevealGems, 2);
    EXPECT_EQ(pSpec->m_sidTemplate, CQSID::FromNumber(31));
    EXPECT_NE(pSpec->GetItem(), nullptr);
    EXPECT_TRUE(Slot(1, "INSPECT_HUMAN_SPECAC")->m_bInspect);
    // REWARDS and RECYCLE differ in accept_all = 1, which lifts the restriction from RECYCLE. An
    // inspection slot is unrestricted without that setting.
    EXPECT_TRUE(CPlayerAccount::IsRestricted(*Slot(1, "REWARDS")));
    EXPECT_FALSE(CPlayerAccount::IsRestricted(*Slot(1, "RECYCLE")));
    EXPECT_FALSE(CPlayerAccount::IsRestricted(*Slot(1, "INSPECT_MISSION")));
    // A specialisation without stars acts in no game.
    EXPECT_FALSE(CPlayerAccount::IsRestricted(*pSpec));
}

// The template of the first slot that holds it answers its name; a template
// in no slot and the empty slots' none answer nothing.
TEST_F(PlayerAccountSlotsTest, FindItemByTemplateAnswersTheHeldTemplate)
{
    Put("MISSION", 22, 3);
    const struct
    {
        CQSID sidTemplate;
        const char* pszName;   // null: nothing found
    } aCases[] = {
        {CQSID::FromNumber(22), "Plate"},
        {CQSID::FromNumber(30), "SpecA"},   // a specialisation's bound template
        {CQSID::FromNumber(21), nullptr},   // in the database, in no slot
        {CQSID::FromNumber(99), nullptr},
        {CQSID(), nullptr},
    };
    for (const auto& c : aCases) {
        CQVarObject* pTemplate = m_pAccount->FindItemByTemplate(c.sidTemplate);
        if (!c.pszName) {
            EXPECT_EQ(pTemplate, nullptr) << c.sidTemplate.GetNumber();
            continue;
        }
        ASSERT_NE(pTemplate, nullptr) << c.pszName;
        CQString strName;
        EXPECT_TRUE(pTemplate->GetStr(strName, CQSID("name"))) << c.pszName;
        EXPECT_STREQ(strName.GetText(), c.pszName);
    }
    // Through the interface the game's abilities use.
    IPlayerAccount& kAccount = *m_pAccount;
    // Comparing the pointers also shows that repeated lookups answer the same object and do not
    // build a new one.
    EXPECT_EQ(kAccount.FindItemByTemplate(CQSID::FromNumber(22)), m_pAccount->FindItemByTemplate(CQSID::FromNumber(22)));
}

TEST_F(PlayerAccountSlotsTest, TheFileKeepsSlotsButNotRecycledItemsAndOnlyCommanderLevels)
{
    // Loading cuts commander levels to the capacity, so the level is raised first; otherwise the
    // level 2 checked below could be lost to the cut and not to the file.
    SetCommanderLevel(8);
    Put("MISSION", 22, 3);
    Put("COMMANDER", 22, 2);
    Put("RECYCLE", 22, 0);
    Put("REWARDS", 21, 1);
    m_pAccount->SetGems(5);
    ASSERT_TRUE(m_pAccount->Save());

    // Both accounts use this one table. Without the clear, the checks below would still see the
    // items put in above, even if the file held nothing.
    CPlayerAccount::GetSlotTable().clear();
    CPlayerAccount* pLoaded = Reloaded();
    EXPECT_EQ(Slot(1, "MISSION")->m_sidTemplate, CQSID::FromNumber(22));
    // The item was put in at level 3, but a level is kept just for COMMANDER slots; elsewhere it
    // comes back as 255, as it does for REWARDS, which had 1.
    EXPECT_EQ(Slot(1, "MISSION")->m_ucLevel, 255);
    EXPECT_EQ(Slot(1, "COMMANDER")->m_ucLevel, 2);
    EXPECT_EQ(Slot(1, "REWARDS")->m_ucLevel, 255);
    EXPECT_TRUE(Slot(1, "RECYCLE")->m_sidTemplate.IsNull());
    EXPECT_EQ(pLoaded->GetGems(), 5);

    // The store: one child per slot but the recycled one, numbered 1, 2, ...
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    pLoaded->SaveVars(*pTree);
    CQVarObjectPtr spSlots = pTree->GetChild(CQSID("slots"), false);
    ASSERT_TRUE(spSlots);
    // Of the 14 slots the RECYCLE one is left out, and the numbering closes the gap: child 13 is
    // the last one and child 14 must not exist. The empty slots are stored too, or there would be
    // far fewer.
    EXPECT_TRUE(spSlots->GetChild(CQSID::FromNumber(13), false));
    EXPECT_FALSE(spSlots->GetChild(CQSID::FromNumber(14), false));
}

// Builds a profile tree by hand, because levels this high are wanted as they might stand in a
// file, and feeds it to LoadVars.
TEST_F(PlayerAccountSlotsTest, LoadedCommanderLevelsAreCutToFourAndToTheCapacity)
{
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    pTree->SetVar(CQSID("name"), str(CQString("Tess")));
    CQVarObjectPtr spHumans = pTree->GetChild(CQSID("humans"), true);
    // 500 points make commander level 8. The capacity depends on this value, so it has to be in
    // the same tree as the slots that are cut by it.
    spHumans->SetInt(CQSID("commander_xp"), 100 + 50 * 8);
    CQVarObjectPtr spSlots = pTree->GetChild(CQSID("slots"), true);
    struct Row
    {
        const char* pszKind;
        int iIndex;
        int iLevel;
        int iTemplate;
    };
    // The levels 7, 3 and 4 go beyond both the limit for one item and the total. The row of an
    // unknown kind must be passed over without disturbing the others.
    const Row aRows[] = {{"COMMANDER", 1, 7, 22}, {"COMMANDER", 2, 3, 22}, {"COMMANDER", 3, 4, 21}, {"NOSUCHKIND", 1, 1, 22}};
    for (int i = 0; i < 4; ++i) {
        // The children are numbered from 1, as in the tree that SaveVars writes.
        CQVarObjectPtr spChild = spSlots->GetChild(CQSID::FromNumber(i + 1), true);
        spChild->SetSID(CQSID("repo"), CQSID(aRows[i].pszKind));
        spChild->SetVar(CQSID("index"), char_(static_cast<int8_t>(aRows[i].iIndex)));
        spChild->SetVar(CQSID("level"), char_(static_cast<int8_t>(aRows[i].iLevel)));
        spChild->SetSID(CQSID("id"), CQSID::FromNumber(aRows[i].iTemplate));
    }
    m_pAccount->LoadVars(*pTree);
    // 7 becomes 4; the limit of level 8 is 9, so the third keeps 9 - 4 - 3.
    EXPECT_EQ(Slot(1, "COMMANDER")->m_ucLevel, 4);
    EXPECT_EQ(Slot(2, "COMMANDER")->m_ucLevel, 3);
    EXPECT_EQ(Slot(3, "COMMANDER")->m_ucLevel, 2);
    EXPECT_EQ(m_pAccount->GetCommanderCapacityLeft(), 0);
}

// The capacity is the commander's level plus one, here 3. Going through the slots in order, the
// first item keeps its 2, the second gets the 1 that is left of its 2, and the third falls to 0.
TEST_F(PlayerAccountSlotsTest, ClampingKeepsTheEarliestCommanderItems)
{
    SetCommanderLevel(2);
    Put("COMMANDER", 22, 2);
    Put("COMMANDER", 22, 2);
    Put("COMMANDER", 21, 1);
    m_pAccount->ClampCommanderItems();
    EXPECT_EQ(Slot(1, "COMMANDER")->m_ucLevel, 2);
    EXPECT_EQ(Slot(2, "COMMANDER")->m_ucLevel, 1);
    EXPECT_EQ(Slot(3, "COMMANDER")->m_ucLevel, 0);
    EXPECT_EQ(m_pAccount->GetCommanderCapacityLeft(), 0);
}

TEST_F(PlayerAccountSlotsTest, SwapsMoveTemplatesAndCommanderLevels)
{
    Put("MISSION", 22, 255);
    Put("COMMANDER", 21, 3);
    // The level does not travel between different kinds: an item entering a COMMANDER slot starts
    // at 0, and one leaving it gets 255, the value the other kinds use.
    m_pAccount->SwapSlots(Slot(1, "COMMANDER"), Slot(1, "MISSION"));
    EXPECT_EQ(Slot(1, "COMMANDER")->m_sidTemplate, CQSID::FromNumber(22));
    EXPECT_EQ(Slot(1, "COMMANDER")->m_ucLevel, 0);
    EXPECT_EQ(Slot(1, "MISSION")->m_sidTemplate, CQSID::FromNumber(21));
    EXPECT_EQ(Slot(1, "MISSION")->m_ucLevel, 255);

    // The first commander slot still holds item 22 from the swap, so this one lands in the second.
    Put("COMMANDER", 21, 4);
    // Between two commander slots the level does travel with its item: 4 goes to the first slot
    // and 0 to the second.
    m_pAccount->SwapSlots(Slot(1, "COMMANDER"), Slot(2, "COMMANDER"));
    EXPECT_EQ(Slot(1, "COMMANDER")->m_ucLevel, 4);
    EXPECT_EQ(Slot(2, "COMMANDER")->m_ucLevel, 0);
    EXPECT_EQ(Slot(2, "COMMANDER")->m_sidTemplate, CQSID::FromNumber(22));
    // A null partner must leave the other slot as it was, not empty it.
    m_pAccount->SwapSlots(Slot(1, "COMMANDER"), nullptr);
    EXPECT_EQ(Slot(1, "COMMANDER")->m_sidTemplate, CQSID::FromNumber(21));
}

TEST_F(PlayerAccountSlotsTest, DestroyingAQualityThreeItemGivesFourGemsAboutHalfTheTime)
{
    // The fixed seed makes the number of gains the same on each run, so the bounds below cannot
    // fail by chance now and then.
    SeededApp app(20261219);
    SlotEvents events;
    // A profile without a name saves nowhere: a thousand saves would only
    // time the disk.
    m_pAccount->Init("", "", true);
    int nGained = 0;
    for (int i = 0; i < 1000; ++i) {
        // The gems are set back in the data tree rather than through SetGems. The later check that
        // there are as many events as gains relies on this write posting none.
        m_pAccount->GetDataTree()->SetInt(CQSID("gems"), 0);
        Put("REWARDS", 21, 255);
        m_pAccount->DestroyItem(Slot(1, "REWARDS"));
        // An emptied slot is also what lets the next round's Put land in slot 1 again; with two
        // REWARDS slots, a leftover item would shift the rounds.
        ASSERT_TRUE(Slot(1, "REWARDS")->m_sidTemplate.IsNull());
        const int iGems = m_pAccount->GetGems();
        ASSERT_TRUE(iGems == 0 || iGems == 4) << iGems;
        nGained += iGems == 4 ? 1 : 0;
    }
    // At a chance of 50 in 100, a thousand tries give 500 gains on average with a standard
    // deviation of about 16, so the bounds of 70 either way leave more than four deviations of
    // room.
    EXPECT_GT(nGained, 430);
    EXPECT_LT(nGained, 570);
    // Equal counts show that a destruction without a gain posts no event at all, not one with a
    // delta of 0.
    ASSERT_EQ(events.m_Deltas.size(), static_cast<size_t>(nGained));
    for (double dDelta : events.m_Deltas)
        EXPECT_EQ(dDelta, 4.0);

    // Near the cap only the gems that fit are gained, and reported.
    events.m_Deltas.clear();
    // A round gains something about half the time, so it is repeated until an event arrives, each
    // time starting from 8 gems. The gain of 4 would make 12; max_gems = 10 cuts it, and the event
    // reports 2.
    while (events.m_Deltas.empty()) {
        m_pAccount->GetDataTree()->SetInt(CQSID("gems"), 8);
        Put("REWARDS", 21, 255);
        m_pAccount->DestroyItem(Slot(1, "REWARDS"));
    }
    EXPECT_EQ(m_pAccount->GetGems(), 10);
    EXPECT_EQ(events.m_Deltas[0], 2.0);
}

TEST_F(PlayerAccountSlotsTest, NoGemsWithoutAChanceOrAGemCount)
{
    SeededApp app(7);
    // The loaded section is changed in place after the account was set up, which works because
    // DestroyItem reads these values when it is called.
    CQVarObjectPtr spConsts = g_Data->GetSection(CQSID("item_consts"));
    // A chance of 100 takes the generator out of the result. The chance list has three entries and
    // the gem list just two, so quality 3 passes the roll and then finds no count.
    spConsts->SetVar(CQSID("destroy_item_chance_for_gem"), str(CQString("100,100,100")));
    spConsts->SetVar(CQSID("destroy_item_give_gems"), str(CQString("4,4")));
    for (int iTemplate : {21, 22}) {
        m_pAccount->GetDataTree()->SetInt(CQSID("gems"), 0);
        Put("REWARDS", iTemplate, 255);
        m_pAccount->DestroyItem(Slot(1, "REWARDS"));
        // Quality 3 has a chance but no gem count; quality 1 gains 4.
        EXPECT_EQ(m_pAccount->GetGems(), iTemplate == 21 ? 0 : 4);
    }
    // An empty slot destroys nothing.
    m_pAccount->DestroyItem(Slot(2, "REWARDS"));
    // Nothing is compared after this call; it is enough that a null slot is accepted.
    m_pAccount->DestroyItem(nullptr);
}

TEST_F(PlayerAccountSlotsTest, SpecialisationsRevealThenTakeStarsAndResetToRevealed)
{
    m_pAccount->GetDataTree()->SetInt(CQSID("gems"), 5);
    // A specialisation without a requirement counts as revealed; a missing
    // slot as one without a requirement.
    EXPECT_EQ(m_pAccount->FindSpecLevel(1, "AA"), 0);
    EXPECT_EQ(m_pAccount->FindSpecLevel(1, "ZZ"), 0);
    // AC has a requirement and has not been bought, which reads as -1, unlike AA, whose missing
    // requirement makes it 0 from the start.
    EXPECT_EQ(m_pAccount->FindSpecLevel(1, "AC"), -1);
    EXPECT_EQ(m_pAccount->GetSpecState(1, "AC"), 0);
    // AB needs AC, which is still hidden at this point. The refusal comes back as a text key; an
    // empty text means the click is accepted.
    EXPECT_STREQ(m_pAccount->ClickSpec(1, "AB", false), "PREDNOTREV");
    EXPECT_STREQ(m_pAccount->ClickSpec(1, "ZZ", false), "INVALID");

    // Check-only changes nothing.
    EXPECT_STREQ(m_pAccount->ClickSpec(1, "AC", true), "");
    EXPECT_EQ(m_pAccount->GetGems(), 5);
    EXPECT_EQ(m_pAccount->FindSpecLevel(1, "AC"), -1);

    // The first click reveals: it costs reveal_gems = 2, so 5 gems become 3, and the level goes
    // from -1 to 0 without using a star.
    EXPECT_STREQ(m_pAccount->ClickSpec(1, "AC", false), "");
    EXPECT_EQ(m_pAccount->GetGems(), 3);
    EXPECT_EQ(m_pAccount->FindSpecLevel(1, "AC"), 0);
    // A specialisation that is revealed but has no star shows 255 in its slot, while FindSpecLevel
    // answers 0; the two differ until the first star.
    EXPECT_EQ(Slot(1, "HUMAN_SPECAC")->m_ucLevel, 255);
    // AA and AC are revealed and give one star each. AB is hidden and adds nothing.
    EXPECT_EQ(m_pAccount->GetAvailableStars(1), 2);

    // The same call on a revealed specialisation spends a star instead of gems, which is why the
    // gems stay at 3.
    EXPECT_STREQ(m_pAccount->ClickSpec(1, "AC", false), "");
    EXPECT_EQ(m_pAccount->FindSpecLevel(1, "AC"), 1);
    EXPECT_EQ(Slot(1, "HUMAN_SPECAC")->m_ucLevel, 1);
    EXPECT_EQ(m_pAccount->GetSpentStars(1), 1);
    EXPECT_EQ(m_pAccount->GetGems(), 3);
    EXPECT_STREQ(m_pAccount->ClickSpec(1, "AA", false), "");
    // AA could take up to three stars, so its own maximum is not what stops this click: of the two
    // stars given, one is in AC and one in AA.
    EXPECT_STREQ(m_pAccount->ClickSpec(1, "AA", false), "NOSTARS");
    EXPECT_EQ(SpecInData(*m_pAccount, "AA"), 1);

    // The file keeps them.
    CPlayerAccount::GetSlotTable().clear();
    // The test never calls Save(), so this load succeeds just because the clicks wrote the profile
    // themselves.
    CPlayerAccount* pLoaded = Reloaded();
    EXPECT_EQ(pLoaded->FindSpecLevel(1, "AC"), 1);
    EXPECT_EQ(Slot(1, "HUMAN_SPECAC")->m_ucLevel, 1);

    // The reset costs gems_to_reset = 1, taking 3 gems to 2. It returns the stars but keeps what
    // was revealed: AC goes back to 0, not to -1.
    EXPECT_TRUE(pLoaded->ResetSpecs(1));
    EXPECT_EQ(pLoaded->GetGems(), 2);
    EXPECT_EQ(pLoaded->FindSpecLevel(1, "AC"), 0);
    EXPECT_EQ(SpecInData(*pLoaded, "AA"), 0);
    EXPECT_EQ(Slot(1, "HUMAN_SPECAC")->m_ucLevel, 255);
    // A race without specialisations resets nothing and pays nothing.
    EXPECT_FALSE(pLoaded->ResetSpecs(2));
    EXPECT_EQ(pLoaded->GetGems(), 2);
}

// Hands a foreign profile tree to ReadInspectData, which must fill the INSPECT_ slots from it and
// leave the player's own data alone.
TEST_F(PlayerAccountSlotsTest, InspectionReadsAnotherProfile)
{
    CQVarTree* pOther = new CQVarTree;
    CQVarObjectPtr spOther(pOther);
    CQVarObjectPtr spSlots = pOther->GetChild(CQSID("slots"), true);
    CQVarObjectPtr spChild = spSlots->GetChild(CQSID::FromNumber(1), true);
    spChild->SetSID(CQSID("repo"), CQSID("MISSION"));
    // The tree names the plain kind MISSION with index 2; the item has to arrive in the slot of
    // the same index of INSPECT_MISSION.
    spChild->SetVar(CQSID("index"), char_(2));
    spChild->SetVar(CQSID("level"), char_(3));
    spChild->SetSID(CQSID("id"), CQSID::FromNumber(22));
    // In this tree the specialisations lie under "userdata", beside the slots and not within them.
    CQVarObjectPtr spUser = pOther->GetChild(CQSID("userdata"), true);
    CQVarObjectPtr spHumans = spUser->GetChild(CQSID("spec"), true)->GetChild(CQSID("humans"), true);
    spHumans->SetInt(CQSID("AC"), 2);

    // Stands for the leftover of an earlier inspection. The other profile has nothing for index 1,
    // so the slot must be emptied and not keep this item.
    Put("INSPECT_MISSION", 21, 255);
    m_pAccount->GetDataTree()->SetInt(CQSID("gems"), 1);
    m_pAccount->ReadInspectData(*pOther);
    EXPECT_TRUE(Slot(1, "INSPECT_MISSION")->m_sidTemplate.IsNull());
    EXPECT_EQ(Slot(2, "INSPECT_MISSION")->m_sidTemplate, CQSID::FromNumber(22));
    // The level 3 in the tree is dropped here too, as MISSION is not a commander kind.
    EXPECT_EQ(Slot(2, "INSPECT_MISSION")->m_ucLevel, 255);
    EXPECT_EQ(Slot(1, "INSPECT_HUMAN_SPECAC")->m_ucLevel, 2);
    // The inspection section in SLOT_DATA has no give_stars of its own, yet the slot must show 1,
    // the value that HUMAN_SPECAC has.
    EXPECT_EQ(Slot(1, "INSPECT_HUMAN_SPECAC")->m_iGiveStars, 1);
    EXPECT_EQ(m_pAccount->GetGems(), 1);
}

namespace
{
// Copies the project's real data files into the fixture's own directory and loads them from there,
// so these tests fail when an edit of the shipped data breaks what the code expects of it.
class PlayerAccountDefaultSlotsTest : public ItemsFixture
{
protected:
    void SetUp() override
    {
        ItemsFixture::SetUp();
        CPlayerAccount::GetSlotTable().clear();
        // The shipped slot table with the shipped items its specialisations
        // are bound to.
        for (const char* pszFile : {"db/pvp/items.dt", "db/items/items.tsv", "db/items/humans/items.dt",
                                    "db/items/mutants/items.dt", "db/items/aliens/items.dt"}) {
            // Binary mode keeps the bytes as they are on disk. A file that cannot be opened is
            // copied as an empty one, so a wrong path shows up later, as missing slots, and not
            // here.
            std::ifstream in(std::string(QUANDOR_TEST_DATA) + "/../../data/" + pszFile, std::ios::binary);
            Write(pszFile, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        }
        Load();
    }
    void TearDown() override
    {
        CPlayerAccount::GetSlotTable().clear();
        ItemsFixture::TearDown();
    }
};
}  // namespace

// The shipped table: the commander's slots one per level, the stores
// accepting everything.
TEST_F(PlayerAccountDefaultSlotsTest, TheShippedTableLoads)
{
    CPlayerAccount* pAccount = new CPlayerAccount;
    pAccount->AddRef();
    pAccount->Init("Tess", "", true);
    int nCommander = 0;
    for (const TItemSlot& kSlot : CPlayerAccount::GetSlotTable())
        if (kSlot.m_sidKind == CQSID("COMMANDER")) {
            // The level is compared before the counter goes up and the index after it, so the slot
            // with index 1 must have level 0 and the one with index 5 level 4.
            EXPECT_EQ(kSlot.m_ucLevel, nCommander);
            EXPECT_EQ(kSlot.m_iIndex, ++nCommander);
        }
    EXPECT_EQ(nCommander, 5);
    EXPECT_NE(CPlayerAccount::FindSlot(15, CQSID("REWARDS"), CQSID()), nullptr);
    EXPECT_EQ(CPlayerAccount::FindSlot(16, CQSID("REWARDS"), CQSID()), nullptr);
    EXPECT_FALSE(CPlayerAccount::IsRestricted(*CPlayerAccount::FindSlot(1, CQSID("PVP"), CQSID())));
    EXPECT_TRUE(CPlayerAccount::IsRestricted(*CPlayerAccount::FindSlot(1, CQSID("MISSION"), CQSID())));
    // The three alien colour slots, and two specialisations per race with
    // their inspection copies.
    EXPECT_EQ(CPlayerAccount::GetSlotTable().size(), 15u + 10 + 5 + 5 + 3 + 6 + 15 + 5 + 5 + 6 + 6 + 6);
    EXPECT_TRUE(Problems().empty());
    pAccount->Release();
}

// Each race's two specialisations are bound to that race's shipped items:
// the first (no requirement) counts as revealed and gives two stars, the
// second needs it, costs two gems and one spent star.
TEST_F(PlayerAccountDefaultSlotsTest, EachRaceHasTwoSpecialisationsOnItsOwnItems)
{
    CPlayerAccount* pAccount = new CPlayerAccount;
    pAccount->AddRef();
    pAccount->Init("Tess", "", true);
    const char* const apszRaces[] = {"HUMAN", "MUTANT", "ALIEN"};
    for (int iRace = 1; iRace <= 3; ++iRace) {
        const std::string strRace = apszRaces[iRace - 1];
        // The empty prefix checks the player's own slots, the other one the inspection copies,
        // which must be bound to the same items.
        for (const char* pszInspect : {"", "INSPECT_"}) {
            const std::string strFirst = pszInspect + strRace + "_SPECAA";
            const std::string strSecond = pszInspect + strRace + "_SPECAB";
            const TItemSlot* pFirst = CPlayerAccount::FindSlot(1, CQSID(strFirst.c_str()), CQSID());
            const TItemSlot* pSecond = CPlayerAccount::FindSlot(1, CQSID(strSecond.c_str()), CQSID());
            ASSERT_NE(pFirst, nullptr) << strFirst;
            ASSERT_NE(pSecond, nullptr) << strSecond;
            EXPECT_TRUE(pFirst->m_bSpec && pSecond->m_bSpec) << strFirst;
            EXPECT_EQ(pFirst->m_iRace, iRace) << strFirst;
            EXPECT_EQ(pSecond->m_iRace, iRace) << strSecond;
            // Item numbers follow the race: 101 and 102 for race 1, 201 and 202 for race 2, 301
            // and 302 for race 3.
            EXPECT_EQ(pFirst->m_sidTemplate, CQSID::FromNumber(100 * iRace + 1)) << strFirst;
            EXPECT_EQ(pSecond->m_sidTemplate, CQSID::FromNumber(100 * iRace + 2)) << strSecond;
            // The bound templates exist: each slot builds its item.
            EXPECT_NE(pFirst->GetItem(), nullptr) << strFirst;
            EXPECT_NE(pSecond->GetItem(), nullptr) << strSecond;
        }
    }
    EXPECT_TRUE(Problems().empty());

    pAccount->SetGems(0);
    // No star has been spent yet either, but the missing gems are what gets reported. AA needs no
    // reveal, so the answer is not PREDNOTREV.
    EXPECT_STREQ(pAccount->ClickSpec(1, "AB", false), "NOGEMS");
    // This puts the first star into AA, which is also the spent star that AB asks for before it
    // can be revealed.
    EXPECT_STREQ(pAccount->ClickSpec(1, "AA", false), "");
    EXPECT_EQ(pAccount->FindSpecLevel(1, "AA"), 1);
    // Three gems pay the price of two and leave one, which shows that the reveal takes its price
    // and not the whole sum.
    pAccount->SetGems(3);
    EXPECT_STREQ(pAccount->ClickSpec(1, "AB", false), "");
    EXPECT_EQ(pAccount->FindSpecLevel(1, "AB"), 0);
    EXPECT_EQ(pAccount->GetGems(), 1);
    // Stars: 2 + 1 given, 1 spent; the one spent meets the second's need.
    EXPECT_EQ(pAccount->GetAvailableStars(1), 2);
    EXPECT_STREQ(pAccount->ClickSpec(1, "AB", false), "");
    EXPECT_EQ(pAccount->FindSpecLevel(1, "AB"), 1);
    EXPECT_STREQ(pAccount->ClickSpec(1, "AB", false), "");
    EXPECT_EQ(pAccount->FindSpecLevel(1, "AB"), 2);
    // At its two stars the second takes no more; the three stars are spent.
    EXPECT_STREQ(pAccount->ClickSpec(1, "AB", false), "");
    EXPECT_EQ(pAccount->FindSpecLevel(1, "AB"), 2);
    // AA holds one star and AB two, which uses up the three given, so a further star for AA is
    // refused.
    EXPECT_STREQ(pAccount->ClickSpec(1, "AA", false), "NOSTARS");
    EXPECT_EQ(pAccount->GetGems(), 1);
    pAccount->Release();
}
