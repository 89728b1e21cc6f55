// The services beside the game: the update description and its update
// path, the update and news checks with a fake web layer, the music tracks
// and the lobby keep-alive thread.
#include "Src/Game/Net/UpdateCheck.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Audio/SoundDir.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Net/IWebRequests.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/TScriptReg.h"
#include "library/shell/CNiApp.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "platform/os/OSTime.h"
#include "platform/sound/SoundTestDevice.h"
#include "tests/Game/App/FakeAudio.h"
#include "tests/Game/App/MapStartFakes.h"

namespace
{
TVersion Version(const char* pszText)
{
    return ParseVersion(pszText);
}

// All four parts as one text, so a single comparison covers the version and a failure prints it
// readably.
std::string Text(const TVersion& version)
{
    return std::to_string(version.m_uMajor) + "." + std::to_string(version.m_uMinor) + "." +
           std::to_string(version.m_uPatch) + "." + std::to_string(version.m_uBuild);
}

TUpdatePath Read(const std::string& strPage, const char* pszOwn = "1.2.0.5")
{
    return ReadUpdatePathText(strPage.data(), strPage.size(), Version(pszOwn));
}

const char* const CURRENT_107 = "[current]\n0 = str: 1.2.0.7\n[/]\n";

// Records the requests; the test completes them.
class FakeWeb : public IWebRequests
{
public:
    // Nothing is downloaded. The texts are copied, but there is only one callback: a second
    // request replaces the first one's, so Complete always ends the latest request.
    int HttpSaveFile(const char* pszAddress, const char* pszFile, TDoneFn pfnDone, void* pUser) override
    {
        m_Addresses.push_back(pszAddress);
        m_Files.push_back(pszFile);
        m_pfnDone = pfnDone;
        m_pUser = pUser;
        return m_iAccept;
    }
    void HttpThink() override { ++m_iThinks; }
    // The download arrives: the file's text, then the callback.
    void Complete(const std::string& strText, int iResult = 0)
    {
        if (iResult == 0) {
            // Written where the caller asked for the file, so the code under test reads it back as
            // it would a real download. A result other than 0 writes no file and just reports the
            // failure.
            CQFile* pFile = g_Files->Open(m_Files.back().c_str(), QFILE_WRITE | QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
            ASSERT_NE(pFile, nullptr);
            pFile->Write(strText.data(), uint32_t(strText.size()));
            // Deleting the file object closes it. This has to come before the callback, which
            // opens the same file.
            delete pFile;
        }
        // The callback runs inside this call, so the new state can be checked as soon as Complete
        // returns.
        m_pfnDone(m_pUser, iResult);
    }

    std::vector<std::string> m_Addresses;
    std::vector<std::string> m_Files;
    TDoneFn m_pfnDone = nullptr;
    void* m_pUser = nullptr;
    int m_iAccept = 0;
    int m_iThinks = 0;
};

class GameServicesTest : public MapStartFixture
{
protected:
    // The default settings name an update host, without which no check sends anything. The fake is
    // set before any check can start.
    MapStartApp& MakeServicesApp(const std::string& strSettings = "update_host = \"updates.test\"\n")
    {
        MapStartApp& app = MakeStartApp(strSettings);
        app.SetWebRequests(&m_Web);
        return app;
    }
    bool LocalFileExists(const char* pszPath) { return g_Files->Exists(pszPath); }

    FakeWeb m_Web;
};

float s_fServicesSeconds = 0.0f;
// The clock source is a plain function pointer and cannot carry a value with it, so the time lives
// in the variable above.
float ServicesTestSeconds()
{
    return s_fServicesSeconds;
}

// Calls the interface's script function game.<name> on a bare state and
// gives back what it returned, as texts ("false" for a false boolean).
std::vector<std::string> CallGameFunction(const char* pszName)
{
    const CQScriptRegTable& table = GetScriptRegTable();
    TScriptFunction pfn = nullptr;
    // Finds the function in the registration table by its name and the table name "game". The
    // search runs to the end, so the last match would count.
    for (int i = 0; i < table.GetCount(); ++i) {
        const TScriptReg* pReg = table.GetAt(i);
        if (pReg->m_pszName && std::string(pReg->m_pszName) == pszName && pReg->m_pszTable &&
            std::string(pReg->m_pszTable) == "game")
            pfn = pReg->m_pfnFunction;
    }
    std::vector<std::string> out;
    // A text no function returns, so an unregistered name is not mistaken for a function that gave
    // back nothing.
    if (!pfn)
        return {"<missing>"};
    lua_State* L = luaL_newstate();
    // Called directly, not through lua_call, so there is no protection against a script error. The
    // stack starts empty, which is why the results are expected at indexes 1 to n.
    const int n = pfn(L);
    for (int i = 1; i <= n; ++i)
        out.push_back(lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false") : lua_tostring(L, i));
    lua_close(L);
    return out;
}
}  // namespace

//------------------------------------------------------------ the page

TEST(UpdatePathTest, TheFirstEntryWithTheHigherTargetIsTaken)
{
    const TUpdatePath path = Read(std::string(CURRENT_107) +
                                  "[0]\n1.2.0.3 = str: 1.2.0.7 host/files/patch_a.zip\n"
                                  "1.2.0.5 = str: 1.2.0.6 host/files/patch_b.zip\n[/]\n");
    EXPECT_EQ(path.m_nState, 1023);
    EXPECT_EQ(Text(path.m_Source), "1.2.0.3");
    EXPECT_EQ(Text(path.m_Target), "1.2.0.7");
    EXPECT_STREQ(path.m_strLocation.GetText(), "host/files/patch_a.zip");
}

TEST(UpdatePathTest, EntriesThatCannotLeadToAnUpdateAreSkipped)
{
    const struct
    {
        const char* pszName;
        const char* pszEntries;
        int32_t nState;
        const char* pszLocation;
    } aCases[] = {
        {"target above newest", "1.2.0.5 = str: 1.2.0.9 h/over.zip\n", 0, ""},
        {"source above own", "1.2.0.6 = str: 1.2.0.7 h/src.zip\n", 0, ""},
        {"three parts", "1.2.0.5 = str: 1.2.0.7 h/a.zip extra\n", 0, ""},
        {"one part", "1.2.0.5 = str: 1.2.0.7\n", 0, ""},
        {"same target, later source wins", "1.2.0.1 = str: 1.2.0.6 h/a.zip\n1.2.0.4 = str: 1.2.0.6 h/b.zip\n", 1023,
         "h/b.zip"},
        {"exact path stops the search", "1.2.0.5 = str: 1.2.0.7 h/exact.zip\n1.2.0.5 = str: 1.2.0.7 h/later.zip\n",
         1023, "h/exact.zip"},
        {"no file name", "1.2.0.5 = str: 1.2.0.7 h/dir/\n", 0, ""},
    };
    for (const auto& c : aCases) {
        const TUpdatePath path = Read(std::string(CURRENT_107) + "[0]\n" + c.pszEntries + "[/]\n");
        EXPECT_EQ(path.m_nState, c.nState) << c.pszName;
        EXPECT_STREQ(path.m_strLocation.GetText(), c.pszLocation) << c.pszName;
    }
}

TEST(UpdatePathTest, DisabledUpToDateAndEmptyPages)
{
    // Only key 0 of the disabled section counts here: with it the result is 1028, and with key 1
    // the same kind of page still leads to an update.
    EXPECT_EQ(Read("[disabled]\n0 = 1\n[/]\n" + std::string(CURRENT_107)).m_nState, 1028);
    EXPECT_EQ(Read("[disabled]\n1 = 1\n[/]\n" + std::string(CURRENT_107) + "[0]\n1.2.0.5 = str: 1.2.0.7 h/a.zip\n[/]\n")
                  .m_nState,
              1023);
    // The entry itself is usable, but the own version already equals the newest, so there is
    // nothing to do.
    EXPECT_EQ(Read(std::string(CURRENT_107) + "[0]\n1.2.0.5 = str: 1.2.0.7 h/a.zip\n[/]\n", "1.2.0.7").m_nState, 0);
    EXPECT_EQ(Read("").m_nState, 0);
    EXPECT_EQ(Read("[current]\n[/]\n").m_nState, 0);
    // The length is given because a string made from the literal alone would be empty. Two zeros
    // and eight characters make 10.
    const std::string strZeros("\0\0[current", 10);
    EXPECT_EQ(Read(strZeros).m_nState, 0);
}

TEST(UpdatePathTest, PackageNameIsAPlainBaseName)
{
    // The name becomes a local file name, so nothing in it may lead to another folder. Everything
    // up to the last slash or backslash goes first, even if that slash stands after a question
    // mark, which is why "p.zip?x=/../y" gives "y". After that the query is cut off. A name that
    // is empty, only dots or has a drive colon gives an empty text.
    const struct
    {
        const char* pszLocation;
        const char* pszName;
    } aCases[] = {
        {"host/files/patch.zip", "patch.zip"},
        {"host/a/../../evil.exe", "evil.exe"},
        {"host\\..\\..\\win.exe", "win.exe"},
        {"host/p.zip?x=/../y", "y"},
        {"host/p.zip?x=1", "p.zip"},
        {"host/dir/", ""},
        {"host/..", ""},
        {"host/.", ""},
        {"", ""},
        {"c:evil", ""},
    };
    for (const auto& c : aCases)
        EXPECT_STREQ(PackageBaseName(CQString(c.pszLocation)).GetText(), c.pszName) << c.pszLocation;
}

//-------------------------------------------------- checks and music

TEST_F(GameServicesTest, WithoutAnUpdateHostNothingIsRequested)
{
    // Empty settings leave the host empty. Both checks then return without a request and without
    // entering the running state, so nothing is left pending.
    MapStartApp& app = MakeServicesApp("");
    EXPECT_STREQ(app.GetUpdateHost().GetText(), "");
    app.StartUpdateCheck();
    app.StartNewsCheck();
    EXPECT_TRUE(m_Web.m_Addresses.empty());
    EXPECT_EQ(app.GetUpdateState(), CGameApp::UPDATE_NONE);
    EXPECT_FALSE(app.IsUpdatePending());
}

TEST_F(GameServicesTest, FoundUpdateKeepsThePackageUnderTheLocalCache)
{
    MapStartApp& app = MakeServicesApp();
    // Before an update is found the script function returns no values at all, not empty texts.
    EXPECT_TRUE(CallGameFunction("GetTargetPatchVersion").empty());
    app.StartUpdateCheck();
    ASSERT_EQ(m_Web.m_Addresses.size(), 1u);
    EXPECT_EQ(m_Web.m_Addresses[0], "http://updates.test/updates/ver.php?distro=0&ver=0.1.0");
    EXPECT_EQ(m_Web.m_Files[0], CGameApp::VERSION_FILE);
    EXPECT_EQ(app.GetUpdateState(), CGameApp::UPDATE_RUNNING);
    EXPECT_TRUE(app.IsUpdatePending());
    m_Web.Complete("[current]\n0 = str: 0.2.0.0\n[/]\n[0]\n0.1.0.0 = str: 0.2.0.0 cdn.test/dl/../../quandor-0.2.zip\n[/]\n");
    EXPECT_EQ(app.GetUpdateState(), CGameApp::UPDATE_FOUND);
    EXPECT_STREQ(app.GetPatchFile().GetText(), "LOCAL/cache/quandor-0.2.zip");
    EXPECT_STREQ(app.GetPatchAddress().GetText(), "http://cdn.test/dl/../../quandor-0.2.zip");
    EXPECT_EQ(Text(app.GetPatchTarget()), "0.2.0.0");
    // The script gets the own version first and then the target, both without the fourth part.
    EXPECT_EQ(CallGameFunction("GetTargetPatchVersion"), (std::vector<std::string>{"0.1.0", "0.2.0"}));
    // The frame removes the page once the check is over.
    app.UpdateWebRequests();
    EXPECT_FALSE(app.IsUpdatePending());
    EXPECT_FALSE(LocalFileExists(CGameApp::VERSION_FILE));
    // An update already found is not looked for again, so the number of requests stays at one.
    app.StartUpdateCheck();
    EXPECT_EQ(m_Web.m_Addresses.size(), 1u);
}

TEST_F(GameServicesTest, FailedRequestsSetTheirStates)
{
    MapStartApp& app = MakeServicesApp();
    const struct
    {
        int iResult;
        int32_t nState;
    } aCases[] = {{13, 1026}, {16, 1026}, {12, 1025}, {17, 1025}, {-1, 1025}};
    for (const auto& c : aCases) {
        // One application serves all cases, so this also shows that a failed check can be started
        // again.
        app.StartUpdateCheck();
        m_Web.Complete("", c.iResult);
        EXPECT_EQ(app.GetUpdateState(), c.nState) << c.iResult;
        app.UpdateWebRequests();
        app.StartNewsCheck();
        m_Web.Complete("", c.iResult);
        EXPECT_EQ(app.GetNewsState(), c.nState) << c.iResult;
        EXPECT_FALSE(app.IsNewsPending());
    }
}

TEST_F(GameServicesTest, DisabledCheckRepeatsEveryFiveMinutesOutsideMaps)
{
    MapStartApp& app = MakeServicesApp();
    app.m_uTicks = 1000;
    // Queued once. The two tasks then stay with the application and decide by the clock, in
    // milliseconds, whether to ask again.
    app.QueueUpdateTasks();
    app.RunFrameTasks();
    EXPECT_TRUE(m_Web.m_Addresses.empty()) << "the clock has not passed five minutes";
    app.m_uTicks = 300000;
    app.RunFrameTasks();
    // The update task asks first; the news task after it.
    ASSERT_EQ(m_Web.m_Addresses.size(), 2u);
    EXPECT_EQ(m_Web.m_Files[0], CGameApp::VERSION_FILE);
    EXPECT_EQ(m_Web.m_Files[1], CGameApp::NEWS_FILE);
    m_Web.m_Addresses.clear();
    m_Web.m_Files.clear();
    // Both requests are still open, and a check that is pending must not send a second one.
    app.StartUpdateCheck();
    ASSERT_TRUE(m_Web.m_Addresses.empty()) << "a request is pending";
    // Both downloads end: the news failed, the page disables the check.
    app.OnNewsPageDone(1);
    CQFile* pFile = g_Files->Open(CGameApp::VERSION_FILE, QFILE_WRITE | QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
    ASSERT_NE(pFile, nullptr);
    const std::string strPage = "[disabled]\n0 = 1\n[/]\n";
    pFile->Write(strPage.data(), uint32_t(strPage.size()));
    delete pFile;
    app.OnVersionPageDone(0);
    EXPECT_EQ(app.GetUpdateState(), CGameApp::UPDATE_DISABLED);
    app.UpdateWebRequests();
    // The last round was at 300000, so the next is due at 600000. One millisecond earlier nothing
    // may happen.
    app.m_uTicks = 599999;
    app.RunFrameTasks();
    EXPECT_TRUE(m_Web.m_Addresses.empty());
    app.m_uTicks = 600000;
    app.RunFrameTasks();
    // Two requests again: a disabled update check and failed news are both tried anew when the
    // interval is over.
    ASSERT_EQ(m_Web.m_Files.size(), 2u);
    EXPECT_EQ(m_Web.m_Files[0], CGameApp::VERSION_FILE);
}

TEST_F(GameServicesTest, NewsWithLastZeroPostsNothingAndLastFivePostsNewsFound)
{
    MapStartApp& app = MakeServicesApp();
    app.StartNewsCheck();
    ASSERT_EQ(m_Web.m_Addresses.size(), 1u);
    EXPECT_EQ(m_Web.m_Addresses[0], "http://updates.test/updates/news.php?last=0&distro=0");
    // 0 means no news: no event, no state left behind, and the downloaded page is removed.
    m_Web.Complete("last = 0\n");
    EXPECT_EQ(app.GetNewsState(), CGameApp::UPDATE_NONE);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(LocalFileExists(CGameApp::NEWS_FILE));

    app.StartNewsCheck();
    // With 5 the event is posted and the number is stored in the news section of the data.
    m_Web.Complete("item { title = \"x\" }\nlast = 5\n");
    EXPECT_EQ(Events(), std::vector<std::string>({"NEWS_FOUND"}));
    int iLast = 0;
    ASSERT_TRUE(g_Data->GetInt(CQSID("last", true), CQSID("news", true), iLast));
    EXPECT_EQ(iLast, 5);
}

TEST_F(GameServicesTest, MalformedOrOversizedNewsPostsNothingAndShowsNoBox)
{
    MapStartApp& app = MakeServicesApp();
    app.StartNewsCheck();
    // Broken text with control bytes must end as quietly as no news at all. The box list further
    // down shows that the parser's complaint is not put in front of the player.
    m_Web.Complete("last = { 7 \"\n}}}\x01\x02");
    app.StartNewsCheck();
    // "last = 9" is valid and would count as news on its own. The spaces take the page over the
    // limit, so it is refused for its size alone.
    m_Web.Complete("last = 9\n" + std::string(CGameApp::NEWS_MAX_BYTES, ' '));
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(app.m_WideBoxes.empty());
    EXPECT_FALSE(LocalFileExists(CGameApp::NEWS_FILE));
    EXPECT_FALSE(app.IsNewsPending());
}

TEST_F(GameServicesTest, MapTracksComeFromTheMapsMusicEntry)
{
    MapStartApp& app = MakeServicesApp();
    const std::string strMusic = "test = \"3,7\"\nsolo = \"12\"\nmap_tracks = 0\n";
    CQVarTree* pMusic = new CQVarTree;
    // The test holds its own reference while the tree is filled and gives it up with Release once
    // the data has the section.
    pMusic->AddRef();
    ParseDataTreeText(*pMusic, strMusic.data(), strMusic.size(), "music");
    g_Data->SetSection(CQSID("music", true), pMusic);
    pMusic->Release();
    std::set<std::string> tracks;
    // The track is drawn at random from the entry's list. With equal odds, 40 draws miss one of
    // two tracks about once in 550 billion runs, so both can be expected in the set.
    for (int i = 0; i < 40; ++i)
        tracks.insert(app.ChooseMapTrack(CQString("test")).GetText());
    EXPECT_EQ(tracks, std::set<std::string>({"data/sounds/music/maps/03.ogg", "data/sounds/music/maps/07.ogg"}));
    // Numbers are written with at least two digits: 3 becomes 03.ogg and 12 stays as it is. A map
    // without an entry gets 01.ogg, and an empty map name gets no track.
    EXPECT_STREQ(app.ChooseMapTrack(CQString("solo")).GetText(), "data/sounds/music/maps/12.ogg");
    EXPECT_STREQ(app.ChooseMapTrack(CQString("other")).GetText(), "data/sounds/music/maps/01.ogg");
    EXPECT_STREQ(app.ChooseMapTrack(CQString()).GetText(), "");
}

TEST_F(GameServicesTest, NextTrackTimeLiesInTheSituationsInterval)
{
    MapStartApp& app = MakeServicesApp();
    const float afMap[2] = {120.0f, 300.0f};
    // Both ends are 60, which makes the menu's wait exact. The map's wait is random between 120
    // and 300, so it is drawn several times and only its bounds are checked.
    const float afMenu[2] = {60.0f, 60.0f};
    app.SetMusicIntervals(afMap, afMenu);
    app.ScheduleNextMusic();
    EXPECT_FLOAT_EQ(app.GetNextMusicTime() - app.GetTime(), 60.0f);
    app.SetMapRunning(true);
    for (int i = 0; i < 10; ++i) {
        app.ScheduleNextMusic();
        const float fWait = app.GetNextMusicTime() - app.GetTime();
        EXPECT_GE(fWait, 120.0f);
        EXPECT_LE(fWait, 300.0f);
    }
    app.SetMapRunning(false);
}

// The track's source goes (it ended): the interface forgets its id through
// the database, the application its music handle, and the frame after the
// next track's time starts a new track. A stop goes the same way.
TEST_F(GameServicesTest, EndedTrackIsForgottenAndTheNextFrameAfterItsTimeStartsOne)
{
    MapStartApp& app = MakeServicesApp();
    // The library may already be running from another test. Only the test that started it shuts it
    // down at the end.
    const bool bStartedHere = !NiMainIsStarted();
    NiMainStartup();
    SoundTestDevice::Install();
    NiAudioSystem* pAudio = new FakeStartingAudio(reinterpret_cast<void*>(0x1234));
    ASSERT_TRUE(pAudio->Startup());
    m_pUI->SetAudioSystem(pAudio);
    // With intervals of zero the next track is due at the very time it is scheduled, so the steps
    // below depend on the clock alone.
    const float afNone[2] = {0.0f, 0.0f};
    app.SetMusicIntervals(afNone, afNone);

    app.PlayNextMusicTrack("data/sounds/music/menu/a.ogg");
    const int iFirst = app.GetMusicId();
    ASSERT_NE(iFirst, 0);
    EXPECT_EQ(m_pUI->GetMusicId(), iFirst);
    ASSERT_EQ(pAudio->GetSources().size(), 1u);
    // Another sound's end leaves the music alone.
    m_pUI->ForgetObject(iFirst + 1000);
    EXPECT_EQ(app.GetMusicId(), iFirst);
    // Deleting the source stands for a track that has ended. Its id must vanish from the interface
    // and the application alike, or the frame would go on believing that music plays.
    delete pAudio->GetSources()[0];
    EXPECT_EQ(app.GetMusicId(), 0);
    EXPECT_EQ(m_pUI->GetMusicId(), 0);

    // With no music the frame's check starts the next track once its time
    // has passed: the file of the menu's music folder.
    CSoundDir::DestroyRoots();
    // From here the test sets the time. UpdateClock has to follow each change, because the
    // application works with the time it last took over.
    CNiApp::SetSecondsSource(&ServicesTestSeconds);
    s_fServicesSeconds = 10.0f;
    app.UpdateClock();
    app.ScheduleNextMusic();
    // Time 10.0 equals the scheduled time, and that is not enough: the time must have passed. At
    // 10.5 the track starts.
    app.UpdateMusic();
    EXPECT_EQ(app.GetMusicId(), 0);
    s_fServicesSeconds = 10.5f;
    app.UpdateClock();
    app.UpdateMusic();
    // Put back before the assertions that can end the test early, so the test's clock does not
    // stay behind for later tests.
    CNiApp::SetSecondsSource(nullptr);
    const int iSecond = app.GetMusicId();
    EXPECT_NE(iSecond, 0);
    EXPECT_NE(iSecond, iFirst);
    ASSERT_EQ(pAudio->GetSources().size(), 1u);
    EXPECT_STREQ(pAudio->GetSources()[0]->GetFilename(), "data/sounds/music/menu/01.ogg");
    app.StopMusic();
    EXPECT_EQ(app.GetMusicId(), 0);
    EXPECT_EQ(m_pUI->GetMusicId(), 0);

    // The interface lets go of the audio system before it is deleted. The sources go first, then
    // the system, the device and at last the library, the reverse of the way they were set up.
    m_pUI->SetAudioSystem(nullptr);
    // Loops over a copy, since a deleted source takes itself out of the system's own list. Sources
    // that something still references are left to their holders.
    for (NiAudioSource* pSource : std::vector<NiAudioSource*>(pAudio->GetSources()))
        if (pSource->GetRefCount() == 0)
            delete pSource;
    delete pAudio;
    SoundTestDevice::Uninstall();
    if (bStartedHere)
        NiMainShutdown();
}

//---------------------------------------------------- the lobby thread

// Run under ThreadSanitizer by `make test-tsan`.
TEST_F(GameServicesTest, ThreadsLobbyStartAndStopInALoop)
{
    MapStartApp& app = MakeServicesApp();
    // Not deleted by the test: the lobby is freed by a poll once it asks for that.
    FakeLobby* pLobby = new FakeLobby;
    g_pGameLobby = pLobby;
    // Changed only while no keep-alive thread runs.
    for (int i = 0; i < 20; ++i) {
        app.StartLobbyThread();
        ASSERT_TRUE(app.IsLobbyThreadRunning());
        // The frame polls while the keep-alive thread polls too, which gives a thread checker real
        // overlap to look at.
        for (int j = 0; j < 3; ++j)
            app.PollLobby();
        app.StopLobbyThread();
        EXPECT_FALSE(app.IsLobbyThreadRunning());
        // The stop mark is back at LOBBY_RUN after the join. If it stayed set, the thread of the
        // next round would end at once.
        EXPECT_EQ(app.GetLobbyThreadStop(), CGameApp::LOBBY_RUN);
    }
    // Joined: the count is the two threads' polls, at least the frame's.
    EXPECT_GE(pLobby->m_iThinks, 60);
    // A lobby that asks to go is deleted once, by whichever poll comes.
    pLobby->m_bWantsDelete = true;
    app.StartLobbyThread();
    app.PollLobby();
    app.StopLobbyThread();
    // By now the lobby may already be gone, so a poll has to accept an empty pointer. It also
    // makes sure that the request to go has been served before the check.
    app.PollLobby();
    EXPECT_EQ(g_pGameLobby, nullptr);
}

TEST_F(GameServicesTest, LobbyThreadThatCannotStartLeavesNoHandle)
{
    MapStartApp& app = MakeServicesApp();
    app.m_bFailThreads = true;
    app.StartLobbyThread();
    EXPECT_FALSE(app.IsLobbyThreadRunning());
    // Stopping after a failed start must return without waiting, since there is no thread to join.
    app.StopLobbyThread();
}
