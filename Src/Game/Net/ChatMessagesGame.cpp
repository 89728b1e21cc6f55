// The chat over the game's objects: the application's map and event queue,
// the text table, the voice messages of the game database and the game's
// interface; the map's text callback and the script function
// game.SendMessage.
#include <lua.hpp>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/Net/ChatMessages.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQTexts.h"
#include "library/script/TScriptReg.h"

namespace
{
// Null when there is no map host; callers have to test the result.
BaseMap* ChatCurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

CBaseFaction* ChatFactionAt(int iPlace)
{
    BaseMap* pMap = ChatCurrentMap();
    // The range is tested before the cast, since 257 would otherwise narrow to place 1.
    return pMap && iPlace >= 1 && iPlace <= 255 ? pMap->GetFaction(static_cast<uint8_t>(iPlace)) : nullptr;
}

// Reaches the map through the application, not through IMapHost as ChatCurrentMap does, so HasMap
// and HasEventQueue test different paths.
IGameEventQueue* ChatEventQueue()
{
    CBaseApp* pApp = CBaseApp::GetBaseApp();
    IGameMap* pMap = pApp ? pApp->GetMap() : nullptr;
    return pMap ? pMap->GetEventQueue() : nullptr;
}

void ChatFactionColor(CBaseFaction* pFaction, uint8_t aucColor[3])
{
    // Black is the result when there is no faction to ask.
    float afColor[3] = {0.0f, 0.0f, 0.0f};
    if (pFaction)
        pFaction->GetColor(afColor);
    for (int i = 0; i < 3; ++i)
        aucColor[i] = ChatColorChannel(afColor[i]);
}

// Holds no data of its own: each call looks up the map, queue or interface afresh, so the one
// instance stays usable while maps come and go. Where an object is absent, calls do nothing or
// return an empty value.
class CGameChatHost : public IChatHost
{
public:
    bool HasMap() override { return CGameApp::GetGameApp() && ChatCurrentMap(); }
    bool GetFaction(int iPlace, TChatFaction& out) override
    {
        CBaseFaction* pFaction = ChatFactionAt(iPlace);
        // On failure out is left untouched, so a caller's default values survive.
        if (!pFaction)
            return false;
        out.m_ucTeam = pFaction->GetTeam();
        out.m_ucFlags = pFaction->GetFlags();
        out.m_ucRace = pFaction->GetRace();
        return true;
    }
    int GetLocalFaction() override
    {
        const int iSlot = IFactionHost::Get().GetLocalPlayerSlot();
        // The slot is used directly as a 1-based place and counts only if a faction is found
        // there.
        return ChatFactionAt(iSlot) ? iSlot : 0;
    }
    void GetLocalColor(uint8_t aucColor[3]) override
    {
        ChatFactionColor(ChatFactionAt(IFactionHost::Get().GetLocalPlayerSlot()), aucColor);
    }
    bool HasEventQueue() override { return ChatEventQueue() != nullptr; }
    void SendText(int iSlot, const CQStringW& strText, bool bToAll) override
    {
        if (IGameEventQueue* pQueue = ChatEventQueue())
            pQueue->SendText(iSlot, strText.GetText(), bToAll ? 1 : 0, 0.0f, 0.0f);
    }
    CQStringW GetText(const char* pszKey) override
    {
        CQStringW strText;
        // A missing table, null key or empty key gives an empty text, not an error.
        if (g_Texts && pszKey && *pszKey)
            g_Texts->GetText(strText, pszKey, 0);
        return strText;
    }
    CQString GetVoiceKey(int iNumber) override
    {
        const TVoiceSay* pSay = g_Data ? g_Data->GetVoiceSay(iNumber) : nullptr;
        return pSay ? pSay->m_sKey : CQString();
    }
    void PlaySound(const CQString& strPath) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
            pUI->PlaySound(strPath.GetText());
    }
    void AddChatLine(const CQStringW& strText) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
            pUI->AddChatLine(strText.GetText());
    }
};

// game.SendMessage(text, to-all): a number counts as true unless 0.
int ScriptSendMessage(lua_State* L)
{
    // Lua also accepts a number as a string here; other types send nothing and raise no script
    // error.
    if (!lua_isstring(L, 1))
        return 0;
    // Lua treats the number 0 as true, so numbers are compared with 0 first. A missing second
    // argument becomes false.
    const bool bToAll = lua_isnumber(L, 2) ? lua_tonumber(L, 2) != 0 : lua_toboolean(L, 2) != 0;
    SendChatMessage(GetGameChatHost(), CQStringW::FromUtf8(lua_tostring(L, 1)), bToAll);
    return 0;
}

// A namespace-level object, so its constructor runs during static initialisation, before any
// script can call the function.
const TScriptRegistrar s_kSendMessageReg({"ui", "SendMessage", "game", &ScriptSendMessage, nullptr});
}  // namespace

IChatHost& GetGameChatHost()
{
    // Created on the first call, which makes it usable whatever order other static objects are
    // built in.
    static CGameChatHost s_kHost;
    return s_kHost;
}

void CGameAppMapUI::AddChatLine(const CQStringW& strText)
{
    GetGameChatHost().AddChatLine(strText);
}

// The call below needs its leading :: to reach the free function; the plain name would find this
// member.
void CGameAppMapUI::ProcessChatMessage(uint8_t ucSlot, uint8_t ucFlag, uint32_t uColor, const CQStringW& strText,
                                       const CQStringW& strName)
{
    // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x102030 gives 0x10, 0x20,
    // 0x30. GetFactionColor packs in the same order.
    const uint8_t aucSender[3] = {static_cast<uint8_t>(uColor >> 16), static_cast<uint8_t>(uColor >> 8),
                                  static_cast<uint8_t>(uColor)};
    ::ProcessChatMessage(GetGameChatHost(), ucSlot, ucFlag != 0, aucSender, strText, strName);
}

uint32_t CGameAppMapHost::GetFactionColor(CBaseFaction* pFaction)
{
    uint8_t aucColor[3];
    // A null faction means the local player's; if that is missing too, the result is 0, black.
    ChatFactionColor(pFaction ? pFaction : ChatFactionAt(IFactionHost::Get().GetLocalPlayerSlot()), aucColor);
    return uint32_t(aucColor[0]) << 16 | uint32_t(aucColor[1]) << 8 | aucColor[2];
}
