/*
 * Writes trace text to standard error and sends message boxes through a replaceable function.
 * Trace output depends on an environment variable read once, at the first call with any text, and
 * otherwise on a tracer check repeated for each call. The message box hook is one atomic pointer
 * that is never null, so it can be swapped while other threads show boxes.
 */
#include "platform/os/OSDebug.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int DefaultMessageBox(const char* pszText, const char* pszCaption, uint32_t)
{
    fprintf(stderr, "[%s] %s\n", pszCaption ? pszCaption : "", pszText ? pszText : "");
    return IDOK;
}

std::atomic<OSMessageBoxHook> g_pMessageBoxHook{&DefaultMessageBox};
}

bool OSIsDebuggerPresent()
{
    int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    const char* p = strstr(buf, "TracerPid:");
    if (!p)
        return false;
    // Skips the 10 characters of the label. A value of "0" means no tracer, "812" gives true.
    p += 10;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p != '0';
}

void OSDebugOutput(const char* pszText)
{
    static const bool s_bForced = getenv("QUANDOR_DEBUG_TRACE") != nullptr;
    if (!pszText || !(s_bForced || OSIsDebuggerPresent()))
        return;
    size_t n = strlen(pszText);
    while (n > 0) {
        ssize_t w = write(2, pszText, n);
        if (w <= 0)
            break;
        pszText += w;
        n -= static_cast<size_t>(w);
    }
}

void OSDebugBreak()
{
    raise(SIGTRAP);
}

OSMessageBoxHook OSSetMessageBoxHook(OSMessageBoxHook pHook)
{
    return g_pMessageBoxHook.exchange(pHook ? pHook : &DefaultMessageBox);
}

int OSMessageBox(const char* pszText, const char* pszCaption, uint32_t uStyle)
{
    return g_pMessageBoxHook.load()(pszText, pszCaption, uStyle);
}

void OSTerminateProcess(int iCode)
{
    // Skips atexit handlers and static destructors; -1 ends as 255.
    _exit(iCode & 0xFF);
}
