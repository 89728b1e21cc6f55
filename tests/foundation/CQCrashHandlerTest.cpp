/*
 * Checks the crash handler by letting a child process install it over a temporary directory and
 * fault, while the parent looks at the exit status, the text on stderr and the report file left
 * behind. The child functions set up globals and the environment before InstallCrashHandler and
 * end in Fault or a stack overflow. Exit codes 3 to 6 mark a child that failed in its setup or ran
 * on past its fault. With a file system the report lands in LOGS below LOCAL/, otherwise in
 * quandor below XDG_DATA_HOME.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <atomic>
#include <thread>

#include <time.h>

#include "library/foundation/CQCrashHandler.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSThread.h"
#include "tests/foundation/TestTempDir.h"

namespace fs = std::filesystem;

namespace
{
const char s_szDumpName[] = "crash-261215-061818-1.2.3.4-0-en";

void Callback()
{
    fputs("callback ran\n", stderr);
}

enum class EFault { Segv, Abort, Bus };

[[noreturn]] void Fault(EFault eFault)
{
    switch (eFault) {
    case EFault::Segv: {
        // Being volatile, the address is unknown to the compiler, which therefore cannot drop the
        // write or treat it as impossible. The report must show the same 0x10.
        volatile uintptr_t uAddress = 0x10;
        *reinterpret_cast<volatile int*>(uAddress) = 1;
    }
        break;
    case EFault::Abort:
        std::abort();
    case EFault::Bus:
        raise(SIGBUS);
        break;
    }
    // Reached if the handler returns from the fault, so the parent sees 3 and not the crash code.
    std::_Exit(3);
}

// In the child: install the handler over a local directory and fault.
void CrashIn(const fs::path& root, bool bFileSystem, EFault eFault)
{
    if (bFileSystem) {
        CQFiles* pFiles = new CQFiles();
        pFiles->AddContainer(new CQWinContainer("LOCAL/", root.c_str()));
        g_Files = pFiles;
    } else {
        g_Files = nullptr;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    g_pszCrashDumpName = s_szDumpName;
    g_pfnCrashCallback = nullptr;
    if (!InstallCrashHandler())
        std::_Exit(4);
    // Set after the install, as the process entry does: read at crash time.
    g_pfnCrashCallback = Callback;
    Fault(eFault);
}

// A missing file gives an empty string, so the prefix checks on the report fail instead of
// throwing.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CrashHandlerDeathTest, FaultLeavesReportAndExitsWith666)
{
    // The fast style forks and runs the statement straight away, so the child uses the directory
    // the parent has already created. Exit statuses keep just 8 bits, hence the % 256 below: 666
    // arrives as 154.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct TCase
    {
        EFault eFault;
        bool bFileSystem;
        const char* pszSignal;
        const char* pszReportFolder;   // under the temporary root
    };
    const TCase aCases[] = {
        {EFault::Segv, true, "Signal: 11 (SIGSEGV)", "LOGS"},
        {EFault::Abort, true, "Signal: 6 (SIGABRT)", "LOGS"},
        {EFault::Bus, false, "Signal: 7 (SIGBUS)", "quandor"},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.pszSignal);
        const TestTempDir dir("crash");
        const fs::path root = dir.Root();
        fs::create_directories(root / c.pszReportFolder);

        // The callback runs before the user is told.
        EXPECT_EXIT(CrashIn(root, c.bFileSystem, c.eFault), testing::ExitedWithCode(CRASH_EXIT_CODE % 256),
                    "callback ran\n(.|\n)*A problem was encountered!");

        const fs::path report = root / c.pszReportFolder / (std::string(s_szDumpName) + ".txt");
        ASSERT_TRUE(fs::exists(report)) << report;
        const std::string text = ReadFile(report);
        // rfind from position 0 can match just at the start, so the signal must be the first thing
        // in the report.
        EXPECT_EQ(text.rfind(c.pszSignal, 0), 0u) << text.substr(0, 200);
        if (c.eFault == EFault::Segv) {
            EXPECT_NE(text.find("\nAddress: 0x0000000000000010\n"), std::string::npos);
        }
        EXPECT_NE(text.find(std::string("\nVersion: ") + s_szDumpName + "\nSystem: Linux "), std::string::npos);
        const size_t uTrace = text.find("\nBacktrace:\n");
        const size_t uMap = text.find("\nMemory map:\n");
        ASSERT_NE(uTrace, std::string::npos);
        ASSERT_NE(uMap, std::string::npos);
        // Requires an address between the two headings, so that a match in the memory map does not
        // count.
        EXPECT_NE(text.substr(uTrace, uMap - uTrace).find("[0x"), std::string::npos);
        EXPECT_NE(text.find("[stack]", uMap), std::string::npos);
    }
}

volatile bool s_bStopRecursion = false;

// The volatile frame takes at least 512 bytes a call, and the addition after the call keeps the
// recursion from becoming a loop. The volatile flag stays false but hides from the compiler that
// there is no end.
__attribute__((noinline)) int Recurse(int iDepth)
{
    volatile char acFrame[512];
    acFrame[0] = static_cast<char>(iDepth);
    if (s_bStopRecursion)
        return acFrame[0];
    return Recurse(iDepth + 1) + acFrame[0];
}

// In the child: the handler installed over a local directory without a file
// system.
void InstallWithoutFiles(const fs::path& localRoot)
{
    setenv("XDG_DATA_HOME", localRoot.c_str(), 1);
    g_Files = nullptr;
    g_pszCrashDumpName = s_szDumpName;
    if (!InstallCrashHandler())
        std::_Exit(4);
}

void OverflowOnAThread(const fs::path& root)
{
    InstallWithoutFiles(root);
    // The fault uses up the stack of a thread other than the main one, so the handler needs a
    // separate signal stack there to run at all. Code 5 means the thread came back.
    OSThread* pThread = OSStartThread([](void*) { Recurse(0); }, nullptr);
    OSJoinThread(pThread);
    std::_Exit(5);
}

std::atomic<bool> s_bSecondMayFault{false};

// The report's callback lets a second thread fault and gives it time to.
void LetTheSecondThreadFault()
{
    // The flag is set before the 0.3 second pause, so the second fault can fall while the first
    // report is still in progress.
    s_bSecondMayFault.store(true);
    timespec pause{0, 300 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

void TwoThreadsFault(const fs::path& root)
{
    InstallWithoutFiles(root);
    g_pfnCrashCallback = LetTheSecondThreadFault;
    std::thread second([] {
        while (!s_bSecondMayFault.load())
            std::this_thread::yield();
        Fault(EFault::Segv);
    });
    // The same signal: a handler reset by the first would let the second kill.
    Fault(EFault::Segv);
}

// Installed before the file system is mounted, with a localised text.
void InstallThenMount(const fs::path& root)
{
    CQTexts* pTexts = new CQTexts;
    // U+00E4 must come out on stderr as the UTF-8 bytes C3 A4.
    pTexts->Add("crash", CQStringW(u"Absturz \u00e4"));
    InstallWithoutFiles(root / "elsewhere");
    CQFiles* pFiles = new CQFiles();
    g_Files = pFiles;
    pFiles->AddContainer(new CQWinContainer("DISK/", root.c_str()));
    // LOCAL/ leads to DISK/user and DISK/ to root, so LOCAL/LOGS is root/user/LOGS. The path must
    // follow this mount although the install ran with no file system and another directory.
    pFiles->AddContainer(new CQTransContainer("LOCAL/", "DISK/user"));
    const std::string expected = (root / "user/LOGS" / (std::string(s_szDumpName) + ".txt")).string();
    if (expected != GetCrashReportPath().GetText())
        std::_Exit(6);
    Fault(EFault::Segv);
}

TEST(CrashHandlerDeathTest, EveryThreadAndEveryMountLeavesAReport)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path report = fs::path("quandor") / (std::string(s_szDumpName) + ".txt");
    {
        const TestTempDir dir("crash_overflow");
        fs::create_directories(dir.Path("quandor"));
        EXPECT_EXIT(OverflowOnAThread(dir.Root()), testing::ExitedWithCode(CRASH_EXIT_CODE % 256),
                    "A problem was encountered!");
        EXPECT_EQ(ReadFile(dir.Path("") / report).rfind("Signal: 11 (SIGSEGV)", 0), 0u);
    }
    {
        // The second fault neither ends the process nor replaces the report.
        const TestTempDir dir("crash_two");
        fs::create_directories(dir.Path("quandor"));
        EXPECT_EXIT(TwoThreadsFault(dir.Root()), testing::ExitedWithCode(CRASH_EXIT_CODE % 256),
                    "A problem was encountered!");
        EXPECT_EQ(ReadFile(dir.Path("") / report).rfind("Signal: 11 (SIGSEGV)", 0), 0u);
    }
    {
        const TestTempDir dir("crash_mount");
        // Just user is made here; LOGS has to come into being in the child.
        fs::create_directories(dir.Path("user"));
        EXPECT_EXIT(InstallThenMount(dir.Root()), testing::ExitedWithCode(CRASH_EXIT_CODE % 256),
                    "Quandor: Absturz \xc3\xa4\n");
        const fs::path mounted = dir.Path("user/LOGS") / (std::string(s_szDumpName) + ".txt");
        EXPECT_EQ(ReadFile(mounted).rfind("Signal: 11 (SIGSEGV)", 0), 0u);
    }
}

TEST(CrashHandler, DescribesTheRunningSystem)
{
    TOSDescription description;
    GetOSDescription(&description);
    // The same "Linux " prefix follows "System: " in the crash reports.
    EXPECT_EQ(std::string(description.m_strDescription.GetText()).rfind("Linux ", 0), 0u);
    EXPECT_FALSE(IsWindows95Or98());
}
}
