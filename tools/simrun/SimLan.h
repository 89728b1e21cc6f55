#pragma once
// simrun --lan host|join SCRIPT [--name N] [--players P]
// [--steps S] [--limit MS] [--die-at STEP] [--checksum N]: one
// machine of a LAN game. The Lua script drives the multiplayer front-end
// through the interface's table net and the helper table sim (globals
// NAME, PLAYERS and STEPS hold the options); the start of the game opens the
// game session on the lobby's socket and its lockstep queue; sim.steps then
// plays the skirmish map of simrun --skirmish on that queue for S steps, each
// machine sending its scripted commands through it. Printed, one line each:
// "event NAME" for every interface event (GL_SLOTCHANGED and GLCHAT_* with
// their arguments), "map ..." and "player ..." for the start parameters,
// "session ID SLOT" for the game session, "sum STEP HEX" for the map's
// checksum every 50 steps, "commands N" for the scripted commands the map
// ran, "drop SLOT" and "dropped at SLOT STEP" for a player the map dropped,
// "removed SLOT STEP" for one the queue removed, "steps N" and "done" (or
// "failed TEXT"); "chat TEXT" for the in-game chat. --die-at ends the
// process at that step without a word to the others (exit code 3);
// --checksum is the game data's checksum (1 by default). Exit codes: 0 done,
// 1 failed, 2 bad options.
#include <cstdint>

int RunSimLan(int argc, char** argv);

// The wait after this machine's own exit: on while its queue exits (the
// queue ends that once the others closed, or after its exit wait), and at
// most the given span after the exit began. Tick counts wrap at 2^32.
struct TSimLanExitWait
{
    void Begin(uint32_t uNow)
    {
        m_bBegun = true;
        m_uStart = uNow;
    }
    bool IsBegun() const { return m_bBegun; }
    bool Waiting(uint32_t uNow, bool bExiting, uint32_t uSpanMs) const
    {
        return m_bBegun && bExiting && uNow - m_uStart < uSpanMs;
    }

    bool m_bBegun = false;
    uint32_t m_uStart = 0;
};
