#pragma once
// A command's standard output, read to its end, and its exit status as
// pclose gives it (-1 when the command could not start).
#include <cstdio>
#include <string>

inline std::string CommandOutput(const std::string& strCommand, int& riStatus)
{
    std::string strOutput;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe) {
        riStatus = -1;
        return strOutput;
    }
    char acBuffer[4096];
    size_t n = 0;
    while ((n = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0)
        strOutput.append(acBuffer, n);
    riStatus = pclose(pPipe);
    return strOutput;
}
