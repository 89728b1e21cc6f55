// The script module game's player progress: gems, specialisation stars and
// specialisations, the inspected player's specialisations and statistics,
// items by template, mission rewards, the PVP item offer, the map's shards,
// the end-of-game statistics and a player's colour by name. A function whose
// input is wrong or whose object is missing gives no value.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/Items.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Missions/ItemScript.h"
#include "Src/Game/Missions/OutcomeStats.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "Src/Game/UI/MenuModuleHost.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVectorVariants.h"
#include "library/script/ScriptNumber.h"
#include "library/script/TScriptReg.h"

namespace
{
// The drop table of the PVP item offer.
constexpr int PROGRESS_PVP_OFFER_DROP = 40;

// A string, or a number turned into its text; null for anything else. The race lookups below hand
// a null on to RaceOfName and refuse a result of 0.
const char* ProgressText(lua_State* L, int iIndex)
{
    return lua_isstring(L, iIndex) ? lua_tostring(L, iIndex) : nullptr;
}

int ProgressDataInt(const char* pszKey, const char* pszSection, int iDefault)
{
    int iValue = iDefault;
    if (g_Data)
        g_Data->GetInt(CQSID(pszKey, true), CQSID(pszSection, true), iValue);
    return iValue;
}

// A count of the profile: a missing or negative value is 0.
int64_t ProgressCount(CQVarObject* pObject, const char* pszName)
{
    const int64_t iValue = pObject ? pObject->GetIntDefault(CQSID(pszName, true), 0) : 0;
    return std::max<int64_t>(iValue, 0);
}

// Null in gives null out, and ProgressCount reads a null object as 0, so callers need no test
// before averaging.
CQVarObjectPtr ProgressStats(CQVarObject* pUserData)
{
    return pUserData ? pUserData->GetChild(CQSID("stats", true), false) : CQVarObjectPtr();
}

// The average game of "pvp_games_duration" over "pvp_games_count" in whole
// seconds; 0 without games.
int64_t ProgressAverageDuration(CQVarObject* pStats)
{
    const int64_t d = ProgressCount(pStats, "pvp_games_duration");
    const int64_t n = ProgressCount(pStats, "pvp_games_count");
    // 750 seconds over 4 games give 187; the rest is cut off. Callers split the result into
    // minutes and seconds: 187 becomes 3 and 7.
    return n > 0 ? d / n : 0;
}

CQVarObject* ProgressUserData()
{
    CPlayerAccount* pAccount = IMenuModuleHost::Get().GetAccount();
    return pAccount ? pAccount->GetUserData() : nullptr;
}

//------------------------------------------------------------------------
// Gems, stars and specialisations

int ScriptGetResetGems(lua_State* L)
{
    lua_pushinteger(L, ProgressDataInt("gems_to_reset", "item_consts", 10));
    return 1;
}

int ScriptGetPlayerGems(lua_State* L)
{
    CPlayerAccount* pAccount = IMenuModuleHost::Get().GetAccount();
    if (!pAccount)
        return 0;
    lua_pushinteger(L, pAccount->GetGems());
    lua_pushinteger(L, ProgressDataInt("max_gems", "item_consts", 10));
    return 2;
}

// Available stars come first, then spent ones. A race number of 0 gives no value.
int ScriptGetPlayerStars(lua_State* L)
{
    CPlayerAccount* pAccount = IMenuModuleHost::Get().GetAccount();
    const int iRace = RaceOfName(ProgressText(L, 1));
    if (!pAccount || iRace == 0)
        return 0;
    lua_pushinteger(L, pAccount->GetAvailableStars(iRace));
    lua_pushinteger(L, pAccount->GetSpentStars(iRace));
    return 2;
}

// Five results in fixed places: state, level, maximum stars, the end of the requirement, and the
// code from ClickSpec. What is missing among the last three is pushed as nil instead of skipped,
// so the later ones keep their positions.
int ScriptGetSpecInfo(lua_State* L)
{
    CPlayerAccount* pAccount = IMenuModuleHost::Get().GetAccount();
    const char* pszRace = ProgressText(L, 1);
    const char* pszName = ProgressText(L, 2);
    const int iRace = RaceOfName(pszRace);
    if (!pAccount || !pszName || iRace == 0)
        return 0;
    lua_pushinteger(L, pAccount->GetSpecState(iRace, pszName));
    lua_pushinteger(L, pAccount->GetSpecLevel(iRace, pszName));
    const TItemSlot* pSlot = CPlayerAccount::FindSlot(1, CPlayerAccount::MakeSpecId(iRace, pszName), CQSID());
    if (pSlot)
        lua_pushinteger(L, pSlot->m_iMaxStars);
    else
        lua_pushnil(L);
    if (pSlot && !pSlot->m_sidReqToReveal.IsNull()) {
        const CQString strReq = pSlot->m_sidReqToReveal.GetText();
        const int iLength = strReq.GetLength();
        // Only the last two characters are given: HUMAN_SPEC12 is 12 characters long, so the text
        // from position 10 is pushed, which is 12. A text of two characters or fewer goes out
        // whole.
        lua_pushstring(L, iLength > 2 ? strReq.GetText() + iLength - 2 : strReq.GetText());
    } else {
        lua_pushnil(L);
    }
    // The same call as in ScriptSpecClicked, but with true as its last argument where that one
    // passes false. Its text is the fifth result, nil when null or empty.
    const char* pszCode = pAccount->ClickSpec(iRace, pszName, true);
    if (pszCode && *pszCode)
        lua_pushstring(L, pszCode);
    else
        lua_pushnil(L);
    return 5;
}

int ScriptSpecClicked(lua_State* L)
{
    CPlayerAccount* pAccount = IMenuModuleHost::Get().GetAccount();
    const char* pszName = ProgressText(L, 2);
    const int iRace = RaceOfName(ProgressText(L, 1));
    if (!pAccount || !pszName || iRace == 0)
        return 0;
    const char* pszCode = pAccount->ClickSpec(iRace, pszName, false);
    if (!pszCode || !*pszCode)
        return 0;
    lua_pushstring(L, pszCode);
    return 1;
}

int ScriptResetSpecs(lua_State* L)
{
    CPlayerAccount* pAccount = IMenuModuleHost::Get().GetAccount();
    const int iRace = RaceOfName(ProgressText(L, 1));
    if (!pAccount || iRace == 0 || !pAccount->ResetSpecs(iRace))
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

//------------------------------------------------------------------------
// The inspected player

int ScriptGetInspectSpecInfo(lua_State* L)
{
    const char* pszRace = ProgressText(L, 1);
    const char* pszName = ProgressText(L, 2);
    if (!pszRace || !*pszRace || !pszName || !*pszName)
        return 0;
    std::string strKind = "INSPECT_";
    const size_t uRace = std::strlen(pszRace);
    // The last letter of the race is dropped and the rest put in upper case: humans and 12 give
    // INSPECT_HUMAN_SPEC12. Writing i + 1 < uRace avoids subtracting from an unsigned length, and
    // the cast is needed because toupper is undefined for most negative char values.
    for (size_t i = 0; i + 1 < uRace; ++i)
        strKind += static_cast<char>(std::toupper(static_cast<unsigned char>(pszRace[i])));
    strKind += "_SPEC";
    strKind += pszName;
    const TItemSlot* pSlot = CPlayerAccount::FindSlot(1, CQSIDLookup(strKind.c_str()), CQSID());
    if (!pSlot)
        return 0;
    lua_pushinteger(L, pSlot->m_iGiveStars);
    // The marker for no level is shown to the script as 0.
    lua_pushinteger(L, pSlot->m_ucLevel == CItem::NO_LEVEL ? 0 : pSlot->m_ucLevel);
    lua_pushinteger(L, pSlot->m_iMaxStars);
    // Here the whole requirement goes out, or an empty text when there is none, unlike
    // ScriptGetSpecInfo with its two characters or nil.
    lua_pushstring(L, pSlot->m_sidReqToReveal.IsNull() ? "" : pSlot->m_sidReqToReveal.GetText().GetText());
    return 4;
}

void SetProgressField(lua_State* L, const char* pszKey, int64_t iValue)
{
    lua_pushnumber(L, static_cast<lua_Number>(iValue));
    lua_setfield(L, -2, pszKey);
}

// Counts are 64-bit and a negative one reads 0, so no division overflows.
int ScriptGetInspectStatsInfo(lua_State* L)
{
    CQVarObject* pProfile = IMenuModuleHost::Get().GetInspectProfile();
    CQVarObjectPtr spUser = pProfile ? pProfile->GetChild(CQSID("userdata", true), false) : CQVarObjectPtr();
    if (!spUser)
        return 0;
    // The statistics may be missing though the user data is there; the averages and shares then
    // read 0 and the indices 1 to 6 stay unset.
    CQVarObjectPtr spStats = ProgressStats(spUser.Get());
    lua_newtable(L);
    const int64_t a = ProgressAverageDuration(spStats.Get());
    SetProgressField(L, "durm", a / 60);
    SetProgressField(L, "durs", a % 60);
    const int64_t h = ProgressCount(spStats.Get(), "humans");
    const int64_t al = ProgressCount(spStats.Get(), "aliens");
    const int64_t m = ProgressCount(spStats.Get(), "mutants");
    const int64_t t = h + al + m;
    const int64_t iHumans = t > 0 ? h * 100 / t : 0;
    const int64_t iMutants = t > 0 ? m * 100 / t : 0;
    SetProgressField(L, "humans", iHumans);
    SetProgressField(L, "mutants", iMutants);
    // The aliens get what is left, so the loss from rounding does not show: one game each gives
    // 33, 33 and 34, in all 100. Without games all three are 0.
    SetProgressField(L, "aliens", t > 0 ? 100 - iMutants - iHumans : 0);
    if (spStats) {
        int64_t c = ProgressCount(spStats.Get(), "count");
        // A count of 0 would divide by zero below, so it is taken as 1.
        if (c == 0)
            c = 1;
        for (int k = 1; k <= 6; ++k) {
            // This value is not read through ProgressCount, so a negative one is kept and the
            // rounding below has to handle it.
            const int64_t v = spStats->GetIntDefault(CQSID::FromNumber(k), 0);
            // The quotient plus one half, truncated toward zero.
            const int64_t q = v / c;
            // 7 over 2 gives 3 and stays 3; -7 over 2 gives -3, plus one half is -2.5, and becomes
            // -2.
            lua_pushnumber(L, static_cast<lua_Number>(q < 0 ? q + 1 : q));
            lua_rawseti(L, -2, k);
        }
    }
    SetProgressField(L, "bp", spUser->GetIntDefault(CQSID("bpoints", true), 0));
    return 1;
}

//------------------------------------------------------------------------
// Items and rewards

CItem* ProgressTemporaryItem(lua_State* L)
{
    const char* pszTemplate = ProgressText(L, 1);
    if (!pszTemplate || !*pszTemplate)
        return nullptr;
    const CQSID sidTemplate(pszTemplate, false);
    if (sidTemplate.IsNull() || !g_Data || !CItemTemplate::DynamicCast(g_Data->FindItem(sidTemplate)))
        return nullptr;
    // The caller owns the new item and must delete it; both users below read from it first.
    return CItem::Create(CItem::NO_LEVEL, 0, sidTemplate);
}

int ScriptGetItem(lua_State* L)
{
    CItem* pItem = ProgressTemporaryItem(L);
    if (!pItem)
        return 0;
    // Argument 1 is known to be a text here, as ProgressTemporaryItem has accepted it. Level and
    // seed are read from the item, so the delete has to come after.
    PushItem(L, pItem->GetLevel(), pItem->GetSeed(), lua_tostring(L, 1));
    delete pItem;
    return 1;
}

int ScriptGetItemQuality(lua_State* L)
{
    CItem* pItem = ProgressTemporaryItem(L);
    if (!pItem)
        return 0;
    lua_pushinteger(L, pItem->GetTemplate() ? pItem->GetTemplate()->GetQuality() : 1);
    delete pItem;
    return 1;
}

// The file title of a path as a decimal number; 0 when it is none.
int ProgressMissionNumber(const char* pszPath)
{
    const char* pszTitle = pszPath;
    for (const char* p = pszPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            pszTitle = p + 1;
    // The last dot is searched only in the title, so a dot in a folder name does not count.
    // maps/12.map gives the title 12.map, a length of 2 and the number 12.
    const char* pszDot = std::strrchr(pszTitle, '.');
    const size_t uLength = pszDot ? size_t(pszDot - pszTitle) : std::strlen(pszTitle);
    // Nine digits at most keep the number within a 32-bit int: 999999999 fits, ten digits might
    // not.
    if (uLength == 0 || uLength > 9)
        return 0;
    int iNumber = 0;
    for (size_t i = 0; i < uLength; ++i) {
        // A single other character makes the whole title no number, so 12a gives 0 rather than 12.
        if (pszTitle[i] < '0' || pszTitle[i] > '9')
            return 0;
        iNumber = iNumber * 10 + (pszTitle[i] - '0');
    }
    return iNumber;
}

int ScriptLoadMissionRewards(lua_State* L)
{
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    const char* pszPath = ProgressText(L, 1);
    CPlayerAccount* pAccount = kHost.GetAccount();
    if (!pszPath || !*pszPath || !pAccount || kHost.IsGameRunning())
        return 0;
    const int iMission = ProgressMissionNumber(pszPath);
    // 0 stands for no number, and the call ends before the slots are touched, so earlier rewards
    // stay.
    if (iMission == 0)
        return 0;
    // Old rewards go first, so they do not mix with this mission's. With none found the slots are
    // left cleared and the update notice below is still sent.
    pAccount->ClearSlots("MISSION");
    std::vector<CItemTemplate*, CQSTLAllocator<CItemTemplate*>> rewards;
    if (g_Data)
        g_Data->CollectRepoItems(iMission, rewards);
    const CQSID sidMission("MISSION", true);
    for (CItemTemplate* pTemplate : rewards)
        pAccount->PutItemInFreeSlot(sidMission, pTemplate->GetId());
    kHost.NotifyItemUpdate();
    return 0;
}

//------------------------------------------------------------------------
// The PVP offer

int ScriptGetPVPOfferCost(lua_State* L)
{
    lua_pushinteger(L, ProgressDataInt("costoffer", "pvp", 8));
    return 1;
}

int ScriptGetPlayerBattlePoints(lua_State* L)
{
    CQVarObject* pUser = ProgressUserData();
    lua_pushinteger(L, pUser ? pUser->GetIntDefault(CQSID("bpoints", true), 0) : 0);
    return 1;
}

// Without an account both results are 0, so the script still gets two numbers.
int ScriptGetPlayerAveragePVPDuration(lua_State* L)
{
    CQVarObjectPtr spStats = ProgressStats(ProgressUserData());
    const int64_t a = ProgressAverageDuration(spStats.Get());
    lua_pushnumber(L, static_cast<lua_Number>(a / 60));
    lua_pushnumber(L, static_cast<lua_Number>(a % 60));
    return 2;
}

int ScriptAddPVPItem(lua_State* L)
{
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    CPlayerAccount* pAccount = kHost.GetAccount();
    CDrop* pOffer = g_Data ? g_Data->FindDrop(PROGRESS_PVP_OFFER_DROP) : nullptr;
    // The level is the last argument. The count is tested first because -1 points at nothing on an
    // empty stack.
    if (!pAccount || !pOffer || lua_gettop(L) < 1 || !lua_isnumber(L, -1))
        return 0;
    const int iLevel = ScriptNumberToInt(lua_tonumber(L, -1));
    CBaseFaction* pLocal = kHost.GetLocalFaction();
    const CQSID sidRace = RaceToSID(pLocal ? pLocal->GetRace() : 0);
    for (TDropEntry* pEntry : pOffer->m_lstEntries) {
        // Entries are tried in list order and the first one that yields an item ends the loop, so
        // a call puts in one item at most.
        CItemTemplate* pItem = pEntry && pEntry->m_pList ? pEntry->m_pList->PickRandom(false, iLevel, iLevel, sidRace) : nullptr;
        if (pItem) {
            pAccount->PutItemInFreeSlot(CQSID("PVP", true), pItem->GetId());
            break;
        }
    }
    return 0;
}

int ScriptFillPVPItemSlots(lua_State*)
{
    if (CGameData* pData = CGameData::Get())
        pData->FillPVPItemOffer();
    return 0;
}

// The reroll asks for the offer's and the first level's cost but takes only
// the offer's.
int ScriptRerollPVPItemsOffer(lua_State* L)
{
    CQVarObject* pUser = ProgressUserData();
    const int64_t b = pUser ? pUser->GetIntDefault(CQSID("bpoints", true), 0) : 0;
    const int64_t o = pUser ? pUser->GetIntDefault(CQSID("costoffer", true), 8) : 8;
    const int64_t l = pUser ? pUser->GetIntDefault(CQSID("costlvl1", true), 2) : 2;
    // With the defaults 10 points are needed: 9 are refused, while 10 pass and leave 2, since only
    // the 8 is taken below.
    if (!pUser || b < o + l) {
        // The result is the number 0 or 1, and in Lua 0 counts as true, so a script must compare
        // it instead of testing it.
        lua_pushnumber(L, 0);
        return 1;
    }
    if (CGameData* pData = CGameData::Get())
        pData->FillPVPItemOffer();
    pUser->SetInt(CQSID("bpoints", true), static_cast<int>(b - o));
    lua_pushnumber(L, 1);
    return 1;
}

//------------------------------------------------------------------------
// The map's players

int ScriptGetPlayerAcquiredShards(lua_State* L)
{
    BaseMap* pMap = IMenuModuleHost::Get().GetMap();
    lua_pushinteger(L, pMap ? pMap->GetAcquiredShards() : 0);
    return 1;
}

int ScriptGetPlayerColorByName(lua_State* L)
{
    const char* pszName = ProgressText(L, 1);
    if (!pszName)
        return 0;
    // Slots 0 to 7 are searched and empty ones skipped. The name must match exactly, case
    // included, and the first match decides: if that force has no faction, the search does not go
    // on.
    for (int i = 0; i < 8; ++i) {
        CPlayerForce* pForce = IMenuModuleHost::Get().GetPlayerForce(i);
        if (!pForce || std::strcmp(pForce->GetName().GetText(), pszName) != 0)
            continue;
        CBaseFaction* pFaction = pForce->GetFaction();
        if (!pFaction)
            return 0;
        float afColor[3] = {0.0f, 0.0f, 0.0f};
        pFaction->GetColor(afColor, L);
        const color kColor(afColor[0], afColor[1], afColor[2]);
        if (!kColor.ToLua(L))
            return 0;
        return 1;
    }
    return 0;
}

int ScriptGetOutcomeStats(lua_State* L)
{
    IMenuModuleHost& kHost = IMenuModuleHost::Get();
    const int iKind = lua_isnumber(L, 1) ? ScriptNumberToInt(lua_tonumber(L, 1)) : 0;
    CPlayerForce* apForces[OUTCOME_SLOTS];
    for (int i = 0; i < OUTCOME_SLOTS; ++i)
        apForces[i] = kHost.GetPlayerForce(i);
    int64_t aiValues[OUTCOME_SLOTS];
    int aiOrder[OUTCOME_SLOTS];
    // Both arrays are read below by place in the result, not by slot: aiOrder[p] is the slot at
    // place p and aiValues[p] the value at that place.
    ComputeOutcomeStats(iKind, apForces, kHost.GetMap(), aiValues, aiOrder);
    lua_newtable(L);
    int n = 0;
    for (int p = 0; p < OUTCOME_SLOTS; ++p) {
        // With aiOrder[0] at 3, the first place takes its name from force 3 but its value from
        // aiValues[0].
        CPlayerForce* pForce = apForces[aiOrder[p]];
        // Slots turned away use up no index, since n moves only when a row is stored: if place 0
        // is skipped, place 1 becomes row 1.
        if (!IsOutcomeHumanSlot(pForce))
            continue;
        lua_newtable(L);
        lua_pushstring(L, pForce->GetName().GetText());
        lua_setfield(L, -2, "name");
        lua_pushnumber(L, static_cast<lua_Number>(aiValues[p]));
        lua_setfield(L, -2, "value");
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// These rows all go into the table game; the second field is the name a script calls. A function
// above without a row is not registered.
const TScriptReg s_aProgressRegs[] = {
    {"ui", "GetResetGems", "game", &ScriptGetResetGems, nullptr},
    {"ui", "GetPlayerGems", "game", &ScriptGetPlayerGems, nullptr},
    {"ui", "GetPlayerStars", "game", &ScriptGetPlayerStars, nullptr},
    {"ui", "GetSpecInfo", "game", &ScriptGetSpecInfo, nullptr},
    {"ui", "SpecClicked", "game", &ScriptSpecClicked, nullptr},
    {"ui", "ResetSpecs", "game", &ScriptResetSpecs, nullptr},
    {"ui", "GetInspectSpecInfo", "game", &ScriptGetInspectSpecInfo, nullptr},
    {"ui", "GetInspectStatsInfo", "game", &ScriptGetInspectStatsInfo, nullptr},
    {"ui", "GetItem", "game", &ScriptGetItem, nullptr},
    {"ui", "GetItemQuality", "game", &ScriptGetItemQuality, nullptr},
    {"ui", "LoadMissionRewards", "game", &ScriptLoadMissionRewards, nullptr},
    {"ui", "GetPVPOfferCost", "game", &ScriptGetPVPOfferCost, nullptr},
    {"ui", "GetPlayerBattlePoints", "game", &ScriptGetPlayerBattlePoints, nullptr},
    {"ui", "GetPlayerAveragePVPDuration", "game", &ScriptGetPlayerAveragePVPDuration, nullptr},
    {"ui", "AddPVPItem", "game", &ScriptAddPVPItem, nullptr},
    {"ui", "FillPVPItemSlots", "game", &ScriptFillPVPItemSlots, nullptr},
    {"ui", "RerollPVPItemsOffer", "game", &ScriptRerollPVPItemsOffer, nullptr},
    {"ui", "GetPlayerAcquiredShards", "game", &ScriptGetPlayerAcquiredShards, nullptr},
    {"ui", "GetPlayerColorByName", "game", &ScriptGetPlayerColorByName, nullptr},
    {"ui", "GetOutcomeStats", "game", &ScriptGetOutcomeStats, nullptr},
};

// The lambda runs during static initialisation and registers the rows in table order; the
// constant's value itself is not read here.
const bool s_bProgressRegistered = [] {
    for (const TScriptReg& record : s_aProgressRegs)
        RegisterTypeRecord(record);
    return true;
}();
}  // namespace
