#pragma once
// The player of tools/lockstep_sim (see LockstepSimMain.cpp for the options
// and the lines it prints).
#include <cstdint>
#include <string>
#include <vector>

struct TLockstepSimOptions
{
    int m_iSlot = 0;
    int m_iPlayers = 2;
    int m_iPort = 0;
    int m_iSteps = 3000;
    uint32_t m_uSeed = 1;
    uint32_t m_uSilentMs = 2000;
    uint32_t m_uDropMs = 3000;
    int m_iMinOffsetMs = 500;
    int m_iDieAtStep = -1;
    int m_iWithholdFrom = -1;
    std::vector<int> m_vecWithholdTo;
    int m_iMaxSeconds = 240;
    bool m_bClasses = false;
    bool m_bEcho = false;
};

bool ParseLockstepSimOptions(int argc, char** argv, TLockstepSimOptions& rkOptions, std::string& rstrError);
int PrintLockstepSimClasses();
int RunLockstepSim(const TLockstepSimOptions& kOptions);
int RunLockstepEcho(const TLockstepSimOptions& kOptions);

// The session id of every game of the tool.
enum : uint32_t { LOCKSTEP_SIM_SESSION_ID = 0x4C53494Du };
