// The checksum of the game state, the state dump behind it and the desync
// files, and the map's handler of the event queue's callbacks.
#include <algorithm>
#include <bit>
#include <string>

#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "Src/Game/GameMap/TickCast.h"
#include "Src/Game/GameMap/TickParts.h"
#include "engine/scene/collision/CQBroadphaseCollider.h"
#include "library/foundation/CQChecksumStore.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"

namespace
{
// Sums up the game state so that machines in a network game can be compared, writes that state to
// ini files, and acts on what the event queue reports. ComputeChecksum and WriteDump both walk the
// state through DumpState, which has a plain form for the sum and a detailed form for the files.
// Reports enter at the static OnQueueCallback, pass through OnQueueCode and end in a handler for
// their kind. OnQueueCode checks the slot before the exit, drop and stall handlers use it, so
// those handlers rely on being reached that way.
struct TDumpKeys
{
    CQSID m_sidTime{"time", true};
    CQSID m_sidPosX{"pos_x", true};
    CQSID m_sidPosY{"pos_y", true};
    CQSID m_sidHull{"actor_hull", true};
    CQSID m_sidPower{"actor_power", true};
    CQSID m_sidRnd{"Rnd", true};
    CQSID m_sidBroadphase{"CollisionBroadphase", true};
    CQSID m_sidFactions{"Factions", true};
    CQSID m_sidFlocks{"Flocks", true};
    CQSID m_sidMap{"map", true};
};

const TDumpKeys& DumpKeys()
{
    // A function-local static is built on the first call, so the keys are made once and need no
    // construction at program start.
    static const TDumpKeys s_Keys;
    return s_Keys;
}

// The text with its first "%s" replaced by the name and "%%" by "%"; other
// directives stay as they are, so a text never reads arguments it lacks.
CQStringW InsertName(const CQStringW& strText, const CQStringW& strName)
{
    // With the name "Ann", "%s has 100%% left, %s" becomes "Ann has 100% left, %s". A lone "%" at
    // the end is compared with the terminator and then copied like other characters.
    const char16_t* p = strText.GetText();
    std::u16string out;
    bool bDone = false;
    while (*p)
    {
        if (p[0] == u'%' && p[1] == u'%')
        {
            out += u'%';
            p += 2;
        }
        else if (!bDone && p[0] == u'%' && p[1] == u's')
        {
            // The name is appended whole and not scanned again, so percent signs inside it stay as
            // they are.
            out += strName.GetText();
            bDone = true;
            p += 2;
        }
        else
            out += *p++;
    }
    return CQStringW(out.c_str());
}

CQStringW PlayerText(const char* pszKey, const CQStringW& strName)
{
    return InsertName(IGameMapHost::Get().GetText(pszKey), strName);
}
}

//----------------------------------------------------------------------------
// Checksums and dumps

int32_t CGameMap::ComputeChecksum()
{
    const TDumpKeys& keys = DumpKeys();
    CQChecksumStore* pStore = new CQChecksumStore;
    CQVarObjectPtr spStore(pStore);
    // The draw moves the map's generator on by one, so every machine has to compute its checksum
    // at the same points of the game. It also lets generators that have drifted apart show up in
    // the sum while the objects still match. Without a generator the value is 0.
    const uint32_t uRnd = m_pRandom ? m_pRandom->Next() : 0;
    DumpState(*pStore, false);
    if (GetNetDebugOption(NETDEBUG_CHECKSUM_DUMPS))
    {
        CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent();
        // Once a desync has been reported these files are no longer written, which keeps the
        // states from just before it.
        if (pMP && !pMP->HasReportedDesync())
        {
            CQString strPath;
            // The ring index modulo 10 gives ten rotating files per slot: index 23 in slot 1
            // writes mp_last0301.ini, and index 33 overwrites it.
            strPath.Format("LOCAL/NETLOGS/mp_last%.2d%.2d.ini", pMP->GetChecksumRingIndex() % 10,
                           static_cast<int>(pMP->GetOwnSlot()));
            // The number already drawn is passed along. A second draw for the file would shift the
            // generator on just those machines that have dumps switched on.
            WriteDump(strPath, true, uRnd);
        }
    }
    pStore->SetInt(keys.m_sidRnd, static_cast<int>(uRnd));
    return static_cast<int32_t>(pStore->GetSum());
}

void CGameMap::DumpState(CQVarObject& kTarget, bool bDetailed)
{
    const TDumpKeys& keys = DumpKeys();
    // Whatever is written while bDetailed is false becomes part of the checksum, so a value added
    // there must be identical on all machines. Values that may differ locally belong in the
    // detailed branches, which feed the files.
    if (m_pQueue)
        m_pQueue->WriteChecksumData(kTarget, bDetailed);
    kTarget.SetFixp(keys.m_sidTime, m_xLogicTime);
    for (CQObject* pObject : m_lstTicked)
    {
        ITickedObject* pTicked = ITickedObject::From(pObject);
        // Objects that are not game objects, or that carry the auxiliary bit, stay out of both the
        // sum and the files.
        if (!pTicked || !pTicked->IsGameObject() || (pTicked->GetStateBits() & ITickedObject::STATE_AUXILIARY))
            continue;
        // Entries are keyed by handle, so the same object must have the same handle on each
        // machine for the sums to agree.
        CQVarObjectPtr spEntry = kTarget.GetChild(CQSID::FromNumber(pTicked->GetHandle()), true);
        if (!spEntry)
            continue;
        // In the detailed form the object writes its own entry, in place of the position and actor
        // values below.
        if (bDetailed)
        {
            pTicked->DumpChecksum(*spEntry, true);
            continue;
        }
        const Vec3 kPos = pTicked->GetTickPosition();
        // The fraction is cut off, so 12.25 and 12.75 both count as 12 and smaller differences do
        // not show in the sum.
        spEntry->SetInt(keys.m_sidPosX, FixpToIntTrunc(kPos.x));
        spEntry->SetInt(keys.m_sidPosY, FixpToIntTrunc(kPos.y));
        TFixp xHull{}, xPower{};
        if (pTicked->GetActorValues(xHull, xPower))
        {
            spEntry->SetInt(keys.m_sidHull, FixpToIntTrunc(xHull));
            spEntry->SetInt(keys.m_sidPower, FixpToIntTrunc(xPower));
        }
    }
    // The collider's statistics go into the detailed form and have no influence on the checksum.
    if (bDetailed && m_pCollider)
    {
        if (CQVarObjectPtr spSection = kTarget.GetChild(keys.m_sidBroadphase, true))
            m_pCollider->WriteStatistics(*spSection);
    }
    if (CQVarObjectPtr spFactions = kTarget.GetChild(keys.m_sidFactions, true))
    {
        for (size_t i = 0; i < m_vecFactions.size(); i++)
        {
            // Defeated factions are left out, but the key is the index in the vector, so the
            // remaining factions keep their numbers when one is gone.
            ITickedFaction* pFaction = TickCast<ITickedFaction>(m_vecFactions[i]);
            if (!pFaction || pFaction->IsDefeated())
                continue;
            if (CQVarObjectPtr spEntry = spFactions->GetChild(CQSID::FromNumber(static_cast<int32_t>(i)), true))
                pFaction->WriteChecksum(*spEntry, bDetailed);
        }
    }
    if (bDetailed)
    {
        if (CQVarObjectPtr spFlocks = kTarget.GetChild(keys.m_sidFlocks, true))
        {
            // The flocks share one section and are written in list order. They are absent from the
            // plain form, so a differing flock does not change the checksum.
            for (IFlock* pFlock : m_lstFlocks)
                pFlock->WriteChecksum(*spFlocks, true);
        }
    }
}

void CGameMap::WriteDump(const CQString& strPath, bool bRnd, uint32_t uRnd)
{
    const TDumpKeys& keys = DumpKeys();
    if (!g_Files)
        return;
    g_Files->MakeDir("LOCAL/NETLOGS");
    CQIni* pIni = CQIni::Create(strPath.GetText());
    CQVarObjectPtr spIni(pIni);
    // With automatic saving off, the file is written by the explicit Save at the end, after the
    // section is complete.
    pIni->SetAutoSave(false);
    CQVarObjectPtr spSection = pIni->GetChild(keys.m_sidMap, true);
    if (!spSection)
        return;
    DumpState(*spSection, true);
    // The desync dump passes false because no number was drawn for it; the dump made during a
    // checksum records the number used in the sum.
    if (bRnd)
        spSection->SetInt(keys.m_sidRnd, static_cast<int>(uRnd));
    if (!pIni->Save())
        LogPrintf("NET", "CGameMap: cannot write %s\r\n", strPath.GetText());
}

void CGameMap::InitPauseBudget(TPauseBudget& kRecord)
{
    // A full budget with a last stall time of zero: the first stall at a later game time finds the
    // time changed and starts its clock there, without cost.
    kRecord.m_iBudget = PAUSE_BUDGET_MAX;
    kRecord.m_xLastStallTime = TFixp{};
    kRecord.m_uLastStallTick = 0;
}

//----------------------------------------------------------------------------
// The queue's callbacks

int CGameMap::OnQueueCallback(const CMapEventQueue::TCallback& kRecord)
{
    // The cast is unchecked, so the callback must have been registered with a CGameMap pointer as
    // its user data. A null pointer is ignored.
    if (CGameMap* pMap = static_cast<CGameMap*>(kRecord.m_pUserData))
        pMap->OnQueueCode(kRecord);
    return 0;
}

void CGameMap::OnQueueCode(const CMapEventQueue::TCallback& kRecord)
{
    switch (kRecord.m_iCode)
    {
    case CMapEventQueue::CB_EXIT_FINISHED:
        if (IGameMapUI* pUI = IGameMapHost::Get().GetUI())
        {
            CGameMapUILock lock(*pUI);
            pUI->PostEvent("QUIT_CONFIRMED");
        }
        break;
    case CMapEventQueue::CB_PAUSE:
        OnPauseCallback(kRecord);
        break;
    case CMapEventQueue::CB_TEXT:
        OnTextCallback(kRecord);
        break;
    case CMapEventQueue::CB_EXIT_EXECUTED:
    case CMapEventQueue::CB_DROP_RESOLVED:
    case CMapEventQueue::CB_STALL:
        // The slot comes from the network: one budget record per slot, and
        // the faction of slot + 1 only within the faction slots.
        if (kRecord.m_ucSlot >= PLAYER_SLOTS)
        {
            LogPrintf("NET", "CGameMap::OnQueueCallback: code %d for slot %d ignored\r\n", kRecord.m_iCode,
                      static_cast<int>(kRecord.m_ucSlot));
            break;
        }
        if (kRecord.m_iCode == CMapEventQueue::CB_STALL)
            OnStallCallback(kRecord);
        else
            OnExitCallback(kRecord, kRecord.m_iCode == CMapEventQueue::CB_DROP_RESOLVED);
        break;
    case CMapEventQueue::CB_DESYNC:
        OnDesyncCallback();
        break;
    default:
        break;
    }
}

void CGameMap::OnPauseCallback(const CMapEventQueue::TCallback& kRecord)
{
    IGameMapHost& kHost = IGameMapHost::Get();
    CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent();
    const bool bPause = kRecord.m_ucFlag != 0;
    CQStringW strName;
    bool bName = true;
    if (pMP)
        bName = pMP->GetPlayerName(kRecord.m_ucPlayer, strName);
    else if (!kHost.GetProfileName(strName))
        strName = u"Player";
    // The pause is applied before the name is checked, so a player whose name cannot be found
    // still pauses the game, just without a message. A nonzero word skips the pause and the
    // notification but still allows the chat line.
    if (kRecord.m_uWord == 0)
        kHost.SetNetworkPause(bPause);
    IGameMapUI* pUI = kHost.GetUI();
    if (!bName || !pUI)
        return;
    const CQStringW strText = PlayerText(bPause ? "net_playerpaused" : "net_playerunpaused", strName);
    if (pMP)
        pUI->AddChatLine(strText);
    if (kRecord.m_uWord == 0)
        pUI->NotifyPauseChange(strName, bPause);
}

void CGameMap::OnTextCallback(const CMapEventQueue::TCallback& kRecord)
{
    IGameMapHost& kHost = IGameMapHost::Get();
    IGameMapUI* pUI = kHost.GetUI();
    if (!pUI)
        return;
    CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent();
    CQStringW strName;
    uint32_t uColor = 0;
    if (pMP)
    {
        // In a network game a message from a player without a name is discarded, while a missing
        // colour merely falls back to 0.
        if (!pMP->GetPlayerName(kRecord.m_ucPlayer, strName))
            return;
        if (!pMP->GetPlayerColor(kRecord.m_ucPlayer, uColor))
            uColor = 0;
    }
    else
    {
        if (!kHost.GetProfileName(strName))
            strName = u"Player";
        uColor = kHost.GetFactionColor(kHost.GetLocalFaction());
    }
    // The word carries the address of zero-terminated UTF-16 text, which has to stay valid during
    // this call. Null is shown as an empty message.
    const char16_t* pszText = reinterpret_cast<const char16_t*>(kRecord.m_uWord);
    pUI->ProcessChatMessage(kRecord.m_ucPlayer, kRecord.m_ucFlag, uColor, CQStringW(pszText ? pszText : u""),
                            strName);
}

void CGameMap::OnExitCallback(const CMapEventQueue::TCallback& kRecord, bool bDropped)
{
    IGameMapHost& kHost = IGameMapHost::Get();
    CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent();
    const int iSlot = kRecord.m_ucSlot;
    CQStringW strName;
    const bool bName = pMP && pMP->GetPlayerName(iSlot, strName);
    // Faction slot + 1, when it lies among the factions and exists.
    CBaseFaction* pFaction = iSlot + 1 <= FACTION_SLOTS ? GetFaction(static_cast<uint8_t>(iSlot + 1)) : nullptr;
    IGameMapUI* pUI = kHost.GetUI();
    if (!bDropped)
    {
        bool bWasDropped = false;
        if (pFaction)
        {
            // The dropped flag is read so that a player already announced as dropped does not get
            // an exit line as well. The exited flag is set in either case.
            bWasDropped = (pFaction->GetFlags() & CBaseFaction::FACTION_DROPPED) != 0;
            pFaction->SetFlags(pFaction->GetFlags() | CBaseFaction::FACTION_EXITED);
        }
        if (!bWasDropped && pUI)
            pUI->AddChatLine(bName ? PlayerText("net_playerexit", strName) : CQStringW());
    }
    else
    {
        CQString strSlot;
        strSlot.Format("%d", iSlot);
        kHost.PostPLEvent(strSlot.GetText(), "Disc");
        const CQStringW strText = bName ? PlayerText("net_playerdrop", strName) : CQStringW();
        if (pFaction)
            pFaction->SetFlags(pFaction->GetFlags() | CBaseFaction::FACTION_DROPPED);
        if (pUI)
            pUI->AddChatLine(strText);
    }
    if (!pFaction)
        LogPrintf("NET", "CGameMap::OnQueueCallback: no faction for slot %d\r\n", iSlot);
    kHost.NotifyLobby();
}

void CGameMap::OnStallCallback(const CMapEventQueue::TCallback& kRecord)
{
    IMapHost* pMapHost = IMapHost::GetCurrent();
    const uint32_t uNow = pMapHost ? pMapHost->GetTickCount() : 0;
    TPauseBudget& kBudget = m_aPauseBudgets[kRecord.m_ucSlot];
    // The bits of the time are taken over unchanged, with no numeric conversion.
    const TFixp xTime = FixpFromBits(std::bit_cast<uint32_t>(kRecord.m_fTime));
    int64_t iBudget = kBudget.m_iBudget;
    if (xTime != kBudget.m_xLastStallTime)
    {
        // 100 ms earned back per whole second of game time between stalls.
        iBudget += static_cast<int64_t>(FixpToIntTrunc(xTime - kBudget.m_xLastStallTime)) * 100;
        iBudget = std::clamp<int64_t>(iBudget, INT32_MIN, PAUSE_BUDGET_MAX);
        kBudget.m_xLastStallTime = xTime;
        // Restarting the clock makes the first report at a new game time free. Further reports at
        // that same time are charged.
        kBudget.m_uLastStallTick = uNow;
    }
    // Reports at ticks 5000 and 5250 cost 250 ms, and a gap of 4000 ms costs 1000. A tick count
    // that went backwards costs nothing.
    const int64_t iElapsed =
        std::clamp<int64_t>(static_cast<int64_t>(uNow) - static_cast<int64_t>(kBudget.m_uLastStallTick), 0, 1000);
    iBudget -= iElapsed;
    kBudget.m_iBudget = static_cast<int32_t>(std::max<int64_t>(iBudget, INT32_MIN));
    // A remainder of 1 ms already counts as used up. The player is then dropped if there is a
    // network queue; without one the budget just stays at 0.
    if (kBudget.m_iBudget <= 1)
    {
        kBudget.m_iBudget = 0;
        if (CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent())
        {
            pMP->DropPlayer(kRecord.m_ucSlot);
            return;
        }
    }
    kBudget.m_uLastStallTick = uNow;
}

void CGameMap::OnDesyncCallback()
{
    IGameMapHost& kHost = IGameMapHost::Get();
    CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent();
    CQString strPath;
    // The name depends on the slot alone, mp03.ini for slot 3, so a later desync in that slot
    // writes to the same path. Without a network queue slot 0 is used.
    strPath.Format("LOCAL/NETLOGS/mp%.2d.ini", pMP ? static_cast<int>(pMP->GetOwnSlot()) : 0);
    WriteDump(strPath, false, 0);
    if (GetNetDebugOption(NETDEBUG_SYNC_BANNER))
    {
        static const char* const kpszStars =
            "************************************************************************\r\n";
        LogPrintf("NET", "%s", kpszStars);
        LogPrintf("NET", "%s", "*******************************Sync End!********************************\r\n");
        LogPrintf("NET", "%s", kpszStars);
    }
    LogSetRingBuffer(false);
    kHost.PostPLEvent("", "Desync");
    if (kHost.ShowsDesync())
    {
        if (IGameMapUI* pUI = kHost.GetUI())
            pUI->AddChatLine(kHost.GetText("net_desync"));
    }
}
