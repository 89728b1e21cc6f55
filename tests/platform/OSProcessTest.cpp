#include "platform/os/OSProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/os/OSFiles.h"

TEST(OSProcessTest, ArgumentsReachTheProgramUnread)
{
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("quandor_osprocess_" + std::to_string(getpid()) + ".txt");
    const int hOut = OSFileOpen(out.string().c_str(), OS_FILE_WRITE | OS_FILE_CREATE | OS_FILE_TRUNCATE);
    ASSERT_GE(hOut, 0);
    // No shell sees the arguments: the quote, the semicolon and the $ stay text.
    const char* apszArgs[] = {"/bin/echo", "a b", "x; exit 3", "$HOME", nullptr};
    const int hProcess = OSStartProcess(apszArgs, "/", hOut);
    ASSERT_GT(hProcess, 0);
    int iCode = -1;
    EXPECT_TRUE(OSWaitProcess(hProcess, -1, &iCode));
    EXPECT_EQ(iCode, 0);
    OSFileClose(hOut);
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a b x; exit 3 $HOME\n");
    std::filesystem::remove(out);
}

TEST(OSProcessTest, ExitCodesTimeoutsAndMissingPrograms)
{
    const char* apszExit[] = {"/bin/sh", "-c", "exit 43", nullptr};
    int iCode = -1;
    EXPECT_TRUE(OSWaitProcess(OSStartProcess(apszExit, nullptr, -1), 5000, &iCode));
    EXPECT_EQ(iCode, 43);

    const char* apszSleep[] = {"/bin/sleep", "0.3", nullptr};
    const int hSleep = OSStartProcess(apszSleep, nullptr, -1);
    ASSERT_GT(hSleep, 0);
    EXPECT_FALSE(OSWaitProcess(hSleep, 20, &iCode));
    EXPECT_TRUE(OSWaitProcess(hSleep, -1, &iCode));
    EXPECT_EQ(iCode, 0);

    const char* apszMissing[] = {"/nonexistent/quandor-script", nullptr};
    EXPECT_EQ(OSStartProcess(apszMissing, nullptr, -1), -1);
    EXPECT_EQ(OSStartProcess(nullptr, nullptr, -1), -1);
}
