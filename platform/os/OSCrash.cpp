/*
 * Prepares a process for a fatal signal and gives its handler the means to write a report.
 * Installation fills static buffers with the path and version text, stores the caller's handler
 * and then registers OnSignal, which lets one thread through to that handler and exits if it
 * returns. OnSignal writes no report itself: the handler has to call OSWriteCrashReport, which
 * reads the same static buffers. An alternate stack belongs to one thread, so a further thread
 * needs OSCrashPrepareThread before it can report its own stack overflow, and OSCrashReleaseThread
 * before it ends.
 */
#include "platform/os/OSCrash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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
// Two report paths: a new one is written into the one not in use, then made
// current, so a crash never reads a half-written path.
char s_aszReportPath[2][CRASH_PATH_SIZE];
std::atomic<int> s_iReportPath{0};
char s_szVersion[CRASH_VERSION_SIZE];
char s_aMapChunk[CRASH_MAP_CHUNK];
alignas(16) char s_aAltStack[CRASH_ALT_STACK_SIZE];
OSCrashHandlerFn s_pfnHandler = nullptr;
// Only the first crashing thread reports; the others wait for the exit.
std::atomic<bool> s_bCrashing{false};
std::atomic<long> s_iReportingThread{0};
// The alternate stack of a thread prepared by OSCrashPrepareThread.
thread_local void* t_pAltStack = nullptr;

// The terminator needs room too: 4095 characters fit a 4096-byte path buffer, 4096 do not. A
// refused text leaves the destination as it was.
bool CopyText(char* pDest, size_t uSize, const char* pszText)
{
    size_t uLength = strlen(pszText);
    if (uLength >= uSize)
        return false;
    memcpy(pDest, pszText, uLength + 1);
    return true;
}

// One write may take only part of the data, so the loop advances by the count returned. Errors
// other than an interruption drop the rest silently.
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

// Digits come out last to first, so they fill the buffer from its end: 139 stores 9, then 3, then
// 1. The 24 bytes cover the longest 64-bit value, 19 digits and a sign.
void WriteDecimal(int hFile, long iValue)
{
    char aDigits[24];
    size_t uPos = sizeof(aDigits);
    // Negating as unsigned also works for the smallest long, whose positive counterpart a long
    // cannot hold.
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
    // Digit i is taken from bit 4 * i upward and placed i positions before the end, which keeps
    // the leading zeros.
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
    const long iThread = syscall(SYS_gettid);
    // The exchange sets the flag and returns its old value in one step, so of two threads faulting
    // together only one sees false.
    if (s_bCrashing.exchange(true)) {
        // The report itself faulted: nothing more can be written.
        if (s_iReportingThread.load() == iThread)
            _exit((128 + iSignal) & 0xFF);
        for (;;)
            pause();
    }
    s_iReportingThread.store(iThread);
    OSCrashInfo info{iSignal, pInfo ? pInfo->si_code : 0, pInfo ? pInfo->si_addr : nullptr};
    if (s_pfnHandler)
        s_pfnHandler(info);
    // Reached when no handler is set or when it returned; SIGSEGV (11) gives 139, the code a shell
    // shows for that death.
    _exit((128 + iSignal) & 0xFF);
}
}

bool OSInstallCrashHandler(OSCrashHandlerFn pfnHandler, const char* pszReportPath, const char* pszVersion)
{
    if (!OSSetCrashReportPath(pszReportPath) ||
        !CopyText(s_szVersion, sizeof(s_szVersion), pszVersion ? pszVersion : ""))
        return false;
    // Stored before the signals are registered, so that a signal arriving right afterwards finds
    // it.
    s_pfnHandler = pfnHandler;

    // The first backtrace loads the unwinder (libgcc_s), which allocates; it
    // must not happen for the first time inside the handler.
    void* apFrames[2];
    backtrace(apFrames, 2);

    // Without an alternate stack a stack overflow could not run the handler.
    if (!t_pAltStack) {
        stack_t altStack{};
        altStack.ss_sp = s_aAltStack;
        altStack.ss_size = sizeof(s_aAltStack);
        altStack.ss_flags = 0;
        sigaltstack(&altStack, nullptr);
    }

    struct sigaction action{};
    action.sa_sigaction = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int iSignal : s_aSignals)
        sigaddset(&action.sa_mask, iSignal);
    // No SA_RESETHAND: a second thread faulting during the report would be
    // killed by the default action before the report is done.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int iSignal : s_aSignals) {
        if (sigaction(iSignal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

bool OSSetCrashReportPath(const char* pszReportPath)
{
    // With slot 0 current the text goes to slot 1, and the other way round; a text that does not
    // fit leaves the current path in force. Two calls at once would pick the same slot, so callers
    // must take turns.
    const int iNext = 1 - s_iReportPath.load();
    if (!CopyText(s_aszReportPath[iNext], CRASH_PATH_SIZE, pszReportPath ? pszReportPath : ""))
        return false;
    s_iReportPath.store(iNext);
    return true;
}

bool OSCrashPrepareThread()
{
    if (t_pAltStack)
        return true;
    void* pStack = mmap(nullptr, CRASH_ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pStack == MAP_FAILED)
        return false;
    stack_t altStack{};
    altStack.ss_sp = pStack;
    altStack.ss_size = CRASH_ALT_STACK_SIZE;
    if (sigaltstack(&altStack, nullptr) != 0) {
        munmap(pStack, CRASH_ALT_STACK_SIZE);
        return false;
    }
    t_pAltStack = pStack;
    return true;
}

void OSCrashReleaseThread()
{
    if (!t_pAltStack)
        return;
    stack_t altStack{};
    altStack.ss_flags = SS_DISABLE;
    // The kernel must give up the stack before it is unmapped; otherwise a signal in between would
    // run on memory that is gone.
    sigaltstack(&altStack, nullptr);
    munmap(t_pAltStack, CRASH_ALT_STACK_SIZE);
    t_pAltStack = nullptr;
}

bool OSWriteCrashReport(const OSCrashInfo& info)
{
    const char* pszReportPath = s_aszReportPath[s_iReportPath.load()];
    if (!pszReportPath[0])
        return false;
    int hFile = open(pszReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    // Writes straight to the descriptor, whereas backtrace_symbols would allocate its result from
    // a heap that may be damaged.
    backtrace_symbols_fd(apFrames, nFrames, hFile);
    WriteText(hFile, "Memory map:\n");
    // The map shows where each module was loaded, which is needed to resolve the backtrace
    // addresses later. If it cannot be opened, the report ends here and still counts as written.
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
    // Skips the atexit handlers and stdio flushing, which could touch damaged state. A code of 256
    // becomes 0, and -1 becomes 255.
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
        // Counts the separating space and leaves room for the terminator: "Linux" alone needs a
        // uSize of 6. After a false result the buffer may hold some parts without a terminator.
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
