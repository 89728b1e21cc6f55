/*
 * Tests how the shader registry finds shaders by name, asks its libraries, sets up geometry and
 * keeps the renderer's shader list, and how it counts global constants. A request goes from the
 * registry's own map to the libraries; a shader found there is initialized, set up and attached to
 * the geometry. TestShader and TestLibrary log calls they get, and RecordReport gathers error
 * texts in one global list, so tests can compare whole sequences. The registry is a single global
 * object: the fixtures create it before use and destroy it after, and the one with a renderer
 * releases its geometry and detaches the renderer before that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/NiD3DShaderConstant.h"
#include "engine/renderer/NiD3DShaderInterface.h"
#include "engine/renderer/NiD3DShaderProgramStore.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/ShaderLibraryBase.h"
#include "library/foundation/CQSID.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
// Logs its calls in order. bSetupResult sets what SetupGeometry returns, so a test can make the
// set-up fail without touching the registry.
class TestShader : public NiD3DShaderInterface
{
public:
    explicit TestShader(const char* pcName = nullptr, bool bSetupResult = true) : m_bSetupResult(bSetupResult)
    {
        SetName(pcName);
    }
    bool SetupGeometry(NiGeometry*) override
    {
        m_kCalls.push_back("SetupGeometry");
        return m_bSetupResult;
    }
    bool Initialize(NiDX9Renderer* pkRenderer) override
    {
        // The registry has to bind the renderer before it calls Initialize. If it did not, the log
        // would read "Initialize(other)" and the sequence check in the by-name test would fail.
        m_kCalls.push_back(GetRenderer() == pkRenderer ? "Initialize" : "Initialize(other)");
        return NiD3DShaderInterface::Initialize(pkRenderer);
    }
    void HandleDeviceReset() override { m_kCalls.push_back("HandleDeviceReset"); }
    void Lose() { m_bInitialized = false; }

    std::vector<std::string> m_kCalls;
    bool m_bSetupResult;
};

// Holds plain pointers to its shaders, so whoever builds the library must keep the shaders alive
// while it can still be asked. The lookup goes by name alone, which leaves m_kAsked as the one
// trace of the implementation number.
class TestLibrary : public ShaderLibraryBase
{
public:
    TestLibrary(const char* pcName, std::vector<TestShader*> kShaders) : m_kShaders(std::move(kShaders))
    {
        SetName(pcName);
    }
    NiShader* GetShader(const char* pcName, uint32_t uiImplementation) override
    {
        m_kAsked.push_back(std::string(pcName) + "/" + std::to_string(uiImplementation));
        for (TestShader* pkShader : m_kShaders)
            if (std::string(pkShader->GetName()) == pcName)
                return pkShader;
        return nullptr;
    }
    ShaderLibraryInfo* GetShaderLibraryInfo() override { return nullptr; }
    void SetRenderer(NiRenderer* pkRenderer) override { m_pkRenderer = pkRenderer; }

    std::vector<TestShader*> m_kShaders;
    std::vector<std::string> m_kAsked;
    NiRenderer* m_pkRenderer = nullptr;
};

// Reports as "code: text".
std::vector<std::string> g_kReports;
// The callback is a plain function without access to the fixture, which is why the reports go to a
// global; SetUp empties it before each test body.
int RecordReport(const char* pcText, uint32_t uiCode, const void*)
{
    g_kReports.push_back(std::to_string(uiCode) + ": " + pcText);
    return 0;
}

class NiD3DShaderRegistryTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_NE(Make(), nullptr);
        NiD3DShaderRegistry::Create();
        m_pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
        m_pkRegistry->SetErrorCallback(RecordReport);
        // Comes after the registry exists and has its callback. The clear that follows drops
        // anything reported up to then, so a test sees its own reports alone.
        ShaderSystemAttachRenderer(m_spRenderer);
        g_kReports.clear();
        m_spGeometry = new NiTriShape();
    }
    void TearDown() override
    {
        // Order matters: the geometry gives up its shader while registry and renderer are still
        // there, then the renderer is detached, then the registry goes. Both accessors, base and
        // derived, must return null afterwards.
        m_spGeometry = nullptr;
        ShaderSystemDetachRenderer();
        NiD3DShaderRegistry::Destroy();
        EXPECT_EQ(NiShaderRegistry::GetRegistry(), nullptr);
        EXPECT_EQ(NiD3DShaderRegistry::GetD3DRegistry(), nullptr);
        RendererFixture::TearDown();
    }

    NiD3DShaderRegistry* m_pkRegistry = nullptr;
    RefPtr<NiGeometry> m_spGeometry;
};

// A request for 3 produces the same two texts as one for 0, both naming Implementation 0, first
// with code 1 and then with code 256. The geometry is left without a shader.
TEST_F(NiD3DShaderRegistryTest, ByNameAsksForImplementationZeroWhateverIsNamed)
{
    for (uint32_t uiImplementation : {0u, 3u})
    {
        g_kReports.clear();
        EXPECT_FALSE(m_pkRegistry->SetupGeometryByName(m_spGeometry, "ZShot", uiImplementation));
        ASSERT_EQ(g_kReports.size(), 2u);
        EXPECT_EQ(g_kReports[0], "1: Failed to find shader ZShot, Implementation 0\n");
        EXPECT_EQ(g_kReports[1], "256: Cannot find shader ZShot, Implementation 0\n");
    }
    EXPECT_EQ(m_spGeometry->GetShader(), nullptr);
}

TEST_F(NiD3DShaderRegistryTest, ByNameRunsTheShaderSequenceAndAttaches)
{
    RefPtr<TestShader> spShader = new TestShader("ZShot", false);
    RefPtr<TestLibrary> spLibrary = new TestLibrary("Lib", {spShader});
    m_pkRegistry->InsertLibrary(spLibrary);
    EXPECT_TRUE(m_pkRegistry->SetupGeometryByName(m_spGeometry, "ZShot", 7));
    EXPECT_EQ(spLibrary->m_kAsked, std::vector<std::string>{"ZShot/0"});
    EXPECT_EQ(spShader->m_kCalls, (std::vector<std::string>{"Initialize", "SetupGeometry"}));
    EXPECT_TRUE(spShader->IsDefaultImplementation());
    EXPECT_EQ(spShader->GetRenderer(), m_spRenderer);
    EXPECT_EQ(m_spGeometry->GetShader(), spShader);
    // A failed set-up is reported and the shader is attached all the same.
    EXPECT_EQ(g_kReports, std::vector<std::string>{"1: SetupGeometry on ZShot failed\n"});
    // Found in the shader map the second time; the library is not asked again.
    EXPECT_TRUE(m_pkRegistry->SetupGeometryByName(m_spGeometry, "ZShot", 0));
    EXPECT_EQ(spLibrary->m_kAsked.size(), 1u);
    // Nothing was registered as 5. The shader is marked as the default implementation, and the
    // lookup returns it for a number it does not know.
    EXPECT_EQ(m_pkRegistry->FindShader("ZShot", 5), spShader);
    // The library keeps plain shader pointers, so the registry must let go of it before the local
    // references end.
    m_spGeometry = nullptr;
    m_pkRegistry->RemoveAllLibraries();
}

TEST_F(NiD3DShaderRegistryTest, WithShaderRefusesATakenNameAndNamesUnnamedShaders)
{
    RefPtr<TestShader> spFirst = new TestShader("Taken");
    RefPtr<TestShader> spOther = new TestShader("Taken");
    EXPECT_TRUE(m_pkRegistry->SetupGeometryWithShader(m_spGeometry, spFirst));
    RefPtr<NiGeometry> spSecond = new NiTriShape();
    EXPECT_FALSE(m_pkRegistry->SetupGeometryWithShader(spSecond, spOther));
    EXPECT_EQ(spSecond->GetShader(), nullptr);
    EXPECT_TRUE(spOther->m_kCalls.empty());
    // The same shader proceeds.
    EXPECT_TRUE(m_pkRegistry->SetupGeometryWithShader(spSecond, spFirst));
    EXPECT_EQ(spSecond->GetShader(), spFirst);

    RefPtr<TestShader> spA = new TestShader();
    RefPtr<TestShader> spB = new TestShader();
    EXPECT_TRUE(m_pkRegistry->SetupGeometryWithShader(m_spGeometry, spA));
    EXPECT_TRUE(m_pkRegistry->SetupGeometryWithShader(spSecond, spB));
    const std::string kA = spA->GetName(), kB = spB->GetName();
    // The prefix has 11 characters, hence substr(11) below: "NiD3DShader4" would give 4, and the
    // next unnamed shader must then give 5. The absolute number depends on what ran earlier in the
    // process.
    ASSERT_EQ(kA.rfind("NiD3DShader", 0), 0u);
    ASSERT_EQ(kB.rfind("NiD3DShader", 0), 0u);
    // Numbers count up by one per named shader (the counter is process-wide).
    EXPECT_EQ(std::stoi(kB.substr(11)), std::stoi(kA.substr(11)) + 1);
    spSecond = nullptr;
    m_spGeometry = nullptr;
}

TEST_F(NiD3DShaderRegistryTest, RetrieveNeedsARendererAndAName)
{
    EXPECT_EQ(m_pkRegistry->RetrieveShader(nullptr, 0, true), nullptr);
    EXPECT_EQ(m_pkRegistry->RetrieveShader("", 0, true), nullptr);
    EXPECT_EQ(g_kReports, (std::vector<std::string>{"1: Attempting to RetrieveShader w/out a valid name!\n",
                                                    "1: Attempting to RetrieveShader w/out a valid name!\n"}));
    RefPtr<TestShader> spShader = new TestShader("S");
    m_pkRegistry->InsertShader(spShader, 0);
    m_pkRegistry->SetRenderer(nullptr);
    g_kReports.clear();
    EXPECT_EQ(m_pkRegistry->RetrieveShader("S", 0, true), nullptr);
    EXPECT_TRUE(g_kReports.empty());
}

TEST_F(NiD3DShaderRegistryTest, LibrariesAreAskedInMapOrderAndGetTheRenderer)
{
    RefPtr<TestShader> spShader = new TestShader("Found");
    RefPtr<TestLibrary> spEmpty = new TestLibrary("Empty", {});
    RefPtr<TestLibrary> spFull = new TestLibrary("Full", {spShader});
    m_pkRegistry->InsertLibrary(spEmpty);
    m_pkRegistry->InsertLibrary(spFull);
    EXPECT_EQ(spEmpty->GetRefCount(), 2u);
    // The map's order need not be the order of insertion, so it is read first and the checks below
    // adapt to it. GetNextLibrary takes no position, so a second walk must not be started inside
    // this one.
    std::vector<ShaderLibraryBase*> kOrder;
    for (ShaderLibraryBase* p = m_pkRegistry->GetFirstLibrary(); p; p = m_pkRegistry->GetNextLibrary())
        kOrder.push_back(p);
    ASSERT_EQ(kOrder.size(), 2u);
    // Here the number 2 reaches the libraries unchanged, unlike in a set-up by name, which asks
    // for 0.
    EXPECT_EQ(m_pkRegistry->RetrieveShader("Found", 2, false), spShader);
    // Every library before the one that had it was asked, in the same order.
    auto* pkFirst = static_cast<TestLibrary*>(kOrder[0]);
    EXPECT_EQ(pkFirst->m_kAsked, std::vector<std::string>{"Found/2"});
    // When Empty comes first it answers null and Full is asked next; when Full comes first the
    // search ends there and Empty must not be asked.
    if (pkFirst == spEmpty)
        EXPECT_EQ(spFull->m_kAsked, std::vector<std::string>{"Found/2"});
    else
        EXPECT_TRUE(spEmpty->m_kAsked.empty());

    // A new renderer reaches every library; the same one does nothing.
    spEmpty->m_pkRenderer = nullptr;
    // The null just planted is a marker: setting the renderer that is already set must not
    // overwrite it. Going through null afterwards makes the same renderer a change again, and both
    // libraries receive it.
    m_pkRegistry->SetRenderer(m_spRenderer);
    EXPECT_EQ(spEmpty->m_pkRenderer, nullptr);
    m_pkRegistry->SetRenderer(nullptr);
    m_pkRegistry->SetRenderer(m_spRenderer);
    EXPECT_EQ(spEmpty->m_pkRenderer, m_spRenderer.Get());
    EXPECT_EQ(spFull->m_pkRenderer, m_spRenderer.Get());
    m_pkRegistry->RemoveAllLibraries();
    EXPECT_EQ(spEmpty->GetRefCount(), 1u);
    EXPECT_EQ(m_pkRegistry->GetFirstLibrary(), nullptr);
}

TEST_F(NiD3DShaderRegistryTest, RemoveLibraryOnlyWhenTheRegistryAloneHoldsIt)
{
    RefPtr<TestLibrary> spHeld = new TestLibrary("Held", {});
    m_pkRegistry->InsertLibrary(spHeld);
    m_pkRegistry->RemoveLibrary("Held");
    EXPECT_EQ(m_pkRegistry->FindLibrary("Held"), spHeld);
    // A plain pointer leaves the registry's reference as the sole one. After RemoveLibrary the
    // object must not be touched, so the check goes through the lookup.
    TestLibrary* pkAlone = new TestLibrary("Alone", {});
    m_pkRegistry->InsertLibrary(pkAlone);
    m_pkRegistry->RemoveLibrary("Alone");
    EXPECT_EQ(m_pkRegistry->FindLibrary("Alone"), nullptr);
    // A library of the same name replaces the old one.
    RefPtr<TestLibrary> spNew = new TestLibrary("Held", {});
    m_pkRegistry->InsertLibrary(spNew);
    EXPECT_EQ(m_pkRegistry->FindLibrary("Held"), spNew);
    EXPECT_EQ(spHeld->GetRefCount(), 1u);
    m_pkRegistry->RemoveAllLibraries();
}

TEST_F(NiD3DShaderRegistryTest, RestoreShadersRebindsOnlyLostShaders)
{
    RefPtr<TestShader> spLost = new TestShader("Lost");
    RefPtr<TestShader> spKept = new TestShader("Kept");
    m_pkRegistry->InsertShader(spLost, 0);
    m_pkRegistry->InsertShader(spKept, 0);
    // Called directly to set the initialized flag; the log is then emptied, so an entry found at
    // the end would have come from RestoreShaders.
    spKept->Initialize(m_spRenderer);
    spKept->m_kCalls.clear();
    spLost->Lose();
    m_pkRegistry->RestoreShaders();
    EXPECT_EQ(spLost->m_kCalls, std::vector<std::string>{"HandleDeviceReset"});
    EXPECT_EQ(spLost->GetRenderer(), m_spRenderer);
    EXPECT_TRUE(spKept->m_kCalls.empty());
}

TEST_F(NiD3DShaderRegistryTest, ShadersTheRegistryHandsOutOrTakesInJoinTheRenderersList)
{
    const PtrList<NiD3DShaderInterface>& kList = m_spRenderer->GetD3DShaders();
    // Walks the list afresh on each call, so the same lambda serves before and after a change. New
    // shaders go in at the head, which is why "Coded" comes before "Built" below.
    auto Listed = [&kList]() {
        std::vector<std::string> kNames;
        for (auto* pkNode = kList.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
            kNames.push_back(pkNode->m_pElement->GetName());
        return kNames;
    };
    RefPtr<TestShader> spBuilt = new TestShader("Built");
    RefPtr<TestLibrary> spLibrary = new TestLibrary("Lib", {spBuilt});
    m_pkRegistry->InsertLibrary(spLibrary);
    ASSERT_TRUE(m_pkRegistry->SetupGeometryByName(m_spGeometry, "Built", 0));
    EXPECT_EQ(Listed(), std::vector<std::string>{"Built"});
    // Found in the map the second time: not listed again.
    ASSERT_TRUE(m_pkRegistry->SetupGeometryByName(m_spGeometry, "Built", 0));
    RefPtr<TestShader> spCoded = new TestShader("Coded");
    RefPtr<NiGeometry> spOther = new NiTriShape();
    ASSERT_TRUE(m_pkRegistry->SetupGeometryWithShader(spOther, spCoded));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Coded", "Built"}));

    // Clearing purges the list; restoring lists the shaders it binds again.
    m_pkRegistry->ClearRendererShaderList();
    EXPECT_TRUE(kList.IsEmpty());
    EXPECT_EQ(spBuilt->GetRenderer(), nullptr);
    EXPECT_EQ(spCoded->GetRenderer(), nullptr);
    // Clearing takes away the renderer but not the initialized flag, as spCoded shows: it is not
    // restored. Lose drops the flag of spBuilt, so that shader alone counts as lost and comes
    // back.
    spBuilt->Lose();
    m_pkRegistry->RestoreShaders();
    EXPECT_EQ(Listed(), std::vector<std::string>{"Built"});
    EXPECT_EQ(spBuilt->GetRenderer(), m_spRenderer);

    // Without a renderer clearing leaves the list alone.
    m_pkRegistry->SetRenderer(nullptr);
    m_pkRegistry->ClearRendererShaderList();
    EXPECT_EQ(Listed(), std::vector<std::string>{"Built"});
    m_pkRegistry->SetRenderer(m_spRenderer);
    spOther = nullptr;
    m_spGeometry = nullptr;
    m_pkRegistry->RemoveAllLibraries();
}

// Detaching empties the shader map, clears the registry's renderer and takes the program store
// down, while the registry itself survives and accepts the renderer again. The renewed attach also
// gives TearDown a renderer to detach.
TEST_F(NiD3DShaderRegistryTest, DetachForgetsShadersAndTheStore)
{
    RefPtr<TestShader> spShader = new TestShader("S");
    m_pkRegistry->InsertShader(spShader, 0);
    ASSERT_NE(NiD3DShaderProgramStore::GetStore(), nullptr);
    ShaderSystemDetachRenderer();
    EXPECT_EQ(m_pkRegistry->FindShader("S", 0), nullptr);
    EXPECT_EQ(m_pkRegistry->GetRenderer(), nullptr);
    EXPECT_EQ(NiD3DShaderProgramStore::GetStore(), nullptr);
    ShaderSystemAttachRenderer(m_spRenderer);
    EXPECT_EQ(m_pkRegistry->GetRenderer(), m_spRenderer);
}

// The version words follow Direct3D: 0xFFFE0000 for vertex and 0xFFFF0000 for pixel shaders, with
// the major number in bits 8 to 15 and the minor in bits 0 to 7. So 2.0 for vertices is
// 0xFFFE0200, and 0xFFFF0214 has minor 0x14.
TEST_F(NiD3DShaderRegistryTest, VersionsAndRendererString)
{
    EXPECT_EQ(NiD3DShaderRegistry::MakeVertexShaderVersion(2, 0), 0xFFFE0200u);
    EXPECT_EQ(NiD3DShaderRegistry::MakePixelShaderVersion(2, 0), 0xFFFF0200u);
    EXPECT_EQ(NiD3DShaderRegistry::GetMajorVertexShaderVersion(0xFFFE0301u), 3u);
    EXPECT_EQ(NiD3DShaderRegistry::GetMinorPixelShaderVersion(0xFFFF0214u), 0x14u);
    EXPECT_STREQ(m_pkRegistry->GetRendererString(), "DX9");
}

TEST_F(NiD3DShaderRegistryTest, ProgramDirectoriesGoThroughTheStore)
{
    m_pkRegistry->AddProgramDirectory("A/");
    m_pkRegistry->AddProgramDirectory("B\\");
    // The caller holds the place in the walk: GetFirstProgramDirectory sets the node and
    // GetNextProgramDirectory moves it on. The directory added later comes first, a backslash is
    // stored as a slash, and removal ignores case, so "b/" takes out "B/".
    NiD3DShaderRegistry::DirectoryNode* pkPosition = nullptr;
    std::vector<std::string> kSeen;
    for (const char* pc = m_pkRegistry->GetFirstProgramDirectory(pkPosition); pc;
         pc = m_pkRegistry->GetNextProgramDirectory(pkPosition))
        kSeen.push_back(pc);
    EXPECT_EQ(kSeen, (std::vector<std::string>{"B/", "A/"}));
    m_pkRegistry->RemoveProgramDirectory("b/");
    EXPECT_STREQ(m_pkRegistry->GetFirstProgramDirectory(pkPosition), "A/");
    m_pkRegistry->RemoveAllProgramDirectories();
    EXPECT_EQ(m_pkRegistry->GetFirstProgramDirectory(pkPosition), nullptr);
}

TEST_F(NiD3DShaderRegistryTest, ModulesAreNeverLoaded)
{
    // Address 1 must not be dereferenced; it is simply not null, so the check below can tell that
    // the failed load reset the pointer.
    ShaderLibraryBase* pkLibrary = reinterpret_cast<ShaderLibraryBase*>(uintptr_t(1));
    EXPECT_FALSE(NiD3DShaderRegistry::LoadShaderLibraryModule("/tmp/lib.so", 1, 2, 3, 4, pkLibrary));
    EXPECT_EQ(pkLibrary, nullptr);
    EXPECT_EQ(NiD3DShaderRegistry::RunShaderParserModule("/tmp/lib.so", 0, 1, 2), 0);
    EXPECT_EQ(g_kReports, (std::vector<std::string>{"1: Failed to load library from /tmp/lib.so\n",
                                                    "1: LoadLibrary failed on /tmp/lib.so\n"}));
}

// Global constants work on the registry alone.
class NiD3DGlobalConstantTest : public testing::Test
{
protected:
    void SetUp() override { NiD3DShaderRegistry::Create(); }
    void TearDown() override { NiD3DShaderRegistry::Destroy(); }

    static const NiD3DShaderConstant* Find(const char* pcName)
    {
        return NiD3DShaderRegistry::GetD3DRegistry()->FindGlobalConstant(CQSID(pcName));
    }
};

TEST_F(NiD3DGlobalConstantTest, CountsRiseAndFallWithTheirUsers)
{
    const float afValue[4] = {1, 2, 3, 4};
    const CQSID kName("gct_vWind");
    // The second call with the same name, type and size adds a reference instead of a constant: 1,
    // then 2. Releases run it back, 2 to 1 with the constant kept, 1 to 0 with it removed, and a
    // further release returns false.
    EXPECT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_POINT4, 16, afValue, kName));
    EXPECT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_POINT4, 16, afValue, kName));
    EXPECT_EQ(Find("gct_vWind")->GetRefCount(), 2u);
    // Another type is refused and changes nothing.
    EXPECT_FALSE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_FLOAT, 4, afValue, kName));
    EXPECT_EQ(Find("gct_vWind")->GetRefCount(), 2u);
    EXPECT_TRUE(NiD3DShaderRegistry::ReleaseGlobalConstantRef(kName));
    ASSERT_NE(Find("gct_vWind"), nullptr);
    EXPECT_EQ(Find("gct_vWind")->GetRefCount(), 1u);
    EXPECT_TRUE(NiD3DShaderRegistry::ReleaseGlobalConstantRef(kName));
    EXPECT_EQ(Find("gct_vWind"), nullptr);
    EXPECT_FALSE(NiD3DShaderRegistry::ReleaseGlobalConstantRef(kName));
    EXPECT_EQ(NiD3DShaderRegistry::GetD3DRegistry()->GetGlobalConstantCount(), 0u);
}

TEST_F(NiD3DGlobalConstantTest, SetGrowsTheBufferButNeverShrinksIt)
{
    const CQSID kName("gct_fFar");
    const float fFar = 100.0f;
    // Unknown names are refused and change nothing.
    EXPECT_FALSE(NiD3DShaderRegistry::SetGlobalConstant(4, &fFar, kName));
    EXPECT_EQ(Find("gct_fFar"), nullptr);
    ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_FLOAT, 4, &fFar, kName));
    const float afLarger[3] = {7, 8, 9};
    // The 4 bytes grow to 12. The later 4-byte set overwrites the first float alone, so the data
    // read 5, 8, 9 and the size stays at 12; a caller cannot infer the last written size from
    // GetGlobalConstant.
    EXPECT_TRUE(NiD3DShaderRegistry::SetGlobalConstant(12, afLarger, kName));
    uint32_t uiSize = 0;
    const void* pvData = nullptr;
    ASSERT_TRUE(NiD3DShaderRegistry::GetGlobalConstant(uiSize, pvData, kName));
    EXPECT_EQ(uiSize, 12u);
    EXPECT_EQ(static_cast<const float*>(pvData)[2], 9.0f);
    const float fSmaller = 5.0f;
    EXPECT_TRUE(NiD3DShaderRegistry::SetGlobalConstant(4, &fSmaller, kName));
    ASSERT_TRUE(NiD3DShaderRegistry::GetGlobalConstant(uiSize, pvData, kName));
    EXPECT_EQ(uiSize, 12u);
    const float* pf = static_cast<const float*>(pvData);
    EXPECT_EQ(pf[0], 5.0f);
    EXPECT_EQ(pf[1], 8.0f);
    EXPECT_EQ(pf[2], 9.0f);
    // The value type is not compared on set.
    const uint32_t uiBits = 3;
    EXPECT_TRUE(NiD3DShaderRegistry::SetGlobalConstant(4, &uiBits, kName));
}

// These functions are static and can be called at any time, so they have to cope with no registry
// being there and return false.
TEST_F(NiD3DGlobalConstantTest, NothingWorksWithoutARegistry)
{
    NiD3DShaderRegistry::Destroy();
    const float f = 1.0f;
    const CQSID kName("gct_none");
    EXPECT_FALSE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_FLOAT, 4, &f, kName));
    EXPECT_FALSE(NiD3DShaderRegistry::SetGlobalConstant(4, &f, kName));
    uint32_t uiSize = 0;
    const void* pvData = nullptr;
    EXPECT_FALSE(NiD3DShaderRegistry::GetGlobalConstant(uiSize, pvData, kName));
    EXPECT_FALSE(NiD3DShaderRegistry::ReleaseGlobalConstantRef(kName));
    // TearDown destroys a registry, so one has to exist again.
    NiD3DShaderRegistry::Create();
}

TEST_F(NiD3DGlobalConstantTest, ConstantsStillHeldOutliveTheRegistry)
{
    const float f = 2.0f;
    const CQSID kName("gct_kept");
    ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_FLOAT, 4, &f, kName));
    ASSERT_TRUE(NiD3DShaderRegistry::AddGlobalConstantRef(NiD3DShaderConstant::VT_FLOAT, 4, &f, kName));
    NiD3DShaderConstant* pkConstant = const_cast<NiD3DShaderConstant*>(Find("gct_kept"));
    NiD3DShaderRegistry::Destroy();
    // The registry dropped its one reference; the other user still has it.
    EXPECT_EQ(pkConstant->GetRefCount(), 1u);
    EXPECT_EQ(*static_cast<const float*>(pkConstant->GetData()), 2.0f);
    // The one reference left is the test's, and the registry that held the name is gone, so the
    // object is deleted directly.
    delete pkConstant;
    NiD3DShaderRegistry::Create();
}
} // namespace
