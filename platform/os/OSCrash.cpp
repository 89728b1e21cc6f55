#include "platform/os/OSCrash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
enum : size_t
{
    CRASH_PATH_SIZE = 4096,
    CRASH_VERSION_SIZE = 2048,
    CRASH_MAP_CHUNK = 4096,
    CRASH_ALT_STACK_SIZE = 64 * 1024,
    CRASH_FRAMES = 64,
};

const int s_aSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Static storage: the handler may run after the heap is damaged.
char s_szReportPath[CRASH_PATH_SIZE];
char s_szVersion[CRASH_VERSION_SIZE];
char s_aMapChunk[CRASH_MAP_CHUNK];
alignas(16) char s_aAltStack[CRASH_ALT_STACK_SIZE];
OSCrashHandlerFn s_pfnHandler = nullptr;
// Only the first crashing thread reports; the others wait for the exit.
std::atomic<bool> s_bCrashing{false};

bool CopyText(char* pDest, size_t uSize, const char* pszText)
{
    size_t uLength = strlen(pszText);
    if (uLength >= uSize)
        return false;
    memcpy(pDest, pszText, uLength + 1);
    return true;
}

void WriteAll(int hFile, const char* p, size_t uCount)
{
    while (uCount > 0) {
        ssize_t iDone = write(hFile, p, uCount);
        if (iDone < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += iDone;
        uCount -= static_cast<size_t>(iDone);
    }
}

void WriteText(int hFile, const char* pszText)
{
    WriteAll(hFile, pszText, strlen(pszText));
}

void WriteDecimal(int hFile, long iValue)
{
    char aDigits[24];
    size_t uPos = sizeof(aDigits);
    unsigned long uValue = iValue < 0 ? 0ul - static_cast<unsigned long>(iValue) : static_cast<unsigned long>(iValue);
    do {
        aDigits[--uPos] = static_cast<char>('0' + uValue % 10);
        uValue /= 10;
    } while (uValue != 0);
    if (iValue < 0)
        aDigits[--uPos] = '-';
    WriteAll(hFile, aDigits + uPos, sizeof(aDigits) - uPos);
}

// "0x" and sixteen hex digits.
void WriteAddress(int hFile, const void* pAddress)
{
    static const char s_szHex[] = "0123456789abcdef";
    uintptr_t uValue = reinterpret_cast<uintptr_t>(pAddress);
    char aText[2 + 2 * sizeof(uintptr_t)];
    aText[0] = '0';
    aText[1] = 'x';
    for (size_t i = 0; i < 2 * sizeof(uintptr_t); ++i)
        aText[sizeof(aText) - 1 - i] = s_szHex[(uValue >> (4 * i)) & 0xF];
    WriteAll(hFile, aText, sizeof(aText));
}

const char* SignalName(int iSignal)
{
    switch (iSignal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void OnSignal(int iSignal, siginfo_t* pInfo, void*)
{
    if (s_bCrashing.exchange(true)) {
        for (;;)
            pause();
    }
    OSCrashInfo info{iSignal, pInfo ? pInfo->si_code : 0, pInfo ? pInfo->si_addr : nullptr};
    if (s_pfnHandler)
        s_pfnHandler(info);
    _exit((128 + iSignal) & 0xFF);
}
}

bool OSInstallCrashHandler(OSCrashHandlerFn pfnHandler, const char* pszReportPath, const char* pszVersion)
{
    if (!CopyText(s_szReportPath, sizeof(s_szReportPath), pszReportPath ? pszReportPath : "") ||
        !CopyText(s_szVersion, sizeof(s_szVersion), pszVersion ? pszVersion : ""))
        return false;
    s_pfnHandler = pfnHandler;

    // The first backtrace loads the unwinder (libgcc_s), which allocates; it
    // must not happen for the first time inside the handler.
    void* apFrames[2];
    backtrace(apFrames, 2);

    // Without an alternate stack a stack overflow could not run the handler.
    stack_t altStack{};
    altStack.ss_sp = s_aAltStack;
    altStack.ss_size = sizeof(s_aAltStack);
    altStack.ss_flags = 0;
    sigaltstack(&altStack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int iSignal : s_aSignals)
        sigaddset(&action.sa_mask, iSignal);
    // A fault inside the handler then takes the default action instead of
    // recursing.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int iSignal : s_aSignals) {
        if (sigaction(iSignal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

bool OSWriteCrashReport(const OSCrashInfo& info)
{
    if (!s_szReportPath[0])
        return false;
    int hFile = open(s_szReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (hFile < 0)
        return false;
    WriteText(hFile, "Signal: ");
    WriteDecimal(hFile, info.iSignal);
    WriteText(hFile, " (");
    WriteText(hFile, SignalName(info.iSignal));
    WriteText(hFile, "), code ");
    WriteDecimal(hFile, info.iCode);
    WriteText(hFile, "\nAddress: ");
    WriteAddress(hFile, info.pAddress);
    WriteText(hFile, "\n");
    WriteText(hFile, s_szVersion);
    WriteText(hFile, "\nBacktrace:\n");
    void* apFrames[CRASH_FRAMES];
    int nFrames = backtrace(apFrames, CRASH_FRAMES);
    backtrace_symbols_fd(apFrames, nFrames, hFile);
    WriteText(hFile, "Memory map:\n");
    int hMaps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (hMaps >= 0) {
        for (;;) {
            ssize_t iRead = read(hMaps, s_aMapChunk, sizeof(s_aMapChunk));
            if (iRead < 0 && errno == EINTR)
                continue;
            if (iRead <= 0)
                break;
            WriteAll(hFile, s_aMapChunk, static_cast<size_t>(iRead));
        }
        close(hMaps);
    }
    close(hFile);
    return true;
}

void OSCrashWriteError(const char* pszText)
{
    if (pszText)
        WriteText(STDERR_FILENO, pszText);
}

void OSCrashExit(int iCode)
{
    _exit(iCode & 0xFF);
}

bool OSGetSystemDescription(char* pszBuffer, size_t uSize)
{
    if (!pszBuffer || uSize == 0)
        return false;
    struct utsname name;
    if (uname(&name) != 0)
        return false;
    const char* apParts[] = {name.sysname, name.release, name.version, name.machine};
    size_t uPos = 0;
    for (size_t i = 0; i < sizeof(apParts) / sizeof(apParts[0]); ++i) {
        size_t uLength = strlen(apParts[i]);
        if (uPos + (i ? 1 : 0) + uLength >= uSize)
            return false;
        if (i)
            pszBuffer[uPos++] = ' ';
        memcpy(pszBuffer + uPos, apParts[i], uLength);
        uPos += uLength;
    }
    pszBuffer[uPos] = '\0';
    return true;
}
