#include "platform/os/OSProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(OSProcess, ExitStatusIsTheCodeModulo256)
{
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
    EXPECT_TRUE(std::filesystem::exists(strFolder + "platform_os_tests"));
    char szTiny[4];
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
    EXPECT_LE(time.iSecond, 60);
    EXPECT_FALSE(OSGetUtcTime(nullptr));
}
