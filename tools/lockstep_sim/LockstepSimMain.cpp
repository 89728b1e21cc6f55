// tools/lockstep_sim: one player of a lockstep game of separate processes on
// the loopback network. The real datagram session and lockstep queue carry a
// toy deterministic simulation; its commands come from a seeded script, and
// every step prints its number, state hash and checksum:
//   "step <n> <hash hex> <checksum hex>"
// Other lines: "class <name> <id>", "silent <slot> <ms>", "drop <slot>
// <step> <last sequence>" (this machine drops it), "dropping <slot> <step>
// <last sequence>" (its drop begins here, by this machine or on another's
// request, with what it then held), "resolved <slot> <last sequence>",
// "removed <slot> <step>", "desync <slot> <step>", "done <steps>".
//
// Options:
//   --slot S --players N    own slot and the number of players (slots 0..N-1)
//   --port P                slot i listens on 127.0.0.1:P+i
//   --steps K               steps to run (3000)
//   --seed X                the command script's seed
//   --silent-ms T           the queue's silence report threshold (2000)
//   --drop-ms T             a player silent this long is dropped (3000)
//   --min-offset-ms T       the queue's least stamp offset (500)
//   --die-at-step K         stop dead at step K (SIGKILL to itself)
//   --withhold-from K       from step K on, send nothing to the slots of
//   --withhold-to a,b       (the last packets before dying)
//   --max-seconds T         give up after T seconds (exit 3)
//   --classes               print the event class ids and exit
//   --echo                  an echo peer instead: slot 0 answers every
//                           reliable message of slot 1 with the same bytes,
//                           until slot 1 closes
// Exit codes: 0 done, 7 desync, 3 time out, 2 bad options.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lockstep_sim/LockstepSim.h"

int main(int argc, char** argv)
{
    TLockstepSimOptions kOptions;
    std::string strError;
    if (!ParseLockstepSimOptions(argc, argv, kOptions, strError))
    {
        std::fprintf(stderr, "lockstep_sim: %s\n", strError.c_str());
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (kOptions.m_bClasses)
        return PrintLockstepSimClasses();
    if (kOptions.m_bEcho)
        return RunLockstepEcho(kOptions);
    return RunLockstepSim(kOptions);
}
