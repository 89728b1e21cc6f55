// The game, network and diagnostics commands. "mark" in its event form and
// "mmping" carry game state to every player and run as console events; the
// others act at once on the local machine. The commands whose effects need
// the map's factions and objects, the network transport, the audio listener,
// the player account or the game interface's buttons are registered with
// their help texts here and take their effects when those exist.
#include "Src/Game/CGameApp.h"
#include "Src/Game/CGameCommand.h"

namespace
{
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

class CMarkCommand : public CGameCommand
{
public:
    CMarkCommand()
        : CGameCommand("mark", " react_id | anim_id - creates a visual mark at the selected unit or location")
    {
    }

    // The "#" form is the event form: typed or bound it goes into the
    // simulation like the weather commands. Inside the simulation the mark
    // is placed once the map's objects and factions exist.
    void OnExecute(CQConsole*, const char* pszArgs) override
    {
        if (pszArgs[0] == '#')
            MoveIntoSimulation(pszArgs);
    }
};

CHiCommand s_Hi;
CKeyCommand s_Key;
CPauseCommand s_Pause;
CMarkCommand s_Mark;
CWaitingCommand s_Ver("ver", " - displays version information about the build");
CWaitingCommand s_Ro("ro", "[X] - sets the rolloff audio factor to X (0-10)");
CWaitingCommand s_Cxp("cxp", " <xp> - sets the commander experience");
CWaitingCommand s_Ping("ping", " gets average ping for the multiplayer queue");
CWaitingCommand s_Netstat("netstat", " transport statistics!");
CWaitingCommand s_Gsay("gsay", " [1-32] - sends a voice say to all players");
CWaitingCommand s_Tsay("tsay", " [1-32] - sends a voice say to allies");
CWaitingCommand s_Action("action", " [id] - executes the action with this ID");
CWaitingCommand s_Mmping("mmping",
                         " [x, y|#h], faction, ping_id - creates synched minimap ping on the given terrain coordinates");
}  // namespace
