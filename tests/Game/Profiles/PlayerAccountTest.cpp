// The player profile: its name rule, its file (local container, online
// stub and storage), the listing of profiles and what a reload keeps.
#include "Src/Game/Profiles/PlayerAccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Profiles/IOnlineLobby.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "library/foundation/CQBinStore.h"
#include "library/foundation/CQEncryptedFile.h"
#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQPakCreator.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQWinFile.h"
#include "library/shell/CQInput.h"
#include "tests/TestLogChannel.h"
#include "tests/TestPython.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// Runs CPlayerAccount against a temporary folder mounted as LOCAL/ and against an online storage
// faked in memory. Test files are built by ContainerOf from the engine's file layers, apart from
// the account's own save, and saved files are read back through StoreOf. The helpers for events
// and lobby put themselves into a global pointer when constructed and restore the previous value
// when destroyed, so they have to live as scoped objects. A test therefore sets up its files and
// fakes first, then runs an account, then compares the folder, the stored bytes or the recorded
// events.
class AccountEvents : public IUIEvents
{
public:
    // The initialiser reads the current receiver before the body replaces it, so the destructor
    // can put the earlier one back.
    AccountEvents() : m_pPrevious(IUIEvents::GetCurrent()) { IUIEvents::SetCurrent(this); }
    ~AccountEvents() override { IUIEvents::SetCurrent(m_pPrevious); }
    void Post(const char* pszEvent, const TArgs&) override { m_Events.push_back(pszEvent); }
    // Flattens an event and its texts into one string such as "ERR_SHOWMESSAGE
    // argMessage=ol_profileuploadfailed", so that a test can compare the whole list at once. The
    // numeric arguments are dropped.
    void PostText(const char* pszEvent, const TTextArgs& texts, const TArgs&) override
    {
        std::string line = pszEvent;
        for (const auto& text : texts)
            line += " " + text.first + "=" + text.second;
        m_Events.push_back(line);
    }
    std::vector<std::string> m_Events;

private:
    IUIEvents* m_pPrevious;
};

// The key state of the Control key.
class AccountKeys : public CQInput
{
public:
    // Any other key code reads as not pressed, whatever m_bControl says.
    bool IsKeyDown(int iCode) override { return iCode == 262 && m_bControl; }
    bool m_bControl = false;
};

// Keeps the uploaded profile in m_Stored, where a test can inspect it or plant its own bytes. It
// is reached through g_pGameLobby and answers AsOnlineLobby with itself, so code that asks the
// current lobby for online storage ends up here.
class FakeOnlineLobby : public IGameLobby, public IOnlineLobby
{
public:
    FakeOnlineLobby() : m_pPrevious(g_pGameLobby) { g_pGameLobby = this; }
    ~FakeOnlineLobby() override { g_pGameLobby = m_pPrevious; }
    bool WantsDelete() override { return false; }
    void Think() override {}
    void Close() override {}
    bool IsOnline() override { return true; }
    IOnlineLobby* AsOnlineLobby() override { return this; }
    int32_t SetProfileData(const void* pData, uint32_t uLength) override
    {
        // Counted before the refusal is looked at, so m_nUploads is the number of attempts,
        // refused ones included.
        ++m_nUploads;
        // A refused upload leaves the bytes of an earlier one in m_Stored untouched.
        if (m_iRefuse)
            return m_iRefuse;
        m_Stored.assign(static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + uLength);
        return PROFILE_OK;
    }
    int32_t GetProfileData(std::vector<uint8_t>& out) override
    {
        // The bytes are handed out even when m_iDownload reports a failure, so a caller that
        // ignored the result would still find a usable profile here.
        out = m_Stored;
        return m_iDownload;
    }
    std::vector<uint8_t> m_Stored;
    // Zero accepts the upload; any other value is returned to the caller as the refusal.
    int32_t m_iRefuse = 0;
    int32_t m_iDownload = 0;
    int m_nUploads = 0;

private:
    IGameLobby* m_pPrevious;
};

// A folder container whose renames fail, as on a full or read-only disk.
class NoRenameContainer : public CQWinContainer
{
public:
    using CQWinContainer::CQWinContainer;
    bool Rename(const char*, const char*) override { return false; }
};

// The disk side of a test: a temporary folder with a "profiles" subfolder, reachable by the engine
// under LOCAL/. The folder is declared before the file scope, so it is destroyed after it and
// still exists while the scope shuts down.
struct AccountFiles
{
    TestTempDir dir{"profiles"};
    TestFilesScope scope;

    explicit AccountFiles(bool bRenames = true)
    {
        std::filesystem::create_directories(dir.Path("profiles"));
        // With bRenames false the same folder is mounted through the container that refuses
        // renames; reading and writing stay those of CQWinContainer.
        if (bRenames)
            scope.m_Files.AddContainer(new CQWinContainer("LOCAL/", dir.Root().c_str()));
        else
            scope.m_Files.AddContainer(new NoRenameContainer("LOCAL/", dir.Root().c_str()));
    }
    // Has, Read and Files look at the disk directly and not through the mounted container, so they
    // show what was really left in the folder.
    bool Has(const char* pszFile) const { return std::filesystem::exists(dir.Path(std::string("profiles/") + pszFile)); }
    std::string Read(const char* pszFile) const { return dir.Read(std::string("profiles/") + pszFile); }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path("profiles")))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no fixed order; sorting makes the list
        // comparable with a literal one.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The container written with the engine's layers directly: the store of the
// tree in a pak under the entry name, block-compressed and scrambled.
std::string ContainerOf(CQVarObject& kTree, const char* pszEntry)
{
    CQMemFile kStore("s");
    CQBinStore kWriter;
    EXPECT_TRUE(kWriter.Write(kTree, kStore));
    CQMemFile kPak("p");
    {
        // The inner block ends the creator's life before kPak is compressed, so nothing it does on
        // destruction can come after the bytes were taken.
        CQPakCreator kCreator(&kPak);
        EXPECT_TRUE(kCreator.AddFile(pszEntry, "", &kStore));
    }
    CQMemFile kOut("o");
    // Compression comes first and scrambling second, both in place on kOut. A reader has to undo
    // them in the opposite order.
    EXPECT_TRUE(CQLZOFile::Compress(&kPak, &kOut));
    EXPECT_TRUE(CQEncryptedFile::EncodeFile(&kOut));
    // The size is given explicitly because the bytes are binary and may contain zeros, at which a
    // plain C string would end.
    return std::string(reinterpret_cast<const char*>(kOut.GetBuffer()), kOut.GetSize());
}

// A profile tree holding only a name.
std::string NamedContainer(const char* pszName, const char* pszEntry)
{
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    pTree->SetVar(CQSID("name"), str(CQString(pszName)));
    return ContainerOf(*pTree, pszEntry);
}

// The store of a container, read back with the engine's layers.
bool StoreOf(const std::string& bytes, const char* pszEntry, CQVarTree& kTree)
{
    // The memory file wants a writable buffer, so the constant string is copied first; the copy
    // lives until ReadContainer has returned.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    CQFile* pMem = new CQMemFile("c", nullptr, copy.data(), static_cast<uint32_t>(copy.size()), false);
    return CPlayerAccount::ReadContainer(pMem, CQString(pszEntry), 1u << 20, kTree);
}

// Holds one reference to a new account for the length of a scope. The release sits in the
// destructor, so it also happens when a failed ASSERT leaves the test early.
struct AccountRef
{
    CPlayerAccount* p = new CPlayerAccount;
    AccountRef() { p->AddRef(); }
    ~AccountRef() { p->Release(); }
    CPlayerAccount* operator->() const { return p; }
};

// The log's console hook is a plain function without a context argument, so the lines go to a
// variable of the file. It outlives a test, which is why it is cleared before a capture starts.
std::vector<std::string> s_AccountLogLines;
void CaptureAccountLogLine(const char* pszLine)
{
    s_AccountLogLines.push_back(pszLine);
}

// Tests pass -1 as the default where a missing value must be told from a stored one.
int DataInt(CPlayerAccount& kAccount, const char* pszKey, int iDefault)
{
    return kAccount.GetDataTree()->GetIntDefault(CQSID(pszKey), iDefault);
}
}  // namespace

TEST(PlayerAccountName, RuleOfLengthAndCharacters)
{
    AccountFiles files;
    AccountKeys keys;
    struct Case
    {
        const char* pszName;
        bool bDevelopment;
        bool bControl;
        bool bValid;
    };
    // Lengths from 3 to 20 pass: 2 letters and 21 letters are refused, 3 and 20 accepted. A digit
    // needs both the development build and the Control key, and even then not in first place. An
    // underscore fails without those two, a space even with them.
    const Case aCases[] = {
        {"ab", false, false, false},
        {"abc", false, false, true},
        {"abcdefghijklmnopqrst", false, false, true},
        {"abcdefghijklmnopqrstu", false, false, false},
        {"Bob_Lee", false, false, false},
        {"_bob", false, false, false},
        {"bob7", false, false, false},
        {"bob7", false, true, false},
        {"bob7", true, false, false},
        {"bob7", true, true, true},
        {"7bob", true, true, false},
        {"bo b", true, true, false},
        {"", false, false, false},
    };
    for (const Case& c : aCases) {
        CPlayerAccount::SetDevelopmentBuild(c.bDevelopment);
        keys.m_bControl = c.bControl;
        // Starts out true so that the check below proves the call wrote false, also for names it
        // refuses.
        bool bExists = true;
        EXPECT_EQ(CPlayerAccount::ValidateName(true, bExists, c.pszName), c.bValid)
            << c.pszName << " dev " << c.bDevelopment << " control " << c.bControl;
        EXPECT_FALSE(bExists);
    }
    // The setting is static and would otherwise carry over into the tests that run later.
    CPlayerAccount::SetDevelopmentBuild(false);
}

TEST(PlayerAccountName, CreationAnswersForBadAndExistingNames)
{
    AccountFiles files;
    EXPECT_EQ(CPlayerAccount::CreateProfile("xy", "", true), CPlayerAccount::CREATE_INVALID_NAME);
    EXPECT_EQ(CPlayerAccount::CreateProfile("Bob", "Sir", true), CPlayerAccount::CREATE_OK);
    // The file name is the lower-case form of the name, which is why "BOB" collides with "Bob"
    // below.
    EXPECT_TRUE(files.Has("bob.local.acc"));
    EXPECT_EQ(CPlayerAccount::CreateProfile("BOB", "", true), CPlayerAccount::CREATE_EXISTS);
    // An online profile of that name is another file; the older ".acc" of
    // either kind blocks both.
    EXPECT_EQ(CPlayerAccount::CreateProfile("bob", "", false), CPlayerAccount::CREATE_OK);
    EXPECT_TRUE(files.Has("bob.gs.acc"));
    EXPECT_EQ(CPlayerAccount::CreateProfile("bob", "", false), CPlayerAccount::CREATE_EXISTS);
    // The content is no valid container: the presence of the file is enough to block the name.
    files.dir.Write("profiles/old.acc", "x");
    EXPECT_EQ(CPlayerAccount::CreateProfile("Old", "", true), CPlayerAccount::CREATE_EXISTS);
    EXPECT_EQ(CPlayerAccount::CreateProfile("old", "", false), CPlayerAccount::CREATE_EXISTS);
}

TEST(PlayerAccountFile, SavingLeavesOnlyTheLocalFileAndHoldsTheStoreUnderTheLowerName)
{
    AccountFiles files;
    files.dir.Write("profiles/bob.acc", NamedContainer("Bob", "bob"));
    AccountRef account;
    account->Init("Bob", "", true);
    ASSERT_TRUE(account->Save());
    // The exact list shows two things: the older bob.acc is removed once the save succeeded, and
    // no temporary file stays behind.
    EXPECT_EQ(files.Files(), std::vector<std::string>{"bob.local.acc"});

    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    // The entry inside the pak carries the lower-case name, while the "name" value in the tree
    // keeps the spelling given to Init.
    ASSERT_TRUE(StoreOf(files.Read("bob.local.acc"), "bob", *pTree));
    CQString name;
    EXPECT_TRUE(pTree->GetStr(name, CQSID("name")));
    EXPECT_STREQ(name.GetText(), "Bob");
    CQVarObjectPtr spUser = pTree->GetChild(CQSID("userdata"), false);
    ASSERT_TRUE(spUser);
    EXPECT_EQ(spUser->GetIntDefault(CQSID("version"), 0), 2);
}

TEST(PlayerAccountFile, ARefusedRenameKeepsTheOldFileAndTheOldAcc)
{
    AccountFiles files(false);
    const std::string old = NamedContainer("Bob", "bob");
    files.dir.Write("profiles/bob.local.acc", old);
    files.dir.Write("profiles/bob.acc", "older");
    AccountRef account;
    account->Init("Bob", "", true);
    // The save must report the failed rename, and the older bob.acc may go only after the new file
    // is in place. Otherwise a full disk would cost the player both files.
    EXPECT_FALSE(account->Save());
    EXPECT_EQ(files.Read("bob.local.acc"), old);
    EXPECT_EQ(files.Read("bob.acc"), "older");
    // Exactly the two files from before: whatever the save wrote on its way to the rename is gone
    // again.
    EXPECT_EQ(files.Files(), (std::vector<std::string>{"bob.acc", "bob.local.acc"}));
}

TEST(PlayerAccountFile, ARoundTripKeepsTheTreesAndTheHumansExperience)
{
    AccountFiles files;
    {
        AccountRef account;
        account->Init("Ann", "Lady", true);
        account->GetDataTree()->SetInt(CQSID("gems"), 7);
        CQVarObjectPtr spSpec = account->GetDataTree()->GetChild(CQSID("spec"), true);
        CQVarObjectPtr spHumans = spSpec->GetChild(CQSID("humans"), true);
        spHumans->SetInt(CQSID("AB"), 2);
        account->GetPrefsTree()->SetInt(CQSID("volume"), 40);
        account->GetPlayerForce(1)->PostXPChanged(321);
        account->GetPlayerForce(2)->PostXPChanged(55);
        ASSERT_TRUE(account->Save());
    }
    AccountRef loaded;
    // The spelling differs from the saved one on purpose. The file is found through the lower-case
    // name, and the account then takes the spelling of the request, "ANN", while its first force
    // bears the stored "Ann".
    ASSERT_TRUE(loaded->Load(true, "ANN"));
    EXPECT_STREQ(loaded->GetName().GetText(), "ANN");
    EXPECT_EQ(DataInt(*loaded.p, "gems", -1), 7);
    CQVarObjectPtr spSpec = loaded->GetDataTree()->GetChild(CQSID("spec"), false);
    ASSERT_TRUE(spSpec);
    CQVarObjectPtr spHumans = spSpec->GetChild(CQSID("humans"), false);
    ASSERT_TRUE(spHumans);
    EXPECT_EQ(spHumans->GetIntDefault(CQSID("AB"), 0), 2);
    EXPECT_EQ(loaded->GetPrefsTree()->GetIntDefault(CQSID("volume"), 0), 40);
    EXPECT_EQ(loaded->GetPlayerForce(1)->GetCommanderXP(), 321);
    // Force 2 was given 55 before the save but comes back at 0: of the two, just the experience of
    // force 1 travels with the file.
    EXPECT_EQ(loaded->GetPlayerForce(2)->GetCommanderXP(), 0);
    EXPECT_STREQ(loaded->GetPlayerForce(1)->GetName().GetText(), "Ann");
    // The second name is not part of the file.
    EXPECT_TRUE(loaded->GetSecondName().IsEmpty());
}

TEST(PlayerAccountValues, AccDevIsTheDataTreesIntegerOrZero)
{
    AccountRef account;
    EXPECT_EQ(account->GetAccDev(), 0);
    // Set after a first read that gave 0, so the second read shows that the value is taken from
    // the tree at the call and not remembered.
    account->GetDataTree()->SetInt(CQSID("accdev", true), 321);
    EXPECT_EQ(account->GetAccDev(), 321);
}

// The container as an independent writer makes it.
TEST(PlayerAccountFile, AProfileOfTheToolsWriterLoads)
{
    AccountFiles files;
    FakeOnlineLobby* pLobby = nullptr;
    const std::string strTool = std::string(QUANDOR_TEST_DATA) + "/../../tools/profile_writer.py";
    const std::string strLocal = files.dir.Path("profiles/zed.local.acc").string();
    const std::string strOnline = files.dir.Path("online.bin").string();
    // A script that cannot run stops the test here, before its lack of output could be mistaken
    // for a loading error.
    ASSERT_EQ(std::system((TestPython() + " " + strTool + " " + strLocal + " Zed --gems 4 --xp 250").c_str()), 0);
    ASSERT_EQ(std::system((TestPython() + " " + strTool + " " + strOnline + " Zed --gems 6 --online").c_str()), 0);
    AccountRef account;
    ASSERT_TRUE(account->ReadHeader(true, "zed"));
    EXPECT_STREQ(account->GetName().GetText(), "Zed");
    ASSERT_TRUE(account->Load(true, "zed"));
    EXPECT_EQ(DataInt(*account.p, "gems", -1), 4);
    EXPECT_EQ(account->GetPlayerForce(1)->GetCommanderXP(), 250);

    // Created after the local half is done, so those loads ran without this lobby.
    FakeOnlineLobby lobby;
    pLobby = &lobby;
    const std::string online = files.dir.Read("online.bin");
    pLobby->m_Stored.assign(online.begin(), online.end());
    AccountRef remote;
    // The local file holds 4 gems and the online data 6, so the number alone tells which source
    // was read.
    ASSERT_TRUE(remote->Load(false, "zed"));
    EXPECT_EQ(DataInt(*remote.p, "gems", -1), 6);
}

TEST(PlayerAccountFile, TreesOfAnotherVersionLoadEmpty)
{
    AccountFiles files;
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    pTree->SetVar(CQSID("name"), str(CQString("Cid")));
    // This tree gets no version, so its gems are dropped and the default -1 comes back. The
    // preferences carry version 2 and keep their 9; the humans' tree has no version either, yet
    // its experience of 12 is kept.
    CQVarObjectPtr spUser = pTree->GetChild(CQSID("userdata"), true);
    spUser->SetInt(CQSID("gems"), 4);
    CQVarObjectPtr spPrefs = pTree->GetChild(CQSID("userprefs"), true);
    spPrefs->SetInt(CQSID("version"), 2);
    spPrefs->SetInt(CQSID("volume"), 9);
    CQVarObjectPtr spHumans = pTree->GetChild(CQSID("humans"), true);
    spHumans->SetInt(CQSID("commander_xp"), 12);
    files.dir.Write("profiles/cid.local.acc", ContainerOf(*pTree, "cid"));

    AccountRef account;
    ASSERT_TRUE(account->Load(true, "cid"));
    EXPECT_EQ(DataInt(*account.p, "gems", -1), -1);
    EXPECT_EQ(account->GetPrefsTree()->GetIntDefault(CQSID("volume"), 0), 9);
    EXPECT_EQ(account->GetPlayerForce(1)->GetCommanderXP(), 12);
}

TEST(PlayerAccountFile, BadFilesAndNamesAreRefused)
{
    AccountFiles files;
    // The file name is harmless but the name stored inside holds a path, so both the header read
    // and the full load have to check the stored name.
    files.dir.Write("profiles/evil.local.acc", NamedContainer("../x", "evil"));
    // At most the first 40 bytes are kept, which leaves a container that ends too early.
    files.dir.Write("profiles/cut.local.acc", NamedContainer("Cut", "cut").substr(0, 40));
    // The pak entry is called "someone", so looking for the entry "other" finds nothing although
    // the container itself is well formed.
    files.dir.Write("profiles/other.local.acc", NamedContainer("Other", "someone"));
    AccountRef account;
    account->Init("Keep", "", true);
    EXPECT_FALSE(account->ReadHeader(true, "evil"));
    EXPECT_FALSE(account->Load(true, "evil"));
    EXPECT_FALSE(account->Load(true, "cut"));
    EXPECT_FALSE(account->Load(true, "other"));
    EXPECT_FALSE(account->Load(true, "nobody"));
    EXPECT_FALSE(account->Load(true, "../profiles/cut"));
    EXPECT_FALSE(account->ReadHeader(true, "../cut"));
}

TEST(PlayerAccountFile, AStoreAboveTheCapIsRefused)
{
    AccountFiles files;
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    pTree->SetVar(CQSID("name"), str(CQString("Big")));
    // The padding alone is as long as the cap, so the name and the structure push the store over
    // it. A run of one letter compresses to very little, so the limit has to apply to the unpacked
    // store and not to the file on disk.
    pTree->SetVar(CQSID("pad"), str(CQString(std::string(CPlayerAccount::MAX_LOCAL_STORE_BYTES, 'a').c_str())));
    files.dir.Write("profiles/big.local.acc", ContainerOf(*pTree, "big"));
    AccountRef account;
    EXPECT_FALSE(account->ReadHeader(true, "big"));
    EXPECT_FALSE(account->Load(true, "big"));
}

TEST(PlayerAccountFile, TheListingNamesLocalAndOnlineProfilesWithTheCurrentFirst)
{
    AccountFiles files;
    files.dir.Write("profiles/bob.local.acc", NamedContainer("Bob", "bob"));
    // The online stub is plain text, not a container; its name is listed all the same.
    files.dir.Write("profiles/ann.gs.acc", "[data]\r\n  name = str: Ann\r\n[/]\r\n");
    files.dir.Write("profiles/old.acc", NamedContainer("Old", "old"));
    files.dir.Write("profiles/evil.local.acc", NamedContainer("../x", "evil"));
    // A valid container under the ending ".bak": it must be left out because of its file name, not
    // its content.
    files.dir.Write("profiles/ann.gs.bak", NamedContainer("Ann", "ann"));

    AccountRef current;
    current->Init("Old", "", true);
    IPlayerAccount* pOld = SetLocalPlayerAccount(current.p);
    const std::vector<CPlayerAccount::TListing> listing = CPlayerAccount::EnumProfiles();
    // Put back before the checks, since a failed ASSERT_EQ would leave the test with the global
    // still pointing at an account about to be released.
    SetLocalPlayerAccount(pOld);

    ASSERT_EQ(listing.size(), 3u);
    // By name "Old" would come last; it leads because it is the current account. Ann and Bob
    // follow.
    EXPECT_STREQ(listing[0].m_strName.GetText(), "Old");
    EXPECT_TRUE(listing[0].m_bLocal);
    EXPECT_STREQ(listing[1].m_strName.GetText(), "Ann");
    EXPECT_FALSE(listing[1].m_bLocal);
    EXPECT_STREQ(listing[2].m_strName.GetText(), "Bob");
    EXPECT_TRUE(listing[2].m_bLocal);
}

TEST(PlayerAccountOnline, SaveUploadsTheVersionAndContainerAndWritesTheStub)
{
    AccountFiles files;
    FakeOnlineLobby lobby;
    files.dir.Write("profiles/dan.acc", "older");
    {
        AccountRef account;
        account->Init("Dan", "", false);
        account->GetDataTree()->SetInt(CQSID("gems"), 3);
        ASSERT_TRUE(account->Save());
    }
    EXPECT_EQ(files.Files(), std::vector<std::string>{"dan.gs.acc"});
    // The stub starts as readable text, which sets it apart from the scrambled container that went
    // to the lobby.
    EXPECT_EQ(files.Read("dan.gs.acc").compare(0, 4, "[dat"), 0);
    // Guards the comparison of four bytes and the begin() + 4 below against a short upload.
    ASSERT_GT(lobby.m_Stored.size(), 4u);
    // The number 1 as a 32-bit word with its lowest byte first. The container follows directly
    // after it.
    const uint8_t aucOne[4] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(lobby.m_Stored.data(), aucOne, 4), 0);
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    ASSERT_TRUE(StoreOf(std::string(lobby.m_Stored.begin() + 4, lobby.m_Stored.end()), "dan", *pTree));

    // Created after the save, so the list below holds just what loading posts.
    AccountEvents events;
    AccountRef loaded;
    ASSERT_TRUE(loaded->ReadHeader(false, "dan"));
    EXPECT_STREQ(loaded->GetName().GetText(), "Dan");
    ASSERT_TRUE(loaded->Load(false, "Dan"));
    EXPECT_EQ(DataInt(*loaded.p, "gems", -1), 3);
    EXPECT_EQ(events.m_Events, std::vector<std::string>{"ITEM_UPDATE"});

    // A failed download loads nothing.
    lobby.m_iDownload = IOnlineLobby::PROFILE_NOT_RECEIVED;
    // The lobby still holds the good bytes and hands them out, so this load can fail only because
    // of the returned code.
    AccountRef failed;
    EXPECT_FALSE(failed->Load(false, "Dan"));
}

TEST(PlayerAccountOnline, DataTreeTextAndUnversionedData)
{
    AccountFiles files;
    FakeOnlineLobby lobby;
    // A readable data tree in place of a container. Its userdata names version 2, so the gems
    // survive the version check.
    const std::string text = "name = \"Eve\"\r\nuserdata {\r\n  version = 2\r\n  gems = 6\r\n}\r\n";
    lobby.m_Stored.assign(text.begin(), text.end());
    AccountRef account;
    ASSERT_TRUE(account->Load(false, "eve"));
    EXPECT_EQ(DataInt(*account.p, "gems", -1), 6);
    // The load itself wrote the local stub: the folder was empty before, as on a machine that
    // never saw this profile.
    EXPECT_TRUE(files.Has("eve.gs.acc"));

    // The container without the leading version word reads as well.
    const std::string bare = NamedContainer("Eve", "eve");
    lobby.m_Stored.assign(bare.begin(), bare.end());
    AccountRef second;
    EXPECT_TRUE(second->Load(false, "eve"));

    // A stored name that could not build a path refuses the data.
    const std::string evil = "name = \"../../x\"\r\n";
    lobby.m_Stored.assign(evil.begin(), evil.end());
    AccountRef third;
    EXPECT_FALSE(third->Load(false, "eve"));
}

TEST(PlayerAccountOnline, ARefusedUploadIsLoggedShownAndKeptAsBak)
{
    AccountFiles files;
    FakeOnlineLobby lobby;
    lobby.m_iRefuse = IOnlineLobby::PROFILE_TOO_LONG;
    AccountEvents events;
    TestLogChannel log("ERR", "player_account_err.log", true);
    s_AccountLogLines.clear();
    const TLogConsolePrint pfnOld = LogSetConsolePrint(&CaptureAccountLogLine);
    AccountRef account;
    account->Init("Fay", "", false);
    EXPECT_FALSE(account->Save());
    log.Close();
    // The former printer is back before the checks, so messages they cause do not end up in the
    // captured lines.
    LogSetConsolePrint(pfnOld);
    EXPECT_EQ(events.m_Events, std::vector<std::string>{"ERR_SHOWMESSAGE argMessage=ol_profileuploadfailed"});
    std::string logged;
    // Joined first, so the search does not depend on how the log splits a message over several
    // calls.
    for (const std::string& line : s_AccountLogLines)
        logged += line;
    EXPECT_NE(logged.find("Fay"), std::string::npos);
    EXPECT_NE(logged.find("1016"), std::string::npos);
    // The stub is written although the upload failed, and the profile itself is kept beside it in
    // the ".bak".
    EXPECT_EQ(files.Files(), (std::vector<std::string>{"fay.gs.acc", "fay.gs.bak"}));
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spTree(pTree);
    // Read from its first byte: unlike the uploaded data, the ".bak" has no version word in front
    // of the container.
    ASSERT_TRUE(StoreOf(files.Read("fay.gs.bak"), "fay", *pTree));

    // A store too large to come back is not handed over.
    lobby.m_iRefuse = 0;
    account->GetDataTree()->SetVar(CQSID("pad"), str(CQString(std::string(30000, 'p').c_str())));
    EXPECT_FALSE(account->Save());
    // Still the one attempt of the first save, which was refused but counted: the oversized store
    // is turned down before the lobby is called.
    EXPECT_EQ(lobby.m_nUploads, 1);
}
