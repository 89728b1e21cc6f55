// The game interface's sound handles, its standard notifications and the
// inspection of another player's profile.
#include "Src/Game/Net/LobbyUIEvents.h"
#include "Src/Game/UI/CGameUI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQBinStore.h"
#include "library/foundation/CQEncryptedFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLZOFile.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQPakCreator.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/TScriptState.h"
#include "platform/sound/SoundTestDevice.h"
#include "tests/Game/App/FakeAudio.h"
#include "tests/Game/App/MapStartFakes.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// Fixture for the sound tests: the interface gets a FakeStartingAudio as its audio system, which
// can refuse to start sounds and counts the sources it makes. A source carries the handle that
// PlaySound returned as its user data, so the tests find the source of a handle by comparing the
// two.
class GameUISoundTest : public MapStartFixture
{
protected:
    void SetUp() override
    {
        MapStartFixture::SetUp();
        MakeStartApp();
        // Read before NiMainStartup, because afterwards the library counts as started whoever did
        // it. TearDown shuts the library down only if this fixture was the one to start it.
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
        SoundTestDevice::Install();
        m_pAudio = new FakeStartingAudio(reinterpret_cast<void*>(0x1234));
        // Started before the interface gets it. If the start fails, the assertion leaves SetUp and
        // the test body does not run, but TearDown still does.
        ASSERT_TRUE(m_pAudio->Startup());
        m_pUI->SetAudioSystem(m_pAudio);
    }
    void TearDown() override
    {
        // The interface lets go of the audio system first, since the object is deleted a few lines
        // below.
        m_pUI->SetAudioSystem(nullptr);
        // The loop walks a copy of the list, because deleting a source can change the list that
        // GetSources returns. Sources with a reference count above 0 are left to whoever holds the
        // reference.
        for (NiAudioSource* pSource : std::vector<NiAudioSource*>(m_pAudio->GetSources()))
            if (pSource->GetRefCount() == 0)
                delete pSource;
        delete m_pAudio;
        SoundTestDevice::Uninstall();
        if (m_bStartedHere)
            NiMainShutdown();
        MapStartFixture::TearDown();
    }

    FakeStartingAudio* m_pAudio = nullptr;
    bool m_bStartedHere = false;
};

// A folder's name plays one of the folder's files; a folder without files
// plays nothing.
TEST_F(GameUISoundTest, AFolderPlaysOneOfItsFiles)
{
    // 0 means no handle was given. No source may be made for it either, so the list stays empty.
    EXPECT_EQ(m_pUI->PlaySound("data/sounds/music/nothing_here/", 1), 0);
    EXPECT_TRUE(m_pAudio->GetSources().empty());
    const int iMusic = m_pUI->PlaySound("data/sounds/music/victory/", 1);
    EXPECT_EQ(iMusic, 1);
    // A sound started with 1 as its second argument is also remembered as the current music, under
    // the same handle that PlaySound returned.
    EXPECT_EQ(m_pUI->GetMusicId(), iMusic);
    ASSERT_EQ(m_pAudio->GetSources().size(), 1u);
    const char* pszName = m_pAudio->GetSources()[0]->GetFilename();
    ASSERT_NE(pszName, nullptr);
    // Lower-cased before comparing, so the case in which the folder's file name comes back makes
    // no difference. The check names one file, so the choice in this folder has to come out as
    // 01.ogg on every run.
    CQString strName(pszName);
    strName.MakeLower();
    EXPECT_STREQ(strName.GetText(), "data/sounds/music/victory/01.ogg");
}

TEST_F(GameUISoundTest, HandlesCountUpAndReachTheirOwnSound)
{
    // The fixture builds a new interface for each test, so the counter starts at 0 and the first
    // two handles are 1 and 2.
    const int iFirst = m_pUI->PlaySound("data/sounds/ui/a.wav", 8);
    const int iSecond = m_pUI->PlaySound("data/sounds/ui/b.wav", 8);
    EXPECT_EQ(iFirst, 1);
    EXPECT_EQ(iSecond, 2);
    EXPECT_EQ(m_pUI->GetSoundCounter(), 2);

    // Full volume is 0 mB, silence -10000 mB: (a + 3500) * 100 / 3500.
    EXPECT_EQ(m_pUI->GetSoundVolume(iFirst), 100);
    // Silence reads back below zero: (-10000 + 3500) * 100 / 3500 = -650000 / 3500 = -185.7, which
    // integer division cuts to -185. The other sound has to keep its 100.
    m_pUI->SetSoundVolume(iFirst, 0);
    EXPECT_EQ(m_pUI->GetSoundVolume(iFirst), -185);
    EXPECT_EQ(m_pUI->GetSoundVolume(iSecond), 100);
    // 50 survives the round trip: by the formula it stands for -1750 mB, and (-1750 + 3500) * 100
    // / 3500 is 50 again.
    m_pUI->SetSoundVolume(iSecond, 50);
    EXPECT_EQ(m_pUI->GetSoundVolume(iSecond), 50);
    // -1 is the answer for a handle that is not in the table: 3 has not been given yet, and 0 is
    // what PlaySound returns on failure.
    EXPECT_EQ(m_pUI->GetSoundVolume(3), -1);
    EXPECT_EQ(m_pUI->GetSoundVolume(0), -1);
    m_pUI->SetSoundVolume(7, 10);   // not in the table: nothing

    // The pointers are kept in a list of their own, so that deleting a source further down does
    // not disturb the loop. The static_cast is unchecked and needs each source of the fake to be a
    // FakeStartingSource.
    std::vector<FakeStartingSource*> sources;
    for (NiAudioSource* pSource : m_pAudio->GetSources())
        sources.push_back(static_cast<FakeStartingSource*>(pSource));
    ASSERT_EQ(sources.size(), 2u);
    // Handle 99 was never given, so stopping it must not reach another sound. The counts below
    // would show a stray stop.
    m_pUI->StopSound(iSecond);
    m_pUI->StopSound(99);
    int iStopsOfSecond = 0;
    int iStopsOfFirst = 0;
    // Both branches of the conditional are variables, so the += adds to the counter that was
    // picked.
    for (FakeStartingSource* pSource : sources)
        (pSource->GetUserData() == uint32_t(iSecond) ? iStopsOfSecond : iStopsOfFirst) += pSource->m_iStops;
    EXPECT_EQ(iStopsOfSecond, 1);
    EXPECT_EQ(iStopsOfFirst, 0);

    // A source that goes leaves the table; its handle is not given again.
    for (FakeStartingSource* pSource : sources)
        if (pSource->GetUserData() == uint32_t(iFirst))
            delete pSource;
    // The deleted source's pointer is still in sources and must not be read from here on. Handle 1
    // is free now, yet the next sound gets 3, because the counter stands at 2 and only goes up.
    EXPECT_EQ(m_pUI->GetSoundVolume(iFirst), -1);
    EXPECT_EQ(m_pUI->PlaySound("data/sounds/ui/c.wav", 8), 3);
}

TEST_F(GameUISoundTest, ASoundThatCannotStartGetsNoHandle)
{
    ASSERT_EQ(m_pUI->PlaySound("data/sounds/ui/a.wav", 8), 1);
    // From here on new sources are created but refuse to start, which is the failure under test.
    m_pAudio->m_bStarts = false;
    EXPECT_EQ(m_pUI->PlaySound("data/sounds/ui/b.wav", 8), 0);
    // Two sources were made, so the second sound failed when it was started, not when it was
    // created. The counter stays at 1, as a refused sound uses up no handle.
    EXPECT_EQ(m_pAudio->m_iCreated, 2);
    EXPECT_EQ(m_pUI->GetSoundCounter(), 1);
    // The refused source is gone, not left playing nowhere.
    EXPECT_EQ(m_pAudio->GetSources().size(), 1u);
    EXPECT_EQ(m_pUI->GetSoundVolume(2), -1);
    m_pAudio->m_bStarts = true;
    // The next sound that does start gets 2, the number the refused one would have had.
    EXPECT_EQ(m_pUI->PlaySound("data/sounds/ui/c.wav", 8), 2);
}

TEST_F(GameUISoundTest, OneConversationSoundAtATimeWithThePlaceholderForAMissingFile)
{
    TestDiskFiles files("speech", "DATA/");
    // Only hello.wav is written here, and its content does not matter: the test looks at the names
    // and stop counts of the sources, not at sound data.
    files.Write("speech/pve/hello.wav", "x");
    auto FileOf = [this](int iId) -> std::string {
        for (NiAudioSource* pSource : m_pAudio->GetSources())
            if (pSource->GetUserData() == uint32_t(iId))
                return pSource->GetFilename() ? pSource->GetFilename() : "";
        return "<none>";
    };
    // missing.wav was not written, so the interface plays placeholder.wav from the same folder
    // instead of staying silent.
    m_pUI->PlayConversationSound("data/speech/pve/missing.wav");
    const int iFirst = m_pUI->GetConversationSound();
    EXPECT_TRUE(m_pUI->IsConversationSoundPlaying());
    EXPECT_EQ(FileOf(iFirst), "data/speech/pve/placeholder.wav");
    // Starting the second line has to stop the first. The new sound has its own handle, and the
    // first source's stop count is read below to prove the stop.
    m_pUI->PlayConversationSound("data/speech/pve/hello.wav");
    const int iSecond = m_pUI->GetConversationSound();
    EXPECT_NE(iSecond, iFirst);
    EXPECT_EQ(FileOf(iSecond), "data/speech/pve/hello.wav");
    // This finds the count only while the stopped source is still in the list. Had it already
    // gone, the count would stay 0 and the check would fail.
    int iStopsOfFirst = 0;
    for (NiAudioSource* pSource : m_pAudio->GetSources())
        if (pSource->GetUserData() == uint32_t(iFirst))
            iStopsOfFirst = static_cast<FakeStartingSource*>(pSource)->m_iStops;
    EXPECT_EQ(iStopsOfFirst, 1);
    // The sound's end clears the slot.
    for (NiAudioSource* pSource : std::vector<NiAudioSource*>(m_pAudio->GetSources()))
        if (pSource->GetUserData() == uint32_t(iSecond))
            delete pSource;
    EXPECT_FALSE(m_pUI->IsConversationSoundPlaying());
    // One that cannot start leaves none.
    m_pAudio->m_bStarts = false;
    // hello.wav exists and played a moment ago, so the refusal to start is the only reason for
    // failure here.
    m_pUI->PlayConversationSound("data/speech/pve/hello.wav");
    EXPECT_FALSE(m_pUI->IsConversationSoundPlaying());
}

// Records what the scripts' ui.argMessage held at each post.
class ArgRecordingUI : public CGameUI
{
public:
    // Reads the field before passing the post on to CGameUI::PostEvent, so the entry holds what a
    // handler would find during the event. ui must be a table by then: indexing nil here would
    // raise a Lua error outside a protected call. A value that is neither a string nor a number is
    // recorded as "nil".
    void PostEvent(const char* pszName) override
    {
        lua_State* L = GetLuaState();
        lua_getglobal(L, "ui");
        lua_getfield(L, -1, "argMessage");
        m_Seen.push_back(std::string(pszName) + "=" + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "nil"));
        // Takes off both the field and the ui table, leaving the stack as it was for the handlers.
        lua_pop(L, 2);
        CGameUI::PostEvent(pszName);
    }
    std::vector<std::string> m_Seen;
};

// Fixture for the notification, script and profile tests: it replaces the interface with an
// ArgRecordingUI that runs on a real Lua state. m_pUI owns that object, and m_pRecorder is a plain
// second pointer to it for the calls and members of the derived class.
class GameUINotifyTest : public MapStartFixture
{
protected:
    void SetUp() override
    {
        MapStartFixture::SetUp();
        MakeStartApp();
        m_pState = luaL_newstate();
        m_pRecorder = new ArgRecordingUI;
        // reset deletes the interface made before, so the application is pointed to the new one
        // straight away.
        m_pUI.reset(m_pRecorder);
        m_pStartApp->SetGameUI(m_pRecorder);
        // The host must carry the Lua state before InitScriptThread is called with it. Only after
        // that call is GetLuaState used.
        m_kHost.m_pState = m_pState;
        m_kHost.m_strName = "test";
        m_pRecorder->InitScriptThread(m_kHost);
        // PostEvent of the recorder indexes ui, so the table has to exist before the first event.
        ASSERT_EQ(luaL_dostring(m_pRecorder->GetLuaState(), "ui = {}"), 0);
    }
    void TearDown() override
    {
        // The base fixture is taken down while the Lua state that the interface was set up with
        // still exists. Closing the state first would leave the interface with a dead pointer.
        MapStartFixture::TearDown();
        lua_close(m_pState);
    }
    // Whether the scripts read the expression as nil.
    bool LuaIsNil(const char* pszExpression)
    {
        lua_State* L = m_pRecorder->GetLuaState();
        std::string strCode = std::string("return ") + pszExpression + " == nil";
        // The chunk leaves one value, the result of the comparison. If it fails, the error text
        // lies there instead, so a single pop is right in both cases.
        EXPECT_EQ(luaL_dostring(L, strCode.c_str()), 0);
        const bool bNil = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return bNil;
    }

    lua_State* m_pState = nullptr;
    TScriptState m_kHost;
    ArgRecordingUI* m_pRecorder = nullptr;
};

TEST_F(GameUINotifyTest, ErrorMessageIsSeenOnlyDuringItsEvent)
{
    ShowErrorMessage("strobjbusy");
    // This event carries no message, so the "nil" recorded for it shows that the text of the event
    // before it did not linger.
    NotifyNotEnoughRes();
    EXPECT_EQ(m_pRecorder->m_Seen,
              (std::vector<std::string>{"ERR_SHOWMESSAGE=strobjbusy", "ERR_NOTENOUGHRES=nil"}));
    EXPECT_TRUE(LuaIsNil("ui.argMessage"));
    EXPECT_EQ(Events(), (std::vector<std::string>{"ERR_SHOWMESSAGE", "ERR_NOTENOUGHRES"}));
}

// A lobby event's arguments are fields of ui while its handlers run, and
// nil after each post.
TEST_F(GameUINotifyTest, LobbyEventArgumentsAreSetOnlyDuringTheirPost)
{
    // The events go out through the recorder, so its PostEvent sees them with their arguments in
    // place.
    CGameUILobbyEvents kEvents(*m_pRecorder);
    TLobbyUITable kTable;
    kTable.m_vecFields.push_back({TLobbyUIValue::Text("slot"), TLobbyUIValue::Number(2)});
    kEvents.Post("GL_GAMEFAILED", {{"argMessage", TLobbyUIValue::Text("autojoinerr_timedout")},
                                   {"argData", TLobbyUIValue::Table(kTable)},
                                   {"argShow", TLobbyUIValue::Bool(true)}});
    // Posted without arguments straight after an event with three, so a leftover argMessage would
    // show up in this entry.
    kEvents.Post("GL_START", {});
    EXPECT_EQ(m_pRecorder->m_Seen,
              (std::vector<std::string>{"GL_GAMEFAILED=autojoinerr_timedout", "GL_START=nil"}));
    // One check for each kind of value that was passed: a text, a table and a truth value.
    EXPECT_TRUE(LuaIsNil("ui.argMessage"));
    EXPECT_TRUE(LuaIsNil("ui.argData"));
    EXPECT_TRUE(LuaIsNil("ui.argShow"));
}

TEST_F(GameUINotifyTest, ColoursAndChatLinesReachTheScriptsTables)
{
    lua_State* L = m_pRecorder->GetLuaState();
    ASSERT_EQ(luaL_dostring(L, "ui.Lobby = {Colors = {{255, 0, 0}, {0, 128, 255}}, Own = {10, 20, 30}}\n"
                               "ui.Chat = {lines = {}, AddLine = function(self, text) self.lines[#self.lines + 1] = text end}"),
              0);
    // The stack height is noted here and compared later, so that a path or chat call that leaves a
    // value behind is caught, failed lookups included.
    const int iTop = lua_gettop(L);
    float afColor[4] = {};
    // Index 2 picks the second entry of the list, counted from 1 as in Lua: {0, 128, 255}. The
    // components are divided by 255, so 128 becomes about 0.502 and 255 becomes 1.
    ASSERT_TRUE(m_pRecorder->CallUIFunction(afColor, 2, "Lobby.Colors"));
    EXPECT_FLOAT_EQ(afColor[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(afColor[2], 1.0f);
    // Index 0 means that the path names the colour itself and not a list of colours.
    ASSERT_TRUE(m_pRecorder->CallUIFunction(afColor, 0, "Lobby.Own"));
    EXPECT_FLOAT_EQ(afColor[0], 10.0f / 255.0f);
    for (const char* pszPath : {"Lobby.Missing", "Lobby.Colors.x.y", "", "Nothing"})
        EXPECT_FALSE(m_pRecorder->CallUIFunction(afColor, 1, pszPath)) << pszPath;
    // The list has two colours, so index 3 is past its end and the call reports failure.
    EXPECT_FALSE(m_pRecorder->CallUIFunction(afColor, 3, "Lobby.Colors"));
    // The line is UTF-16 here and reaches Lua as UTF-8: U+00E9 becomes the two bytes C3 A9.
    // AddLine reads self.lines, so it has to be called with the chat table as its first argument.
    m_pRecorder->AddChatLine(u"gg \u00e9");
    EXPECT_EQ(lua_gettop(L), iTop);
    ASSERT_EQ(luaL_dostring(L, "return ui.Chat.lines[1]"), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "gg \xc3\xa9");
    lua_pop(L, 1);
    // A chat table whose AddLine fails leaves the stack as it was.
    ASSERT_EQ(luaL_dostring(L, "ui.Chat.AddLine = function() error('full') end"), 0);
    m_pRecorder->AddChatLine(u"x");
    EXPECT_EQ(lua_gettop(L), iTop);

    // Groups 0 to 9 only.
    m_pRecorder->SetSelectionGroup(9, {7, 3});
    // Setting a group out of range is ignored, and reading one gives an empty list. The ids of
    // group 9 come back in the order given, 7 before 3.
    m_pRecorder->SetSelectionGroup(10, {1});
    EXPECT_EQ(m_pRecorder->GetSelectionGroup(9), (CGameUI::TIdList{7, 3}));
    EXPECT_TRUE(m_pRecorder->GetSelectionGroup(10).empty());
    EXPECT_TRUE(m_pRecorder->GetSelectionGroup(-1).empty());
}

// A profile as the online storage keeps it: a u32 1, then the scrambled,
// block-compressed pak whose entry of the nick is the stored var tree.
std::vector<uint8_t> MakeProfileBlob(const char* pszEntry, const char* pszName, uint32_t uFillerBytes = 0,
                                     uint32_t uVersion = 1)
{
    // The blob is built from the inside out: variable tree, binary store, pak, compression,
    // scrambling, and the version word in front. A reader has to undo these layers in the opposite
    // order, so a change in one step here needs its match there.
    CQVarTree kTree;
    kTree.SetVar(CQSID("name", true), str(CQString(pszName)));
    kTree.SetVar(CQSID("level", true), int_(12));
    CQMemFile kStored;
    CQBinStore kStore;
    EXPECT_TRUE(kStore.Write(kTree, kStored));
    // Writing left the position at the end, so the file is rewound before it serves as input. The
    // same goes for the pak and the filler below.
    kStored.Seek(0, 0);

    CQMemFile kPak;
    {
        // The creator lives in a block of its own so that it is destroyed, and done with kPak,
        // before kPak is rewound and compressed.
        CQPakCreator kCreator(&kPak);
        EXPECT_TRUE(kCreator.AddFile(pszEntry, "", &kStored));
        if (uFillerBytes) {
            // Bytes that do not compress, to make the blob large.
            CQMemFile kFiller;
            // A fixed seed gives the same filler on each run. The unsigned arithmetic wraps at 32
            // bits by design, and the top byte is used because the low bits of such a generator
            // repeat after short periods.
            uint32_t uState = 12345u;
            for (uint32_t i = 0; i < uFillerBytes; ++i) {
                uState = uState * 1103515245u + 12345u;
                const uint8_t uByte = uint8_t(uState >> 24);
                kFiller.Write(&uByte, 1);
            }
            kFiller.Seek(0, 0);
            EXPECT_TRUE(kCreator.AddFile("filler.bin", "", &kFiller));
        }
    }
    kPak.Seek(0, 0);
    CQMemFile kPacked;
    // Compression comes before scrambling, since scrambled bytes would hardly shrink. EncodeFile
    // then changes kPacked in place.
    EXPECT_TRUE(CQLZOFile::Compress(&kPak, &kPacked));
    EXPECT_TRUE(CQEncryptedFile::EncodeFile(&kPacked));

    // Four bytes for the version word, then the packed data. The word is copied in the machine's
    // own byte order.
    std::vector<uint8_t> blob(4 + kPacked.GetSize());
    std::memcpy(blob.data(), &uVersion, 4);
    std::memcpy(blob.data() + 4, kPacked.GetBuffer(), kPacked.GetSize());
    return blob;
}

std::string InspectName(CGameUI& kUI)
{
    CQVarObject* pProfile = kUI.GetInspectProfile();
    if (!pProfile)
        return "<none>";
    CQVariant* pName = pProfile->FindVar(CQSID("name", true));
    const str* pText = pName ? str::DynamicCast(pName) : nullptr;
    return pText ? pText->m_Text.GetText() : "<no name>";
}

TEST_F(GameUINotifyTest, ProfileOfAnotherPlayerLoadsUnderItsNick)
{
    const std::vector<uint8_t> blob = MakeProfileBlob("rita", "Rita");
    // Makes sure that the size limit cannot be what decides the loads below.
    ASSERT_LE(blob.size(), size_t(CGameUI::MAX_PROFILE_BYTES));
    // The "-qdr" suffix goes whatever its case.
    EXPECT_TRUE(m_pRecorder->LoadPlayerProfile(blob.data(), uint32_t(blob.size()), "Rita-QDR"));
    // The capital R comes from the stored name variable, not from the nick that was passed in.
    EXPECT_EQ(InspectName(*m_pRecorder), "Rita");
    EXPECT_EQ(Events(), (std::vector<std::string>{"INSPECT_CALLBACK"}));

    const std::vector<uint8_t> other = MakeProfileBlob("olaf", "Olaf");
    // Loaded without releasing the first profile, so the new one has to take its place.
    EXPECT_TRUE(m_pRecorder->LoadPlayerProfile(other.data(), uint32_t(other.size()), "olaf-qdr"));
    EXPECT_EQ(InspectName(*m_pRecorder), "Olaf");
    // The reader's container was never one of the file system's.
    EXPECT_FALSE(g_Files->Exists("PLAYERPROFILE/olaf"));
    m_pRecorder->ReleaseInspectProfile();
    EXPECT_EQ(InspectName(*m_pRecorder), "<none>");
}

TEST_F(GameUINotifyTest, RefusedProfilesLoadNothing)
{
    const std::vector<uint8_t> good = MakeProfileBlob("rita", "Rita");
    // Zeros behind a valid version word, so the first four bytes give no reason to refuse it.
    std::vector<uint8_t> overlong(20001, 0);
    const uint32_t uOne = 1;
    std::memcpy(overlong.data(), &uOne, 4);
    // The filler hardly compresses, which keeps this blob above the limit although its contents
    // are well formed. The assertion below confirms the size.
    const std::vector<uint8_t> big = MakeProfileBlob("rita", "Rita", 30000);
    ASSERT_GT(big.size(), size_t(CGameUI::MAX_PROFILE_BYTES));
    std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    // As long as the good blob and with the right first word, so only unpacking the rest can
    // reveal that it is not a profile.
    std::vector<uint8_t> garbage(good.size(), 0x5A);
    std::memcpy(garbage.data(), &uOne, 4);
    const std::vector<uint8_t> version2 = MakeProfileBlob("rita", "Rita", 0, 2);
    // Its entry "x" is the last part of the nicks "../x" and "a/x". A loader that merely cut the
    // folder off would find the entry, so these cases show that such nicks are refused as a whole.
    const std::vector<uint8_t> traversal = MakeProfileBlob("x", "X");

    // The length is given apart from the bytes, so the first case can offer just 3 bytes of a good
    // blob, fewer than the version word needs. The nick "-qdr" is empty once its suffix is gone.
    const struct
    {
        const char* pszWhat;
        const std::vector<uint8_t>* pBytes;
        uint32_t uLength;
        const char* pszNick;
    } cases[] = {
        {"three bytes", &good, 3, "rita"},
        {"20,001 bytes", &overlong, 20001, "rita"},
        {"a valid profile above the limit", &big, uint32_t(big.size()), "rita"},
        {"a cut profile", &cut, uint32_t(cut.size()), "rita"},
        {"garbage after the word", &garbage, uint32_t(garbage.size()), "rita"},
        {"first word 2", &version2, uint32_t(version2.size()), "rita"},
        {"another nick", &good, uint32_t(good.size()), "olaf"},
        {"a path in the nick", &traversal, uint32_t(traversal.size()), "../x"},
        {"a folder in the nick", &traversal, uint32_t(traversal.size()), "a/x"},
        {"only the suffix", &good, uint32_t(good.size()), "-qdr"},
        {"no nick", &good, uint32_t(good.size()), nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(m_pRecorder->LoadPlayerProfile(c.pBytes->data(), c.uLength, c.pszNick)) << c.pszWhat;
        // No profile was loaded before, so each refusal also has to leave the slot empty, not half
        // filled.
        EXPECT_EQ(InspectName(*m_pRecorder), "<none>") << c.pszWhat;
    }
    EXPECT_FALSE(m_pRecorder->LoadPlayerProfile(nullptr, 100, "rita"));
    // INSPECT_CALLBACK is posted for a loaded profile only. None of the refusals may tell the
    // scripts anything.
    EXPECT_TRUE(Events().empty());
}
}  // namespace
