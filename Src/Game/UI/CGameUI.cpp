/*
 * Ties the scripted interface to the running game: sounds, colours and chat lines, frames,
 * quitting and error messages. InitScripts comes first, since DrawFrame makes the draw object only
 * once there is a script state. PlaySound files each source in m_Sounds under a new id, and
 * ForgetObject takes it out again when the sound has gone. Event posts, time updates and several
 * of the script table accesses run under the interface lock, and those that use the Lua stack
 * directly put it back as they found it.
 */
#include "Src/Game/UI/CGameUI.h"

#include <cstring>

#include <lua.hpp>

#include "Src/Common/Audio/DataSounds.h"
#include "Src/Common/Audio/SoundDir.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Presentation/ActorDraw.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "library/foundation/CQFiles.h"
#include "library/script/TScriptReg.h"
#include "library/script/TScriptState.h"
#include "library/shell/audio/NiAudioSource.h"
#include "library/shell/audio/NiAudioSystem.h"
#include "library/shell/draw/CQDrawHost.h"
#include "library/shell/draw/CQNewDraw.h"
#include "library/ui/UIElements.h"
#include "library/ui/UIScriptValues.h"

namespace
{
// game.Quit(flag): false asks the application to quit (the desktop's
// OnQuit may refuse during a map), true quits.
int ScriptGameQuit(lua_State* L)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp)
        return 0;
    // Lua truth applies: a missing argument or nil counts as false and only asks, while the number
    // 0 counts as true and quits.
    if (lua_toboolean(L, 1))
        pApp->Quit();
    else
        pApp->RequestQuit();
    return 0;
}

// The 2D drawing's view of the game application.
class CGameDrawHost : public CQDrawHost
{
public:
    NiRenderer* GetRenderer() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        return pApp ? pApp->GetRenderer() : nullptr;
    }
    float GetTime() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        return pApp ? pApp->GetTime() : 0.0f;
    }
    NiTexture* GetScreenTexture() override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        return pApp ? pApp->GetScreenTexture() : nullptr;
    }
};
// Holds no state and looks the application up on every call, so it may exist before and after it;
// without one it answers null or 0.
CGameDrawHost s_DrawHost;

// A source of the interface goes: its id is forgotten through the database.
void OnInterfaceSourceStopped(NiAudioSource* pkSource)
{
    OnGameSoundFinished(static_cast<int>(pkSource->GetUserData()));
}

const TScriptRegistrar s_GameQuit({"ui", "Quit", "game", &ScriptGameQuit, nullptr});
}  // namespace

CGameUI::~CGameUI()
{
    // The current host is cleared only when it is this interface's own panels, which are about to
    // go; one set by somebody else stays. The gauge colour state below follows the same rule.
    if (&IActionButtonHost::Get() == &m_kPanels)
        IActionButtonHost::SetCurrent(nullptr);
    // The sources are not ours to touch.
    m_Sounds.clear();
    ReleaseInspectProfile();
    if (CGaugePart::GetColorState() == GetLuaState())
        CGaugePart::SetColorState(nullptr);
}

void CGameUI::PostEvent(const char* pszName)
{
    // Recording and posting share one hold of the lock, so the list keeps the order of the posts.
    // ShowErrorMessage and LoadPlayerProfile call this with the lock already held, so the same
    // thread must be able to take it again.
    Lock();
    m_PostedEvents.push_back(CQString(pszName));
    CQUI::PostEvent(pszName);
    Unlock();
}

void CGameUI::Update(float fTime)
{
    Lock();
    m_fLastUpdateTime = fTime;
    CQUI::Update(fTime);
    Unlock();
}

void CGameUI::PlaySound(const char* pszFile)
{
    PlaySound(pszFile, 8);
}

// Returns 0 when nothing plays. Channel 1 is the one treated specially here: its sound also
// becomes the current music.
int CGameUI::PlaySound(const char* pszFile, int iChannel)
{
    if (!m_pAudio || !pszFile || !*pszFile)
        return 0;
    // A folder's name ("data/sounds/music/victory/"): one of its files, as
    // the folder picks it.
    CQString strFile(pszFile);
    // The check above rules out an empty name, so there is a last character to read.
    const char cLast = pszFile[std::strlen(pszFile) - 1];
    if (cLast == '/' || cLast == '\\') {
        CSoundDir* pFolder = CSoundDir::Find(pszFile);
        strFile = pFolder ? pFolder->PickFile() : CQString();
        if (strFile.IsEmpty())
            return 0;
    }
    NiAudioSource* pSource = m_pAudio->CreateSource(NiAudioSource::TYPE_AMBIENT);
    if (!pSource)
        return 0;
    pSource->SetFilename(strFile.GetText());
    // A sound that does not load or start gets no handle.
    if (!pSource->Load(false) || !pSource->Play()) {
        // Deleted only when nothing holds a reference to it.
        if (pSource->GetRefCount() == 0)
            delete pSource;
        return 0;
    }
    // Counting up before use makes the first id 1, which leaves 0 free to mean no sound. The id
    // also goes into the user data, because the stop callback receives only the source.
    const int iId = ++m_iSoundCounter;
    pSource->SetUserData(static_cast<uint32_t>(iId));
    pSource->SetOnStopped(&OnInterfaceSourceStopped);
    m_Sounds[iId] = pSource;
    if (iChannel == 1) {
        m_iMusicId = iId;
        m_pMusicSource = pSource;
    }
    return iId;
}

void CGameUI::StopSound(int iId)
{
    auto it = m_Sounds.find(iId);
    if (it == m_Sounds.end())
        return;
    NiAudioSource* pSource = it->second;
    // The music fields are cleared before the stop, and the table is not touched after it: the
    // stop callback may lead to ForgetObject, which erases this entry.
    if (iId == m_iMusicId) {
        m_iMusicId = 0;
        m_pMusicSource = nullptr;
    }
    pSource->Stop();
}

void CGameUI::SetSoundVolume(int iId, int iPercent)
{
    auto it = m_Sounds.find(iId);
    if (it != m_Sounds.end())
        NiAudioSource::SetVolumePercent(iPercent, it->second);
}

int CGameUI::GetSoundVolume(int iId)
{
    auto it = m_Sounds.find(iId);
    if (it == m_Sounds.end())
        return -1;
    // Attenuation 0 gives 100, -1750 gives 50 and -3500 gives 0. The 64-bit step keeps the product
    // from overflowing.
    return static_cast<int>((int64_t(it->second->GetVolume()) + 3500) * 100 / 3500);
}

void CGameUI::ForgetObject(int iId)
{
    // 0 is also the idle value of the music and conversation ids, so it must not be matched
    // against them or passed on to the application.
    if (iId == 0)
        return;
    m_Sounds.erase(iId);
    if (iId == m_iConversationId)
        m_iConversationId = 0;
    if (iId == m_iMusicId) {
        m_iMusicId = 0;
        m_pMusicSource = nullptr;
    }
    if (CGameApp* pApp = CGameApp::GetGameApp())
        pApp->OnSoundForgotten(iId);
}

const char* const CGameUI::PLACEHOLDER_SPEECH = "data/speech/pve/placeholder.wav";

void CGameUI::PlayConversationSound(const char* pszFile)
{
    StopConversationSound();
    // Without a file system no file counts as present, and the placeholder is tried. If that does
    // not play either, the id stays 0 and no conversation counts as playing.
    const bool bThere = pszFile && *pszFile && g_Files && g_Files->Exists(pszFile);
    m_iConversationId = PlaySound(bThere ? pszFile : PLACEHOLDER_SPEECH, 4);
}

void CGameUI::StopConversationSound()
{
    const int iId = m_iConversationId;
    // Cleared before the stop, so a ForgetObject reached during it no longer finds this id as the
    // conversation.
    m_iConversationId = 0;
    if (iId != 0)
        StopSound(iId);
}


void CGameUI::SetSelectionGroup(int iGroup, const TIdList& ids)
{
    if (iGroup >= 0 && iGroup < SELECTION_GROUPS)
        m_aGroups[iGroup] = ids;
}

CGameUI::TIdList CGameUI::GetSelectionGroup(int iGroup) const
{
    return iGroup >= 0 && iGroup < SELECTION_GROUPS ? m_aGroups[iGroup] : TIdList();
}

// Calls no script function of that name: it walks the tables below ui and reads a colour from the
// value it ends on.
bool CGameUI::CallUIFunction(float afColor[4], int n, const char* pszPath)
{
    lua_State* L = GetLuaState();
    if (!L || !pszPath || !*pszPath)
        return false;
    Lock();
    const int iTop = lua_gettop(L);
    lua_getglobal(L, "ui");
    // Each pass replaces the table on top of the stack with its field. For "Lobby.Colors" the top
    // goes from ui to ui.Lobby to ui.Lobby.Colors; a value that is not a table ends the walk
    // early.
    for (const char* p = pszPath; lua_istable(L, -1);) {
        const char* pEnd = std::strchr(p, '.');
        const size_t uLength = pEnd ? size_t(pEnd - p) : std::strlen(p);
        lua_pushlstring(L, p, uLength);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (!pEnd)
            break;
        p = pEnd + 1;
    }
    if (n > 0) {
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, n);
            lua_remove(L, -2);
        } else {
            // The nil hides the value below it, so a value that cannot hold entries is not itself
            // read as the colour.
            lua_pushnil(L);
        }
    }
    const bool bRead = ReadColorFromLua(L, -1, afColor);
    lua_settop(L, iTop);
    Unlock();
    return bRead;
}

void CGameUI::AddChatLine(const char16_t* pszText)
{
    lua_State* L = GetLuaState();
    if (!L)
        return;
    Lock();
    const int iTop = lua_gettop(L);
    lua_getglobal(L, "ui");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "Chat");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "AddLine");
            // The Chat table goes in first as self, as a method call with a colon would pass it.
            lua_pushvalue(L, -2);
            lua_pushstring(L, CQString::FromWide(pszText).GetText());
            // The protected call keeps a script error here, so the stack reset and the Unlock
            // below still run.
            if (lua_pcall(L, 2, 0, 0) != 0)
                ReportScriptError(L);
        }
    }
    lua_settop(L, iTop);
    Unlock();
}

void CGameUI::InitScripts(lua_State* pMainState, const char* pszFolder)
{
    if (!pMainState)
        return;
    // A draw host that is already installed stays.
    if (!GetDrawHost())
        SetDrawHost(&s_DrawHost);
    // The script host needs its main state and name before InitScriptThread takes it.
    m_kScriptHost.m_pState = pMainState;
    m_kScriptHost.m_strName = "extlua";
    InitScriptThread(m_kScriptHost);
    Load(pszFolder);
    // The health gauges read their colours from ui.ProgressColors.
    CGaugePart::SetColorState(GetLuaState());
}

void CGameUI::CollectGarbage()
{
    if (lua_State* L = GetScriptState())
        lua_gc(L, LUA_GCCOLLECT, 0);
}

void CGameUI::DrawFrame(float fTime, int32_t iWidth, int32_t iHeight)
{
    // Made in the frame: the draw object's device objects need the device ready.
    if (!GetDraw() && GetLuaState())
        SetDraw(new CQNewDraw);
    // A zero or negative size is ignored and the interface keeps its last one.
    if (iWidth > 0 && iHeight > 0 && (iWidth != GetRealWidth() || iHeight != GetRealHeight()))
        Resize(iWidth, iHeight);
    Update(fTime);
    Render(fTime);
}

bool CGameUI::CallQuitHandler()
{
    uiwnd* pDesktop = GetDesktop();
    lua_State* L = GetLuaState();
    if (!pDesktop || !L)
        return false;
    const int iTop = lua_gettop(L);
    bool bHandled = false;
    // The handler is asked for one result, which is on the stack only when the call succeeds; it
    // has to be read before the stack is reset.
    if (CallElementHandler(L, pDesktop, "OnQuit", 0, 1))
        bHandled = lua_toboolean(L, -1) != 0;
    lua_settop(L, iTop);
    return bHandled;
}

void NotifyNotEnoughRes()
{
    // A sink installed for the map's events takes it too.
    if (IUIEvents::GetCurrent()) {
        // With a sink the event goes this way alone; the interface is not posted to from here as
        // well.
        IUIEvents::Send("ERR_NOTENOUGHRES", {});
        return;
    }
    CGameApp* pApp = CGameApp::GetGameApp();
    if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
        pUI->PostEvent("ERR_NOTENOUGHRES");
}

void ShowErrorMessage(const char* pszMessage)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
    if (!pUI)
        return;
    // The lock spans setting the message, posting and clearing, so a thread that posts through the
    // lock cannot replace the message in between.
    pUI->Lock();
    lua_State* L = pUI->GetLuaState();
    const auto SetArg = [L](const char* pszText) {
        if (!L)
            return;
        lua_getglobal(L, "ui");
        if (lua_istable(L, -1)) {
            if (pszText)
                lua_pushstring(L, pszText);
            else
                lua_pushnil(L);
            lua_setfield(L, -2, "argMessage");
        }
        lua_pop(L, 1);
    };
    // A null message becomes an empty string, because nil is what SetArg uses to clear the field
    // afterwards.
    SetArg(pszMessage ? pszMessage : "");
    pUI->PostEvent("ERR_SHOWMESSAGE");
    SetArg(nullptr);
    pUI->Unlock();
}

QCLASS_REGISTER(CGameUI, CQUI)
