// The game, network and diagnostics commands. "mark" in its event form and
// "mmping" carry game state to every player and run as console events; the
// others act at once on the local machine. Marks and pings are seen by
// allies only: a line from an enemy's console creates nothing here. The
// commands whose effects need the audio listener, the player account or the
// game interface's buttons are registered with their help texts here and
// take their effects when those exist.
#include "Src/Common/App/CBaseApp.h"
#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Common/World/IGameEventQueue.h"
#include "Src/Common/World/IGameMap.h"
#include "Src/Common/World/IMapCommands.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Console/CGameCommand.h"
#include "Src/Game/Console/ConsoleArgs.h"
#include "Src/Game/UI/CGameUI.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"

#include <cmath>
#include <string>

namespace
{
IGameMap* GameMap()
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp ? pApp->GetMap() : nullptr;
}

IMapCommands* GameMapCommands()
{
    IGameMap* pMap = GameMap();
    return pMap ? pMap->GetCommands() : nullptr;
}

// The lockstep queue with its transport, or null.
IGameEventQueue* NetworkQueue()
{
    IGameMap* pMap = GameMap();
    IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
    if (!pQueue || pQueue->GetKind() != IGameEventQueue::QUEUE_MULTIPLAYER || !pQueue->HasTransport())
        return nullptr;
    return pQueue;
}

// The map's faction at the local player slot.
bool LocalFaction(IMapCommands& map, IMapCommands::TFactionInfo& rInfo)
{
    CGameApp* pApp = CGameApp::GetGameApp();
    return pApp && map.GetFaction(pApp->GetLocalPlayerSlot(), rInfo);
}

// The faction of that number exists and shares a nonzero team with the
// local faction.
bool IsAlliedPlayer(IMapCommands& map, int iPlayer)
{
    IMapCommands::TFactionInfo sender, local;
    if (!map.GetFaction(iPlayer, sender) || !LocalFaction(map, local))
        return false;
    return sender.m_iTeam != 0 && sender.m_iTeam == local.m_iTeam;
}

void SkipGameBlanks(const char*& p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

void SkipGameComma(const char*& p)
{
    SkipGameBlanks(p);
    if (*p == ',')
        ++p;
    SkipGameBlanks(p);
}

// A word up to a blank (or a comma), looked up without creating its id.
CQSID LookupGameWord(const char*& p, bool bStopAtComma)
{
    const char* pBegin = p;
    while (*p && *p != ' ' && *p != '\t' && !(bStopAtComma && *p == ','))
        ++p;
    const CQString word = CQString::FromBuffer(pBegin, int(p - pBegin));
    return word.IsEmpty() ? CQSID() : CQSIDLookup(word.GetText());
}
class CWaitingCommand : public CGameCommand
{
public:
    using CGameCommand::CGameCommand;

    void OnExecute(CQConsole*, const char*) override {}
};

class CHiCommand : public CGameCommand
{
public:
    CHiCommand() : CGameCommand("hi", " - try this and will see :)") {}

    void OnExecute(CQConsole* pConsole, const char*) override { pConsole->Print("Hello :)"); }
};

class CKeyCommand : public CGameCommand
{
public:
    CKeyCommand() : CGameCommand("key", " [char] - displays the key code of the typed character, i.e. 'key A'") {}

    // The first character as a signed byte: characters above 127 print negative.
    void OnExecute(CQConsole* pConsole, const char* pszArgs) override
    {
        if (pszArgs[0])
            pConsole->Printf("%d", static_cast<int>(static_cast<signed char>(pszArgs[0])));
    }
};

class CPauseCommand : public CGameCommand
{
public:
    CPauseCommand() : CGameCommand("pause", " [0 | 1] - pauses or unpauses the game") {}

    // The argument is not read: the command always toggles, as a player's
    // own request.
    void OnExecute(CQConsole*, const char*) override
    {
        if (CGameApp* pApp = CGameApp::GetGameApp())
            pApp->SetPaused(!pApp->IsPaused(), true);
    }
};

class CPingCommand : public CGameCommand
{
public:
    CPingCommand() : CGameCommand("ping", " gets average ping for the multiplayer queue") {}

    void OnExecute(CQConsole* pConsole, const char*) override
    {
        if (IGameEventQueue* pQueue = NetworkQueue())
            pConsole->Printf("Ping is %d", pQueue->GetPing(IGameEventQueue::ALL_PEERS));
    }
};

class CNetstatCommand : public CGameCommand
{
public:
    CNetstatCommand() : CGameCommand("netstat", " transport statistics!") {}

    void OnExecute(CQConsole* pConsole, const char*) override
    {
        IGameEventQueue* pQueue = NetworkQueue();
        if (!pQueue)
            return;
        IGameEventQueue::TTransportStats stats;
        pQueue->GetTransportStats(stats);
        pConsole->Printf("Total Packets: %d", stats.m_iTotalPackets);
        pConsole->Printf("Out of order Packets: %d", stats.m_iOutOfOrderPackets);
        pConsole->Printf("Resend Packets: %d", stats.m_iResentPackets);
        pConsole->Printf("Min Packet Size: %d", stats.m_iMinPacketSize);
        pConsole->Printf("Max Packet Size: %d", stats.m_iMaxPacketSize);
        pConsole->Printf("Packet Send Bytes: %d", stats.m_iSentBytes);
        // No packet sent yet: an average of 0, not a division by zero.
        pConsole->Printf("Average Packet Size: %d",
                         stats.m_iTotalPackets > 0 ? stats.m_iSentBytes / stats.m_iTotalPackets : 0);
        pConsole->Printf("Ping is %d", pQueue->GetPing(IGameEventQueue::ALL_PEERS));
    }
};

// "/gsay " or "/tsay " and a voice-say number 1 to 32 from the local player.
class CVoiceSayCommand : public CGameCommand
{
public:
    enum : int { VOICE_SAY_MAX = 32 };

    CVoiceSayCommand(const char* pszName, const char* pszHelp, const char* pszPrefix)
        : CGameCommand(pszName, pszHelp), m_pszPrefix(pszPrefix)
    {
    }

    void OnExecute(CQConsole*, const char* pszArgs) override
    {
        const int iSay = ParseLeadingInt(pszArgs);
        IGameMap* pMap = GameMap();
        IGameEventQueue* pQueue = pMap ? pMap->GetEventQueue() : nullptr;
        IMapCommands* pCommands = pMap ? pMap->GetCommands() : nullptr;
        IMapCommands::TFactionInfo local;
        if (iSay < 1 || iSay > VOICE_SAY_MAX || !pQueue || !pCommands || !LocalFaction(*pCommands, local))
            return;
        const std::string text = std::string(m_pszPrefix) + std::to_string(iSay);
        const std::u16string wide(text.begin(), text.end());
        pQueue->SendText(local.m_iPlayer - 1, wide.c_str(), 1, 0.0f, 0.0f);
    }

private:
    const char* m_pszPrefix;
};

class CMarkCommand : public CGameCommand
{
public:
    CMarkCommand()
        : CGameCommand("mark", " react_id | anim_id - creates a visual mark at the selected unit or location")
    {
    }

    void OnExecute(CQConsole*, const char* pszArgs) override
    {
        if (pszArgs[0] == '#') {
            // The event form acts only inside the simulation step.
            if (!MoveIntoSimulation(pszArgs))
                PlaceMark(pszArgs + 1);
            return;
        }
        if (pszArgs[0] == '@') {
            // A local selection: a console event from another player does
            // not change this machine's selection.
            if (!IsInSimulation())
                SelectHolder(pszArgs + 1);
            return;
        }
        if (pszArgs[0])
            QueueMark(pszArgs);
    }

private:
    // The typed form: the mark and its minimap ping at the unit or the
    // terrain point under the cursor.
    static void QueueMark(const char* pszId)
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        if (!pApp)
            return;
        const CQSID id(pszId);
        if (IMapCommands* pCommands = GameMapCommands())
            pCommands->LoadMapPingDef(id);
        const int iSlot = pApp->GetLocalPlayerSlot();
        CQString mark, ping;
        IPickObject* pObject = pApp->PickObjectAtCursor(0);
        if (pObject && pObject->IsUnit() && !(pObject->GetStateBits() & 1u) && pObject->GetHandle()) {
            const int iHandle = int(pObject->GetHandle());
            mark.Format("%s #h%d %s %d", "mark", iHandle, pszId, iSlot);
            ping.Format("mmping #%d,%d,%s", iHandle, iSlot, id.GetTextPointer());
        } else {
            const Point3 kPoint = pApp->GetCursorTerrainPoint();
            if (kPoint.x == 0.0f && kPoint.y == 0.0f && kPoint.z == 0.0f)
                return;
            mark.Format("%s #%g,%g,%g %s %d", "mark", double(kPoint.x), double(kPoint.y), double(kPoint.z), pszId,
                        iSlot);
            ping.Format("mmping %f,%f,%d,%s", double(kPoint.x), double(kPoint.y), iSlot, id.GetTextPointer());
        }
        pApp->ExecuteGameCommand(mark);
        pApp->ExecuteGameCommand(ping);
    }

    // "h<handle>" or "x,y,z" (commas optional), the id and the player.
    static void PlaceMark(const char* p)
    {
        IMapCommands* pCommands = GameMapCommands();
        if (!pCommands)
            return;
        uint32_t uHandle = 0;
        float afPoint[3] = {0.0f, 0.0f, 0.0f};
        if (*p == 'h') {
            const int iHandle = ParseLeadingInt(p + 1, &p);
            if (iHandle == 0)
                return;
            uHandle = uint32_t(iHandle);
        } else {
            for (int i = 0; i < 3; ++i) {
                if (i > 0)
                    SkipGameComma(p);
                afPoint[i] = ParseLeadingReal(p, &p);
            }
        }
        SkipGameBlanks(p);
        const CQSID id = LookupGameWord(p, false);
        const int iPlayer = ParseLeadingInt(p);
        if (id.IsNull() || !IsAlliedPlayer(*pCommands, iPlayer))
            return;
        if (!uHandle) {
            pCommands->CreateMapObject(id, afPoint);
            return;
        }
        // The unit may be gone by the time the event runs: no mark then.
        if (!pCommands->GetObjectPosition(uHandle, afPoint))
            return;
        CQVarList& marks = pCommands->GetMarkTable();
        int iHolder = 0;
        if (marks.GetInt(id, iHolder) && uint32_t(iHolder) == uHandle)
            return;
        if (iHolder != 0)
            pCommands->StopReact(uint32_t(iHolder), id);
        marks.SetVar(id, int_(int(uHandle)));
        if (!pCommands->CreateReact(uHandle, id))
            pCommands->CreateMapObject(id, afPoint);
    }

    static void SelectHolder(const char* p)
    {
        IMapCommands* pCommands = GameMapCommands();
        const CQSID id = LookupGameWord(p, false);
        int iHolder = 0;
        float afPosition[3];
        if (!pCommands || id.IsNull() || !pCommands->GetMarkTable().GetInt(id, iHolder) || iHolder == 0 ||
            !pCommands->GetObjectPosition(uint32_t(iHolder), afPosition))
            return;
        pCommands->SelectOnly(uint32_t(iHolder));
    }
};

class CMmpingCommand : public CGameCommand
{
public:
    CMmpingCommand()
        : CGameCommand("mmping",
                       " [x, y|#h], faction, ping_id - creates synched minimap ping on the given terrain coordinates")
    {
    }

    void OnExecute(CQConsole* pConsole, const char* pszArgs) override
    {
        if (!pszArgs || !pszArgs[0]) {
            pConsole->Print("Invalid coordinates");
            return;
        }
        CGameApp* pApp = CGameApp::GetGameApp();
        IMapCommands* pCommands = GameMapCommands();
        CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr;
        if (!pCommands || !pUI || !pUI->IsReady())
            return;
        const char* p = pszArgs;
        bool bHandle = false;
        int iHandle = 0;
        float fX = 0.0f, fY = 0.0f;
        if (*p == '#') {
            bHandle = true;
            iHandle = ParseLeadingInt(p + 1, &p);
        } else {
            fX = ParseLeadingReal(p, &p);
            SkipGameComma(p);
            fY = ParseLeadingReal(p, &p);
        }
        SkipGameComma(p);
        const int iPlayer = ParseLeadingInt(p, &p);
        SkipGameComma(p);
        const CQSID ping = LookupGameWord(p, true);
        // A line from the network may carry any number.
        if (!std::isfinite(fX) || !std::isfinite(fY) || ping.IsNull() || !IsAlliedPlayer(*pCommands, iPlayer))
            return;
        if (bHandle) {
            // A unit gone by the time the event runs gets no ping.
            float afPosition[3];
            if (iHandle != 0 && pCommands->GetObjectPosition(uint32_t(iHandle), afPosition))
                pCommands->AttachMapPing(uint32_t(iHandle), ping, false);
            return;
        }
        if (const uint32_t uHolder = pCommands->CreatePingHolder(fX, fY))
            pCommands->AttachMapPing(uHolder, ping, true);
    }
};

CHiCommand s_Hi;
CKeyCommand s_Key;
CPauseCommand s_Pause;
CPingCommand s_Ping;
CNetstatCommand s_Netstat;
CVoiceSayCommand s_Gsay("gsay", " [1-32] - sends a voice say to all players", "/gsay ");
CVoiceSayCommand s_Tsay("tsay", " [1-32] - sends a voice say to allies", "/tsay ");
CMarkCommand s_Mark;
CMmpingCommand s_Mmping;
CWaitingCommand s_Ver("ver", " - displays version information about the build");
CWaitingCommand s_Ro("ro", "[X] - sets the rolloff audio factor to X (0-10)");
CWaitingCommand s_Cxp("cxp", " <xp> - sets the commander experience");
CWaitingCommand s_Action("action", " [id] - executes the action with this ID");
}  // namespace
