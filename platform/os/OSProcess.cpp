/*
 * Starts child processes and waits for them, and supplies the UTC clock and the program's own
 * folder. OSStartProcess returns a process id that OSWaitProcess later takes; a successful wait
 * reaps the child, so the id must not be waited on again.
 */
#include "platform/os/OSProcess.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/OSFiles.h"

extern char** environ;

// Keeps the low 8 bits, as the system does with an exit code: 256 gives 0 and -1 gives 255.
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
    // Cuts after the slash, so the folder keeps its trailing '/' and a file name can be appended
    // directly.
    pSlash[1] = 0;
    return true;
}

int OSStartProcess(const char* const* argv, const char* pszWorkFolder, int hOutput)
{
    if (!argv || !argv[0])
        return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    bool bOk = true;
    // The folder change happens in the child before the program is loaded, so a relative argv[0]
    // is resolved from pszWorkFolder. PATH is not searched.
    if (pszWorkFolder && *pszWorkFolder)
        bOk = posix_spawn_file_actions_addchdir_np(&actions, pszWorkFolder) == 0;
    // Both output streams share hOutput; a negative value leaves the child with the parent's
    // streams.
    if (bOk && hOutput >= 0)
        bOk = posix_spawn_file_actions_adddup2(&actions, hOutput, STDOUT_FILENO) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, hOutput, STDERR_FILENO) == 0;
    pid_t pid = -1;
    // glibc reports a program that does not start (missing, not executable)
    // as an error here rather than as a child that exits.
    if (bOk && posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return bOk ? static_cast<int>(pid) : -1;
}

// A negative timeout blocks until the child ends, and 0 checks once. False covers both a timeout
// and a failed wait; after a timeout the child still runs and can be waited for again.
bool OSWaitProcess(int hProcess, int iTimeoutMs, int* piExitCode)
{
    if (hProcess <= 0)
        return false;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;)
    {
        int iStatus = 0;
        pid_t result = waitpid(static_cast<pid_t>(hProcess), &iStatus, iTimeoutMs < 0 ? 0 : WNOHANG);
        if (result == static_cast<pid_t>(hProcess))
        {
            // A child ended by a signal reports 128 plus its number, as shells do: signal 9 gives
            // 137.
            int iCode = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
            if (piExitCode)
                *piExitCode = iCode;
            return true;
        }
        if (result < 0 && errno != EINTR)
            return false;
        // Reached without a timeout when a signal interrupted waitpid, so the wait starts again.
        if (iTimeoutMs < 0)
            continue;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s is 1000
        // - 800 = 200 ms. The monotonic clock keeps changes of the system time out of the timeout.
        const long long iElapsedMs =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
        if (iElapsedMs >= iTimeoutMs)
            return false;
        // Polls about every 5 ms, so a timeout can overrun by roughly that much.
        const timespec pause = {0, 5 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}
