// tools/simrun: runs a game map headless and prints the checksum of every
// step and the final detailed dump (see SimRun.h for the options).
#include <cstdio>
#include <string>

#include "tools/simrun/SimRun.h"

int main(int argc, char** argv)
{
    TSimOptions kOptions;
    std::string strError;
    if (!ParseSimOptions(argc, argv, kOptions, strError))
    {
        std::fprintf(stderr, "simrun: %s\n", strError.c_str());
        return 2;
    }
    const TSimResult kResult = RunSim(kOptions);
    if (!kResult.m_bOk)
    {
        std::fprintf(stderr, "simrun: %s\n", kResult.m_strError.c_str());
        return 1;
    }
    const std::string strText = FormatSimResult(kResult);
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    return 0;
}
