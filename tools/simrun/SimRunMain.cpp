// tools/simrun: runs a game map headless and prints the checksum of every
// step and the final detailed dump (see SimRun.h for the options), or with
// -scenario the steps of a scenario (SimScenario.h), with --forces the
// battle of two forces (SimForces.h), with --skirmish the skirmish of two
// computer players (SimSkirmish.h); with
// --event-classes it lists the event classes with their ids instead; with
// --lan host|join one machine of a LAN game (SimLan.h).
#include <cstdio>
#include <string>

#include "library/net/CQEventQueue.h"
#include "tools/simrun/SimForces.h"
#include "tools/simrun/SimLan.h"
#include "tools/simrun/SimRun.h"
#include "tools/simrun/SimScenario.h"
#include "tools/simrun/SimSkirmish.h"

int main(int argc, char** argv)
{
    // The event classes and their ids, as every machine of a game numbers them.
    if (argc == 2 && std::string(argv[1]) == "--event-classes")
    {
        const CQEventQueue::TClassList list = CQEventQueue::CollectEventClasses();
        for (size_t i = 0; i < list.size(); i++)
            std::printf("%d %s\n", static_cast<int>(i + 1), list[i]->m_pszName);
        return 0;
    }
    // One machine of a LAN game driven by a script of net calls.
    if (argc >= 2 && std::string(argv[1]) == "--lan")
        return RunSimLan(argc, argv);
    TSimOptions kOptions;
    std::string strError;
    if (!ParseSimOptions(argc, argv, kOptions, strError))
    {
        std::fprintf(stderr, "simrun: %s\n", strError.c_str());
        return 2;
    }
    if (kOptions.m_bSkirmish)
    {
        const TSkirmishResult kSkirmish = RunSkirmishFromOptions(kOptions, argv[0]);
        const std::string strText = FormatSkirmishResult(kSkirmish);
        std::fwrite(strText.data(), 1, strText.size(), stdout);
        if (!kSkirmish.m_bOk)
        {
            std::fprintf(stderr, "simrun: %s\n", kSkirmish.m_strError.c_str());
            return 1;
        }
        return 0;
    }
    if (!kOptions.m_strForcesPath.empty())
    {
        const TForcesResult kForces = RunForcesFromOptions(kOptions);
        if (!kForces.m_bOk)
        {
            std::fprintf(stderr, "simrun: %s\n", kForces.m_strError.c_str());
            return 1;
        }
        const std::string strText = FormatForcesResult(kForces);
        std::fwrite(strText.data(), 1, strText.size(), stdout);
        return 0;
    }
    if (!kOptions.m_strScenarioPath.empty())
    {
        const TScenarioResult kScenario = RunScenarioFromOptions(kOptions);
        if (!kScenario.m_bOk)
        {
            std::fprintf(stderr, "simrun: %s\n", kScenario.m_strError.c_str());
            return 1;
        }
        const std::string strText = FormatScenarioResult(kScenario);
        std::fwrite(strText.data(), 1, strText.size(), stdout);
        return 0;
    }
    const TSimResult kResult = RunSimWithFiles(kOptions);
    if (!kResult.m_bOk)
    {
        std::fprintf(stderr, "simrun: %s\n", kResult.m_strError.c_str());
        return 1;
    }
    const std::string strText = FormatSimResult(kResult);
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    return 0;
}
