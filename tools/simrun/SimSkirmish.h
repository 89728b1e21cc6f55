#pragma once
// The headless skirmish of tools/simrun ("--skirmish"): a map generated
// from the "Desert" template for two players, humans in slot 1 against
// mutants in slot 2, both driven by the computer ("ai" 1), with the game's
// data folder, its world objects, the game-logic scripts (the skirmish
// coroutine and the computer players) and the registry of interest regions.
// The map's own tick runs every 50 ms step behind a scripted event queue
// and hands over the checksum of every step. The run ends after the step
// at whose end a side is defeated; past the step limit (40 minutes of logic
// time unless the options say otherwise) it fails, unless it was asked to
// stop there.
//
// Commands of the event script ("<step> <text>" lines, '#' starts one of
// comment), run inside their step on every machine alike:
//   rally <faction> <x> <y>   the rally point of the faction's buildings
//                             (whole units; one off the map is dropped)
//   res <faction> <amount>    adds res to the faction's stock (0 to 100000)
// Every command the queue ran is recorded with its step; a replay feeds
// such a record to a fresh run instead of the script.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/simrun/SimRun.h"

class CGameMap;
class CNetEventQueueBridge;

struct TSkirmishOptions
{
    std::string m_strData;       // the folder mounted as the game's data/
    uint32_t m_uSeed = 21895;    // the map's seed
    // The step limit: 48,000 steps are 40 minutes of logic time.
    int m_iSteps = 48000;
    // True: reaching the limit ends the run well (a shorter run).
    bool m_bStopAtLimit = false;
    std::string m_strScript;     // the commands, as above
    // The recording's lines "<step> <text>", replayed instead of the script.
    bool m_bReplay = false;
    std::string m_strEvents;
    // Called once the map is generated, before its start (a test plants
    // flora there).
    std::function<void(CGameMap&)> m_fnAfterGenerate;
    // Called once the start objects stand, before the scripts load (a
    // benchmark adds its forces there).
    std::function<void(CGameMap&)> m_fnAfterStart;
    // The actors made are counted after every step (a benchmark leaves it).
    bool m_bCountMade = true;
    // Called after every step with its number and the map.
    std::function<void(int, CGameMap&)> m_fnAfterStep;
    // The machine's own player slot (what only the local player sees).
    int m_iLocalSlot = 1;
    // The map's queue (the map owns it) in place of the scripted one; the
    // caller then sends the commands through it (RunSkirmishCommandText runs
    // one inside its step), and the script is not used.
    std::function<CNetEventQueueBridge*()> m_fnMakeQueue;
    // Called before every frame with the steps run so far; false ends the
    // run there (as a stop at the limit).
    std::function<bool(int)> m_fnFrame;
    // The map's player events (text, kind), such as a dropped player's
    // slot with "Disc".
    std::function<void(const char*, const char*)> m_fnPLEvent;
    // The clock's tick count in milliseconds before every frame (a network
    // game's real time); unset: 50 more each frame.
    std::function<uint32_t()> m_fnTicks;
};

struct TSkirmishResult
{
    bool m_bOk = false;
    std::string m_strError;
    std::vector<int32_t> m_vecChecksums;   // one per step, from step 1
    int m_iSteps = 0;
    int m_iDefeated = 0;                   // the defeated side; 0 for none
    // Actors of factions 1 and 2 made in the whole run, and alive at the end.
    int m_aiMade[3] = {};
    int m_aiAlive[3] = {};
    int m_iEvents = 0;                     // commands run
    std::string m_strRecorded;             // "<step> <text>" per command run
};

// False with "skirmish line <n> is malformed" on a line that does not read.
bool ParseSkirmishScript(const std::string& strText, std::vector<std::pair<int, std::string>>& vecOut,
                         std::string& strError);
TSkirmishResult RunSkirmish(const TSkirmishOptions& kOptions);
// A command of the event script's form run on the running skirmish within
// its step; false without a run or for a malformed command.
bool RunSkirmishCommandText(const std::string& strText);
// The run of the command line's options: "-data DIR" (default: the
// repository's data folder beside the program's build), "-seed N", "-steps
// N", "-script FILE" (its text in the options), "-record FILE", "--replay FILE".
TSkirmishResult RunSkirmishFromOptions(const TSimOptions& kOptions, const char* pszProgram);
// "step <n> <checksum>" per step, then "defeated <f>", "made <f1> <f2>" and
// "alive <f1> <f2>".
std::string FormatSkirmishResult(const TSkirmishResult& kResult);
