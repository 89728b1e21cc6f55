// The script module game's settings, display modes, audio volumes, movie
// quality, language and the player's preference tables. A function whose
// input is wrong or whose object is missing gives no value.
#include "Src/Game/UI/GameModuleSettings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <lua.hpp>

#include "Src/Common/Audio/DataSounds.h"
#include "Src/Common/Data/Languages.h"
#include "Src/Common/Settings/GameSettings.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Profiles/IPlayerAccount.h"
#include "Src/Game/UI/UIModelWidgets.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQVarObject.h"
#include "library/script/TScriptReg.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"

namespace
{
// Gives scripts their view of the game's settings: handlers registered under the module game read
// and change stored settings, the display, sound volumes, the language code and the player's
// preference tables. Stored settings live in one var object of the application, while display work
// goes through an interface that SetGameDisplaySettings can replace and that is looked up again on
// each call. ApplyVideoSettings finds what changed by comparing the script's table with the stored
// settings, so a script must call it before SaveSettings writes the new values, or no difference
// is left to apply. Preferences pass between Lua tables and var objects through the two recursive
// converters near the end.
IGameDisplaySettings* s_pDisplayOverride = nullptr;

// Null when the application, its settings or their var object is missing. Readers then fall back
// to defaults through SettingOr and SettingRect.
CQVarObject* SettingsVars()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IGameSettings* pSettings = pApp ? pApp->GetSettings() : nullptr;
    return pSettings ? pSettings->GetVars() : nullptr;
}

// The default covers two cases alike: no settings object, and a settings object without this name.
int SettingOr(CQVarObject* pVars, const char* pszName, int iDefault)
{
    return pVars ? pVars->GetIntDefault(CQSID(pszName, true), iDefault) : iDefault;
}

// A script number truncated toward zero into the int range (NaN gives 0).
int TruncScriptNumber(lua_Number d)
{
    // NaN is the one value that differs from itself. It would fail both range tests below and
    // reach the cast.
    if (!(d == d))
        return 0;
    if (d >= 2147483647.0)
        return 2147483647;
    if (d <= -2147483648.0)
        return static_cast<int>(-2147483647 - 1);
    return static_cast<int>(d);
}

// A number, or a text holding one; false for anything else.
bool ScriptNumberAt(lua_State* L, int iIndex, int& rValue)
{
    const int iType = lua_type(L, iIndex);
    if (iType != LUA_TNUMBER && iType != LUA_TSTRING)
        return false;
    if (!lua_isnumber(L, iIndex))
        return false;
    rValue = TruncScriptNumber(lua_tonumber(L, iIndex));
    return true;
}

// The value as text without changing it on the stack (numbers print as Lua
// prints them); empty for other kinds.
CQString ScriptValueText(lua_State* L, int iIndex)
{
    const int iType = lua_type(L, iIndex);
    if (iType != LUA_TNUMBER && iType != LUA_TSTRING)
        return CQString();
    // lua_tostring turns a number into a string in place. Working on a pushed copy keeps the
    // caller's slot a number, so the later LUA_TNUMBER tests on the same value still hold.
    lua_pushvalue(L, iIndex);
    CQString text(lua_tostring(L, -1));
    lua_pop(L, 1);
    return text;
}

// A decimal integer of the text, clamped to the int range; 0 when none.
int ParseSettingInt(const char* pszText)
{
    errno = 0;
    const long long ll = std::strtoll(pszText ? pszText : "", nullptr, 10);
    if (ll > 2147483647LL)
        return 2147483647;
    if (ll < -2147483648LL)
        return static_cast<int>(-2147483647 - 1);
    return static_cast<int>(ll);
}

// Four comma-separated integers; false when the text holds fewer.
bool ParseSettingRect(const char* pszText, TDisplayRect& rRect)
{
    const char* p = pszText;
    if (!p)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            while (*p == ' ')
                ++p;
            if (*p != ',')
                return false;
            ++p;
        }
        char* pEnd = nullptr;
        // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call
        // would otherwise reject a good number.
        errno = 0;
        const long long ll = std::strtoll(p, &pEnd, 10);
        if (pEnd == p || errno == ERANGE || ll > 2147483647LL || ll < -2147483648LL)
            return false;
        rRect.m_aiValues[i] = static_cast<int32_t>(ll);
        p = pEnd;
    }
    return true;
}

// The values are read into a separate array first, so a failed GetLRect leaves the default whole.
TDisplayRect SettingRect(CQVarObject* pVars, const char* pszName, const TDisplayRect& kDefault)
{
    TDisplayRect rect = kDefault;
    int aiValues[4];
    if (pVars && pVars->GetLRect(CQSID(pszName, true), aiValues))
        for (int i = 0; i < 4; ++i)
            rect.m_aiValues[i] = aiValues[i];
    return rect;
}

void StoreSettingRect(CQVarObject& kVars, const char* pszName, const TDisplayRect& rect)
{
    TVarRect kRect;
    kRect.iLeft = rect.m_aiValues[0];
    kRect.iTop = rect.m_aiValues[1];
    kRect.iRight = rect.m_aiValues[2];
    kRect.iBottom = rect.m_aiValues[3];
    SetVarRect(kRect, kVars, CQSID(pszName, true));
}

// Expects the table on top of the stack and leaves it there: once the value is pushed the table
// sits at -2, and lua_setfield pops the value.
void SetTableInt(lua_State* L, const char* pszKey, int iValue)
{
    lua_pushnumber(L, iValue);
    lua_setfield(L, -2, pszKey);
}

// Rectangle extents in 64 bits: a stored rectangle may hold any ints.
void PushRectSize(lua_State* L, const TDisplayRect& rect)
{
    lua_newtable(L);
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(rect.m_aiValues[2]) - rect.m_aiValues[0]));
    lua_setfield(L, -2, "width");
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(rect.m_aiValues[3]) - rect.m_aiValues[1]));
    lua_setfield(L, -2, "height");
}

// A video setting has two defaults because the stored side and the script's side are filled in
// separately. With a stored anisotropy of 8 and a script table that omits it, the old value is 8
// and the new one 4, so 4 is applied: omitting a name does not mean leaving it alone.
struct TVideoSetting
{
    const char* m_pszName;
    int m_iSettingDefault;  // what GetSettings reports when absent
    int m_iTableDefault;    // what ApplyVideoSettings assumes
};

// In the order ApplyVideoSettings compares them.
const TVideoSetting s_aVideoSettings[] = {
    {"anisotropy", 4, 4},   {"postprocess", 1, 1},   {"reflections", 1, 1}, {"shadow_lod", 0, 0},
    {"tex_lod", 1, 0},      {"models_lod", 0, 0},    {"shader_detail", 0, 0}, {"effects_lod", 0, 0},
    {"vsync", 0, 1},        {"multi_sample", 0, 0},
};

// ScriptGetSettings uses the result without a null test, so a video name added to its list must
// also be added to s_aVideoSettings.
const TVideoSetting* FindVideoSetting(const char* pszName)
{
    for (const TVideoSetting& setting : s_aVideoSettings)
        if (std::strcmp(setting.m_pszName, pszName) == 0)
            return &setting;
    return nullptr;
}

//------------------------------------------------------------------------
// Display modes and settings

int ScriptEnumDisplaySettings(lua_State* L)
{
    std::vector<TDisplayMode> modes;
    if (IGameDisplaySettings* pDisplay = GetGameDisplaySettings())
        pDisplay->EnumModes(modes);
    lua_newtable(L);
    // Starting just below 800 by 600 drops smaller modes, and remembering the last kept mode drops
    // repeats that differ only in something else, such as refresh rate. A mode passes if either
    // side exceeds the last kept one: after 1280 by 720, 1024 by 768 is kept for its height, while
    // a second 1280 by 720 is not. The result therefore depends on the order of EnumModes.
    int iLastWidth = 799, iLastHeight = 599, n = 0;
    for (const TDisplayMode& mode : modes) {
        if (mode.m_iBits != 32 || (mode.m_iWidth <= iLastWidth && mode.m_iHeight <= iLastHeight))
            continue;
        iLastWidth = mode.m_iWidth;
        iLastHeight = mode.m_iHeight;
        lua_newtable(L);
        SetTableInt(L, "width", mode.m_iWidth);
        SetTableInt(L, "height", mode.m_iHeight);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// Builds one table from the stored values, with defaults for absent names, so a script gets a full
// set of keys even without a settings object. Without a display the rectangle falls back to zeros
// and maxanisotropy to 4.
int ScriptGetSettings(lua_State* L)
{
    CQVarObject* pVars = SettingsVars();
    IGameDisplaySettings* pDisplay = GetGameDisplaySettings();
    const TDisplayRect kFull = SettingRect(pVars, "rect_fullscreen", pDisplay ? pDisplay->GetFullscreenRect()
                                                                              : TDisplayRect());
    lua_newtable(L);
    PushRectSize(L, kFull);
    lua_setfield(L, -2, "window");
    PushRectSize(L, kFull);
    lua_setfield(L, -2, "fullscreen");
    SetTableInt(L, "stratfullscreen", SettingOr(pVars, "start_fullscreen", 1) != 0 ? 1 : 0);
    for (const char* pszName : {"vsync", "tex_lod", "shader_detail", "models_lod", "shadow_lod", "effects_lod",
                                "reflections", "postprocess", "multi_sample", "anisotropy"})
        SetTableInt(L, pszName, SettingOr(pVars, pszName, FindVideoSetting(pszName)->m_iSettingDefault));
    SetTableInt(L, "maxanisotropy", pDisplay ? pDisplay->GetMaxAnisotropy() : 4);
    for (const char* pszName : {"audiovolume", "audioeffects", "audiospeech", "audiomusic"})
        SetTableInt(L, pszName, SettingOr(pVars, pszName, 100));
    for (const char* pszName : {"audioenabled", "audiounitack", "audiosubs"})
        SetTableInt(L, pszName, SettingOr(pVars, pszName, 1));
    return 1;
}

// Merges the script's table into the stored settings: names missing from the table keep their
// stored value and unknown names are ignored. The sound volumes take effect at once; display
// changes do not, as those belong to ScriptApplyVideoSettings.
int ScriptSaveSettings(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    IGameSettings* pSettings = pApp ? pApp->GetSettings() : nullptr;
    CQVarObject* pVars = pSettings ? pSettings->GetVars() : nullptr;
    if (!pVars || !lua_istable(L, 1))
        return 0;
    // These names accept a number or a text, so 80 and "80" both store 80. A boolean has no text
    // here and stores 0.
    static const char* const s_apszParsed[] = {"start_fullscreen", "audiovolume", "audioeffects", "audiospeech",
                                               "audiomusic"};
    // These names accept real Lua numbers only. Any other kind, even the text "1", stores 0.
    static const char* const s_apszNumbers[] = {"audioenabled", "audiounitack", "audiosubs", "vsync", "reflections",
                                                "postprocess", "tex_lod", "shader_detail", "models_lod",
                                                "shadow_lod", "effects_lod", "anisotropy", "multi_sample"};
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // Only string keys are read as text. lua_tostring on a number key would change the key in
        // place and confuse the next lua_next.
        if (lua_type(L, -2) == LUA_TSTRING) {
            const char* pszKey = lua_tostring(L, -2);
            if (std::strcmp(pszKey, "rect_fullscreen") == 0 || std::strcmp(pszKey, "rect_windowed") == 0) {
                TDisplayRect rect;
                // A text that does not parse leaves the stored rectangle as it was.
                if (ParseSettingRect(ScriptValueText(L, -1).GetText(), rect))
                    StoreSettingRect(*pVars, pszKey, rect);
            }
            for (const char* pszName : s_apszParsed)
                if (std::strcmp(pszKey, pszName) == 0)
                    pVars->SetInt(CQSID(pszName, true), ParseSettingInt(ScriptValueText(L, -1).GetText()));
            for (const char* pszName : s_apszNumbers)
                if (std::strcmp(pszKey, pszName) == 0) {
                    int iValue = 0;
                    if (lua_type(L, -1) == LUA_TNUMBER)
                        iValue = TruncScriptNumber(lua_tonumber(L, -1));
                    pVars->SetInt(CQSID(pszName, true), iValue);
                }
        }
        // Pops the value and keeps the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
    }
    pSettings->Save();
    ApplyAudioSettings(*pVars);
    return 0;
}

// Maps the setting to the scene's level index: 0 forces index 0, 1 lets each node choose and 2
// forces index 2. Other values change nothing.
void ApplyModelsLOD(IGameDisplaySettings& kDisplay, int iValue)
{
    if (iValue == 0)
        kDisplay.SetForcedLOD(0);
    else if (iValue == 1)
        kDisplay.SetForcedLOD(-1);
    else if (iValue == 2)
        kDisplay.SetForcedLOD(2);
}

// Passes one changed setting to the display. iOld matters only to effects_lod, whose budgets are
// changed by difference. Reflections and postprocess are on for exactly 1, while vsync is on for
// any value but 0.
void ApplyVideoSetting(IGameDisplaySettings& kDisplay, CQVarObject* pVars, const char* pszName, int iOld, int iNew)
{
    if (std::strcmp(pszName, "anisotropy") == 0) {
        kDisplay.SetAnisotropy(iNew);
    } else if (std::strcmp(pszName, "postprocess") == 0) {
        kDisplay.SetPostprocess(iNew == 1);
    } else if (std::strcmp(pszName, "reflections") == 0) {
        kDisplay.SetReflections(iNew == 1);
    } else if (std::strcmp(pszName, "shadow_lod") == 0) {
        // Without a shadow manager the level cannot be applied to the map, so it is written to the
        // stored settings instead. The shadow switch below is set in either case, on for levels 0
        // and 1.
        if (!kDisplay.SetShadowLevel(iNew) && pVars)
            pVars->SetInt(CQSID("shadow_lod", true), iNew);
        kDisplay.EnableShadows(iNew == 0 || iNew == 1);
    } else if (std::strcmp(pszName, "tex_lod") == 0) {
        kDisplay.SetTextureDetail(iNew);
    } else if (std::strcmp(pszName, "models_lod") == 0) {
        ApplyModelsLOD(kDisplay, iNew);
    } else if (std::strcmp(pszName, "shader_detail") == 0) {
        char szDetail[32];
        std::snprintf(szDetail, sizeof(szDetail), "%d", iNew);
        kDisplay.SetShaderDetail(szDetail);
    } else if (std::strcmp(pszName, "effects_lod") == 0) {
        int iOldImpacts, iOldAttachments, iNewImpacts, iNewAttachments;
        // AddEffectBudgets takes changes, not totals, so the old level's limits are subtracted
        // from the new ones. Going from level 1 to 2 adds 5 - 10 = -5 impacts and 20 - 50 = -30
        // attachments. A wrong iOld would leave the budgets shifted from then on.
        EffectBudgetsOfLevel(iOld, iOldImpacts, iOldAttachments);
        EffectBudgetsOfLevel(iNew, iNewImpacts, iNewAttachments);
        kDisplay.AddEffectBudgets(iNewImpacts - iOldImpacts, iNewAttachments - iOldAttachments);
    } else if (std::strcmp(pszName, "vsync") == 0) {
        kDisplay.SetVSync(iNew != 0);
    } else if (std::strcmp(pszName, "multi_sample") == 0) {
        kDisplay.SetMultiGpuMode(iNew);
    }
}

// Does nothing when the wanted mode and rectangle are already in place, unless bForce asks for the
// switch anyway. The new rectangle is stored before the window is moved and the video mode
// switched, and the layout comes last, when the window has its final size.
void SwitchDisplayMode(IGameDisplaySettings& kDisplay, bool bFullscreen, const TDisplayRect& rc, bool bForce)
{
    // Read before any change, because the tests below need the mode the window was in on entry.
    const bool bWasFullscreen = kDisplay.IsFullscreen();
    if (bFullscreen) {
        if (!bForce && rc == kDisplay.GetFullscreenRect() && bWasFullscreen)
            return;
        kDisplay.SetFullscreenRect(rc);
        kDisplay.MoveWindow(rc);
        kDisplay.SwitchVideoMode(true);
        kDisplay.LayoutWindow(false);
        return;
    }
    if (!bForce && rc == kDisplay.GetWindowedRect() && !bWasFullscreen)
        return;
    kDisplay.SetWindowedRect(rc);
    // The window's size is its client size: no frame to add.
    TDisplayRect kPlaced;
    // Only the size is kept and the corner goes to 0, 0: the rectangle 100, 50, 1124, 818 is
    // placed as 0, 0, 1024, 768. The subtraction is done in 64 bits since extreme edges would
    // overflow an int.
    kPlaced.m_aiValues[2] = static_cast<int32_t>(static_cast<int64_t>(rc.m_aiValues[2]) - rc.m_aiValues[0]);
    kPlaced.m_aiValues[3] = static_cast<int32_t>(static_cast<int64_t>(rc.m_aiValues[3]) - rc.m_aiValues[1]);
    kDisplay.MoveWindow(kPlaced);
    // A window that was already windowed only needs moving. The mode is switched when leaving
    // fullscreen or when forced, and the placement is then repeated after the switch.
    if (bWasFullscreen || bForce)
        kDisplay.SwitchVideoMode(false);
    kDisplay.MoveWindow(kPlaced);
    kDisplay.LayoutWindow(true);
}

// Works in three steps: collect the wanted values from the table, apply those that differ from the
// stored settings, then switch the display mode. The new values are not stored here, apart from
// the shadow level when the map has no shadow manager.
int ScriptApplyVideoSettings(lua_State* L)
{
    IGameDisplaySettings* pDisplay = GetGameDisplaySettings();
    if (!pDisplay || !lua_istable(L, 1))
        return 0;
    CQVarObject* pVars = SettingsVars();
    constexpr size_t kCount = sizeof(s_aVideoSettings) / sizeof(s_aVideoSettings[0]);
    // Runs parallel to s_aVideoSettings: the same index means the same setting in both.
    int aiNew[kCount];
    for (size_t i = 0; i < kCount; ++i)
        aiNew[i] = s_aVideoSettings[i].m_iTableDefault;
    bool bFullscreen = false, bHasRect = false;
    TDisplayRect rc;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const char* pszKey = lua_tostring(L, -2);
            int iValue = 0;
            if (std::strcmp(pszKey, "fulscreen") == 0) {
                // A number or a numeric text other than 0 selects fullscreen; if the key is absent
                // the mode is windowed. It has an effect only together with a valid "rc".
                bFullscreen = ScriptNumberAt(L, -1, iValue) && iValue != 0;
            } else if (std::strcmp(pszKey, "rc") == 0) {
                bHasRect = ParseSettingRect(ScriptValueText(L, -1).GetText(), rc);
            } else {
                for (size_t i = 0; i < kCount; ++i)
                    if (std::strcmp(pszKey, s_aVideoSettings[i].m_pszName) == 0 && lua_type(L, -1) == LUA_TNUMBER)
                        aiNew[i] = TruncScriptNumber(lua_tonumber(L, -1));
            }
        }
        lua_pop(L, 1);
    }
    bool bForce = false;
    for (size_t i = 0; i < kCount; ++i) {
        const TVideoSetting& setting = s_aVideoSettings[i];
        // The old value comes from the stored settings, not from the display, so this comparison
        // relies on the stored settings matching what was last applied.
        const int iOld = SettingOr(pVars, setting.m_pszName, setting.m_iSettingDefault);
        if (iOld == aiNew[i])
            continue;
        ApplyVideoSetting(*pDisplay, pVars, setting.m_pszName, iOld, aiNew[i]);
        // A change of multi_sample needs the mode switched again even if the rectangle and mode
        // stay the same. Without a rectangle in the table no switch takes place.
        if (std::strcmp(setting.m_pszName, "multi_sample") == 0)
            bForce = true;
    }
    if (bHasRect)
        SwitchDisplayMode(*pDisplay, bFullscreen, rc, bForce);
    return 0;
}

// The table's index is the sample count, from 2 to 16, and the value tells whether it is
// supported. Index 1 stays nil, so ipairs would stop at once; scripts have to read by index.
// Without a display the entries are all false.
int ScriptGetMultisamplingList(lua_State* L)
{
    const bool bWindowed = lua_toboolean(L, 1) != 0;
    IGameDisplaySettings* pDisplay = GetGameDisplaySettings();
    lua_newtable(L);
    for (int iSamples = 2; iSamples <= 16; ++iSamples) {
        lua_pushboolean(L, pDisplay && pDisplay->SupportsMultisample(iSamples, bWindowed));
        lua_rawseti(L, -2, iSamples);
    }
    return 1;
}

// Returns nothing while no quality is stored, so a script can tell an unset value from 0.
int ScriptGetMoviePreferredQuality(lua_State* L)
{
    CQVarObject* pVars = SettingsVars();
    int iValue = 0;
    if (!pVars || !pVars->GetInt(CQSID("movie_preferred_quality", true), iValue))
        return 0;
    lua_pushnumber(L, iValue);
    return 1;
}

// Chooses 1 when the skip percentage is below 2, otherwise 0, and returns it even if it could not
// be stored. The value is set in the var object without a Save here.
int ScriptCalcMoviePreferredQuality(lua_State* L)
{
    const int iQuality = GetMovieSkipPercentage() < 2 ? 1 : 0;
    if (CQVarObject* pVars = SettingsVars())
        pVars->SetInt(CQSID("movie_preferred_quality", true), iQuality);
    lua_pushnumber(L, iQuality);
    return 1;
}

int ScriptMapBaseToScreen(lua_State* L)
{
    if (IGameDisplaySettings* pDisplay = GetGameDisplaySettings())
        pDisplay->MapBaseToScreen(lua_toboolean(L, 1) != 0);
    return 0;
}

// Returns one value for a plain code and three for a code with a dash: "en" gives "en", "pt-br"
// gives "pt", "br", "pt-br", and "zh-hans-cn" gives "zh", "hans", "zh-hans-cn". An empty language
// counts as "en".
int ScriptGetLang(lua_State* L)
{
    // The local copy keeps the characters alive for the pointers below; Lua makes its own copy of
    // each pushed string.
    const CQString code = g_sLanguage.IsEmpty() ? CQString("en") : g_sLanguage;
    const char* pszCode = code.GetText();
    const char* pszDash = std::strchr(pszCode, '-');
    if (!pszDash) {
        lua_pushstring(L, pszCode);
        return 1;
    }
    lua_pushlstring(L, pszCode, static_cast<size_t>(pszDash - pszCode));
    const char* pszSecond = pszDash + 1;
    const char* pszSecondEnd = std::strchr(pszSecond, '-');
    if (pszSecondEnd)
        lua_pushlstring(L, pszSecond, static_cast<size_t>(pszSecondEnd - pszSecond));
    else
        lua_pushstring(L, pszSecond);
    lua_pushstring(L, pszCode);
    return 3;
}

//------------------------------------------------------------------------
// Preferences and user data

IPlayerAccount* PrefsAccount()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetPlayerAccount() : nullptr;
}

// Takes argument 1 only if it is a real, non-empty string; a number is refused, not converted. The
// pointer belongs to Lua and stays valid while the argument is on the stack, so callers must not
// remove it before they are done.
const char* PrefsName(lua_State* L)
{
    const char* pszName = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    return pszName && *pszName ? pszName : nullptr;
}

// Replaces the named entry with the table in argument 2 and saves the account. A missing account,
// a bad name or a second argument that is no table leaves the old entry untouched.
int ScriptSaveUserPrefs(lua_State* L)
{
    IPlayerAccount* pAccount = PrefsAccount();
    CQVarObject* pPrefs = pAccount ? pAccount->GetUserPrefs() : nullptr;
    const char* pszName = PrefsName(L);
    if (!pPrefs || !pszName || !lua_istable(L, 2))
        return 0;
    const CQSID sidName(pszName, true);
    // LuaTableToVarObject adds to an object without clearing it, so keys the new table no longer
    // has would survive if the old entry were not removed first.
    pPrefs->RemoveVar(sidName);
    CQVarObjectPtr spEntry = pPrefs->GetChild(sidName, true);
    if (spEntry.Get())
        LuaTableToVarObject(L, 2, *spEntry.Get());
    pAccount->Save();
    return 0;
}

// Returns no value when the entry does not exist. GetChild gets false here, where the saving side
// passes true to have the entry created.
int ScriptLoadUserPrefs(lua_State* L)
{
    IPlayerAccount* pAccount = PrefsAccount();
    CQVarObject* pPrefs = pAccount ? pAccount->GetUserPrefs() : nullptr;
    const char* pszName = PrefsName(L);
    if (!pPrefs || !pszName)
        return 0;
    const CQSID sidName(pszName, false);
    CQVarObjectPtr spEntry = sidName.IsNull() ? CQVarObjectPtr() : pPrefs->GetChild(sidName, false);
    if (!spEntry.Get())
        return 0;
    PushVarObjectToLua(L, *spEntry.Get());
    return 1;
}

// Differs from ScriptLoadUserPrefs in its tree and in the missing case: with a usable name the
// script gets a table, an empty one if there is no account or entry. Only a bad name gives no
// value.
int ScriptLoadUserData(lua_State* L)
{
    const char* pszName = PrefsName(L);
    if (!pszName)
        return 0;
    IPlayerAccount* pAccount = PrefsAccount();
    CQVarObject* pData = pAccount ? pAccount->GetUserData() : nullptr;
    const CQSID sidName(pszName, false);
    CQVarObjectPtr spEntry = pData && !sidName.IsNull() ? pData->GetChild(sidName, false) : CQVarObjectPtr();
    if (spEntry.Get())
        PushVarObjectToLua(L, *spEntry.Get());
    else
        lua_newtable(L);
    return 1;
}

// The save follows the reset so that the account is written in its reset state.
int ScriptFlushAccount(lua_State*)
{
    if (IPlayerAccount* pAccount = PrefsAccount()) {
        pAccount->ResetUserTrees();
        pAccount->Save();
    }
    return 0;
}

//------------------------------------------------------------------------
// Table conversion

bool FillVarObjectFromTable(lua_State* L, int iIndex, CQVarObject& kObject, int iDepth,
                            std::set<const void*>& entered)
{
    // The set is shared by the whole conversion and nothing is removed from it. A table reachable
    // by two paths is therefore filled in only once, even without a cycle; the second place gets
    // an empty child object. The first level has depth 1, so levels 1 to 32 are copied and a table
    // at level 33 also leaves an empty child.
    if (iDepth > SCRIPT_TABLE_DEPTH_MAX || !entered.insert(lua_topointer(L, iIndex)).second)
        return false;
    if (!lua_checkstack(L, 4))
        return false;
    lua_pushnil(L);
    while (lua_next(L, iIndex) != 0) {
        // Key at -2, value at -1.
        CQSID sidKey;
        int iNumber = 0;
        // The number test comes first, so the key "12" and the key 12 give the same id, and if a
        // table has both, the one visited later wins. A key of 1.5 is cut to 1.
        if (ScriptNumberAt(L, -2, iNumber))
            sidKey = CQSID::FromNumber(iNumber);
        else if (lua_type(L, -2) == LUA_TSTRING)
            sidKey = CQSID(lua_tostring(L, -2), true);
        if (!sidKey.IsNull()) {
            if (ScriptNumberAt(L, -1, iNumber)) {
                kObject.SetInt(sidKey, iNumber);
            } else if (lua_type(L, -1) == LUA_TSTRING) {
                SetVarString(CQString(lua_tostring(L, -1)), kObject, sidKey);
            } else if (lua_istable(L, -1)) {
                CQVarObjectPtr spChild = kObject.GetChild(sidKey, true);
                // The result is ignored on purpose of the walk: a nested table that is refused
                // does not stop its siblings from being copied. The nested table is on top of the
                // stack, so lua_gettop gives its absolute index.
                if (spChild.Get())
                    FillVarObjectFromTable(L, lua_gettop(L), *spChild.Get(), iDepth + 1, entered);
            }
        }
        lua_pop(L, 1);
    }
    return true;
}
}  // namespace

// Ownership stays with the caller, who must keep the object alive until another one, or null, is
// set.
IGameDisplaySettings* SetGameDisplaySettings(IGameDisplaySettings* pSettings)
{
    IGameDisplaySettings* pOld = s_pDisplayOverride;
    s_pDisplayOverride = pSettings;
    return pOld;
}

IGameDisplaySettings* GetGameDisplaySettings()
{
    if (s_pDisplayOverride)
        return s_pDisplayOverride;
    return GetAppDisplaySettings();
}

// Works only on the sources that exist at the time of the call. With audio disabled they are
// stopped and their volume is left alone; enabling audio again sets volumes but does not restart
// them here.
void ApplyAudioSettings(CQVarObject& kSettings)
{
    NiAudioSystem* pSystem = NiAudioSystem::GetAudioSystem();
    if (!pSystem)
        return;
    const int iSpeech = kSettings.GetIntDefault(CQSID("audiospeech", true), 100);
    const int iMusic = kSettings.GetIntDefault(CQSID("audiomusic", true), 100);
    const int iEffects = kSettings.GetIntDefault(CQSID("audioeffects", true), 100);
    const int iMaster = kSettings.GetIntDefault(CQSID("audiovolume", true), 100);
    const bool bEnabled = kSettings.GetIntDefault(CQSID("audioenabled", true), 1) != 0;
    // A copy: stopping a source may take it off the system's list.
    const std::vector<NiAudioSource*> sources = pSystem->GetSources();
    for (NiAudioSource* pSource : sources) {
        if (!pSource)
            continue;
        if (!bEnabled) {
            pSource->Stop();
            continue;
        }
        const int iKind = pSource->GetGameKind();
        // A source with several kind bits takes the first match, in the order music, effects,
        // speech. One with none of them follows the master volume alone.
        const int iCategory = (iKind & SOUND_MUSIC) ? iMusic
                            : (iKind & SOUND_EFFECTS) ? iEffects
                            : (iKind & SOUND_SPEECH) ? iSpeech : 100;
        // In 64 bits and cut to what the attenuation's arithmetic holds: the
        // settings file may carry any numbers.
        const int64_t llPercent = static_cast<int64_t>(iMaster) * iCategory / 100;
        NiAudioSource::SetVolumePercent(static_cast<int32_t>(std::clamp<int64_t>(llPercent, -600000, 600000)), pSource);
    }
}

// Level 0 stands for practically no limit. Its value is 2^30 - 1, small enough that the difference
// between any two levels, as taken in ApplyVideoSetting, fits an int. Unknown levels give 0 for
// both.
void EffectBudgetsOfLevel(int iLevel, int& rImpacts, int& rAttachments)
{
    switch (iLevel) {
    case 0: rImpacts = rAttachments = 1073741823; break;
    case 1: rImpacts = 10; rAttachments = 50; break;
    case 2: rImpacts = 5; rAttachments = 20; break;
    default: rImpacts = rAttachments = 0; break;
    }
}

// Adds to the object and overwrites equal names; existing ones are not cleared. True means the
// outer table was walked, even if nested tables were skipped.
bool LuaTableToVarObject(lua_State* L, int iIndex, CQVarObject& kObject)
{
    if (!lua_istable(L, iIndex))
        return false;
    // A relative index is made absolute before anything is pushed: with 5 values on the stack, -1
    // becomes 5. Pseudo-indices, at LUA_REGISTRYINDEX and below, do not count from the top and are
    // passed on as they are.
    if (iIndex < 0 && iIndex > LUA_REGISTRYINDEX)
        iIndex = lua_gettop(L) + iIndex + 1;
    std::set<const void*> entered;
    return FillVarObjectFromTable(L, iIndex, kObject, 1, entered);
}

namespace
{
// Leaves exactly one new table on the stack on each path. Past the depth limit that table is
// empty, so the parent can still store it as a value.
void PushVarObjectLevel(lua_State* L, CQVarObject& kObject, int iDepth)
{
    lua_newtable(L);
    if (iDepth > SCRIPT_TABLE_DEPTH_MAX || !lua_checkstack(L, 4))
        return;
    CQVarIterator* pIterator = nullptr;
    kObject.CreateIterator(pIterator);
    while (pIterator) {
        const CQSID sidName = pIterator->GetName();
        // Numeric ids go out as Lua numbers, so an entry saved under the text key "12" comes back
        // under the number 12.
        if (sidName.IsNumeric())
            lua_pushnumber(L, sidName.GetNumber());
        else
            lua_pushstring(L, sidName.GetText().GetText());
        const bool bNamed = sidName.IsNumeric() || !sidName.GetText().IsEmpty();
        CQVarObjectPtr spChild = pIterator->GetVarObject();
        const CQVariant* pValue = pIterator->GetConstVarPtr();
        int iValue = 0;
        // A child object takes precedence over a plain value, then whatever GetInt accepts is
        // pushed as a number and the rest as text. One value is pushed in each branch, which keeps
        // the key at -2 for the lines below.
        if (spChild.Get())
            PushVarObjectLevel(L, *spChild.Get(), iDepth + 1);
        else if (pValue && pValue->GetInt(&iValue))
            lua_pushnumber(L, iValue);
        else if (pValue)
            lua_pushstring(L, pValue->ToValueText().GetText());
        else
            lua_pushnil(L);
        // lua_rawset pops key and value. For an id without a name the pair is popped by hand, so
        // the table is on top again for the next round either way. A nil value simply adds no
        // entry.
        if (bNamed)
            lua_rawset(L, -3);
        else
            lua_pop(L, 2);
        CQVarIterator::NextVisible(pIterator);
    }
}
}  // namespace

void PushVarObjectToLua(lua_State* L, CQVarObject& kObject)
{
    PushVarObjectLevel(L, kObject, 1);
}

namespace
{
const TScriptReg s_aSettingsRegs[] = {
    {"ui", "EnumDisplaySettings", "game", &ScriptEnumDisplaySettings, nullptr},
    {"ui", "GetSettings", "game", &ScriptGetSettings, nullptr},
    {"ui", "SaveSettings", "game", &ScriptSaveSettings, nullptr},
    {"ui", "ApplyVideoSettings", "game", &ScriptApplyVideoSettings, nullptr},
    {"ui", "GetMultisamplingList", "game", &ScriptGetMultisamplingList, nullptr},
    {"ui", "GetMoviePreferredQuality", "game", &ScriptGetMoviePreferredQuality, nullptr},
    {"ui", "CalcMoviePreferredQuality", "game", &ScriptCalcMoviePreferredQuality, nullptr},
    {"ui", "MapBaseToScreen", "game", &ScriptMapBaseToScreen, nullptr},
    {"ui", "GetLang", "game", &ScriptGetLang, nullptr},
    {"ui", "SaveUserPrefs", "game", &ScriptSaveUserPrefs, nullptr},
    {"ui", "LoadUserPrefs", "game", &ScriptLoadUserPrefs, nullptr},
    {"ui", "LoadUserData", "game", &ScriptLoadUserData, nullptr},
    {"ui", "FlushAccount", "game", &ScriptFlushAccount, nullptr},
};

// The flag exists so that its initialiser runs and registers the records during static
// initialisation. The language does not fix the order of this relative to initialisers in other
// source files.
const bool s_bSettingsRegistered = [] {
    for (const TScriptReg& record : s_aSettingsRegs)
        RegisterTypeRecord(record);
    return true;
}();
}  // namespace
