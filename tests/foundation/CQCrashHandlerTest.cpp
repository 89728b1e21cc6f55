#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/foundation/CQCrashHandler.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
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

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CrashHandlerDeathTest, FaultLeavesReportAndExitsWith666)
{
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
        EXPECT_EQ(text.rfind(c.pszSignal, 0), 0u) << text.substr(0, 200);
        if (c.eFault == EFault::Segv) {
            EXPECT_NE(text.find("\nAddress: 0x0000000000000010\n"), std::string::npos);
        }
        EXPECT_NE(text.find(std::string("\nVersion: ") + s_szDumpName + "\nSystem: Linux "), std::string::npos);
        const size_t uTrace = text.find("\nBacktrace:\n");
        const size_t uMap = text.find("\nMemory map:\n");
        ASSERT_NE(uTrace, std::string::npos);
        ASSERT_NE(uMap, std::string::npos);
        EXPECT_NE(text.substr(uTrace, uMap - uTrace).find("[0x"), std::string::npos);
        EXPECT_NE(text.find("[stack]", uMap), std::string::npos);
    }
}

TEST(CrashHandler, DescribesTheRunningSystem)
{
    TOSDescription description;
    GetOSDescription(&description);
    EXPECT_EQ(std::string(description.m_strDescription.GetText()).rfind("Linux ", 0), 0u);
    EXPECT_FALSE(IsWindows95Or98());
}
}
