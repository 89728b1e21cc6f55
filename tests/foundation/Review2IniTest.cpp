// Ini saving onto a file whose writes fail.
#include <gtest/gtest.h>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
// A file that opens but takes no bytes, as on a full disk.
class FullFile : public CQFile
{
public:
    FullFile() : CQFile("full.ini") {}
    // Transfers fail and also report zero bytes, and the count pointer may be null.
    bool Read(void*, uint32_t, uint32_t* puRead) override
    {
        if (puRead)
            *puRead = 0;
        return false;
    }
    bool Write(const void*, uint32_t, uint32_t* puWritten) override
    {
        if (puWritten)
            *puWritten = 0;
        return false;
    }
    bool SetEnd() override { return false; }
    uint32_t GetSize() override { return 0; }
    uint32_t Tell() override { return 0; }
    uint32_t Seek(int32_t, int) override { return 0; }
    bool GetTime(TSystemTime*, int) override { return false; }
    bool SetTime(const TSystemTime*, int) override { return false; }
    uint32_t GetAttributes() override { return QFILE_ATTRIBUTE_NORMAL; }
};

class FullContainer : public CQFileContainer
{
public:
    FullContainer() : CQFileContainer("FULL/") {}
    // Opening succeeds for every path and mode, so the failure first appears when bytes are
    // written.
    CQFile* Open(const char*, uint32_t, uint32_t) override { return new FullFile; }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }
};
} // namespace

TEST(Review2IniTest, SaveOntoFailingWritesReportsFailure)
{
    // The file system is a global, so the old one is kept and put back for the tests that follow.
    CQFiles* pPrevious = g_Files;
    CQFiles* pFiles = new CQFiles();
    pFiles->AddContainer(new FullContainer());
    g_Files = pFiles;

    {
        // The inner scope releases the ini object while the container it was created on still
        // exists.
        CQVarObjectPtr ini(CQIni::Create("FULL/settings.ini"));
        CQIni* pIni = static_cast<CQIni*>(ini.Get());
        // With automatic saving off, the explicit Save below is the one whose result is tested.
        pIni->SetAutoSave(false);
        pIni->SetVar(CQSID("volume", true), int_(7));
        EXPECT_FALSE(pIni->Save());
    }

    // Restoring comes before deleting, so that the global never points at a destroyed object.
    g_Files = pPrevious;
    delete pFiles;
}
