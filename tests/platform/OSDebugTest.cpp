/*
 * Checks the message box hook, the exit code of a terminated process and page memory. The hook is
 * shared by the whole process, so its test puts the previous one back; termination runs in a
 * forked child, which keeps the test program alive.
 */
#include "platform/os/OSDebug.h"
#include "platform/os/OSMemory.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string g_sText, g_sCaption;
uint32_t g_uStyle;
int RecordingBox(const char* t, const char* c, uint32_t s)
{
    g_sText = t;
    g_sCaption = c;
    g_uStyle = s;
    return IDCANCEL;
}
}

TEST(OSDebug, MessageBoxGoesThroughTheInstalledHook)
{
    OSMessageBoxHook prev = OSSetMessageBoxHook(&RecordingBox);
    EXPECT_EQ(OSMessageBox("text", "MESSAGE", 274), IDCANCEL);
    EXPECT_EQ(g_sText, "text");
    EXPECT_EQ(g_sCaption, "MESSAGE");
    EXPECT_EQ(g_uStyle, 274u);
    OSSetMessageBoxHook(prev);
    // The recorder answers IDCANCEL, so IDOK shows that it is no longer called.
    EXPECT_EQ(OSMessageBox("to stderr", "test", 0), IDOK);
}

TEST(OSDebug, TerminateProcessTakesTheCodeModulo256)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        OSTerminateProcess(-1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // -1 + 256 = 255.
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

TEST(OSMemory, RegionsAreWritableAndPageAligned)
{
    const uint32_t uPage = OSPageSize();
    ASSERT_GE(uPage, 4096u);
    char* p = static_cast<char*>(OSReserveCommit(65536));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % uPage, 0u);
    EXPECT_EQ(p[0], 0);
    p[65535] = 1;
    OSRelease(p, 65536);
}
