// The game database's drops and pick-ups: the drop a map falls back to, the
// hand-out of a rolled drop to the players' profiles with its resources,
// gems, PVP points, sound and interface event, and the PVP item offer. The
// per-player roll draws from the application's generator under this file's
// source tag.
#include <cstring>

#include "Src/Common/Data/DataUtilities.h"
#include "Src/Common/World/Items.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Missions/Checkpoint.h"
#include "Src/Game/Missions/IItemPickUpHost.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarObject.h"

namespace
{
const char* const GAMEDATA_SOURCE = "..\\Src\\Game\\GameData";

enum : int
{
    DROP_SPECIAL_LOCATION = 30,
    DROP_PVP_GAME = 10,
    DROP_DEFAULT = 0,
    DROP_KIND_PVP_OFFER = 40,
    REWARD_SLOTS = 15,
    PVP_OFFER_SLOTS = 5,
    ITEM_SOUND_CHANNEL = 8,
};

// One draw of the application's generator, 0 without an application. The
// generator keeps no log of its own, so the site's tag is not written.
uint32_t DrawAppRandom(const char* /*pszTag*/)
{
    CQAppServices* pApp = CQAppServices::GetCurrent();
    CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr;
    return pRandom ? pRandom->Next() : 0;
}

bool IsPvpCountingGame(IItemPickUpHost& host)
{
    const int iKind = host.GetGameKind();
    return iKind == 1 || iKind == 2 || (iKind == 0 && host.IsOnlineLobby());
}

int DatabaseInt(CGameData& data, const char* pszSection, const char* pszKey, int iDefault)
{
    int iValue = iDefault;
    data.GetInt(CQSID(pszKey, true), CQSID(pszSection, true), iValue);
    return iValue;
}

// Entry q of "pick_item_chance_for_gem" (comma-separated percentages, quality
// 1 first); false when the list is shorter.
bool GemChance(CGameData& data, int iQuality, float& fChance)
{
    CQString text;
    if (iQuality < 1 || !data.GetString(CQSID("pick_item_chance_for_gem", true), CQSID("item_consts", true), text))
        return false;
    const char* p = text.GetText();
    for (int i = 1; i < iQuality; ++i)
    {
        p = std::strchr(p, ',');
        if (!p)
            return false;
        ++p;
    }
    fChance = FixpDetail::ToFloat(FixpParse(p));
    return true;
}
}  // namespace

CDrop* CGameData::GetDrop(int iDropId)
{
    if (!m_pPickUpHost || !m_pPickUpHost->IsMapRunning())
        return FindDrop(iDropId);
    if (iDropId != -1)
    {
        if (CDrop* pDrop = FindDrop(iDropId))
            return pDrop;
        LogPrintf("GAME", "Drop ID %d not found!!!\n", iDropId);
    }
    const int iKind = m_pPickUpHost->GetGameKind();
    const int iDefault = m_pPickUpHost->IsSpecialLocation() ? DROP_SPECIAL_LOCATION
                         : (iKind == 1 || iKind == 2) ? DROP_PVP_GAME
                                                      : DROP_DEFAULT;
    return FindDrop(iDefault);
}

bool CGameData::PickUpItem(int iDropId, int iFaction, bool bLocalPlayerOnly, bool bPlaySound)
{
    CDrop* pDrop = GetDrop(iDropId);
    if (!pDrop)
        return false;
    IItemPickUpHost* pHost = m_pPickUpHost;
    int iRaceFilter = 0;
    if (iFaction != 0)
    {
        if (!pHost || !pHost->GetFactionRace(iFaction, iRaceFilter) || iRaceFilter == 0)
            return false;
    }
    TItemTemplateList lstItems;
    pDrop->Roll(lstItems, iRaceFilter ? RaceToSID(iRaceFilter) : CQSID());
    if (!pHost)
        return true;

    const bool bPvp = IsPvpCountingGame(*pHost);
    static const CQSID s_sidBPoints("bpoints", true);
    for (CItemTemplate* pItem : lstItems)
    {
        for (int iPlayer = 0; iPlayer < pHost->GetPlayerCount(); ++iPlayer)
        {
            const int iPlayerFaction = pHost->GetPlayerFaction(iPlayer);
            int iRace = 0;
            if (iPlayerFaction == 0 || !pHost->GetFactionRace(iPlayerFaction, iRace))
                continue;
            const uint32_t uRoll = DrawAppRandom(GAMEDATA_SOURCE) % 101u;
            if ((iRaceFilter != 0 && iRace != iRaceFilter) || pItem->GetRace() != RaceToSID(iRace))
                continue;
            if (bPvp)
                pHost->AddFactionRes(iPlayerFaction, 1, DatabaseInt(*this, "pvp", "item_taken_res", 100));
            if (bLocalPlayerOnly && pHost->GetFactionPlayerSlot(iPlayerFaction) != pHost->GetLocalPlayerSlot())
                continue;
            // Without a logged-in account the profile's steps have nothing
            // to act on.
            IItemAccount* pAccount = pHost->GetAccount();
            if (!pAccount || pAccount->CountFilledSlots("REWARDS") >= REWARD_SLOTS)
                continue;
            pHost->PostProgressEvent(pItem->GetName().GetText(), "IT");
            pAccount->PutItemInFreeSlot("REWARDS", pItem);
            // The roll reaches 100, so a chance of 100 is tested on its own:
            // it always gives a gem.
            float fChance = 0.0f;
            if (GemChance(*this, pItem->GetQuality(), fChance) &&
                (static_cast<float>(uRoll) < fChance || fChance >= 100.0f))
            {
                pAccount->SetGems(pAccount->GetGems() + 1);
                pHost->AddMapGem();
            }
            if (bPlaySound)
                pHost->PlayUISound("data/sounds/effects/itemtaken/", ITEM_SOUND_CHANNEL);
            if (bPvp)
            {
                if (CQVarObject* pVars = pAccount->GetVars())
                {
                    const int iPoints = pVars->GetIntDefault(s_sidBPoints, 0) +
                                        DatabaseInt(*this, "pvp", "item_taken_bp", 1);
                    const int iMax = DatabaseInt(*this, "pvp", "maxpoints", 99);
                    pVars->SetInt(s_sidBPoints, iPoints < iMax ? iPoints : iMax);
                }
            }
            pHost->PostUIEvent("ITEM_PICKED");
        }
    }
    return true;
}

bool CGameData::FillPVPItemOffer()
{
    IItemAccount* pAccount = m_pPickUpHost ? m_pPickUpHost->GetAccount() : nullptr;
    if (!pAccount)
        return false;
    pAccount->ClearSlots("PVP");
    CDrop* pOffer = FindDrop(DROP_KIND_PVP_OFFER);
    if (!pOffer)
        return false;
    int iRace = 0;
    const int iLocal = m_pPickUpHost->GetLocalFaction();
    if (iLocal != 0)
        m_pPickUpHost->GetFactionRace(iLocal, iRace);
    const CQSID sidRace = RaceToSID(iRace);
    for (int iSlot = 1; iSlot <= PVP_OFFER_SLOTS; ++iSlot)
    {
        for (TDropEntry* pEntry : pOffer->m_lstEntries)
        {
            if (!pEntry->m_pList)
                continue;
            if (CItemTemplate* pItem = pEntry->m_pList->PickRandom(false, iSlot, iSlot, sidRace))
            {
                pAccount->PutItemInFreeSlot("PVP", pItem);
                break;
            }
        }
    }
    return true;
}
