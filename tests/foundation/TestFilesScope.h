#pragma once

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "tests/foundation/TestTempDir.h"

// A file system of the test's own, installed as g_Files for the scope; the
// one before comes back afterwards.
class TestFilesScope
{
public:
    TestFilesScope() : m_pPrevious(g_Files) { g_Files = &m_Files; }
    ~TestFilesScope() { g_Files = m_pPrevious; }
    TestFilesScope(const TestFilesScope&) = delete;
    TestFilesScope& operator=(const TestFilesScope&) = delete;

    CQFiles m_Files;

private:
    CQFiles* m_pPrevious;
};

// A fresh folder mounted under pszPrefix in a file system of the test's own.
// The folder outlives the file system, which closes its files first.
class TestDiskFiles : public TestTempDir, public TestFilesScope
{
public:
    TestDiskFiles(const char* pszTag, const char* pszPrefix) : TestTempDir(pszTag)
    {
        m_Files.AddContainer(new CQWinContainer(pszPrefix, Root().c_str()));
    }
};
