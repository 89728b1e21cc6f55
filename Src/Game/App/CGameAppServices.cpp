// The game application's services beside the game: the lobby keep-alive
// thread, the update check, the news download and the background music.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/ReadCappedFile.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Net/IGameLobby.h"
#include "Src/Game/Net/IWebRequests.h"
#include "Src/Game/Net/UpdateCheck.h"
#include "Src/Game/Script/IGameLogicEnvironment.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/script/TScriptReg.h"
#include "platform/os/OSThread.h"
#include "platform/os/OSTime.h"

// The page is saved here, read once by OnVersionPageDone, and deleted by UpdateWebRequests before
// another check may start.
const char* const CGameApp::VERSION_FILE = "LOCAL/cache/ver.ini";
const char* const CGameApp::NEWS_FILE = "LOCAL/cache/news.dt";

namespace
{

void OnVersionDone(void* pUser, int iResult)
{
    static_cast<CGameApp*>(pUser)->OnVersionPageDone(iResult);
}

void OnNewsDone(void* pUser, int iResult)
{
    static_cast<CGameApp*>(pUser)->OnNewsPageDone(iResult);
}

// Results 13 to 16 become UPDATE_FAILED_CODE and other values, such as 12 or 17, UPDATE_FAILED.
// The callers come here only with a nonzero result, so success needs no case.
int32_t FailureState(int iResult)
{
    return (iResult >= 13 && iResult <= 16) ? CGameApp::UPDATE_FAILED_CODE : CGameApp::UPDATE_FAILED;
}

// The check repeats every five minutes while no map runs; an update already
// found is announced every 30 seconds instead.
class CUpdateCheckTask : public CBaseApp::CFrameTask
{
public:
    explicit CUpdateCheckTask(CGameApp& app) : m_App(app) {}

    bool Run() override
    {
        // m_uLast is left alone while a map runs, so that time counts towards the interval and a
        // check may come in the first frame after the map.
        if (m_App.IsMapRunning())
            return true;
        const uint32_t uNow = m_App.GetTimeMs();
        if (m_App.GetUpdateState() == CGameApp::UPDATE_FOUND) {
            // The sum is formed in 64 bits: in 32 bits a last time close to the top of the range
            // would wrap to a small number and fire at once.
            if (uint64_t(uNow) >= uint64_t(m_uLast) + CGameApp::UPDATE_REMINDER_MS) {
                m_uLast = uNow;
                if (CGameUI* pUI = m_App.GetGameUI())
                    pUI->PostEvent("UPDATE_FOUND");
            }
        } else if (!m_App.IsUpdatePending() && uint64_t(uNow) >= uint64_t(m_uLast) + CGameApp::CHECK_INTERVAL_MS) {
            // The time is noted before the start, so a check that cannot begin, for want of a
            // host, is tried again only after a whole interval.
            m_uLast = uNow;
            m_App.StartUpdateCheck();
        }
        return true;
    }

private:
    CGameApp& m_App;
    // 0 at first: the first check comes once the clock has passed the interval.
    uint32_t m_uLast = 0;
};

class CNewsCheckTask : public CBaseApp::CFrameTask
{
public:
    explicit CNewsCheckTask(CGameApp& app) : m_App(app) {}

    bool Run() override
    {
        if (m_App.IsMapRunning())
            return true;
        IWebRequests* pWeb = m_App.GetWebRequests();
        // While an update check is pending, UpdateWebRequests does the pumping. This branch takes
        // over when only the news is under way, so the news does not wait for the other check.
        if (pWeb && m_App.GetNewsState() == CGameApp::UPDATE_RUNNING && !m_App.IsUpdatePending())
            pWeb->HttpThink();
        const uint32_t uNow = m_App.GetTimeMs();
        if (uint64_t(uNow) >= uint64_t(m_uLast) + CGameApp::CHECK_INTERVAL_MS) {
            m_uLast = uNow;
            if (!m_App.IsNewsPending())
                m_App.StartNewsCheck();
        }
        return true;
    }

private:
    CGameApp& m_App;
    uint32_t m_uLast = 0;
};

void PushVersionText(lua_State* L, const TVersion& version)
{
    // Three 32-bit numbers of up to 10 digits, two dots and the terminator need at most 33 bytes.
    char acText[48];
    std::snprintf(acText, sizeof(acText), "%u.%u.%u", unsigned(version.m_uMajor), unsigned(version.m_uMinor),
                  unsigned(version.m_uPatch));
    lua_pushstring(L, acText);
}

// game.GetTargetPatchVersion(): the found update's source and target
// versions as "%d.%d.%d"; nothing before an update was found.
int ScriptGetTargetPatchVersion(lua_State* L)
{
    // The return value tells Lua how many of the pushed values are results, so 0 gives the script
    // nothing and 2 gives source, then target.
    CGameApp* pApp = CGameApp::GetGameApp();
    if (!pApp || pApp->GetUpdateState() != CGameApp::UPDATE_FOUND)
        return 0;
    PushVersionText(L, pApp->GetPatchSource());
    PushVersionText(L, pApp->GetPatchTarget());
    return 2;
}

const TScriptRegistrar s_GetTargetPatchVersion(
    {"ui", "GetTargetPatchVersion", "game", &ScriptGetTargetPatchVersion, nullptr});
}  // namespace

//----------------------------------------------------------------------------
// The lobby keep-alive thread

void CGameApp::PollLobby()
{
    // DeleteLobby takes the same lock, so another thread cannot delete the lobby while Think runs.
    // The lock is recursive, so the thread holding it may take it again.
    std::lock_guard<std::recursive_mutex> kLock(m_LobbyLock);
    if (!g_pGameLobby)
        return;
    // A lobby that asks for deletion is deleted instead of thinking. The pointer is cleared under
    // the lock, so the next turn finds null and returns.
    if (g_pGameLobby->WantsDelete()) {
        delete g_pGameLobby;
        g_pGameLobby = nullptr;
    } else {
        g_pGameLobby->Think();
    }
}

// Deleting null has no effect, so this may be called without a lobby or twice in a row.
void CGameApp::DeleteLobby()
{
    std::lock_guard<std::recursive_mutex> kLock(m_LobbyLock);
    delete g_pGameLobby;
    g_pGameLobby = nullptr;
}

void CGameApp::LobbyKeepAliveThread(void* pContext)
{
    CGameApp* pApp = static_cast<CGameApp*>(pContext);
    if (!pApp)
        return;
    while (pApp->m_nLobbyThreadStop.load() == LOBBY_RUN) {
        pApp->PollLobby();
        // PollLobby has given up the lock by now, so other threads can reach the lobby during the
        // sleep.
        pApp->Sleep(1);
    }
    pApp->m_nLobbyThreadStop = LOBBY_STOPPED;
}

void CGameApp::StartLobbyThread()
{
    if (m_hLobbyThread)
        return;
    // Set before the thread starts, because the loop tests it at its very first turn.
    m_nLobbyThreadStop = LOBBY_RUN;
    OSThreadOptions options;
    options.m_uStackBytes = LOADER_STACK_BYTES;
    m_hLobbyThread = StartWorkerThread(&CGameApp::LobbyKeepAliveThread, this, options);
}

void CGameApp::StopLobbyThread()
{
    if (!m_hLobbyThread)
        return;
    // The thread ends at its next turn; it is waited for, never killed, so
    // that it cannot die holding the lobby's lock.
    m_nLobbyThreadStop = LOBBY_STOP;
    // The stop value must be set first, or the join would wait on a loop that goes on. The caller
    // must not hold m_LobbyLock, since the thread may need it to finish its last PollLobby.
    OSJoinThread(m_hLobbyThread);
    m_hLobbyThread = nullptr;
    // This replaces the LOBBY_STOPPED that the thread left. It has to come after the join:
    // earlier, the old loop could read LOBBY_RUN and carry on.
    m_nLobbyThreadStop = LOBBY_RUN;
}

//----------------------------------------------------------------------------
// The update check and the news

CQString CGameApp::GetUpdateHost()
{
    // An empty result switches off both the update check and the news, as their starters return on
    // it.
    str host;
    if (!GetConfigValue("update_host", host))
        return CQString();
    return host.m_Text;
}

void CGameApp::StartUpdateCheck()
{
    // Once an update is found the state stays so and no further page is asked for. A pending check
    // also blocks a second one, which would write to the same file.
    if (m_nUpdateState == UPDATE_FOUND || m_bUpdatePending)
        return;
    const CQString host = GetUpdateHost();
    // Without an update host nothing is asked and nothing is known.
    if (host.IsEmpty() || !m_pWeb)
        return;
    m_nUpdateState = UPDATE_RUNNING;
    const TVersion& own = GetGameVersion();
    CQString address;
    address.Format("http://%s/updates/ver.php?distro=%d&ver=%s", host.GetText(), int(own.m_uDistro),
                   FormatVersion(own).GetText());
    // A negative return means that no request began. The pending flag then stays false, so
    // CUpdateCheckTask tries again at its next interval.
    if (m_pWeb->HttpSaveFile(address.GetText(), VERSION_FILE, &OnVersionDone, this) >= 0)
        m_bUpdatePending = true;
}

// m_bUpdatePending is left set here. The state leaving UPDATE_RUNNING is the sign for
// UpdateWebRequests to delete the file and clear the flag.
void CGameApp::OnVersionPageDone(int iResult)
{
    if (iResult != 0) {
        m_nUpdateState = FailureState(iResult);
        return;
    }
    // This is the answer for a page that cannot be read or names no update, as the early returns
    // below leave it standing.
    m_nUpdateState = UPDATE_NONE;
    std::string text;
    if (!ReadCappedFile(VERSION_FILE, VERSION_PAGE_MAX_BYTES, text))
        return;
    const TUpdatePath path = ReadUpdatePathText(text.data(), text.size(), GetGameVersion());
    if (path.m_nState == UPDATE_DISABLED) {
        m_nUpdateState = UPDATE_DISABLED;
        return;
    }
    if (path.m_nState != UPDATE_FOUND)
        return;
    // The package goes under the local cache by its plain name only.
    m_strPatchFile = CQString::ConcatToText("LOCAL/cache/", PackageBaseName(path.m_strLocation));
    m_strPatchAddress = CQString::ConcatToText("http://", path.m_strLocation);
    m_PatchSource = path.m_Source;
    m_PatchTarget = path.m_Target;
    // The state changes last, when file, address and versions are in place, because readers such
    // as GetTargetPatchVersion take UPDATE_FOUND as leave to use them.
    m_nUpdateState = UPDATE_FOUND;
}

void CGameApp::StartNewsCheck()
{
    // Unlike the update check, the news has no lasting result that stops it, so it is asked for
    // again at each interval unless a download is pending.
    if (m_bNewsPending)
        return;
    const CQString host = GetUpdateHost();
    if (host.IsEmpty() || !m_pWeb)
        return;
    m_nNewsState = UPDATE_RUNNING;
    int_ last(0);
    GetConfigValue("last_news_id", last);
    CQString address;
    address.Format("http://%s/updates/news.php?last=%d&distro=%d", host.GetText(), CQVariant::ToInt(last),
                   int(GetGameVersion().m_uDistro));
    if (m_pWeb->HttpSaveFile(address.GetText(), NEWS_FILE, &OnNewsDone, this) >= 0)
        m_bNewsPending = true;
}

void CGameApp::OnNewsPageDone(int iResult)
{
    if (iResult != 0) {
        m_nNewsState = FailureState(iResult);
        m_bNewsPending = false;
        return;
    }
    m_nNewsState = UPDATE_NONE;
    // Stays 0 if the file cannot be read, and 0 keeps the interface from being told of any news.
    int iLast = 0;
    std::string text;
    if (ReadCappedFile(NEWS_FILE, NEWS_MAX_BYTES, text)) {
        // Downloaded text: its own parser, its reports logged, never a box.
        CQVarTree* pNews = ParseNewsText(text.data(), text.size(), iLast);
        if (CData* pData = g_Data)
            pData->SetSection(CQSID("news", true), pNews);
        // This function's own reference is given up whether or not there was a g_Data to put the
        // tree in.
        pNews->Release();
    } else {
        printf("news.dt: missing or larger than %u bytes\n", unsigned(NEWS_MAX_BYTES));
    }
    if (iLast != 0 && m_pGameUI) {
        // The interface stays locked from setting argNews until it is cleared again, with the
        // event posted in between.
        m_pGameUI->Lock();
        lua_State* L = m_pGameLua ? m_pGameLua->GetState() : nullptr;
        if (L) {
            lua_getglobal(L, "ui");
            if (lua_istable(L, -1)) {
                // The number lands on top of the table, which is therefore at -2. lua_setfield
                // pops the number and the lua_pop below takes the table, or whatever else "ui"
                // was, so the stack ends as it began.
                lua_pushinteger(L, iLast);
                lua_setfield(L, -2, "argNews");
            }
            lua_pop(L, 1);
        }
        // argNews holds the news id only around this call. A handler that reads it later finds
        // nil.
        m_pGameUI->PostEvent("NEWS_FOUND");
        if (L) {
            lua_getglobal(L, "ui");
            if (lua_istable(L, -1)) {
                lua_pushnil(L);
                lua_setfield(L, -2, "argNews");
            }
            lua_pop(L, 1);
        }
        m_pGameUI->Unlock();
    }
    // The file goes before the pending flag is cleared, so that a new download to the same name
    // cannot start while the old one is still to be deleted.
    if (g_Files)
        g_Files->Delete(NEWS_FILE);
    m_bNewsPending = false;
}

void CGameApp::UpdateWebRequests()
{
    if (!m_bUpdatePending)
        return;
    // The file must stay until OnVersionPageDone has read it, so it is deleted only in a turn that
    // finds the state changed.
    if (m_nUpdateState == UPDATE_RUNNING) {
        if (m_pWeb)
            m_pWeb->HttpThink();
        return;
    }
    if (g_Files)
        g_Files->Delete(VERSION_FILE);
    m_bUpdatePending = false;
}

void CGameApp::QueueUpdateTasks()
{
    // Both tasks keep a reference to this application, which must therefore outlive them.
    AddFrameTask(new CUpdateCheckTask(*this));
    AddFrameTask(new CNewsCheckTask(*this));
}

//----------------------------------------------------------------------------
// Music

void CGameApp::SetMusicIntervals(const float afMap[2], const float afMenu[2])
{
    // Element 0 is the wait at share 0 and element 1 the wait at share 1, in seconds of GetTime.
    m_afMapMusicInterval[0] = afMap[0];
    m_afMapMusicInterval[1] = afMap[1];
    m_afMenuMusicInterval[0] = afMenu[0];
    m_afMenuMusicInterval[1] = afMenu[1];
}

void CGameApp::ScheduleNextMusic()
{
    const float* pfInterval = m_bMapRunning ? m_afMapMusicInterval : m_afMenuMusicInterval;
    CQRandom* pRandom = GetRandom();
    float fShare = 0.0f;
    // A generator with a maximum of 0 is passed over, as the division needs a nonzero one. The
    // share then stays 0 and the wait is the first value of the pair.
    if (pRandom && pRandom->Max() != 0)
        fShare = float(double(pRandom->Next()) / double(pRandom->Max()));
    // With an interval of 60 to 120 and a share of 0.25, the next track is due 75 after now.
    m_fNextMusicTime = GetTime() + pfInterval[0] + (pfInterval[1] - pfInterval[0]) * fShare;
}

void CGameApp::StopMusic()
{
    // With nothing playing, the time already set for the next track is kept.
    if (!m_hMusic)
        return;
    if (m_pGameUI)
        m_pGameUI->StopSound(m_hMusic);
    m_hMusic = 0;
    ScheduleNextMusic();
}

void CGameApp::OnSoundForgotten(int iId)
{
    // Only the handle is cleared. The next track waits for the time that was set when this one
    // started, and an id other than the current music's changes nothing.
    if (iId != 0 && iId == m_hMusic)
        m_hMusic = 0;
}

CQString CGameApp::GetMapTitle()
{
    CQString title = PathGetTitle(m_strStartMap.GetText());
    if (title.IsEmpty())
        title = m_strLastTemplate;
    return title;
}

CQString CGameApp::ChooseMapTrack(const CQString& title)
{
    if (title.IsEmpty())
        return CQString();
    CQRandom* pRandom = GetRandom();
    int iTrack = 1;
    CData* pData = g_Data;
    CQVarObjectPtr spMusic = pData ? pData->GetSection(CQSID("music", true)) : CQVarObjectPtr();
    const CQVariant* pList = spMusic ? spMusic->FindVar(CQSID(title.GetText(), true)) : nullptr;
    // The list's entries are the decimal numbers of its text ("3,7").
    std::vector<int> tracks;
    if (pList) {
        const str* pText = str::DynamicCast(pList);
        // The entry may be a text such as "3,7" or a plain number, which is turned into text so
        // that one loop reads both.
        const CQString text = pText ? pText->m_Text : pList->ToValueText();
        for (const char* p = text.GetText(); *p;) {
            // Whatever is not a digit separates numbers, so "3, 7" and "3;7" give the same two
            // tracks.
            if (*p < '0' || *p > '9') {
                ++p;
                continue;
            }
            int iValue = 0;
            while (*p >= '0' && *p <= '9') {
                // A value of 100000 or more stops growing, so the largest result is 999999 and the
                // int cannot overflow. The remaining digits are still stepped over and do not
                // start a new number.
                iValue = iValue < 100000 ? iValue * 10 + (*p - '0') : iValue;
                ++p;
            }
            tracks.push_back(iValue);
        }
    }
    if (!tracks.empty()) {
        size_t i = 0;
        if (tracks.size() > 1 && pRandom)
            i = pRandom->Next() % tracks.size();
        iTrack = tracks[i];
    } else {
        int iCount = 0;
        if (spMusic)
            spMusic->GetInt(CQSID("map_tracks", true), iCount);
        if (iCount > 0 && pRandom)
            iTrack = int(pRandom->Next() % uint32_t(iCount + 1)) + 1;
    }
    CQString name;
    // Track 3 gives "data/sounds/music/maps/03.ogg"; a number of three or more digits is written
    // in full.
    name.Format("data/sounds/music/maps/%02d.ogg", iTrack);
    return name;
}

void CGameApp::PlayNextMusicTrack(const char* pszName)
{
    StopMusic();
    CQString name = pszName ? pszName : "";
    // A null or empty name means a free choice: by the map's title while a map runs, otherwise the
    // menu's music folder.
    if (name.IsEmpty())
        name = m_bMapRunning ? ChooseMapTrack(GetMapTitle()) : CQString("data/sounds/music/menu/");
    if (m_pGameUI && !name.IsEmpty()) {
        // Success is told by the music id changing. If it does not, m_hMusic stays 0 and
        // UpdateMusic tries again at the time scheduled below.
        const int iBefore = m_pGameUI->GetMusicId();
        m_pGameUI->PlaySound(name.GetText(), 1);
        if (m_pGameUI->GetMusicId() != iBefore)
            m_hMusic = m_pGameUI->GetMusicId();
    }
    ScheduleNextMusic();
}

void CGameApp::UpdateMusic()
{
    // The flag works once: the next track gets a fresh wait from the interval that fits the
    // present state, map or menu.
    if (m_bMusicDue) {
        m_bMusicDue = false;
        ScheduleNextMusic();
    }
    // A playing track holds the next one back even when its time has passed; that one then starts
    // as soon as the handle is cleared.
    if (m_hMusic == 0 && GetTime() > m_fNextMusicTime)
        PlayNextMusicTrack(nullptr);
}
