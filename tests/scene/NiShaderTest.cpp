#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/ShaderAttributeInfo.h"
#include "engine/scene/ShaderLibraryBase.h"
#include "engine/scene/ShaderLibraryInfo.h"
#include "tests/scene/NiSceneWriter.h"

namespace
{
class NiShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NiMainStartup();
        // Counted after startup and compared before shutdown, so objects the engine itself creates
        // at startup appear on both sides and cancel out.
        m_uiLiveBefore = LiveObjectCount;
    }
    void TearDown() override
    {
        EXPECT_EQ(LiveObjectCount, m_uiLiveBefore) << "objects left behind";
        NiMainShutdown();
    }
    uint32_t m_uiLiveBefore = 0;
};

// Saves into memory and copies the bytes out, because the stream and its buffer end with this
// function. Comparing two such results covers name, description, flags, type, value and range at
// once.
std::vector<uint8_t> Saved(const ShaderAttributeInfo& kInfo)
{
    SceneMemoryStream kStream;
    EXPECT_TRUE(kInfo.SaveBinary(kStream));
    return std::vector<uint8_t>(kStream.GetBuffer(), kStream.GetBuffer() + kStream.GetSize());
}

std::vector<uint8_t> Saved(const ShaderRequirementInfo& kInfo)
{
    SceneMemoryStream kStream;
    EXPECT_TRUE(kInfo.SaveBinary(kStream));
    return std::vector<uint8_t>(kStream.GetBuffer(), kStream.GetBuffer() + kStream.GetSize());
}

// The bytes every record starts with: name "n", no description.
void WriteBasePart(NiSceneWriter& w)
{
    w.String("n");
    // A description of length zero stands for none.
    w.U32(0);
}
} // namespace

TEST_F(NiShaderTest, ShaderNamesAreCopiedAndEmptyTextsLeaveNone)
{
    RefPtr<NiShader> spShader = new NiShader;
    EXPECT_STREQ(spShader->GetClassRecord()->m_pcName, "NiShader");
    EXPECT_EQ(spShader->GetClassRecord()->m_pBaseRecord, nullptr);
    EXPECT_TRUE(spShader->IsInitialized());
    char acName[] = "Water";
    spShader->SetName(acName);
    // Changing the caller's buffer afterwards shows that the name was copied and not merely
    // pointed to.
    acName[0] = 'X';
    EXPECT_STREQ(spShader->GetName(), "Water");
    // An empty name is kept as null and not as an empty string, so readers have a single case to
    // test for.
    spShader->SetName("");
    EXPECT_EQ(spShader->GetName(), nullptr);
    spShader->SetName("Glow");
    spShader->SetName(nullptr);
    EXPECT_EQ(spShader->GetName(), nullptr);

    RefPtr<ShaderAttributeInfo> spInfo = new ShaderAttributeInfo;
    spInfo->SetDescription("");
    EXPECT_EQ(spInfo->GetDescription(), nullptr);
}

TEST_F(NiShaderTest, AttributesWriteTheStoredLayoutOfTheirType)
{
    // Hand-laid bytes for each type: base part, flags, type, then the value
    // (and range when flagged).
    struct Row
    {
        const char* m_pcWhat;
        // Captureless lambdas convert to these plain function pointers: one fills the attribute,
        // the other writes the bytes expected after the base part.
        void (*m_pfnFill)(ShaderAttributeInfo&);
        void (*m_pfnExpect)(NiSceneWriter&);
    };
    const Row aRows[] = {
        {"uint ranged", [](ShaderAttributeInfo& a) { a.SetUnsignedInt(7); a.SetRange(2u, 9u); },
         [](NiSceneWriter& w) { w.U32(1); w.U32(3); w.U32(7); w.U32(2); w.U32(9); }},
        {"uint plain", [](ShaderAttributeInfo& a) { a.SetUnsignedInt(7); },
         [](NiSceneWriter& w) { w.U32(0); w.U32(3); w.U32(7); }},
        {"bool", [](ShaderAttributeInfo& a) { a.SetBool(true); },
         [](NiSceneWriter& w) { w.U32(0); w.U32(1); w.U32(1); }},
        {"string ranged keeps only the maximum",
         [](ShaderAttributeInfo& a) { a.SetString("abc"); a.SetRange(4u, 12u); },
         [](NiSceneWriter& w) { w.U32(1); w.U32(2); w.String("abc"); w.U32(12); }},
        {"float ranged", [](ShaderAttributeInfo& a) { a.SetFloat(0.5f); a.SetRange(-1.0f, 2.0f); },
         [](NiSceneWriter& w) { w.U32(1); w.U32(4); w.F32(0.5f); w.F32(-1); w.F32(2); }},
        {"point2", [](ShaderAttributeInfo& a) { a.SetPoint2(Point2(1, 2)); },
         [](NiSceneWriter& w) { w.U32(0); w.U32(5); w.F32(1); w.F32(2); }},
        {"point3 ranged",
         [](ShaderAttributeInfo& a) { a.SetPoint3(Point3(1, 2, 3)); a.SetRange(Point3(0, 0, 0), Point3(4, 5, 6)); },
         [](NiSceneWriter& w) {
             w.U32(1); w.U32(6);
             // The nine floats are the value (1, 2, 3), the minimum (0, 0, 0) and the maximum (4,
             // 5, 6), in that order.
             for (float f : {1, 2, 3, 0, 0, 0, 4, 5, 6}) w.F32(f);
         }},
        {"point4", [](ShaderAttributeInfo& a) { const float af[4] = {1, 2, 3, 4}; a.SetPoint4(af); },
         [](NiSceneWriter& w) { w.U32(0); w.U32(7); for (float f : {1, 2, 3, 4}) w.F32(f); }},
        {"matrix3 rows of three",
         [](ShaderAttributeInfo& a) { const float af[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}; a.SetMatrix3(af); },
         [](NiSceneWriter& w) { w.U32(0); w.U32(8); for (float f : {1, 2, 3, 4, 5, 6, 7, 8, 9}) w.F32(f); }},
        {"matrix4",
         [](ShaderAttributeInfo& a) { float af[16]; for (int i = 0; i < 16; i++) af[i] = (float)i; a.SetMatrix4(af); },
         [](NiSceneWriter& w) { w.U32(0); w.U32(9); for (int i = 0; i < 16; i++) w.F32((float)i); }},
        {"colour with a three-float range",
         [](ShaderAttributeInfo& a) { a.SetColor(ColorA(0.25f, 0.5f, 0.75f, 1)); a.SetRange(Color(0, 0, 0), Color(1, 1, 1)); },
         [](NiSceneWriter& w) {
             w.U32(1); w.U32(10);
             // The range was given as three-float colours but is stored with four, alpha being
             // filled in as 1 at both ends: value, then (0, 0, 0, 1), then (1, 1, 1, 1).
             for (float f : {0.25f, 0.5f, 0.75f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}) w.F32(f);
         }},
        {"texture", [](ShaderAttributeInfo& a) { a.SetTexture(3, "base.dds"); },
         [](NiSceneWriter& w) { w.U32(0); w.U32(11); w.U32(3); w.String("base.dds"); }},
        {"array 2 x 1", [](ShaderAttributeInfo& a) { const uint32_t au[2] = {5, 6}; a.SetArray(au, 2, 1); },
         [](NiSceneWriter& w) { w.U32(0); w.U32(15); w.U32(2); w.U32(1); w.U32(5); w.U32(6); }},
    };
    for (const Row& kRow : aRows)
    {
        SCOPED_TRACE(kRow.m_pcWhat);
        RefPtr<ShaderAttributeInfo> spInfo = new ShaderAttributeInfo;
        spInfo->SetName(CQSID("n"));
        // The name is set first because it belongs to the base part, which is stored ahead of what
        // this call fills in.
        kRow.m_pfnFill(*spInfo);
        NiSceneWriter w(0);
        WriteBasePart(w);
        kRow.m_pfnExpect(w);
        const std::vector<uint8_t> kBytes = Saved(*spInfo);
        EXPECT_EQ(kBytes, w.GetBytes());

        // Read back, the same bytes come out again, and every short prefix fails.
        RefPtr<ShaderAttributeInfo> spRead = new ShaderAttributeInfo;
        SceneMemoryStream kIn(kBytes.data(), (uint32_t)kBytes.size());
        ASSERT_TRUE(spRead->LoadBinary(kIn));
        EXPECT_EQ(spRead->GetName(), CQSID("n"));
        EXPECT_EQ(Saved(*spRead), kBytes);
        // Each length from zero to one byte short is tried on a fresh object, so a missing check
        // on any single read shows up with its position.
        for (size_t uCut = 0; uCut < kBytes.size(); uCut++)
        {
            RefPtr<ShaderAttributeInfo> spShort = new ShaderAttributeInfo;
            SceneMemoryStream kShort(kBytes.data(), (uint32_t)uCut);
            EXPECT_FALSE(spShort->LoadBinary(kShort)) << "cut at " << uCut;
        }
    }
}

TEST_F(NiShaderTest, AttributeReadersAnswerOnlyForTheirType)
{
    RefPtr<ShaderAttributeInfo> spInfo = new ShaderAttributeInfo;
    spInfo->SetFloat(1.5f);
    float f = 0;
    // A value unlike any default, so the check below can tell that a refused read leaves the
    // caller's variable alone.
    uint32_t ui = 77;
    EXPECT_TRUE(spInfo->GetFloat(f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_FALSE(spInfo->GetUnsignedInt(ui));
    EXPECT_EQ(ui, 77u);

    // A u32 range does not fit a float attribute.
    EXPECT_FALSE(spInfo->SetRange(1u, 2u));
    EXPECT_FALSE(spInfo->IsRanged());
    const uint8_t aucZero[ShaderAttributeInfo::VALUE_SIZE] = {};
    EXPECT_EQ(std::memcmp(spInfo->GetRangeMax(), aucZero, sizeof(aucZero)), 0);
    EXPECT_FALSE(spInfo->SetRange(Point2(0, 0), Point2(1, 1)));

    // Array sizing acts only on arrays.
    EXPECT_FALSE(spInfo->SetArraySize(2, 2));
    // A null source still allocates the block for 2 x 3 = 6 elements, so the data pointer read
    // back is not null.
    spInfo->SetArray(nullptr, 2, 3);
    const void* pData = nullptr;
    uint32_t uiM = 0, uiN = 0;
    ASSERT_TRUE(spInfo->GetArray(pData, uiM, uiN));
    EXPECT_NE(pData, nullptr);
    EXPECT_EQ(uiM * uiN, 6u);
    // A zero dimension is a valid size: the call succeeds and the block is gone.
    EXPECT_TRUE(spInfo->SetArraySize(0, 4));
    ASSERT_TRUE(spInfo->GetArray(pData, uiM, uiN));
    EXPECT_EQ(pData, nullptr);
    // A size that cannot be allocated is refused.
    EXPECT_FALSE(spInfo->SetArraySize(0x10000, 0x10000));

    // Strings reuse their block when the new text fits.
    spInfo->SetString("longer text");
    const char* pcFirst = nullptr;
    ASSERT_TRUE(spInfo->GetString(pcFirst));
    spInfo->SetString("short");
    const char* pcSecond = nullptr;
    ASSERT_TRUE(spInfo->GetString(pcSecond));
    // The same address shows the reuse: "longer text" needs 12 bytes with its terminator and
    // "short" only 6.
    EXPECT_EQ(pcFirst, pcSecond);
    EXPECT_STREQ(pcSecond, "short");
    spInfo->SetString("");
    // The read still succeeds, since the type is still string; only the text is null.
    ASSERT_TRUE(spInfo->GetString(pcSecond));
    EXPECT_EQ(pcSecond, nullptr);
}

TEST_F(NiShaderTest, StoredArraysAndTypesWithoutValues)
{
    // A 0 x 5 array allocates nothing and succeeds.
    NiSceneWriter w(0);
    WriteBasePart(w);
    w.U32(0);
    w.U32(15);
    w.U32(0);
    w.U32(5);
    RefPtr<ShaderAttributeInfo> spInfo = new ShaderAttributeInfo;
    SceneMemoryStream kIn(w.GetBytes().data(), (uint32_t)w.GetBytes().size());
    ASSERT_TRUE(spInfo->LoadBinary(kIn));
    // The outputs start with wrong values, so null, 0 and 5 can only have come from the call.
    const void* pData = &kIn;
    uint32_t uiM = 9, uiN = 9;
    ASSERT_TRUE(spInfo->GetArray(pData, uiM, uiN));
    EXPECT_EQ(pData, nullptr);
    EXPECT_EQ(uiM, 0u);
    EXPECT_EQ(uiN, 5u);

    // Type 13 carries nothing after the type.
    NiSceneWriter w13(0);
    WriteBasePart(w13);
    // The ranged flag is set on purpose: even so, no value or range is expected, and the record
    // may end right after its type. The same object is loaded again, so its earlier array type has
    // to be replaced.
    w13.U32(1);
    w13.U32(13);
    SceneMemoryStream kIn13(w13.GetBytes().data(), (uint32_t)w13.GetBytes().size());
    EXPECT_TRUE(spInfo->LoadBinary(kIn13));
    EXPECT_EQ(spInfo->GetType(), 13u);

    // A huge count with no data behind it fails without taking the memory.
    for (uint32_t uiBig : {0x3FFFFFFFu, 0xFFFFFFFFu})
    {
        NiSceneWriter wBig(0);
        WriteBasePart(wBig);
        wBig.U32(0);
        wBig.U32(15);
        wBig.U32(uiBig);
        wBig.U32(1);
        // A single element follows the dimensions, so the record is well formed except for its
        // count.
        wBig.U32(1);
        SceneMemoryStream kBig(wBig.GetBytes().data(), (uint32_t)wBig.GetBytes().size());
        EXPECT_FALSE(spInfo->LoadBinary(kBig));

        NiSceneWriter wText(0);
        wText.U32(uiBig);
        wText.Text("abc");
        SceneMemoryStream kText(wText.GetBytes().data(), (uint32_t)wText.GetBytes().size());
        char* pcText = nullptr;
        EXPECT_FALSE(ShaderReadString(kText, pcText));
        // After a failed read the caller has nothing to free.
        EXPECT_EQ(pcText, nullptr);
    }
}

TEST_F(NiShaderTest, AssignCopiesEveryPartOfTheOther)
{
    RefPtr<ShaderAttributeInfo> spSource = new ShaderAttributeInfo;
    spSource->SetName(CQSID("Tint"));
    spSource->SetDescription("tint colour");
    spSource->SetColor(ColorA(0.1f, 0.2f, 0.3f, 0.4f));
    spSource->SetRange(ColorA(0, 0, 0, 0), ColorA(1, 1, 1, 1));
    RefPtr<ShaderAttributeInfo> spCopy = new ShaderAttributeInfo;
    // The target starts out as a texture with a text of its own, so assigning has to change its
    // type as well as its value.
    spCopy->SetTexture(2, "old.dds");
    spCopy->Assign(*spSource);
    EXPECT_EQ(Saved(*spCopy), Saved(*spSource));

    spSource->SetTexture(4, "new.dds");
    // This time the source goes from a colour to a texture, and the copy has to follow both the
    // type and the text.
    spCopy->Assign(*spSource);
    uint32_t uiSlot = 0;
    const char* pcName = nullptr;
    ASSERT_TRUE(spCopy->GetTexture(uiSlot, pcName));
    EXPECT_EQ(uiSlot, 4u);
    EXPECT_STREQ(pcName, "new.dds");
    EXPECT_EQ(Saved(*spCopy), Saved(*spSource));

    // Arrays have a block of their own beyond the fixed value, so they are checked apart from the
    // other types.
    const uint32_t au[3] = {1, 2, 3};
    spSource->SetArray(au, 3, 1);
    spCopy->Assign(*spSource);
    EXPECT_EQ(Saved(*spCopy), Saved(*spSource));
}

TEST_F(NiShaderTest, RequirementRangesWidenAndStoreElevenWords)
{
    RefPtr<ShaderRequirementInfo> spInfo = new ShaderRequirementInfo;
    // An untouched range is inverted, with the largest minimum and the smallest maximum, so the
    // first value widened into it sets both ends. Here 0x200 gives 0x200 to 0x200, and 0x100 then
    // lowers only the minimum.
    EXPECT_EQ(spInfo->GetRangeMin(0), 0xFFFFFFFFu);
    EXPECT_EQ(spInfo->GetRangeMax(0), 0u);
    spInfo->WidenRange(0, 0x200);
    spInfo->WidenRange(0, 0x100);
    EXPECT_EQ(spInfo->GetRangeMin(0), 0x100u);
    EXPECT_EQ(spInfo->GetRangeMax(0), 0x200u);
    // Range 1 is skipped on purpose, so its inverted ends appear in the stored words.
    spInfo->WidenRange(2, 5);
    spInfo->SetFlagBit(1, true);
    spInfo->SetFlagBits(0x10);
    // Clearing 0x10 must leave bit 1 alone, so the flags end as 2.
    spInfo->ClearFlagBits(0x10);
    EXPECT_TRUE(spInfo->GetFlagBit(1));
    EXPECT_FALSE(spInfo->GetFlagBit(0));
    spInfo->SetWord(0, 11);
    spInfo->SetWord(1, 12);
    spInfo->SetByteFlag(1, true);
    spInfo->SetName(CQSID("n"));

    NiSceneWriter w(0);
    WriteBasePart(w);
    // Three ranges as minimum and maximum pairs, the flag word 2, the two plain words 11 and 12,
    // then two byte flags as full words: 6 + 1 + 2 + 2 = 11.
    for (uint32_t ui : {0x100u, 0x200u, 0xFFFFFFFFu, 0u, 5u, 5u, 2u, 11u, 12u, 0u, 1u})
        w.U32(ui);
    EXPECT_EQ(Saved(*spInfo), w.GetBytes());

    // Byte flags read any non-zero value as true.
    std::vector<uint8_t> kBytes = w.GetBytes();
    // This changes the last word, which is byte flag 1, from 1 to 7.
    kBytes[kBytes.size() - 4] = 7;
    // A shader record reads the same layout as a requirement record and can be passed to the same
    // Saved helper.
    RefPtr<ShaderInfo> spRead = new ShaderInfo;
    SceneMemoryStream kIn(kBytes.data(), (uint32_t)kBytes.size());
    ASSERT_TRUE(spRead->LoadBinary(kIn));
    EXPECT_TRUE(spRead->GetByteFlag(1));
    // Saving again gives the original bytes: the 7 was reduced to true on load and is written as
    // 1.
    EXPECT_EQ(Saved(*spRead), w.GetBytes());
    SceneMemoryStream kShort(kBytes.data(), (uint32_t)kBytes.size() - 1);
    EXPECT_FALSE(spRead->LoadBinary(kShort));
}

TEST_F(NiShaderTest, DescriptionsHoldTheirRecords)
{
    RefPtr<ShaderLibraryInfo> spLibrary = new ShaderLibraryInfo;
    ShaderInfo* pkShader = new ShaderInfo;
    spLibrary->AddShader(pkShader);
    pkShader->AddImplementation(new ShaderRequirementInfo);
    pkShader->AddAttribute(new ShaderAttributeInfo);
    EXPECT_EQ(spLibrary->GetShaderCount(), 1u);
    EXPECT_EQ(pkShader->GetImplementationCount(), 1u);
    EXPECT_EQ(pkShader->GetAttributes().GetSize(), 1u);
    // The four are the library, the shader, the implementation and the attribute. Only the library
    // is held here, so the fixture's final count also checks that releasing it frees the rest.
    EXPECT_EQ(LiveObjectCount, m_uiLiveBefore + 4);
}

TEST_F(NiShaderTest, AddFirstEmptyFillsTheFirstHole)
{
    // Room for three entries, growing by two.
    RefArray<ShaderInfo> kArray(3, 2);
    RefPtr<ShaderInfo> spA = new ShaderInfo;
    RefPtr<ShaderInfo> spB = new ShaderInfo;
    // A null entry is refused with -1, since storing it would be no different from a hole.
    EXPECT_EQ(kArray.AddFirstEmpty(nullptr), -1);
    kArray.Add(spA);
    kArray.Add(spA);
    kArray.Add(spA);
    // Removing leaves a hole at index 1 and does not move the last entry down, which is why the
    // next add returns 1.
    kArray.RemoveAt(1);
    EXPECT_EQ(kArray.AddFirstEmpty(spB), 1);
    EXPECT_EQ(kArray.GetAt(1), spB.Get());
    // One reference is held by spB and one by the array.
    EXPECT_EQ(spB->GetRefCount(), 2u);
    // Full: grows by its step and appends.
    EXPECT_EQ(kArray.AddFirstEmpty(spB), 3);
    // All three places were taken, so the array grew to 3 + 2 = 5 and the entry went to index 3.
    EXPECT_EQ(kArray.GetAllocatedSize(), 5u);
}

// ---------------------------------------------------------------------------
namespace
{
// Kept outside the registry so that the calls can still be read after the registry is destroyed.
struct RegistryLog
{
    std::vector<std::string> m_kCalls;
};

class TestLibrary : public ShaderLibraryBase
{
public:
    TestLibrary(const char* pcName, bool* pbDestroyed) : m_pbDestroyed(pbDestroyed) { SetName(pcName); }
    // The flag belongs to the test and has to outlive the library, as it is written at the moment
    // of destruction.
    ~TestLibrary() override { *m_pbDestroyed = true; }
    NiShader* GetShader(const char*, uint32_t) override { return nullptr; }
    ShaderLibraryInfo* GetShaderLibraryInfo() override { return nullptr; }
    bool* m_pbDestroyed;
};

// Keeps one library, replacing it on each add; checks the old one is alive
// while it swaps.
class TestRegistry : public NiShaderRegistry
{
public:
    explicit TestRegistry(RegistryLog& kLog) : m_kLog(kLog) {}
    ~TestRegistry() override = default;
    bool RetrieveGeometryShader(NiGeometry*, const char* pcName, uint32_t uiImplementation) override
    {
        m_kLog.m_kCalls.push_back(std::string("retrieve ") + pcName + " " + std::to_string(uiImplementation));
        return m_bAnswer;
    }
    void AddLibrary(ShaderLibraryBase* pkLibrary) override
    {
        // The flag's address is fetched before the swap, because the assignment drops this
        // registry's reference and the old library may not be readable afterwards. With no old
        // library the pointer is null and the result counts as alive.
        bool* pbOldGone = m_spLibrary ? static_cast<TestLibrary*>(m_spLibrary.Get())->m_pbDestroyed : nullptr;
        m_spLibrary = pkLibrary;
        m_bOldAliveAfterSwap = !pbOldGone || !*pbOldGone;
        m_kLog.m_kCalls.push_back("add");
    }
    ShaderLibraryBase* FindLibrary(const char* pcName) override
    {
        // Gives back a plain pointer and no new reference, so a caller that needs the library
        // through a swap must take its own.
        if (m_spLibrary && std::strcmp(m_spLibrary->GetName(), pcName) == 0)
            return m_spLibrary;
        return nullptr;
    }
    void ShutdownShaders() override { m_kLog.m_kCalls.push_back("shutdown shaders"); }
    void ShutdownLibraries() override { m_kLog.m_kCalls.push_back("shutdown libraries"); }

    RegistryLog& m_kLog;
    ShaderLibraryBasePtr m_spLibrary;
    bool m_bAnswer = true;
    bool m_bOldAliveAfterSwap = false;
};

struct ErrorReport
{
    std::string m_kText;
    uint32_t m_uiCode = 0;
    const void* m_pObject = nullptr;
};
ErrorReport g_kLastReport;
int RecordError(const char* pcText, uint32_t uiCode, const void* pObject)
{
    // The text is copied into a string, so later checks don't depend on how long the reporter's
    // buffer lasts.
    g_kLastReport = ErrorReport{pcText, uiCode, pObject};
    // Differs from the 0 that is returned when nothing is reported, so the test can see that the
    // callback's answer is passed on.
    return 42;
}
} // namespace

TEST_F(NiShaderTest, RegistryFunctionsNeedARegistry)
{
    // Only a non-null pointer is needed: the test registry ignores the geometry, so this address
    // is never used as one.
    NiGeometry* pkGeometry = reinterpret_cast<NiGeometry*>(&g_kLastReport);
    // The rest of this block depends on no registry being left over from earlier.
    ASSERT_EQ(NiShaderRegistry::GetRegistry(), nullptr);
    EXPECT_FALSE(NiShaderRegistry::RetrieveShader(pkGeometry, "Water", 1));
    EXPECT_EQ(NiShaderRegistry::ReportError(1, nullptr, "x"), 0);
    bool bDestroyed = false;
    {
        RefPtr<ShaderLibraryBase> spLibrary = new TestLibrary("lib", &bDestroyed);
        // With no registry nobody keeps the library, so it dies when the block's own reference
        // goes.
        NiShaderRegistry::RegisterLibrary(spLibrary);
    }
    EXPECT_TRUE(bDestroyed);

    RegistryLog kLog;
    {
        // Constructing a registry makes it the current one; no separate call is needed.
        TestRegistry kRegistry(kLog);
        EXPECT_EQ(NiShaderRegistry::GetRegistry(), &kRegistry);
        // A null geometry is turned away before the registry's own method runs, so the log below
        // has a single Water entry.
        EXPECT_FALSE(NiShaderRegistry::RetrieveShader(nullptr, "Water", 1));
        EXPECT_TRUE(NiShaderRegistry::RetrieveShader(pkGeometry, "Water", 1));
        // The registry's own answer has to reach the caller, and the call is logged even when it
        // fails.
        kRegistry.m_bAnswer = false;
        EXPECT_FALSE(NiShaderRegistry::RetrieveShader(pkGeometry, "Glass", 2));

        // No callback: nothing is reported.
        EXPECT_EQ(NiShaderRegistry::ReportError(1, nullptr, "x"), 0);
        kRegistry.SetErrorCallback(RecordError);
        int iObject = 0;
        EXPECT_EQ(NiShaderRegistry::ReportError(256, &iObject, "Cannot find shader %s, Implementation %d\n", "Water", 3),
                  42);
        EXPECT_EQ(g_kLastReport.m_kText, "Cannot find shader Water, Implementation 3\n");
        EXPECT_EQ(g_kLastReport.m_uiCode, 256u);
        EXPECT_EQ(g_kLastReport.m_pObject, &iObject);
        const std::string kLong(5000, 'a');
        NiShaderRegistry::ReportError(1, nullptr, "%s", kLong.c_str());
        // A long message is cut instead of overrunning: 2047 characters and a terminator make 2048
        // bytes.
        EXPECT_EQ(g_kLastReport.m_kText, std::string(2047, 'a'));

        // Replacing a library of the same name keeps the old one alive through the swap.
        bool bFirstGone = false;
        bool bSecondGone = false;
        NiShaderRegistry::RegisterLibrary(new TestLibrary("fx", &bFirstGone));
        NiShaderRegistry::RegisterLibrary(new TestLibrary("fx", &bSecondGone));
        // The registry gave up its reference during the swap, so the old library can only be alive
        // because the registering call held one. That one is released by the time the call
        // returns, hence the flag below.
        EXPECT_TRUE(kRegistry.m_bOldAliveAfterSwap);
        EXPECT_TRUE(bFirstGone);
        EXPECT_FALSE(bSecondGone);
        // Marks the end of the block: as this stays the last entry, destroying the only registry
        // adds no shutdown calls to its log.
        kLog.m_kCalls.push_back("end");
    }
    EXPECT_EQ(NiShaderRegistry::GetRegistry(), nullptr);
    const std::vector<std::string> kExpected = {"retrieve Water 1", "retrieve Glass 2", "add", "add", "end"};
    EXPECT_EQ(kLog.m_kCalls, kExpected);

    // Destroying a registry runs the shutdown operations of the current one.
    RegistryLog kOldLog;
    RegistryLog kNewLog;
    // On the heap, so that it can be destroyed while the newer registry, which has taken over as
    // current, is still alive.
    TestRegistry* pkOld = new TestRegistry(kOldLog);
    {
        TestRegistry kNew(kNewLog);
        // The shutdown calls land in the new registry's log, shaders before libraries, and the old
        // log stays empty. The new registry also remains current, so destroying an older one must
        // not clear the pointer.
        delete pkOld;
        EXPECT_EQ(NiShaderRegistry::GetRegistry(), &kNew);
        const std::vector<std::string> kShutdown = {"shutdown shaders", "shutdown libraries"};
        EXPECT_EQ(kNewLog.m_kCalls, kShutdown);
        EXPECT_TRUE(kOldLog.m_kCalls.empty());
    }
    // The current registry has now gone too, and the pointer is cleared with it.
    EXPECT_EQ(NiShaderRegistry::GetRegistry(), nullptr);
}
