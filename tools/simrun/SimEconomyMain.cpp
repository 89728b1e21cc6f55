// tools/simrun's economy run, simrun_economy: the game's factions over a map
// made in memory, with an economy file's units (SimEconomy.h). Takes
// "-economy FILE" and simrun's -data, -seed, -steps and -frames; prints each
// step's checksum and the factions' stock, then the "NET" lines.
#include <cstdio>
#include <string>

#include "tools/simrun/SimEconomy.h"

int main(int argc, char** argv)
{
    TSimOptions kOptions;
    kOptions.m_iSteps = 1200;
    std::string strError;
    if (!ParseSimOptions(argc, argv, kOptions, strError) || kOptions.m_strEconomyPath.empty())
    {
        std::fprintf(stderr, "simrun_economy: %s\n", strError.empty() ? "-economy FILE is needed" : strError.c_str());
        return 2;
    }
    const TEconomyResult kResult = RunEconomyFromOptions(kOptions);
    if (!kResult.m_bOk)
    {
        std::fprintf(stderr, "simrun_economy: %s\n", kResult.m_strError.c_str());
        return 1;
    }
    const std::string strText = FormatEconomyResult(kResult);
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    return 0;
}
