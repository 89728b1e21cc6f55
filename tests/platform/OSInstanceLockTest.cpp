/*
 * Exercises a named lock file that admits one holder at a time, using several lock objects within
 * one process. Each test first points $XDG_RUNTIME_DIR at a temporary folder or unsets it, since
 * that decides whether the caller's fallback folder comes into play. Acquire tells three outcomes
 * apart: taken, held elsewhere, and no folder to put the file in.
 */
#include "platform/os/OSInstanceLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/foundation/TestTempDir.h"

namespace
{
// Sets or clears $XDG_RUNTIME_DIR for one test and restores it afterwards.
class RuntimeDirScope
{
public:
    // A null value unsets the variable. The old text is copied before the change, because setenv
    // and unsetenv may invalidate the pointer that getenv returned.
    explicit RuntimeDirScope(const char* pszValue)
    {
        const char* pszOld = getenv("XDG_RUNTIME_DIR");
        // Kept apart from the text, so that a variable set to an empty string is not restored as
        // unset.
        m_bHad = pszOld != nullptr;
        if (m_bHad)
            m_strOld = pszOld;
        if (pszValue)
            setenv("XDG_RUNTIME_DIR", pszValue, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDirScope()
    {
        if (m_bHad)
            setenv("XDG_RUNTIME_DIR", m_strOld.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool m_bHad = false;
    std::string m_strOld;
};
}

TEST(OSInstanceLock, SecondHolderIsRefusedUntilTheFirstReleases)
{
    TestTempDir dir("instance_lock");
    RuntimeDirScope runtime(dir.Root().c_str());
    // Declared after the folder and the variable, so the locks are destroyed before either of
    // them.
    OSInstanceLock first;
    OSInstanceLock second;
    ASSERT_EQ(first.Acquire("Quandor", nullptr), OSInstanceLock::LOCK_ACQUIRED);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(std::filesystem::exists(dir.Root() + "/Quandor.lock"));
    // The refusal comes inside the same process, so holding is a matter of the lock object, not of
    // the process.
    EXPECT_EQ(second.Acquire("Quandor", nullptr), OSInstanceLock::LOCK_HELD);
    EXPECT_FALSE(second.IsHeld());
    // Another name is another instance.
    OSInstanceLock other;
    EXPECT_EQ(other.Acquire("QuandorEditor", nullptr), OSInstanceLock::LOCK_ACQUIRED);

    first.Release();
    EXPECT_EQ(second.Acquire("Quandor", nullptr), OSInstanceLock::LOCK_ACQUIRED);
}

TEST(OSInstanceLock, FallbackFolderServesWithoutRuntimeDir)
{
    TestTempDir dir("instance_fallback");
    RuntimeDirScope runtime(nullptr);
    char szPath[512];
    // With or without a trailing slash on the folder, the path gets exactly one separator.
    ASSERT_TRUE(OSInstanceLock::LockPath("Quandor", (dir.Root() + "/").c_str(), szPath, sizeof(szPath)));
    EXPECT_EQ(std::string(szPath), dir.Root() + "/Quandor.lock");
    ASSERT_TRUE(OSInstanceLock::LockPath("Quandor", dir.Root().c_str(), szPath, sizeof(szPath)));
    EXPECT_EQ(std::string(szPath), dir.Root() + "/Quandor.lock");

    // A local folder not made yet is made for the lock.
    const std::string strLocal = dir.Root() + "/local/quandor/";
    OSInstanceLock first;
    OSInstanceLock second;
    EXPECT_EQ(first.Acquire("Quandor", strLocal.c_str()), OSInstanceLock::LOCK_ACQUIRED);
    EXPECT_TRUE(std::filesystem::exists(strLocal + "Quandor.lock"));
    EXPECT_EQ(second.Acquire("Quandor", strLocal.c_str()), OSInstanceLock::LOCK_HELD);
}

TEST(OSInstanceLock, NoFolderOrUnusableFolderGivesNoGuard)
{
    TestTempDir dir("instance_unusable");
    dir.Write("plain.txt", "a file, not a folder");
    RuntimeDirScope runtime(nullptr);
    OSInstanceLock lock;
    EXPECT_EQ(lock.Acquire("Quandor", nullptr), OSInstanceLock::LOCK_UNAVAILABLE);
    // A file stands where a parent folder would be needed, so the lock folder cannot be made.
    EXPECT_EQ(lock.Acquire("Quandor", (dir.Root() + "/plain.txt/sub").c_str()), OSInstanceLock::LOCK_UNAVAILABLE);
    EXPECT_FALSE(lock.IsHeld());
    char szSmall[8];
    // "/tmp/Quandor.lock" takes 17 characters and a terminator, more than the 8 bytes offered.
    EXPECT_FALSE(OSInstanceLock::LockPath("Quandor", "/tmp", szSmall, sizeof(szSmall)));
}
