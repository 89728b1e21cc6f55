// Random calls of the interface's net functions with random arguments, with
// no lobby or with a LAN lobby whose chat hands its channel entries and
// internal commands straight back and whose hosting goes to the lobby core
// without a socket. The input's first byte picks the lobby; then each call
// is a function byte, an argument count and the arguments; a function byte
// past the table lets the lobby update once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Game/Net/LANLobby.h"
#include "Src/Game/Net/NetFrontEnd.h"
#include "fuzz/StagingFuzz.h"
#include "library/net/TGameSettings.h"
#include "library/script/TScriptReg.h"

namespace
{
// Nothing here reaches a network: starting or leaving chat just returns 0, and searching and
// joining do nothing. Entering a channel or sending a command notifies this same lobby before the
// call returns, so the handlers run inside the script function that caused it.
class CNetFuzzLobby : public CLANLobby
{
public:
    int32_t StartLANChat(const char*, uint32_t, uint32_t) override { return 0; }
    int32_t EnterChannel(const char* pszChannel, const char*) override
    {
        NotifyWords(NOTIFY_OWN_ENTERED, {TextWord(pszChannel), 0, 0});
        return 0;
    }
    int32_t LeaveChannel(const char*, const char*) override { return 0; }
    void SendInternalCommand(const char* pszKey, const char* pszText, const char*) override
    {
        NotifyWords(NOTIFY_INTERNAL_COMMAND, {TextWord(pszKey), TextWord(pszText)});
    }
    void HostUDPGame(int, uint16_t, const TGameInfo* pGame) override { HostGame(pGame); }
    void FindGames(uint16_t) override {}
    void RequestJoin(const TGameInfo*, const CQString*) override {}
    // The qualified call skips any override in CLANLobby.
    CQString GetPlayerName() override { return CQSocialLobby::GetPlayerName(); }
};

class CNetFuzzHost : public INetFrontEndHost
{
public:
    CQString ProfileName() override { return "Fuzzer"; }
    uint32_t GameDataChecksum() override { return 5; }
    // Time moves only when it is asked for, 7 per call starting at 7, so the same input sees the
    // same times on every run.
    uint32_t Now() override { return m_uNow += 7; }
    CLANLobby* NewLANLobby() override { return new CNetFuzzLobby; }
    // The first letter decides: "ann" is valid, "x@y" exists but is not valid, and other names,
    // the empty one included, are neither.
    bool ValidateProfileName(const char* pszName, bool& rExists) override
    {
        rExists = pszName[0] == 'x';
        return pszName[0] == 'a';
    }
    uint32_t m_uNow = 0;
};

// Reading past the end gives 0, so callers need no length checks; More is for loops that must stop
// with the input.
struct TNetFuzzInput
{
    const uint8_t* p;
    size_t n;
    size_t i = 0;
    bool More() const { return i < n; }
    uint8_t Byte() { return i < n ? p[i++] : 0; }
};

// The order matters: NetFuzzPushArgument takes table values from the first eight texts and table
// keys from the next eight. New texts belong at the end.
const char* const g_apszNetFuzzTexts[] = {
    "",         "practice", "pvp",   "pvpat",  "speciallocation", "mission", "aieasy",      "aihard",
    "closed",   "open",     "random", "player", "1",               "0",       "999",         "a:b:c",
    "<SLCH1>x^y", "zone/sub", "../x", "/x", "ann", "x@y", "cancel", "CGES", "BGS", "SGES", "-1",
    "4294967296", "18446744073709551615"};

// Each case leaves exactly one value on the stack, which keeps the count given to lua_pcall right.
void NetFuzzPushArgument(lua_State* L, TNetFuzzInput& in, const std::vector<std::string>& vecHandles)
{
    switch (in.Byte() % 8) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushinteger(L, static_cast<int8_t>(in.Byte())); break;
    // Gives multiples of 256 across the signed 32-bit range, where the case above stays within
    // -128 to 127.
    case 2: lua_pushnumber(L, static_cast<double>(static_cast<int32_t>(in.Byte() << 24 | in.Byte() << 8))); break;
    case 3: lua_pushboolean(L, in.Byte() & 1); break;
    case 4:
        lua_pushstring(L, g_apszNetFuzzTexts[in.Byte() % (sizeof g_apszNetFuzzTexts / sizeof *g_apszNetFuzzTexts)]);
        break;
    case 5: {
        // A text of the input's bytes (zeros included), up to 80.
        const size_t n = in.Byte() % 81;
        std::string s;
        for (size_t k = 0; k < n && in.More(); ++k)
            s.push_back(static_cast<char>(in.Byte()));
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 6:
        // With no listed game the text "1" is passed and no further byte is used.
        lua_pushstring(L, vecHandles.empty() ? "1" : vecHandles[in.Byte() % vecHandles.size()].c_str());
        break;
    default: {
        lua_newtable(L);
        const int n = in.Byte() % 4;
        // The index k + 1 also counts named entries, so the list can have holes: a named entry
        // followed by an indexed one sets [2] without [1].
        for (int k = 0; k < n; ++k) {
            lua_pushstring(L, g_apszNetFuzzTexts[in.Byte() % 8]);
            if (in.Byte() & 1)
                lua_setfield(L, -2, g_apszNetFuzzTexts[in.Byte() % 8 + 8]);
            else
                lua_rawseti(L, -2, k + 1);
        }
        break;
    }
    }
}

// A listed game of the input's settings bytes.
void NetFuzzListGame(CQSocialLobby& kLobby, TNetFuzzInput& in)
{
    TGameSettings k = DefaultGameSettings();
    uint8_t* pBytes = reinterpret_cast<uint8_t*>(&k);
    // The first 64 bytes keep their defaults; the input overwrites the rest.
    for (size_t j = 64; j < sizeof k; ++j)
        pBytes[j] = in.Byte();
    CQLobby::TGameInfo kGame;
    kGame.m_uTransportId = in.Byte();
    // 5 is also what CNetFuzzHost gives as its checksum, so both an equal and a different number
    // get listed.
    kGame.m_uVersion = in.Byte() & 1 ? 5 : 6;
    kGame.m_ucMaxPlayers = in.Byte() % 17;
    // Either the full settings or a cut length from 0 to one byte short.
    kGame.SetSettings(&k, in.Byte() & 1 ? sizeof k : in.Byte() % sizeof k);
    kLobby.AddOrUpdateGame(&kGame);
}

// Filled on the first call, in registration order, so registering a function earlier shifts what a
// saved input's function bytes call.
std::vector<TScriptFunction>& NetFuzzFunctions()
{
    static std::vector<TScriptFunction> s_vec;
    if (s_vec.empty()) {
        const CQScriptRegTable& table = GetScriptRegTable();
        for (int i = 0; i < table.GetCount(); ++i) {
            const TScriptReg* p = table.GetAt(i);
            if (p->m_pszTable && std::string(p->m_pszTable) == "net" && p->m_pfnFunction)
                s_vec.push_back(p->m_pfnFunction);
        }
    }
    return s_vec;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize == 0)
        return 0;
    const std::vector<TScriptFunction>& vecFunctions = NetFuzzFunctions();
    TNetFuzzInput in{pData, uSize};
    CFuzzLobbyEvents kEvents;
    ILobbyUIEvents::SetCurrent(&kEvents);
    CNetFuzzHost kHost;
    {
        // The inner scope ends the front end before the lobby is deleted below, while kHost and
        // kEvents still exist.
        CNetFrontEnd kFront(kHost);
        CNetFrontEnd::SetCurrent(&kFront);
        lua_State* L = luaL_newstate();
        const uint8_t ucMode = in.Byte();
        // Bit 1 counts only together with bit 0: 3 starts with a lobby, a channel and a room,
        // while 2 starts with no lobby.
        if (ucMode & 1) {
            kFront.AdoptLobby(new CNetFuzzLobby, 26500);
            kFront.NewChannel("Fuzzer");
            if (ucMode & 2)
                kFront.MakeRoom();
        }
        for (int iCall = 0; iCall < 64 && in.More(); ++iCall) {
            const uint8_t ucFunction = in.Byte();
            // Collected anew for each call, since the one before may have changed the games or the
            // lobby.
            std::vector<std::string> vecHandles;
            if (CQSocialLobby* pLobby = kFront.GetLobby())
                for (uint32_t g = 0; g < pLobby->GetGameCount() && g < 8; ++g)
                    vecHandles.push_back(std::to_string(kFront.Notifications().HandleOf(pLobby->GetListedGame(g))));
            if (ucFunction >= vecFunctions.size()) {
                // An odd byte polls, an even one lists a game if there is a lobby. With 40
                // functions, 41 polls and 40 lists.
                if (ucFunction & 1)
                    kFront.Poll();
                else if (CQSocialLobby* pLobby = kFront.GetLobby())
                    NetFuzzListGame(*pLobby, in);
                continue;
            }
            // LUA_MULTRET leaves all results on the stack, so they are cleared before the next
            // call.
            lua_settop(L, 0);
            lua_pushcfunction(L, vecFunctions[ucFunction]);
            const int nArgs = in.Byte() % 9;
            for (int a = 0; a < nArgs; ++a)
                NetFuzzPushArgument(L, in, vecHandles);
            // A script error ends only this call; its message goes with the next lua_settop.
            lua_pcall(L, nArgs, LUA_MULTRET, 0);
        }
        lua_close(L);
        CNetFrontEnd::SetCurrent(nullptr);
    }
    // Deletes whichever lobby is current by now, adopted above or made during a call; with none,
    // deleting null does nothing.
    delete CQLobby::GetCurrent();
    ILobbyUIEvents::SetCurrent(nullptr);
    return 0;
}
