/*
 * Checks the exit status mapping, the executable's folder, the UTC clock and child processes. A
 * child is started from an argument array that ends in null; the handle then goes to the wait
 * call, which either reports the end with its exit code or gives up after a time limit.
 */
#include "platform/os/OSProcess.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/os/OSFiles.h"

TEST(OSProcess, ExitStatusIsTheCodeModulo256)
{
    // The status is the low eight bits of the code: -8 + 256 = 248, and 666 - 2 * 256 = 154.
    const struct
    {
        int iCode;
        int iStatus;
    } aCases[] = {{0, 0}, {1, 1}, {-1, 255}, {-8, 248}, {-9, 247}, {-11, 245}, {255, 255}, {256, 0}, {666, 154}};
    for (const auto& c : aCases)
        EXPECT_EQ(OSExitStatusOf(c.iCode), c.iStatus) << "code " << c.iCode;
}

TEST(OSProcess, ExecutableFolderHoldsThisTest)
{
    char szFolder[4096];
    ASSERT_TRUE(OSGetExecutableFolder(szFolder, sizeof(szFolder)));
    const std::string strFolder = szFolder;
    ASSERT_FALSE(strFolder.empty());
    EXPECT_EQ(strFolder.back(), '/');
    // Ties the test to the name of its own binary; renaming the target breaks this check.
    EXPECT_TRUE(std::filesystem::exists(strFolder + "platform_os_tests"));
    char szTiny[4];
    // A path that does not fit is reported as a failure.
    EXPECT_FALSE(OSGetExecutableFolder(szTiny, sizeof(szTiny)));
}

TEST(OSProcess, UtcTimeFieldsAreInRange)
{
    OSUtcTime time {};
    ASSERT_TRUE(OSGetUtcTime(&time));
    EXPECT_GE(time.iYear, 2024);
    EXPECT_GE(time.iMonth, 1);
    EXPECT_LE(time.iMonth, 12);
    EXPECT_GE(time.iDay, 1);
    EXPECT_LE(time.iDay, 31);
    EXPECT_LE(time.iHour, 23);
    EXPECT_LE(time.iMinute, 59);
    // 60 leaves room for a leap second.
    EXPECT_LE(time.iSecond, 60);
    EXPECT_FALSE(OSGetUtcTime(nullptr));
}

TEST(OSProcess, ArgumentsReachTheProgramUnread)
{
    // The process id keeps test runs at the same time from writing to one file.
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("quandor_osprocess_" + std::to_string(getpid()) + ".txt");
    const int hOut = OSFileOpen(out.string().c_str(), OS_FILE_WRITE | OS_FILE_CREATE | OS_FILE_TRUNCATE);
    ASSERT_GE(hOut, 0);
    // No shell sees the arguments: the quote, the semicolon and the $ stay text.
    const char* apszArgs[] = {"/bin/echo", "a b", "x; exit 3", "$HOME", nullptr};
    const int hProcess = OSStartProcess(apszArgs, "/", hOut);
    ASSERT_GT(hProcess, 0);
    int iCode = -1;
    // -1 waits without a limit. The file is read only after this, when echo has written
    // everything.
    EXPECT_TRUE(OSWaitProcess(hProcess, -1, &iCode));
    EXPECT_EQ(iCode, 0);
    OSFileClose(hOut);
    std::ifstream in(out);
    // echo joins its arguments with single spaces. A shell would have expanded $HOME and run the
    // exit.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a b x; exit 3 $HOME\n");
    std::filesystem::remove(out);
}

TEST(OSProcess, ExitCodesTimeoutsAndMissingPrograms)
{
    const char* apszExit[] = {"/bin/sh", "-c", "exit 43", nullptr};
    int iCode = -1;
    EXPECT_TRUE(OSWaitProcess(OSStartProcess(apszExit, nullptr, -1), 5000, &iCode));
    EXPECT_EQ(iCode, 43);

    const char* apszSleep[] = {"/bin/sleep", "0.3", nullptr};
    const int hSleep = OSStartProcess(apszSleep, nullptr, -1);
    ASSERT_GT(hSleep, 0);
    // 20 ms is well short of 0.3 s, so this wait times out. The handle stays good, and the next
    // wait still collects the exit code.
    EXPECT_FALSE(OSWaitProcess(hSleep, 20, &iCode));
    EXPECT_TRUE(OSWaitProcess(hSleep, -1, &iCode));
    EXPECT_EQ(iCode, 0);

    const char* apszMissing[] = {"/nonexistent/quandor-script", nullptr};
    // A missing program shows up at the start itself, not as an exit code of a child.
    EXPECT_EQ(OSStartProcess(apszMissing, nullptr, -1), -1);
    EXPECT_EQ(OSStartProcess(nullptr, nullptr, -1), -1);
}
