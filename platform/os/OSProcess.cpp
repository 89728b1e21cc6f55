#include "platform/os/OSProcess.h"

#include <cstring>
#include <ctime>

#include "platform/os/OSFiles.h"

int OSExitStatusOf(int iCode)
{
    return static_cast<int>(static_cast<unsigned>(iCode) & 0xFFu);
}

bool OSGetUtcTime(OSUtcTime* pTime)
{
    timespec now {};
    tm parts {};
    if (!pTime || clock_gettime(CLOCK_REALTIME, &now) != 0 || !gmtime_r(&now.tv_sec, &parts))
        return false;
    pTime->iYear = parts.tm_year + 1900;
    pTime->iMonth = parts.tm_mon + 1;
    pTime->iDay = parts.tm_mday;
    pTime->iHour = parts.tm_hour;
    pTime->iMinute = parts.tm_min;
    pTime->iSecond = parts.tm_sec;
    return true;
}

bool OSGetExecutableFolder(char* pszBuffer, size_t uSize)
{
    if (!pszBuffer || uSize == 0 || !OSGetExecutablePath(pszBuffer, uSize))
        return false;
    char* pSlash = strrchr(pszBuffer, '/');
    if (!pSlash)
        return false;
    pSlash[1] = 0;
    return true;
}
