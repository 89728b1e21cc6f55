/*
 * Checks the way from a shader program name to a device program: the store searches its folders, a
 * map picks a creator by file extension, and a creator loads, assembles or compiles code for the
 * device. Error texts arrive through a callback in one shared list and device calls in a recording
 * log, which the tests then compare. Store tests answer file lookups from a list of paths, while
 * creator tests write real files to a temporary folder. Registry, store, map and hook are global,
 * so set-up and tear-down must pair up. The last test runs the library's start and stop twice.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer/NiD3DAssemblyProgramCreator.h"
#include "engine/renderer/NiD3DBinaryProgramCreator.h"
#include "engine/renderer/NiD3DCompiledProgramCreator.h"
#include "engine/renderer/NiD3DProgram.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9AdapterDesc.h"
#include "engine/renderer/NiDX9RendererLibrary.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiSystem.h"
#include "platform/gpu/GpuConstantTable.h"
#include "platform/gpu/GpuRecordingLog.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
// Shared by the tests that install RecordReport. Several checks count the entries or read them by
// index, so the list has to be cleared before the step being measured.
std::vector<std::string> g_kReports;
int RecordReport(const char* pcText, uint32_t, const void*)
{
    g_kReports.push_back(pcText);
    return 0;
}

// Files the file-exists hook answers true for.
std::vector<std::string> g_kFiles;
// Compares byte for byte, case included, so a lookup succeeds only when the store builds exactly
// the listed path. The disk is not touched.
bool FakeExists(const char* pcPath, int)
{
    for (const std::string& k : g_kFiles)
        if (k == pcPath)
            return true;
    return false;
}

class NiD3DShaderProgramStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The hook is a global that outlives the test. Without putting it back in TearDown, later
        // tests in the same process would look in g_kFiles instead of on the disk.
        m_pfnOldExists = FileExistsHook;
        FileExistsHook = FakeExists;
        g_kFiles.clear();
        g_kReports.clear();
        NiD3DShaderRegistry::Create();
        // The registry is created anew for each test, so the callback has to be set again here.
        NiD3DShaderRegistry::GetD3DRegistry()->SetErrorCallback(RecordReport);
        m_pkStore = NiD3DShaderProgramStore::Create();
    }
    void TearDown() override
    {
        NiD3DShaderProgramStore::Destroy();
        NiD3DShaderRegistry::Destroy();
        FileExistsHook = m_pfnOldExists;
    }
    // Copies the list from head to tail. The head is the folder added last, which is also the
    // first one searched.
    std::vector<std::string> Directories() const
    {
        std::vector<std::string> k;
        for (auto* p = m_pkStore->GetDirectories().GetHeadNode(); p; p = p->m_pNext)
            k.push_back(p->m_pElement);
        return k;
    }
    std::string Found(const char* pcName)
    {
        // The preset text shows up a lookup that answers true without writing a path: the caller
        // would get "unchanged" instead of the expected name. A miss gives an empty string.
        char acPath[NiD3DShaderProgramStore::MAX_PATH_LENGTH] = "unchanged";
        return NiD3DShaderProgramStore::FindProgramFile(pcName, acPath) ? acPath : "";
    }

    SceneFileExistsFn m_pfnOldExists = nullptr;
    NiD3DShaderProgramStore* m_pkStore = nullptr;
};

TEST_F(NiD3DShaderProgramStoreTest, FoldersAreTurnedKeptOnceAndSearchedNewestFirst)
{
    // Backslashes become slashes, but the case of the first spelling is kept.
    m_pkStore->AddDirectory("DATA\\DB\\Shaders\\");
    EXPECT_EQ(Directories(), std::vector<std::string>{"DATA/DB/Shaders/"});
    // Same folder as before once case and slash direction are ignored, so it adds nothing. Empty
    // and null names add nothing either.
    m_pkStore->AddDirectory("data/db/shaders/");
    m_pkStore->AddDirectory("");
    m_pkStore->AddDirectory(nullptr);
    EXPECT_EQ(Directories(), std::vector<std::string>{"DATA/DB/Shaders/"});
    // A folder given without a closing slash is stored that way; the slash is added when a path is
    // joined.
    m_pkStore->AddDirectory("B");
    EXPECT_EQ(Directories(), (std::vector<std::string>{"B", "DATA/DB/Shaders/"}));
    // Removal ignores case and slash direction just as adding does.
    m_pkStore->RemoveDirectory("data\\DB\\shaders\\");
    EXPECT_EQ(Directories(), std::vector<std::string>{"B"});
}

TEST_F(NiD3DShaderProgramStoreTest, FindJoinsFolderAndBaseName)
{
    struct Case
    {
        const char* pcDirectory;
        const char* pcFile;
        const char* pcExpected;
    };
    // The folder may end in a slash, a backslash or neither, and one slash results each time. The
    // third case also drops the file's own folder: "A\\" with "sub/x.hlsl" gives "A/x.hlsl".
    const Case akCases[] = {
        {"A/", "x.hlsl", "A/x.hlsl"},
        {"A", "x.hlsl", "A/x.hlsl"},
        {"A\\", "sub/x.hlsl", "A/x.hlsl"},
    };
    for (const Case& k : akCases)
    {
        m_pkStore->RemoveAllDirectories();
        m_pkStore->AddDirectory(k.pcDirectory);
        // Only the expected path exists, so any other way of joining the two ends in a miss.
        g_kFiles = {k.pcExpected};
        EXPECT_EQ(Found(k.pcFile), k.pcExpected) << k.pcDirectory << " " << k.pcFile;
    }
}

TEST_F(NiD3DShaderProgramStoreTest, TheFolderAddedLastWinsAndMissesAreReportedPerFolder)
{
    m_pkStore->AddDirectory("A");
    m_pkStore->AddDirectory("B");
    // Both folders hold the file, so the answer depends on the search order alone.
    g_kFiles = {"A/p.vso", "B/p.vso"};
    EXPECT_EQ(Found("p.vso"), "B/p.vso");
    // Neither folder holds the file now, but the name exists as given, and that path is returned
    // unchanged.
    g_kFiles = {"p.vso"};
    EXPECT_EQ(Found("p.vso"), "p.vso");
    g_kFiles.clear();
    g_kReports.clear();
    EXPECT_EQ(Found("q.vso"), "");
    // One report for each folder, in search order. The failed try of the bare name adds none.
    EXPECT_EQ(g_kReports, (std::vector<std::string>{"Shader program file not found q.vso in directory B\n",
                                                    "Shader program file not found q.vso in directory A\n"}));
}

TEST_F(NiD3DShaderProgramStoreTest, OverlongPathsAreRefused)
{
    // 250 characters plus the 13 of "/program.hlsl" make 263, which is refused although the hook
    // would answer true. With the 7 of "/p.hlsl" the path has 257 characters and still fits.
    const std::string kDirectory(250, 'd');
    m_pkStore->AddDirectory(kDirectory.c_str());
    const std::string kPath = kDirectory + "/program.hlsl";
    g_kFiles = {kPath};
    EXPECT_EQ(Found("program.hlsl"), "");
    // A name that fits is still found.
    const std::string kShort = kDirectory + "/p.hlsl";
    g_kFiles = {kShort};
    EXPECT_EQ(Found("p.hlsl"), kShort);
    // An overlong name that exists as given is not copied out either.
    const std::string kLong(300, 'n');
    g_kFiles = {kLong};
    EXPECT_EQ(Found(kLong.c_str()), "");
}

TEST_F(NiD3DShaderProgramStoreTest, WithoutAStoreNothingIsFound)
{
    // The lookup is static and has to cope with a missing store. From here until the store is
    // created again, m_pkStore must not be used.
    NiD3DShaderProgramStore::Destroy();
    EXPECT_EQ(Found("x.hlsl"), "");
    EXPECT_EQ(g_kReports, std::vector<std::string>{"No valid shader program factory\n"});
    // Gives TearDown a store to destroy, as after the other tests.
    m_pkStore = NiD3DShaderProgramStore::Create();
}

TEST(NiD3DProgramCreatorMap, ExtensionsAreLowerCaseWithoutADot)
{
    // The map answers with the very addresses it was given, so it is destroyed at the end of the
    // test, before these locals go out of scope.
    NiD3DBinaryProgramCreator kFirst, kSecond;
    EXPECT_FALSE(RegisterProgramCreator(".vsh", &kFirst));
    EXPECT_TRUE(RegisterProgramCreator("VSH", &kFirst));
    EXPECT_EQ(FindProgramCreator("vsh"), &kFirst);
    EXPECT_EQ(FindProgramCreator("Vsh"), &kFirst);
    EXPECT_TRUE(RegisterProgramCreator("psh", &kFirst));
    EXPECT_TRUE(RegisterProgramCreator("vso", &kSecond));
    // A later creator replaces the earlier one of an extension.
    EXPECT_TRUE(RegisterProgramCreator("psh", &kSecond));
    EXPECT_EQ(FindProgramCreator("psh"), &kSecond);
    // Removes the creator under each extension it holds, here psh and vso. The creator that psh
    // had before is not brought back, so psh ends up with none.
    UnregisterProgramCreator(&kSecond);
    EXPECT_EQ(FindProgramCreator("psh"), nullptr);
    EXPECT_EQ(FindProgramCreator("vso"), nullptr);
    EXPECT_EQ(FindProgramCreator("vsh"), &kFirst);
    DestroyProgramCreatorMap();
    EXPECT_EQ(FindProgramCreator("vsh"), nullptr);
}

// Creators with the store over a real temporary folder and a recording renderer.
class NiD3DProgramCreatorTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(Make(), nullptr);
        NiD3DShaderRegistry::Create();
        NiD3DShaderRegistry::GetD3DRegistry()->SetErrorCallback(RecordReport);
        ShaderSystemAttachRenderer(m_spRenderer);
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char acFolder[] = "/tmp/quandor-programs-XXXXXX";
        ASSERT_NE(mkdtemp(acFolder), nullptr);
        m_kFolder = acFolder;
        // From here on the tests name files without a folder, and the creators find them through
        // this entry.
        NiD3DShaderRegistry::GetD3DRegistry()->AddProgramDirectory(m_kFolder.c_str());
        // Drops whatever set-up reported or logged, so that a test can count from zero.
        g_kReports.clear();
        Log().Clear();
    }
    void TearDown() override
    {
        // The files have to go first, because rmdir removes only an empty folder.
        for (const std::string& k : m_kWritten)
            unlink(k.c_str());
        rmdir(m_kFolder.c_str());
        ShaderSystemDetachRenderer();
        NiD3DShaderRegistry::Destroy();
        RendererFixture::TearDown();
    }
    // Binary mode keeps the bytes as given. A failed assertion leaves this helper but not the
    // calling test.
    void Write(const char* pcName, const std::string& kBytes)
    {
        const std::string kPath = m_kFolder + "/" + pcName;
        FILE* pFile = fopen(kPath.c_str(), "wb");
        ASSERT_TRUE(pFile);
        fwrite(kBytes.data(), 1, kBytes.size(), pFile);
        fclose(pFile);
        m_kWritten.push_back(kPath);
    }

    std::string m_kFolder;
    // Full paths of the files written, for TearDown to delete.
    std::vector<std::string> m_kWritten;
};

TEST_F(NiD3DProgramCreatorTest, BinaryFilesLoadWholeEvenWhenEmpty)
{
    NiD3DBinaryProgramCreator kCreator;
    Write("empty.vso", "");
    const std::string kBig(10000, 'b');
    Write("big.pso", kBig);
    void* pvCode = nullptr;
    // Preset to 7 so that the zeros expected below prove the outputs were written.
    uint32_t uiSize = 7, ui0 = 7, ui1 = 7;
    ASSERT_TRUE(kCreator.LoadProgramFile("empty.vso", pvCode, uiSize, ui0, ui1));
    EXPECT_EQ(uiSize, 0u);
    EXPECT_EQ(ui0, 0u);
    EXPECT_EQ(ui1, 0u);
    // The code buffer belongs to the caller after a successful load and is given back with
    // NiContainerFree, also for a file of size 0.
    NiContainerFree(pvCode);
    ASSERT_TRUE(kCreator.LoadProgramFile("big.pso", pvCode, uiSize, ui0, ui1));
    ASSERT_EQ(uiSize, kBig.size());
    EXPECT_EQ(std::memcmp(pvCode, kBig.data(), uiSize), 0);
    NiContainerFree(pvCode);
    g_kReports.clear();
    EXPECT_FALSE(kCreator.LoadProgramFile("", pvCode, uiSize, ui0, ui1));
    EXPECT_FALSE(kCreator.LoadProgramFile("missing.vso", pvCode, uiSize, ui0, ui1));
    EXPECT_FALSE(kCreator.LoadProgramBuffer(nullptr, 4, pvCode, uiSize, ui0, ui1));
    // Three failures give four reports, because the missing file is reported twice: first by the
    // folder search as entry 1, then by the creator as entry 2.
    ASSERT_EQ(g_kReports.size(), 4u);
    EXPECT_EQ(g_kReports[0], "Invalid shader file name\n");
    EXPECT_EQ(g_kReports[2], "Failed to find shader program file missing.vso\n");
    EXPECT_EQ(g_kReports[3], "Invalid shader buffer\n");
}

TEST_F(NiD3DProgramCreatorTest, BinaryProgramsCarryWhatTheyWereMadeWith)
{
    NiD3DBinaryProgramCreator kCreator;
    Write("p.vso", "CODE");
    // The null entry point and target are accepted, since binary code needs neither. 5 and 6 come
    // back below as creation data and creation value.
    NiD3DVertexProgramPtr spProgram = kCreator.CreateVertexProgramFromFile("p.vso", "Prog", nullptr, nullptr, 5, 6,
                                                                           true);
    ASSERT_TRUE(spProgram);
    EXPECT_STREQ(spProgram->GetName(), "Prog");
    EXPECT_STREQ(spProgram->GetFileName(), "p.vso");
    EXPECT_EQ(spProgram->GetCodeSize(), 4u);
    EXPECT_EQ(spProgram->GetCreator(), &kCreator);
    EXPECT_EQ(spProgram->GetCreationData(), 5u);
    EXPECT_EQ(spProgram->GetCreationValue(), 6u);
    EXPECT_TRUE(spProgram->GetSoftwareVertexProcessing());
    EXPECT_NE(spProgram->GetVertexShader(), nullptr);
    EXPECT_EQ(Log().LinesStartingWith("CreateVertexShader"), std::vector<std::string>{"CreateVertexShader(4)"});

    // A device failure is reported and gives no program.
    Log().FailCall("CreatePixelShader", GpuErr::INVALIDCALL);
    g_kReports.clear();
    EXPECT_EQ(kCreator.CreatePixelProgramFromBuffer("abc", 3, "Pix", nullptr, nullptr), nullptr);
    // Only the second report is compared; it names the program and not a file, as the code came
    // from memory.
    ASSERT_EQ(g_kReports.size(), 2u);
    EXPECT_EQ(g_kReports[1], "Failed CreatePixelShader call on Pix\n");
    // Re-creation makes a new device shader from the kept code.
    Log().Clear();
    EXPECT_TRUE(kCreator.RecreateVertexShader(spProgram));
    EXPECT_EQ(Log().LinesStartingWith("CreateVertexShader"), std::vector<std::string>{"CreateVertexShader(4)"});
}

TEST_F(NiD3DProgramCreatorTest, AssemblyAnswersAnError)
{
    NiD3DAssemblyProgramCreator kCreator;
    Write("a.vsh", "vs_1_1\nmov oPos, v0\n");
    kCreator.SetFlags(0x4);
    EXPECT_EQ(kCreator.GetFlags(), 0x4u);
    EXPECT_EQ(kCreator.CreateVertexProgramFromFile("a.vsh", "A", nullptr, nullptr, 0, 0, false), nullptr);
    ASSERT_FALSE(g_kReports.empty());
    // Finding the text at position 0 means "starts with". What follows "Error: " is left open.
    EXPECT_EQ(g_kReports[0].rfind("Failed to assemble shader a.vsh\nError: ", 0), 0u) << g_kReports[0];
    // No code reached the device, so the failure came before shader creation.
    EXPECT_TRUE(Log().LinesStartingWith("CreateVertexShader").empty());
}

TEST_F(NiD3DProgramCreatorTest, CompiledProgramsDefaultToMainAndTheTopProfile)
{
    NiD3DCompiledProgramCreator kCreator;
    Write("t.hlsl", "float4x4 mWVP;\nfloat4 main(float4 p : POSITION) : POSITION { return mul(p, mWVP); }\n");
    // Null entry point and null target ask for the defaults that are checked below.
    RefPtr<NiD3DVertexProgram> spProgram =
        kCreator.CreateVertexProgramFromFile("t.hlsl", "T", nullptr, nullptr, 0, 9, false);
    ASSERT_TRUE(spProgram) << (g_kReports.empty() ? "" : g_kReports[0]);
    auto* pkCompiled = dynamic_cast<NiD3DCompiledVertexProgram*>(spProgram.Get());
    ASSERT_TRUE(pkCompiled);
    EXPECT_STREQ(pkCompiled->GetEntryPoint(), "main");
    // The fixture's device runs vertex shader 2.0.
    EXPECT_STREQ(pkCompiled->GetTarget(), "vs_2_0");
    EXPECT_EQ(pkCompiled->GetCreationValue(), 9u);
    GpuConstantTable* pkTable = pkCompiled->GetConstantTable();
    ASSERT_TRUE(pkTable);
    const GpuConstantHandle hMatrix = pkTable->GetConstantByName(0, "mWVP");
    ASSERT_NE(hMatrix, 0u);
    // Handle 0 stands for "no such constant", which is why the handle above must differ from it.
    EXPECT_EQ(pkTable->GetConstantByName(0, "missing"), 0u);
    // The DX9 default packing holds one matrix column per register.
    GpuMatrix kMatrix;
    // Each element tells its place: row 2, column 3 holds 23.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            kMatrix.m[r][c] = float(10 * r + c);
    Log().Clear();
    EXPECT_GE(pkTable->SetMatrix(spProgram->GetD3DDevice(), hMatrix, &kMatrix), 0);
    const std::vector<std::string> kLines = Log().LinesStartingWith("SetVertexShaderConstantF");
    ASSERT_EQ(kLines.size(), 1u);
    // Four registers starting at register 0, sent in a single call. The values after that are not
    // compared.
    EXPECT_EQ(kLines[0].rfind("SetVertexShaderConstantF(0, 4", 0), 0u) << kLines[0];

    g_kReports.clear();
    // 38 is the length of the text without its terminator. The name "bad" is not declared, so
    // compiling fails, and with no file name the report uses the entry point.
    EXPECT_EQ(kCreator.CreatePixelProgramFromBuffer("float4 main() : COLOR0 { return bad; }", 38, "Bad", "main",
                                                    "ps_2_0"),
              nullptr);
    ASSERT_FALSE(g_kReports.empty());
    EXPECT_EQ(g_kReports[0].rfind("Failed to assemble shader main from memory\nError: ", 0), 0u) << g_kReports[0];
}

TEST(NiDX9RendererLibrary, StartsAndStopsOnceUnderTheStartedFlag)
{
    // An earlier test may have left the library started, and the checks below need it stopped.
    NiDX9RendererShutdown();
    EXPECT_FALSE(NiDX9RendererIsStarted());
    NiDX9AdapterDesc::ClearDisplayFormats();
    // The second round shows that a stop leaves the library able to start again.
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        NiDX9RendererStartup();
        NiShaderRegistry* pkRegistry = NiShaderRegistry::GetRegistry();
        // A second start while running changes nothing: the registry must still be the same
        // object.
        NiDX9RendererStartup();
        ASSERT_TRUE(NiDX9RendererIsStarted());
        EXPECT_EQ(NiShaderRegistry::GetRegistry(), pkRegistry);
        ASSERT_NE(NiD3DShaderRegistry::GetD3DRegistry(), nullptr);
        EXPECT_EQ(pkRegistry, NiD3DShaderRegistry::GetD3DRegistry());
        EXPECT_NE(pkRegistry->GetLibraryModuleLoader(), nullptr);
        EXPECT_NE(pkRegistry->GetParserModuleRunner(), nullptr);
        // The list was cleared before the first round, so these 3 come from starting up. In the
        // second round the count is still 3 and not 6.
        EXPECT_EQ(NiDX9AdapterDesc::GetDisplayFormats().size(), 3u);
        NiD3DProgramCreator* pkAssembly = FindProgramCreator("vsh");
        ASSERT_NE(pkAssembly, nullptr);
        // One creator serves both assembly extensions, and another serves both binary ones.
        EXPECT_EQ(FindProgramCreator("psh"), pkAssembly);
        EXPECT_NE(FindProgramCreator("vso"), nullptr);
        EXPECT_EQ(FindProgramCreator("pso"), FindProgramCreator("vso"));
        EXPECT_NE(dynamic_cast<NiD3DCompiledProgramCreator*>(FindProgramCreator("hlsl")), nullptr);
        NiDX9RendererShutdown();
        EXPECT_FALSE(NiDX9RendererIsStarted());
        EXPECT_EQ(NiShaderRegistry::GetRegistry(), nullptr);
        EXPECT_FALSE(HasProgramCreatorMap());
        // A second stop finds the started flag down and has nothing left to do.
        NiDX9RendererShutdown();
    }
}
} // namespace
