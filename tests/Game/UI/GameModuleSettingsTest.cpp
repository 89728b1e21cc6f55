// The script module game's settings, display, audio and preference
// functions, run as scripts run them, against a recording display and the
// application's settings list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Audio/DataSounds.h"
#include "Src/Common/Data/Languages.h"
#include "Src/Common/Settings/GameSettings.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/UI/GameModuleSettings.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVarTree.h"
#include "platform/sound/SoundTestDevice.h"
#include "tests/Game/App/FakeAudio.h"
#include "tests/Game/App/GameAppFixture.h"
#include "tests/Game/App/GameModuleCall.h"

namespace
{
// A settings list that starts empty and counts its saves.
class EmptySettings : public IGameSettings
{
public:
    // The tree is reference counted and held through a raw pointer, so the constructor takes the
    // reference that the destructor gives back. The pointer from GetVars is borrowed.
    EmptySettings() : m_pVars(new CQVarTree) { m_pVars->AddRef(); }
    ~EmptySettings() override { m_pVars->Release(); }
    bool Load(const char*) override { return false; }
    void Apply() override {}
    bool Save() override
    {
        ++m_nSaves;
        return true;
    }
    CQVarObject* GetVars() override { return m_pVars; }

    CQVarTree* m_pVars;
    int m_nSaves = 0;
};

// Most setters append a line to one log, so tests can check both which display calls were made and
// in what order. Plain queries answer from the fields and leave no line, which means an empty log
// proves that nothing was changed, not that nothing was asked.
class RecordingDisplay : public IGameDisplaySettings
{
public:
    void EnumModes(std::vector<TDisplayMode>& out) override { out = m_Modes; }
    TDisplayRect GetFullscreenRect() override { return m_Full; }
    void SetFullscreenRect(const TDisplayRect& rect) override { m_Full = rect; Log("fullrect", rect); }
    TDisplayRect GetWindowedRect() override { return m_Windowed; }
    void SetWindowedRect(const TDisplayRect& rect) override { m_Windowed = rect; Log("winrect", rect); }
    bool IsFullscreen() override { return m_bFullscreen; }
    void MoveWindow(const TDisplayRect& rect) override { Log("move", rect); }
    // The flag is updated as well as logged, so a later ApplyVideoSettings in the same test sees
    // the new mode and decides from there.
    void SwitchVideoMode(bool bFullscreen) override
    {
        m_bFullscreen = bFullscreen;
        m_Log.push_back(bFullscreen ? "switch full" : "switch windowed");
    }
    void LayoutWindow(bool bWindowed) override { m_Log.push_back(bWindowed ? "layout windowed" : "layout full"); }
    void SetVSync(bool bOn) override { m_Log.push_back(std::string("vsync ") + (bOn ? "on" : "off")); }
    void SetTextureDetail(int i) override { m_Log.push_back("tex " + std::to_string(i)); }
    void SetShaderDetail(const char* psz) override { m_Log.push_back(std::string("shader ") + psz); }
    void SetForcedLOD(int i) override { m_Log.push_back("lod " + std::to_string(i)); }
    void SetReflections(bool b) override { m_Log.push_back(std::string("reflections ") + (b ? "on" : "off")); }
    void SetPostprocess(bool b) override { m_Log.push_back(std::string("post ") + (b ? "on" : "off")); }
    void SetAnisotropy(int i) override { m_Log.push_back("aniso " + std::to_string(i)); }
    int GetMaxAnisotropy() override { return 16; }
    void SetMultiGpuMode(int i) override { m_Log.push_back("gpu " + std::to_string(i)); }
    // The answer stands for whether a shadow manager took the level. When it is false, the module
    // is expected to store the level in the settings itself.
    bool SetShadowLevel(int i) override
    {
        m_Log.push_back("shadow level " + std::to_string(i));
        return m_bShadowManager;
    }
    void EnableShadows(bool b) override { m_Log.push_back(std::string("shadows ") + (b ? "on" : "off")); }
    // The two modes answer differently on purpose: windowed supports 2 and 4 samples, full screen
    // just 4. A test can thus tell which mode the module asked about.
    bool SupportsMultisample(int iSamples, bool bWindowed) override
    {
        return bWindowed ? iSamples == 2 || iSamples == 4 : iSamples == 4;
    }
    // The arguments are signed changes, not new totals, so the fields have to keep the running
    // sum. These calls are not logged, and a test reads the sums instead.
    void AddEffectBudgets(int iImpacts, int iAttachments) override
    {
        m_llImpacts += iImpacts;
        m_llAttachments += iAttachments;
    }
    void MapBaseToScreen(bool b) override { m_Log.push_back(std::string("base ") + (b ? "screen" : "1280")); }

    void Log(const char* pszWhat, const TDisplayRect& r)
    {
        m_Log.push_back(std::string(pszWhat) + " " + std::to_string(r.m_aiValues[0]) + "," +
                        std::to_string(r.m_aiValues[1]) + "," + std::to_string(r.m_aiValues[2]) + "," +
                        std::to_string(r.m_aiValues[3]));
    }

    std::vector<TDisplayMode> m_Modes;
    TDisplayRect m_Full{{0, 0, 1920, 1080}};
    TDisplayRect m_Windowed{{0, 0, 1024, 768}};
    bool m_bFullscreen = true;
    bool m_bShadowManager = true;
    long long m_llImpacts = 1073741823;
    long long m_llAttachments = 1073741823;
    std::vector<std::string> m_Log;
};

// Preferences and user data are two separate trees, each held by one reference of the account.
// Saves are counted, so a test can tell how often the module wrote the account.
class PrefsAccount : public IPlayerAccount
{
public:
    PrefsAccount() : m_pPrefs(new CQVarTree), m_pData(new CQVarTree)
    {
        m_pPrefs->AddRef();
        m_pData->AddRef();
    }
    ~PrefsAccount() override
    {
        m_pPrefs->Release();
        m_pData->Release();
    }
    CQString GetName() override { return "Rook"; }
    CQObject* GetForce(int) override { return nullptr; }
    void ClearSlots(const char*) override {}
    bool Save() override
    {
        ++m_nSaves;
        return true;
    }
    const TMPPlayerDataList& GetPlayerData() override { return m_Data; }
    CQObject* GetItemObject(int) override { return nullptr; }
    CQVarObject* GetUserData() override { return m_pData; }
    CQVarObject* GetUserPrefs() override { return m_pPrefs; }
    // Both trees are replaced by new ones, so a raw pointer taken earlier no longer leads to the
    // account's data. Tests read the members again after a flush for that reason.
    void ResetUserTrees() override
    {
        m_pPrefs->Release();
        m_pData->Release();
        m_pPrefs = new CQVarTree;
        m_pData = new CQVarTree;
        m_pPrefs->AddRef();
        m_pData->AddRef();
    }

    CQVarTree* m_pPrefs;
    CQVarTree* m_pData;
    TMPPlayerDataList m_Data;
    int m_nSaves = 0;
};

// Runs the chunk with the module's functions in a global table game; its
// first result as text, or "<error> ...".
std::string RunSettingsScript(const char* pszCode)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_newtable(L);
    // The functions come from the registration table under their registered names, so a script
    // here reaches them much as the game's scripts do. A function missing from the table would be
    // nil in the script.
    const CQScriptRegTable& table = GetScriptRegTable();
    for (int i = 0; i < table.GetCount(); ++i) {
        const TScriptReg* pReg = table.GetAt(i);
        // The table and module names can be null, and building a std::string from null is
        // undefined, so each is checked before it is compared.
        if (pReg->m_pszTable && std::string(pReg->m_pszTable) == "game" && pReg->m_pszModule &&
            std::string(pReg->m_pszModule) == "ui") {
            lua_pushcfunction(L, pReg->m_pfnFunction);
            lua_setfield(L, -2, pReg->m_pszName);
        }
    }
    lua_setglobal(L, "game");
    std::string strOut;
    // A chunk that does not compile and one that fails while running both leave their message on
    // top of the stack, so they share a branch. lua_isstring also accepts numbers, which therefore
    // come back as text, while booleans and tables become "<value>".
    if (luaL_loadstring(L, pszCode) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        strOut = std::string("<error> ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
    else
        strOut = lua_isstring(L, -1) ? lua_tostring(L, -1) : (lua_isnil(L, -1) ? "nil" : "<value>");
    // The result has been copied into strOut by now. The text on the stack belongs to the state
    // and is gone once it closes.
    lua_close(L);
    return strOut;
}

class GameModuleSettingsTest : public GameAppFixture
{
protected:
    // The app has to exist before it can be given the settings. The display is set globally
    // instead and points at a member of this fixture, which is why TearDown has to clear it.
    void SetUp() override
    {
        GameAppFixture::SetUp();
        TestGameApp& app = MakeApp();
        m_pSettings = new EmptySettings;
        app.SetSettings(m_pSettings);
        SetGameDisplaySettings(&m_Display);
    }
    // The display pointer and the language are global and would outlast the test. Both are put
    // back before the base fixture ends the app.
    void TearDown() override
    {
        SetGameDisplaySettings(nullptr);
        g_sLanguage = m_strLanguage;
        GameAppFixture::TearDown();
    }
    // The default -12345 stands for "not stored", which lets a test tell a missing setting from
    // one stored as 0.
    int Setting(const char* pszName, int iDefault = -12345)
    {
        return m_pSettings->GetVars()->GetIntDefault(CQSID(pszName, true), iDefault);
    }

    EmptySettings* m_pSettings = nullptr;
    RecordingDisplay m_Display;
    // The language is copied when the fixture is constructed, before a test can change it, so
    // TearDown restores the value from before the test.
    CQString m_strLanguage = g_sLanguage;
};

// table.concat accepts just texts and numbers, so the check also fixes that the switches come back
// as 1 or 0 and not as booleans. The maximum anisotropy of 16 is the display's answer.
TEST_F(GameModuleSettingsTest, EmptySettingsReportTheDefaults)
{
    EXPECT_EQ(RunSettingsScript(
                  "local s = game.GetSettings()\n"
                  "return table.concat({s.window.width, s.window.height, s.fullscreen.width, s.fullscreen.height,"
                  " s.stratfullscreen, s.vsync, s.tex_lod, s.shader_detail, s.models_lod, s.shadow_lod,"
                  " s.effects_lod, s.reflections, s.postprocess, s.multi_sample, s.anisotropy, s.maxanisotropy,"
                  " s.audiovolume, s.audioeffects, s.audiospeech, s.audiomusic, s.audioenabled, s.audiounitack,"
                  " s.audiosubs}, ' ')"),
              "1920 1080 1920 1080 1 0 1 0 0 0 0 1 1 0 4 16 100 100 100 100 1 1 1");
    // Any value other than zero is reported as 1, so scripts see a plain switch even when 7 is
    // stored.
    m_pSettings->GetVars()->SetInt(CQSID("start_fullscreen", true), 7);
    EXPECT_EQ(RunSettingsScript("return game.GetSettings().stratfullscreen"), "1");
    m_pSettings->GetVars()->SetInt(CQSID("start_fullscreen", true), 0);
    EXPECT_EQ(RunSettingsScript("return game.GetSettings().stratfullscreen"), "0");
}

TEST_F(GameModuleSettingsTest, SaveSettingsStoresKnownKeysAndSaves)
{
    // The rectangle is left, top, right, bottom, so the size is 810 - 10 = 800 by 620 - 20 = 600.
    // The table also mixes numbers, a number as text, an unknown name and a numeric key, none of
    // which may stop the known keys from being stored.
    EXPECT_EQ(RunSettingsScript("game.SaveSettings({rect_fullscreen = '10, 20, 810, 620', start_fullscreen = '0',"
                                " audiomusic = 40, vsync = 2.9, anisotropy = 'x', unknown = 5, [3] = 1})"
                                " local s = game.GetSettings()"
                                " return s.fullscreen.width .. ' ' .. s.fullscreen.height .. ' ' .."
                                " s.stratfullscreen"),
              "800 600 0");
    EXPECT_EQ(Setting("audiomusic"), 40);
    // 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(Setting("vsync"), 2);
    // Not a number: 0.
    EXPECT_EQ(Setting("anisotropy"), 0);
    EXPECT_EQ(Setting("unknown"), -12345);
    // One call writes the settings once, however many keys the table holds.
    EXPECT_EQ(m_pSettings->m_nSaves, 1);
    // A rectangle of three numbers is not one.
    RunSettingsScript("game.SaveSettings({rect_fullscreen = '1, 2, 3'})");
    EXPECT_EQ(RunSettingsScript("return game.GetSettings().fullscreen.width"), "800");
}

TEST_F(GameModuleSettingsTest, AudioVolumesBecomeAttenuations)
{
    // The engine may already be running from elsewhere in the test program. This is remembered
    // first, so that the end of the test shuts down only what it started itself.
    const bool bStartedHere = !NiMainIsStarted();
    NiMainStartup();
    SoundTestDevice::Install();
    FakeStartingAudio audio(reinterpret_cast<void*>(0x1234));
    ASSERT_TRUE(audio.Startup());
    // The settings functions are given no audio system, so the fake has to be the current one for
    // them to reach its sources.
    ASSERT_EQ(NiAudioSystem::GetAudioSystem(), &audio);
    struct TCase
    {
        int m_iMaster, m_iMusic, m_iEnabled;
        int32_t m_iExpected;  // hundredths of a decibel
    };
    // (50 * 50 / 100) * 3500 / 100 - 3500 = 25 * 35 - 3500 = -2625; a zero
    // percent gives -3500, which is silence.
    const TCase aCases[] = {{50, 50, 1, -2625}, {0, 100, 1, -10000}, {100, 0, 1, -10000}, {100, 100, 1, 0}};
    // The sources are made anew for each case, so no volume is carried over from the case before.
    // For 50 and 50 the music gets -2625, but the effects at 100 percent get 50 * 35 - 3500 =
    // -1750.
    for (const TCase& c : aCases) {
        FakeStartingSource music(NiAudioSource::TYPE_AMBIENT, true);
        music.SetGameKind(SOUND_MUSIC);
        FakeStartingSource effect(NiAudioSource::TYPE_AMBIENT, true);
        effect.SetGameKind(SOUND_EFFECTS);
        const std::string strCode = "game.SaveSettings({audiovolume = " + std::to_string(c.m_iMaster) +
                                    ", audiomusic = " + std::to_string(c.m_iMusic) + ", audioeffects = 100})";
        RunSettingsScript(strCode.c_str());
        EXPECT_EQ(music.GetVolume(), c.m_iExpected) << c.m_iMaster << " " << c.m_iMusic;
        // Effects at 100: the master alone.
        EXPECT_EQ(effect.GetVolume(), c.m_iMaster == 0 ? -10000 : c.m_iMaster * 35 - 3500);
    }
    {
        // Sources list themselves with the audio system.
        FakeStartingSource music(NiAudioSource::TYPE_AMBIENT, true);
        // Switching audio off has to stop a source once, not merely turn its volume down. The
        // source lives in its own block so that it is gone before the audio system shuts down
        // below.
        RunSettingsScript("game.SaveSettings({audioenabled = 0})");
        EXPECT_EQ(music.m_iStops, 1);
    }
    // The end runs in reverse order of the start: the audio system, then the test device, then the
    // engine.
    audio.Shutdown();
    SoundTestDevice::Uninstall();
    if (bStartedHere)
        NiMainShutdown();
}

// A key missing from the table takes the function's own default, and that value is then compared
// with the stored setting. Leaving a key out is therefore not the same as leaving its setting
// alone.
TEST_F(GameModuleSettingsTest, ApplyVideoSettingsActsOnChangedValuesOnly)
{
    // An empty table: its own vsync default 1 differs from the setting's 0,
    // and its texture detail default 0 from the setting's 1.
    RunSettingsScript("game.ApplyVideoSettings({})");
    EXPECT_EQ(m_Display.m_Log, (std::vector<std::string>{"tex 0", "vsync on"}));
    m_Display.m_Log.clear();
    // The two settings are set to the function's own defaults, so from here on a call that leaves
    // out vsync or tex_lod does not log them.
    m_pSettings->GetVars()->SetInt(CQSID("vsync", true), 1);
    m_pSettings->GetVars()->SetInt(CQSID("tex_lod", true), 0);
    // The log follows the module's fixed order, since a Lua table keeps none. Some values are
    // translated on the way: model level 1 forces LOD -1, and shadow level 2 switches the shadows
    // off while level 1, further down, switches them on.
    RunSettingsScript("game.ApplyVideoSettings({anisotropy = 8, postprocess = 0, reflections = 0, shadow_lod = 2,"
                      " models_lod = 1, shader_detail = 3, vsync = 0})");
    EXPECT_EQ(m_Display.m_Log, (std::vector<std::string>{"aniso 8", "post off", "reflections off",
                                                         "shadow level 2", "shadows off", "lod -1", "shader 3",
                                                         "vsync off"}));
    // Applying writes no settings, except the shadow level without a manager.
    EXPECT_EQ(Setting("anisotropy"), -12345);
    m_Display.m_bShadowManager = false;
    m_Display.m_Log.clear();
    RunSettingsScript("game.ApplyVideoSettings({shadow_lod = 1, models_lod = 2, tex_lod = 0, vsync = 1})");
    EXPECT_EQ(m_Display.m_Log, (std::vector<std::string>{"shadow level 1", "shadows on", "lod 2"}));
    // The display refused the level, so the module stored it. The anisotropy above was accepted
    // and left the settings untouched.
    EXPECT_EQ(Setting("shadow_lod"), 1);
}

TEST_F(GameModuleSettingsTest, EffectsLevelMovesTheBudgets)
{
    const long long llUnlimited = 1073741823;
    // vsync = 0 and tex_lod = 1 equal the defaults of the empty settings and are passed just to
    // keep those two steps quiet. Going from level 0 to 1 changes the sums by 10 and 50 less the
    // unlimited amount, which leaves 10 impacts and 50 attachments.
    RunSettingsScript("game.ApplyVideoSettings({effects_lod = 1, vsync = 0, tex_lod = 1})");
    EXPECT_EQ(m_Display.m_llImpacts, llUnlimited - (llUnlimited - 10));
    EXPECT_EQ(m_Display.m_llAttachments, llUnlimited - (llUnlimited - 50));
    // Applying does not store the level, so the test stores it by hand. Without this the next call
    // would find level 0 on both sides and change nothing.
    m_pSettings->GetVars()->SetInt(CQSID("effects_lod", true), 1);
    RunSettingsScript("game.ApplyVideoSettings({effects_lod = 0, vsync = 0, tex_lod = 1})");
    EXPECT_EQ(m_Display.m_llImpacts, llUnlimited);
    EXPECT_EQ(m_Display.m_llAttachments, llUnlimited);
    // The sums move by the difference between two levels and are not set outright. Going from the
    // stored 2 to 7 therefore takes 5 impacts and 20 attachments off sums that stand at the
    // unlimited amount.
    m_pSettings->GetVars()->SetInt(CQSID("effects_lod", true), 2);
    RunSettingsScript("game.ApplyVideoSettings({effects_lod = 7, vsync = 0, tex_lod = 1})");
    EXPECT_EQ(m_Display.m_llImpacts, llUnlimited - 5);
    EXPECT_EQ(m_Display.m_llAttachments, llUnlimited - 20);
}

// The steps depend on each other: the display starts in full screen, the second call makes it
// windowed, and the third has a mode to switch back from.
TEST_F(GameModuleSettingsTest, ApplyVideoSettingsSwitchesTheMode)
{
    const char* pszKeep = "vsync = 0, tex_lod = 1";
    // The same full-screen rectangle while full screen: nothing.
    RunSettingsScript((std::string("game.ApplyVideoSettings({fulscreen = 1, rc = '0,0,1920,1080', ") + pszKeep + "})").c_str());
    EXPECT_TRUE(m_Display.m_Log.empty());
    // Windowed: the window goes to (0, 0) at its client size, the mode
    // switches from full screen.
    RunSettingsScript((std::string("game.ApplyVideoSettings({fulscreen = 0, rc = '100,50,900,650', ") + pszKeep + "})").c_str());
    // The size is 900 - 100 = 800 by 650 - 50 = 600. The rectangle is stored with its own
    // position, yet the window moves to the origin, once before the mode switch and once after it.
    EXPECT_EQ(m_Display.m_Log, (std::vector<std::string>{"winrect 100,50,900,650", "move 0,0,800,600",
                                                         "switch windowed", "move 0,0,800,600", "layout windowed"}));
    m_Display.m_Log.clear();
    RunSettingsScript((std::string("game.ApplyVideoSettings({fulscreen = '1', rc = '0,0,1280,720', ") + pszKeep + "})").c_str());
    EXPECT_EQ(m_Display.m_Log, (std::vector<std::string>{"fullrect 0,0,1280,720", "move 0,0,1280,720",
                                                         "switch full", "layout full"}));
    // No "rc": the mode stays.
    m_Display.m_Log.clear();
    RunSettingsScript((std::string("game.ApplyVideoSettings({fulscreen = 0, ") + pszKeep + "})").c_str());
    EXPECT_TRUE(m_Display.m_Log.empty());
}

TEST_F(GameModuleSettingsTest, DisplayModesAndMultisampling)
{
    // The list tries several reasons for leaving a mode out. 640x480 is dropped, the doubled
    // 800x600 appears once, 1024x768 comes from its 32-bit entry and not the 16-bit one, and
    // 1152x864 is not offered.
    m_Display.m_Modes = {{640, 480, 32}, {800, 600, 32}, {800, 600, 32}, {1024, 768, 16},
                         {1024, 768, 32}, {1280, 720, 32}, {1280, 1024, 32}, {1152, 864, 32}};
    EXPECT_EQ(RunSettingsScript("local t = {} for _, m in ipairs(game.EnumDisplaySettings()) do"
                                " t[#t + 1] = m.width .. 'x' .. m.height end return table.concat(t, ' ')"),
              "800x600 1024x768 1280x720 1280x1024");
    // With nothing but a 16-bit mode the result is an empty table and not nil, so a script can
    // still loop over it.
    m_Display.m_Modes = {{1024, 768, 16}};
    EXPECT_EQ(RunSettingsScript("return #game.EnumDisplaySettings()"), "0");
    EXPECT_EQ(RunSettingsScript("local t = {} for i = 2, 16 do if game.GetMultisamplingList(true)[i] then"
                                " t[#t + 1] = i end end return table.concat(t, ' ')"),
              "2 4");
    // Without an argument the full-screen answers are given. The list has an entry for each count
    // from 2 to 16, which makes 15, and an unsupported count holds false instead of being absent.
    EXPECT_EQ(RunSettingsScript("local l = game.GetMultisamplingList() local n = 0 for k, v in pairs(l) do"
                                " n = n + 1 end return n .. ' ' .. tostring(l[4]) .. ' ' .. tostring(l[2])"),
              "15 true false");
}

TEST_F(GameModuleSettingsTest, LanguageAndMovieQuality)
{
    // A language with a region gives three values: the part before the hyphen, the part after it
    // and the whole. Without a hyphen there is just the one value.
    g_sLanguage = "pt-BR";
    EXPECT_EQ(RunSettingsScript("return table.concat({game.GetLang()}, ' ')"), "pt BR pt-BR");
    g_sLanguage = "en";
    EXPECT_EQ(RunSettingsScript("return table.concat({game.GetLang()}, ' ')"), "en");
    g_sLanguage = "";
    EXPECT_EQ(RunSettingsScript("return table.concat({game.GetLang()}, ' ')"), "en");
    EXPECT_EQ(RunSettingsScript("return game.GetMoviePreferredQuality()"), "nil");
    // No movie widget: a skip percentage of 0, so the good quality.
    EXPECT_EQ(RunSettingsScript("return game.CalcMoviePreferredQuality()"), "1");
    // The calculated quality is remembered and can be read back, though it was nil before the
    // calculation. No save of the settings goes with it.
    EXPECT_EQ(RunSettingsScript("return game.GetMoviePreferredQuality()"), "1");
    EXPECT_EQ(m_pSettings->m_nSaves, 0);
    // A missing argument counts as false, so the second call returns to the 1280 base.
    RunSettingsScript("game.MapBaseToScreen(true) game.MapBaseToScreen()");
    EXPECT_EQ(m_Display.m_Log, (std::vector<std::string>{"base screen", "base 1280"}));
}

TEST_F(GameModuleSettingsTest, PreferencesRoundTripThroughTheAccount)
{
    // Without an account the preferences have nowhere to go. Saving does nothing and loading gives
    // nil, and neither raises an error.
    EXPECT_EQ(RunSettingsScript("game.SaveUserPrefs('p', {1}) return game.LoadUserPrefs('p')"), "nil");
    PrefsAccount* pAccount = new PrefsAccount;
    m_pApp->SetPlayerAccount(pAccount);
    RunSettingsScript("game.SaveUserPrefs('keys', {10, 20, [-5] = 'minus', text = '12', name = 'Rook',"
                      " nested = {deep = {x = 3}}, flag = true})");
    EXPECT_EQ(pAccount->m_nSaves, 1);
    CQVarObjectPtr spKeys = pAccount->m_pPrefs->GetChild(CQSID("keys", true), false);
    ASSERT_TRUE(spKeys.Get());
    int iValue = 0;
    // The positions of a Lua list become numeric ids, so the first element is found under 1 and
    // not 0.
    EXPECT_TRUE(spKeys->GetInt(CQSID::FromNumber(1), iValue));
    EXPECT_EQ(iValue, 10);
    EXPECT_TRUE(spKeys->GetInt(CQSID::FromNumber(2), iValue));
    EXPECT_EQ(iValue, 20);
    // A text holding a number is stored as the number.
    EXPECT_TRUE(spKeys->GetInt(CQSID("text", true), iValue));
    EXPECT_EQ(iValue, 12);
    EXPECT_FALSE(spKeys->HasVar(CQSID("flag", true)));
    // Numeric keys come back as numbers, the negative one included, and nested tables are rebuilt.
    // The boolean was never stored and is nil, and the text '12' returns as the number it was
    // stored as.
    EXPECT_EQ(RunSettingsScript("local t = game.LoadUserPrefs('keys')\n"
                                "return table.concat({t[1], t[2], t[-5], t.text, t.name, t.nested.deep.x,"
                                " tostring(t.flag), type(next(t))}, ' ')"),
              "10 20 minus 12 Rook 3 nil number");
    // Saving again replaces the entry whole.
    RunSettingsScript("game.SaveUserPrefs('keys', {only = 1})");
    EXPECT_EQ(RunSettingsScript("local t = game.LoadUserPrefs('keys') return tostring(t[1]) .. ' ' .. t.only"),
              "nil 1");
    EXPECT_EQ(RunSettingsScript("return game.LoadUserPrefs('missing')"), "nil");
    EXPECT_EQ(RunSettingsScript("return game.LoadUserPrefs('')"), "nil");
    EXPECT_EQ(RunSettingsScript("return type(game.LoadUserData('none'))"), "table");
    EXPECT_EQ(RunSettingsScript("return game.LoadUserData('')"), "nil");
    // The value is put straight into the account's data tree, which the scripts here can read but
    // have no function to write. Unlike a missing preference, a missing data entry gave an empty
    // table above.
    pAccount->m_pData->GetChild(CQSID("Missions", true), true)->SetInt(CQSID("won", true), 4);
    EXPECT_EQ(RunSettingsScript("return game.LoadUserData('Missions').won"), "4");
    RunSettingsScript("game.FlushAccount()");
    // Three saves are the two SaveUserPrefs calls and the flush. Loading does not save.
    EXPECT_EQ(pAccount->m_nSaves, 3);
    EXPECT_EQ(RunSettingsScript("return game.LoadUserPrefs('keys')"), "nil");
    EXPECT_EQ(RunSettingsScript("return next(game.LoadUserData('Missions'))"), "nil");
}

// A table met again while it is being stored is written as an empty table, both directly under
// itself and deeper down, so the storing always ends. The depth limit counts the outermost table
// as the first level: v = 1 sits there and v = 32 in the last one kept.
TEST_F(GameModuleSettingsTest, CyclicAndDeepTablesEnd)
{
    PrefsAccount* pAccount = new PrefsAccount;
    m_pApp->SetPlayerAccount(pAccount);
    // A table that holds itself is entered once.
    EXPECT_EQ(RunSettingsScript("local t = {a = 1} t.self = t t.other = {back = t, b = 2}\n"
                                "game.SaveUserPrefs('c', t) local r = game.LoadUserPrefs('c')\n"
                                "return r.a .. ' ' .. r.other.b .. ' ' .. type(r.self) .. ' ' .."
                                " tostring(next(r.self)) .. ' ' .. tostring(next(r.other.back))"),
              "1 2 table nil nil");
    // Forty levels: the 32nd is kept, deeper ones are dropped.
    EXPECT_EQ(RunSettingsScript("local root = {} local t = root for i = 1, 40 do t.v = i t.n = {} t = t.n end\n"
                                "game.SaveUserPrefs('d', root) local r = game.LoadUserPrefs('d') local last = 0\n"
                                "while r and r.v do last = r.v r = r.n end return last"),
              "32");
}

TEST_F(GameModuleSettingsTest, NoArgumentRaisesAnError)
{
    const char* const apszNames[] = {"EnumDisplaySettings", "GetSettings", "SaveSettings", "ApplyVideoSettings",
                                     "GetMultisamplingList", "GetMoviePreferredQuality",
                                     "CalcMoviePreferredQuality", "MapBaseToScreen", "GetLang", "SaveUserPrefs",
                                     "LoadUserPrefs", "LoadUserData", "FlushAccount"};
    const char* const apszArgs[] = {"nil", "1", "'text'", "{}", "{}, 'x', 2", "'p', 5", "{rc = {}, fulscreen = {}}"};
    // The first pass has a display but no account, the second an account but no display, so each
    // function is also tried without the object it may need.
    for (int iPass = 0; iPass < 2; ++iPass) {
        if (iPass == 1) {
            m_pApp->SetPlayerAccount(new PrefsAccount);
            SetGameDisplaySettings(nullptr);
        }
        for (const char* pszName : apszNames)
            for (const char* pszArgs : apszArgs) {
                const std::vector<std::string> values = CallModule(pszName, pszArgs);
                // A script error comes back as text that begins with "<", so such text is refused,
                // with "<table>" as the exception because a table is a proper result here.
                ASSERT_TRUE(values.empty() || values[0].rfind("<", 0) != 0 || values[0] == "<table>")
                    << pszName << "(" << pszArgs << "): " << values[0];
            }
    }
}
}  // namespace
