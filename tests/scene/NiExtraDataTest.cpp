/*
 * Builds small scene streams byte by byte, loads them and checks the extra-data objects that come
 * out: their values, names, saved bytes, clones and equality. A table pairs a writer of a class's
 * record body with a checker of the loaded object, and the first two tests run through it with a
 * two-record stream of an owner and its datum. The later tests write their own records for chains,
 * escaped names, excessive counts and dropped data, or work on objects made in memory. Expected
 * values depend on two versions, the layout being written and the file the values first came from,
 * because a field missing from an old file comes back as a default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/scene/CNiVarObjectExtraData.h"
#include "engine/scene/NiBinaryExtraData.h"
#include "engine/scene/NiBooleanExtraData.h"
#include "engine/scene/NiColorExtraData.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiIntegersExtraData.h"
#include "engine/scene/NiPtrExtraData.h"
#include "engine/scene/NiSCMExtraData.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiStringsExtraData.h"
#include "engine/scene/NiSwitchStringExtraData.h"
#include "engine/scene/NiVectorExtraData.h"
#include "engine/scene/NiVertWeightsExtraData.h"
#include "engine/scene/NiWireframeProperty.h"
#include "library/foundation/CQVarList.h"
#include "tests/scene/NiSceneRecords.h"

namespace
{
// Writes a class's record after the extra-data part: the form of the writer's
// version holding the values a load from uiFrom gives; bSaved for the form
// the stream's own writer produces.
using BodyWriter = std::function<void(NiSceneWriter& kBody, uint32_t uiFrom, bool bSaved)>;
using Checker = std::function<void(const NiExtraData* pExtra, uint32_t uiFrom)>;

// One row of the table. The class name is both the record's class in the stream and the text
// expected from GetClassName() after the load. The body and the checker have to agree on the
// values for the same uiFrom, or the row fails against itself.
struct ExtraCase
{
    const char* m_pcClass;
    const char* m_pcAutoName;   // the name files before 5.0.0.11 end up with
    BodyWriter m_fnBody;
    Checker m_fnCheck;
};

constexpr uint32_t V4_2_2_0 = NiStreamVersion(4, 2, 2, 0);
constexpr uint32_t V5_0_0_10 = NiStreamVersion(5, 0, 0, 10);
constexpr uint32_t V5_0_0_11 = NiStreamVersion(5, 0, 0, 11);
constexpr uint32_t V5_0_0_13 = NiStreamVersion(5, 0, 0, 13);
constexpr uint32_t V5_0_0_14 = NiStreamVersion(5, 0, 0, 14);

// The lambdas capture nothing, so the rows can be copied and used after this function returns. The
// vertex-weight and shader-constant classes have no row because they do not survive a load or a
// save; they have tests of their own further down.
std::vector<ExtraCase> ExtraCases()
{
    std::vector<ExtraCase> k;
    // The base class has no body, so its payload size is 0. That matters for old versions, where a
    // bare datum with a payload loads as binary data and would not pass this exact-class check.
    k.push_back({"NiExtraData", "NiED000", [](NiSceneWriter&, uint32_t, bool) {},
                 [](const NiExtraData* p, uint32_t) { EXPECT_TRUE(IsExactClass(p, &NiExtraData::ms_Type)); }});
    k.push_back({"NiBinaryExtraData", "NiBinaryED000",
                 [](NiSceneWriter& w, uint32_t, bool) {
                     w.U32(3);
                     // The zero byte in the middle shows that the count, not a terminator, ends
                     // the data.
                     w.U8('a');
                     w.U8(0);
                     w.U8('b');
                 },
                 [](const NiExtraData* p, uint32_t) {
                     auto* q = static_cast<const NiBinaryExtraData*>(p);
                     // A failed ASSERT returns from this lambda only, and the calling test goes
                     // on. It still keeps the reads below from running past an array that came out
                     // too short.
                     ASSERT_EQ(q->GetSize(), 3u);
                     // The escape \0 ends before b, which is no octal digit, so the literal holds
                     // a, zero, b. memcmp goes on past the zero where a string comparison would
                     // stop.
                     EXPECT_EQ(std::memcmp(q->GetData(), "a\0b", 3), 0);
                 }});
    k.push_back({"NiBooleanExtraData", "NiBooleanED000",
                 // Any non-zero byte is true; the writer writes 1.
                 [](NiSceneWriter& w, uint32_t, bool bSaved) { w.U8(bSaved ? 1 : 2); },
                 [](const NiExtraData* p, uint32_t) { EXPECT_TRUE(static_cast<const NiBooleanExtraData*>(p)->GetValue()); }});
    k.push_back({"NiColorExtraData", "NiColorED000",
                 [](NiSceneWriter& w, uint32_t uiFrom, bool) {
                     w.F32(1.0f);
                     w.F32(0.5f);
                     w.F32(0.25f);
                     if (w.GetVersion() >= V5_0_0_14)
                         w.F32(uiFrom >= V5_0_0_14 ? 0.75f : 1.0f);
                 },
                 [](const NiExtraData* p, uint32_t uiFrom) {
                     const ColorA& c = static_cast<const NiColorExtraData*>(p)->GetColor();
                     EXPECT_EQ(c, ColorA(1.0f, 0.5f, 0.25f, uiFrom >= V5_0_0_14 ? 0.75f : 1.0f));
                 }});
    k.push_back({"NiFloatExtraData", "NiFloatED000", [](NiSceneWriter& w, uint32_t, bool) { w.F32(-2.5f); },
                 [](const NiExtraData* p, uint32_t) { EXPECT_EQ(static_cast<const NiFloatExtraData*>(p)->GetValue(), -2.5f); }});
    k.push_back({"NiFloatsExtraData", "NiFloatsED000",
                 [](NiSceneWriter& w, uint32_t, bool) {
                     w.U32(3);
                     w.F32(1.0f);
                     w.F32(-0.0f);
                     // Close to the top of the float range, which ends near 3.4e38.
                     w.F32(3e38f);
                 },
                 [](const NiExtraData* p, uint32_t) {
                     auto* q = static_cast<const NiFloatsExtraData*>(p);
                     ASSERT_EQ(q->GetSize(), 3u);
                     EXPECT_EQ(q->GetArray()[0], 1.0f);
                     // -0.0f == 0.0f is true, so only the sign bit can show that the negative zero
                     // arrived unchanged.
                     EXPECT_TRUE(std::signbit(q->GetArray()[1]));
                     EXPECT_EQ(q->GetArray()[2], 3e38f);
                 }});
    // 0xFFFFFFF9 is 2^32 - 7, so the same 32 bits read as a signed integer give -7.
    k.push_back({"NiIntegerExtraData", "NiIntegerED000", [](NiSceneWriter& w, uint32_t, bool) { w.U32(0xFFFFFFF9); },
                 [](const NiExtraData* p, uint32_t) { EXPECT_EQ(static_cast<const NiIntegerExtraData*>(p)->GetValue(), -7); }});
    k.push_back({"NiIntegersExtraData", "NiIntegersED000",
                 [](NiSceneWriter& w, uint32_t, bool) {
                     w.U32(2);
                     w.U32(0x80000000);
                     w.U32(42);
                 },
                 [](const NiExtraData* p, uint32_t) {
                     auto* q = static_cast<const NiIntegersExtraData*>(p);
                     ASSERT_EQ(q->GetSize(), 2u);
                     // 0x80000000 has the sign bit alone set, which is the lowest signed value.
                     EXPECT_EQ(q->GetArray()[0], INT32_MIN);
                     EXPECT_EQ(q->GetArray()[1], 42);
                 }});
    k.push_back({"CNiVarObjectExtraData", "CNiVarObjectED000",
                 // The 4 bytes in place of the property object are discarded.
                 [](NiSceneWriter& w, uint32_t, bool bSaved) { w.U32(bSaved ? 0 : 0x12345678); },
                 [](const NiExtraData* p, uint32_t) {
                     EXPECT_EQ(static_cast<const CNiVarObjectExtraData*>(p)->GetVarObject(), nullptr);
                 }});
    k.push_back({"NiStringExtraData", "NiStringED000", [](NiSceneWriter& w, uint32_t, bool) { w.String("hello"); },
                 [](const NiExtraData* p, uint32_t) { EXPECT_STREQ(static_cast<const NiStringExtraData*>(p)->GetValue(), "hello"); }});
    k.push_back({"NiStringsExtraData", "NiStringsED000",
                 [](NiSceneWriter& w, uint32_t, bool) {
                     w.U32(3);
                     w.String("a");
                     w.U32(0);   // a null entry
                     w.String("ccc");
                 },
                 [](const NiExtraData* p, uint32_t) {
                     auto* q = static_cast<const NiStringsExtraData*>(p);
                     ASSERT_EQ(q->GetSize(), 3u);
                     EXPECT_STREQ(q->GetAt(0), "a");
                     // The zero length comes back as a null pointer, not as an empty text, and the
                     // saved form is expected to hold the zero length again.
                     EXPECT_EQ(q->GetAt(1), nullptr);
                     EXPECT_STREQ(q->GetAt(2), "ccc");
                 }});
    k.push_back({"NiSwitchStringExtraData", "NiSwitchStringED000",
                 [](NiSceneWriter& w, uint32_t, bool) {
                     w.U32(2);
                     w.String("on");
                     w.String("off");
                     // The selected index follows the texts; 1 picks "off".
                     w.U32(1);
                 },
                 [](const NiExtraData* p, uint32_t) {
                     auto* q = static_cast<const NiSwitchStringExtraData*>(p);
                     ASSERT_EQ(q->GetSize(), 2u);
                     EXPECT_STREQ(q->GetAt(1), "off");
                     EXPECT_EQ(q->GetIndex(), 1);
                 }});
    k.push_back({"NiVectorExtraData", "NiVectorED000",
                 [](NiSceneWriter& w, uint32_t uiFrom, bool) {
                     w.F32(1.0f);
                     w.F32(2.0f);
                     w.F32(3.0f);
                     if (w.GetVersion() >= V5_0_0_14)
                         w.F32(uiFrom >= V5_0_0_14 ? 4.0f : 0.0f);
                 },
                 [](const NiExtraData* p, uint32_t uiFrom) {
                     const float* pf = static_cast<const NiVectorExtraData*>(p)->GetValue();
                     EXPECT_EQ(pf[0], 1.0f);
                     EXPECT_EQ(pf[2], 3.0f);
                     EXPECT_EQ(pf[3], uiFrom >= V5_0_0_14 ? 4.0f : 0.0f);
                 }});
    k.push_back({"NiPtrExtraData", "NiPtrED000",
                 // An address from a file designates nothing; none is ever written.
                 [](NiSceneWriter& w, uint32_t, bool bSaved) { w.U32(bSaved ? 0 : 0xDEADBEEF); },
                 [](const NiExtraData* p, uint32_t) { EXPECT_EQ(static_cast<const NiPtrExtraData*>(p)->m_pValue, nullptr); }});
    return k;
}

// An owner (a wireframe property) holding one datum of the case's class.
std::vector<TestRecord> OwnerAndDatum(const ExtraCase& kCase, uint32_t uiVersion, uint32_t uiFrom, bool bSaved,
                                      const char* pcName)
{
    // The {1} links the owner to record 1, the datum in the list returned below.
    NiSceneWriter kOwner(uiVersion);
    WriteNETPart(kOwner, "owner", {1});
    kOwner.U16(1);
    NiSceneWriter kPayload(uiVersion);
    kCase.m_fnBody(kPayload, uiFrom, bSaved);
    NiSceneWriter kDatum(uiVersion);
    // The -1 says that no further datum is chained to this one.
    WriteExtraPart(kDatum, pcName, -1, static_cast<uint32_t>(kPayload.GetBytes().size()));
    kDatum.Bytes(kPayload.GetBytes().data(), kPayload.GetBytes().size());
    // The order is fixed by the link above and by the tests, which fetch the owner with
    // GetObjectAt(0).
    return {RawRecord("NiWireframeProperty", kOwner), RawRecord(kCase.m_pcClass, kDatum)};
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class NiExtraDataTest : public NiSceneClassTest
{
};
} // namespace

// Each pass loads a stream of one version, checks the datum, saves it, compares the bytes with a
// stream built by the same helper, then reloads and checks again. uiVersion goes along as uiFrom
// to the end, because a value that an old file lacked stays at its default after the save.
TEST_F(NiExtraDataTest, EveryClassLoadsAtEachVersionGateSavesTheCurrentFormAndReloadsEqual)
{
    const uint32_t auiVersions[] = {V4_2_2_0, V5_0_0_10, V5_0_0_11, V5_0_0_13, V5_0_0_14, V_CURRENT};
    for (const ExtraCase& kCase : ExtraCases())
    {
        for (uint32_t uiVersion : auiVersions)
        {
            SCOPED_TRACE(std::string(kCase.m_pcClass) + " " + VersionText(uiVersion));
            NiSceneStream kStream;
            ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, OwnerAndDatum(kCase, uiVersion, uiVersion, false, "tag"))))
                << kStream.GetErrorText();
            NiObjectNET* pOwner = DynamicCast<NiObjectNET>(kStream.GetObjectAt(0));
            ASSERT_NE(pOwner, nullptr);
            ASSERT_EQ(pOwner->GetExtraDataCount(), 1u);
            const NiExtraData* pExtra = pOwner->GetExtraDataAt(0);
            EXPECT_STREQ(pExtra->GetClassName(), kCase.m_pcClass);
            // Older files carry no names: the owner names the data after their class.
            const char* pcName = uiVersion >= V5_0_0_11 ? "tag" : kCase.m_pcAutoName;
            EXPECT_STREQ(NiExtraData::GetNameText(pExtra->GetName()), pcName);
            kCase.m_fnCheck(pExtra, uiVersion);

            const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
            EXPECT_EQ(kSaved, SceneBytes(V_CURRENT, OwnerAndDatum(kCase, V_CURRENT, uiVersion, true, pcName)));
            NiSceneStream kReload;
            ASSERT_TRUE(LoadSceneBytes(kReload, kSaved)) << kReload.GetErrorText();
            EXPECT_TRUE(kReload.GetObjectAt(0)->IsEqual(pOwner));
            // The checker gets the source version, not V_CURRENT: the saved file does hold the
            // fourth component, but with the default that the first load filled in.
            kCase.m_fnCheck(DynamicCast<NiObjectNET>(kReload.GetObjectAt(0))->GetExtraDataAt(0), uiVersion);
        }
    }
}

// IsEqual() on typed data ignores names, so the name of the clone is compared separately. The last
// check compares two truth values and so fails in both directions: when the base class makes a
// copy and when a typed class hands back itself.
TEST_F(NiExtraDataTest, EveryTypedClassClonesToAnEqualSeparateObject)
{
    for (const ExtraCase& kCase : ExtraCases())
    {
        SCOPED_TRACE(kCase.m_pcClass);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, OwnerAndDatum(kCase, V_CURRENT, V_CURRENT, false, "tag"))));
        NiExtraData* pExtra = DynamicCast<NiObjectNET>(kStream.GetObjectAt(0))->GetExtraDataAt(0);
        NiExtraDataPtr spClone = static_cast<NiExtraData*>(pExtra->Clone());
        EXPECT_TRUE(spClone->IsEqual(pExtra));
        EXPECT_EQ(spClone->GetName(), pExtra->GetName());
        // The base class shares itself; every typed class makes a copy.
        EXPECT_EQ(spClone.Get() == pExtra, IsExactClass(pExtra, &NiExtraData::ms_Type));
    }
}

TEST_F(NiExtraDataTest, OldFilesChainTheirDataAndEveryLinkOfTheChainArrives)
{
    // owner -> float(1) -> integer(2) -> string(3) -> back to float (a loop
    // that must end the walk, not hang it).
    NiSceneWriter kOwner(V5_0_0_10);
    // The owner links to the float alone. The integer and the text can be reached only by
    // following the links from one datum to the next.
    WriteNETPart(kOwner, "owner", {1});
    kOwner.U16(0);
    NiSceneWriter kFloat(V5_0_0_10), kInt(V5_0_0_10), kText(V5_0_0_10);
    // No name is passed because files of this version carry none; 2 is the record of the next
    // datum and 4 the size of the float that follows.
    WriteExtraPart(kFloat, nullptr, 2, 4);
    kFloat.F32(1.5f);
    WriteExtraPart(kInt, nullptr, 3, 4);
    kInt.U32(9);
    // The payload is 6 bytes, a 4-byte length and the two characters of "xy". The link to record 1
    // closes the loop.
    WriteExtraPart(kText, nullptr, 1, 6);
    kText.String("xy");
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V5_0_0_10, {RawRecord("NiWireframeProperty", kOwner),
                                                               RawRecord("NiFloatExtraData", kFloat),
                                                               RawRecord("NiIntegerExtraData", kInt),
                                                               RawRecord("NiStringExtraData", kText)})))
        << kStream.GetErrorText();
    NiObjectNET* pOwner = DynamicCast<NiObjectNET>(kStream.GetObjectAt(0));
    // Three and not four: the float, reached a second time through the loop, is not added again.
    ASSERT_EQ(pOwner->GetExtraDataCount(), 3u);
    // The counter in each name is the count of data already present.
    auto* pFloat = DynamicCast<NiFloatExtraData>(pOwner->GetExtraData(CQSID("NiFloatED000")));
    // One datum was present when the integer arrived, hence 001. The count runs over all of the
    // owner's data, not per class, or this name would end in 000 as well.
    auto* pInt = DynamicCast<NiIntegerExtraData>(pOwner->GetExtraData(CQSID("NiIntegerED001")));
    auto* pText = DynamicCast<NiStringExtraData>(pOwner->GetExtraData(CQSID("NiStringED002")));
    ASSERT_NE(pFloat, nullptr);
    ASSERT_NE(pInt, nullptr);
    ASSERT_NE(pText, nullptr);
    EXPECT_EQ(pFloat->GetValue(), 1.5f);
    EXPECT_EQ(pInt->GetValue(), 9);
    EXPECT_STREQ(pText->GetValue(), "xy");
}

// The record names the base class, which has no field for a payload, yet announces 3 bytes. The
// loader creates a binary datum in its place, so the bytes are kept, and the generated name
// follows the class created: "NiBinaryED000", not "NiED000".
TEST_F(NiExtraDataTest, AnOldBareDatumWithAPayloadLoadsAsBinaryData)
{
    // Both stream layouts: class names per object, and the class table.
    for (uint32_t uiVersion : {V4_2_2_0, V5_0_0_10})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        NiSceneWriter kOwner(uiVersion);
        WriteNETPart(kOwner, "owner", {1});
        kOwner.U16(0);
        NiSceneWriter kDatum(uiVersion);
        WriteExtraPart(kDatum, nullptr, -1, 3);
        // The characters are written without a length in front, so the payload size of 3 is what
        // tells the loader how much to take.
        kDatum.Text("xyz");
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {RawRecord("NiWireframeProperty", kOwner),
                                                                   RawRecord("NiExtraData", kDatum)})))
            << kStream.GetErrorText();
        NiObjectNET* pOwner = DynamicCast<NiObjectNET>(kStream.GetObjectAt(0));
        ASSERT_EQ(pOwner->GetExtraDataCount(), 1u);
        auto* pBinary = DynamicCast<NiBinaryExtraData>(pOwner->GetExtraDataAt(0));
        ASSERT_NE(pBinary, nullptr);
        ASSERT_EQ(pBinary->GetSize(), 3u);
        EXPECT_EQ(std::memcmp(pBinary->GetData(), "xyz", 3), 0);
        EXPECT_STREQ(NiExtraData::GetNameText(pBinary->GetName()), "NiBinaryED000");
    }
}

TEST_F(NiExtraDataTest, VertexWeightDataAreDroppedFromTheirOwnersAtEveryVersion)
{
    for (uint32_t uiVersion : {NiStreamVersion(5, 0, 0, 15), V_CURRENT})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        NiSceneWriter kOwner(uiVersion);
        // The owner links to the weights and to the float, and is expected to end up with the
        // float alone: dropping one datum must not cost it the other.
        WriteNETPart(kOwner, "owner", {1, 2});
        kOwner.U16(0);
        // At the current version this writer stays empty. A loader that still looked for a name or
        // a count here would take its bytes from what follows.
        NiSceneWriter kWeights(uiVersion);
        // Up to 5.0.0.15 the record holds the weights; later, nothing at all.
        if (uiVersion <= NiStreamVersion(5, 0, 0, 15))
        {
            WriteExtraPart(kWeights, "weights");
            kWeights.U32(2);
            kWeights.F32(0.25f);
            kWeights.F32(0.75f);
        }
        NiSceneWriter kFloat(uiVersion);
        WriteExtraPart(kFloat, "kept");
        kFloat.F32(3.0f);
        TestRecord kWeightsRecord = RawRecord("NiVertWeightsExtraData", kWeights);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(uiVersion, {RawRecord("NiWireframeProperty", kOwner), kWeightsRecord,
                                                                   RawRecord("NiFloatExtraData", kFloat)})))
            << kStream.GetErrorText();
        NiObjectNET* pOwner = DynamicCast<NiObjectNET>(kStream.GetObjectAt(0));
        ASSERT_EQ(pOwner->GetExtraDataCount(), 1u);
        // Finding the float by its name also shows that reading went on at the right byte after
        // the weights.
        EXPECT_NE(DynamicCast<NiFloatExtraData>(pOwner->GetExtraData(CQSID("kept"))), nullptr);
    }
}

TEST_F(NiExtraDataTest, ANameLengthBelowOneGivesTheNullName)
{
    for (uint32_t uiLength : {0u, 0xFFFFFFFFu})
    {
        NiSceneWriter kDatum(V_CURRENT);
        // The length is written by hand, since WriteExtraPart takes a text. 0xFFFFFFFF is -1 when
        // read as signed; taken as unsigned, it would ask for about four billion characters. No
        // characters follow in either case, so the next four bytes are already the value 42.
        kDatum.U32(uiLength);
        kDatum.U32(42);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiIntegerExtraData", kDatum)})));
        auto* pLoaded = DynamicCast<NiIntegerExtraData>(kStream.GetObjectAt(0));
        ASSERT_NE(pLoaded, nullptr);
        EXPECT_TRUE(pLoaded->GetName().IsNull());
        EXPECT_EQ(pLoaded->GetValue(), 42);
    }
}

TEST_F(NiExtraDataTest, ANameStartingWithAHashSavesEscapedAndReloadsAsTheSameText)
{
    // "##x" in a file is the escaped text "#x".
    struct HashCase
    {
        const char* m_pcFileName;
        const char* m_pcLoadedText;
    };
    // The first case loses one of its two leading hashes. "###" also loses just one, and the "##"
    // left over starts with a hash itself, so it has to be escaped again on saving. In "a#b" the
    // hash is not at the start and stays untouched.
    for (const HashCase& kCase : {HashCase{"##$e", "#$e"}, HashCase{"###", "##"}, HashCase{"a#b", "a#b"}})
    {
        SCOPED_TRACE(kCase.m_pcFileName);
        NiSceneWriter kDatum(V_CURRENT);
        WriteExtraPart(kDatum, kCase.m_pcFileName, -1, 4);
        kDatum.U32(42);
        NiSceneStream kStream;
        ASSERT_TRUE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord("NiIntegerExtraData", kDatum)})));
        const auto* pLoaded = DynamicCast<NiExtraData>(kStream.GetObjectAt(0));
        ASSERT_NE(pLoaded, nullptr);
        ASSERT_STREQ(NiExtraData::GetNameText(pLoaded->GetName()), kCase.m_pcLoadedText);
        const std::vector<uint8_t> kSaved = SaveSceneBytes(kStream);
        NiSceneStream kReload;
        ASSERT_TRUE(LoadSceneBytes(kReload, kSaved));
        EXPECT_STREQ(NiExtraData::GetNameText(DynamicCast<NiExtraData>(kReload.GetObjectAt(0))->GetName()),
                     kCase.m_pcLoadedText);
        // Saving the reloaded stream has to give the same bytes. If a save added no hash, or one
        // too many, the name would change with each round trip.
        EXPECT_EQ(SaveSceneBytes(kReload), kSaved);
    }
}

TEST_F(NiExtraDataTest, CountsBeyondTheFileFailTheLoad)
{
    for (const char* pcClass : {"NiFloatsExtraData", "NiIntegersExtraData", "NiStringsExtraData", "NiBinaryExtraData"})
    {
        SCOPED_TRACE(pcClass);
        NiSceneWriter kDatum(V_CURRENT);
        WriteExtraPart(kDatum, "big");
        // For the classes with 4-byte elements this count asks for 2^30 * 4 = 2^32 bytes, which
        // wraps to 0 in 32-bit arithmetic, so a size check done on such a product would let it
        // through. For the binary data it means 1 GiB.
        kDatum.U32(0x40000000);
        // Four bytes of real content, far fewer than the count claims.
        kDatum.U32(1);
        NiSceneStream kStream;
        EXPECT_FALSE(LoadSceneBytes(kStream, SceneBytes(V_CURRENT, {RawRecord(pcClass, kDatum)})));
        // A failed load leaves no top objects behind, not even ones read in part.
        EXPECT_EQ(kStream.GetTopObjectCount(), 0u);
    }
}

TEST_F(NiExtraDataTest, TypedDataCompareValuesOnlyAndTheBaseComparesNames)
{
    // kA and kB differ in the name alone, kA and kC in the value alone.
    NiIntegerExtraData kA(CQSID("first"), 5), kB(CQSID("second"), 5), kC(CQSID("first"), 6);
    EXPECT_TRUE(kA.IsEqual(&kB));
    EXPECT_FALSE(kA.IsEqual(&kC));
    // 5.0f equals 5 as a number, so the class has to be what makes these two differ.
    NiFloatExtraData kFloat(5.0f);
    EXPECT_FALSE(kA.IsEqual(&kFloat));
    EXPECT_FALSE(kA.IsEqual(nullptr));

    NiStringExtraData kS1("same"), kS2("same");
    kS1.SetName(CQSID("one"));
    kS2.SetName(CQSID("two"));
    EXPECT_TRUE(kS1.IsEqual(&kS2));

    // An untyped datum has no value to compare, so here the name decides.
    NiExtraData kBase1, kBase2;
    kBase1.SetName(CQSID("one"));
    kBase2.SetName(CQSID("two"));
    EXPECT_FALSE(kBase1.IsEqual(&kBase2));
    kBase2.SetName(CQSID("one"));
    EXPECT_TRUE(kBase1.IsEqual(&kBase2));

    // A strings datum and a switch-strings datum with the same texts differ.
    const char* apc[] = {"x"};
    NiStringsExtraData kStrings;
    NiSwitchStringExtraData kSwitch;
    kStrings.SetArray(1, apc);
    kSwitch.SetArray(1, apc);
    EXPECT_FALSE(kStrings.IsEqual(&kSwitch));
    // Both directions are called because each object runs its own comparison, and one could accept
    // the other while the reverse is refused.
    EXPECT_FALSE(kSwitch.IsEqual(&kStrings));
}

TEST_F(NiExtraDataTest, EmptyArraysSaveTheCountOnlyAndCompareEqual)
{
    NiFloatsExtraData kEmpty, kOther;
    EXPECT_TRUE(kEmpty.IsEqual(&kOther));
    const float af[] = {1.0f};
    kOther.SetArray(1, af);
    EXPECT_FALSE(kEmpty.IsEqual(&kOther));
    // A size of 0 counts for more than the non-null pointer passed with it: the array reads back
    // as null, as in an object that was never filled.
    kOther.SetArray(0, af);
    EXPECT_EQ(kOther.GetArray(), nullptr);

    NiSceneWriter kDatum(V_CURRENT);
    WriteExtraPart(kDatum, "empty");
    kDatum.U32(0);
    const std::vector<uint8_t> kFile = SceneBytes(V_CURRENT, {RawRecord("NiFloatsExtraData", kDatum)});
    NiSceneStream kStream;
    ASSERT_TRUE(LoadSceneBytes(kStream, kFile));
    auto* pLoaded = DynamicCast<NiFloatsExtraData>(kStream.GetObjectAt(0));
    ASSERT_NE(pLoaded, nullptr);
    EXPECT_EQ(pLoaded->GetSize(), 0u);
    EXPECT_EQ(pLoaded->GetArray(), nullptr);
    // The file is already in the current form and has a name, so saving gives it back byte for
    // byte, with the zero count and no elements after it.
    EXPECT_EQ(SaveSceneBytes(kStream), kFile);
}

TEST_F(NiExtraDataTest, ClonesOwnTheirArraysAndShareThePropertyObject)
{
    const float af[] = {1.0f, 2.0f};
    NiFloatsExtraData kSource(2, af);
    NiExtraDataPtr spClone = static_cast<NiExtraData*>(kSource.Clone());
    // If the clone shared the source's array, this write would turn the source's first element
    // into 9 as well.
    static_cast<NiFloatsExtraData*>(spClone.Get())->GetArray()[0] = 9.0f;
    EXPECT_EQ(kSource.GetArray()[0], 1.0f);

    CQVarObjectPtr spVars(new CQVarList);
    NiExtraDataPtr spVarClone;
    {
        // The source lives only inside this block. Leaving it drops the source's reference to the
        // list, and clearing spVars afterwards drops the test's own.
        NiExtraDataPtr spSource = new CNiVarObjectExtraData(spVars.Get());
        spVarClone = static_cast<NiExtraData*>(spSource->Clone());
        EXPECT_TRUE(spVarClone->IsEqual(spSource));
    }
    spVars = CQVarObjectPtr();
    // The clone's reference keeps the property object alive.
    CQVarObject* pVars = static_cast<CNiVarObjectExtraData*>(spVarClone.Get())->GetVarObject();
    ASSERT_NE(pVars, nullptr);
    // Exactly 1 means that the clone is the sole holder. A count of 2 would mean that a reference
    // had been left behind by the source or by the cloning.
    EXPECT_EQ(pVars->GetRefCount(), 1u);
}

TEST_F(NiExtraDataTest, ASwitchIndexOutsideTheTextsClonesAsNoSelection)
{
    const char* apc[] = {"a", "b"};
    NiSwitchStringExtraData kSource;
    kSource.SetArray(2, apc);
    // Two texts allow the indexes 0 and 1. 5 selects neither, so the clone gets -1, while 1, the
    // last valid index, is copied as it is.
    kSource.SetIndex(5);
    NiExtraDataPtr spClone = static_cast<NiExtraData*>(kSource.Clone());
    EXPECT_EQ(static_cast<NiSwitchStringExtraData*>(spClone.Get())->GetIndex(), -1);
    kSource.SetIndex(1);
    spClone = static_cast<NiExtraData*>(kSource.Clone());
    EXPECT_EQ(static_cast<NiSwitchStringExtraData*>(spClone.Get())->GetIndex(), 1);
    EXPECT_STREQ(static_cast<NiSwitchStringExtraData*>(spClone.Get())->GetAt(0), "a");
}

TEST_F(NiExtraDataTest, IntegerArrayDebugLinesNameTheSizeAndEachElement)
{
    const int32_t ai[] = {3, 4};
    NiIntegersExtraData kData(2, ai);
    kData.SetName(CQSID("counts"));
    DebugLineList kLines;
    kData.AppendDebugLines(kLines);
    ASSERT_EQ(kLines.GetSize(), 9u);
    EXPECT_STREQ(kLines.GetAt(0), "--- NiObject ---");
    EXPECT_STREQ(kLines.GetAt(3), "--- NiExtraData ---");
    EXPECT_STREQ(kLines.GetAt(4), "Name = counts");
    EXPECT_STREQ(kLines.GetAt(5), "--- NiIntegersExtraData ---");
    EXPECT_STREQ(kLines.GetAt(6), "m_uiSize = 2");
    // The "[i]" is literal text in the output; the elements can be told apart only by their order.
    EXPECT_STREQ(kLines.GetAt(7), "m_piValue[i] = 3");
    EXPECT_STREQ(kLines.GetAt(8), "m_piValue[i] = 4");
    FreeDebugLines(kLines);

    NiVectorExtraData kVector(1.0f, 0.5f, -2.0f, 0.0f);
    kVector.AppendDebugLines(kLines);
    // Reading the last line keeps this check independent of how many headings come before it. The
    // components are printed with three decimals.
    EXPECT_STREQ(kLines.GetAt(kLines.GetSize() - 1), "Vector = (1.000,0.500,-2.000,0.000)");
    FreeDebugLines(kLines);
}

TEST_F(NiExtraDataTest, ShaderConstantDataAreNeitherSavedNorCloned)
{
    // With both sizes 0 there are no tables to return, and an entry has nowhere to go.
    NiSCMExtraData kEmpty(0, 0);
    EXPECT_EQ(kEmpty.GetTable(0), nullptr);
    EXPECT_EQ(kEmpty.GetTable(1), nullptr);
    EXPECT_FALSE(kEmpty.AddEntry(0, 1, nullptr));

    NiSCMExtraData* pData = new NiSCMExtraData(2, 1);
    // Table 1 has room for one entry here, so the first is taken, the second is refused, and
    // register 7 stays in place.
    EXPECT_TRUE(pData->AddEntry(1, 7, nullptr));
    EXPECT_FALSE(pData->AddEntry(1, 8, nullptr));
    EXPECT_EQ(pData->GetTable(1)[0].m_uiRegister, 7u);
    NiPropertyPtr spOwner = new NiWireframeProperty;
    // The add has to succeed before the test goes on, since pData is a plain pointer that is
    // compared again below.
    ASSERT_TRUE(spOwner->AddExtraData(pData));
    // The float is there as a counterpart: a count of 1 after cloning and after reloading shows
    // that the shader data went missing and the rest did not.
    ASSERT_TRUE(spOwner->AddExtraData(new NiFloatExtraData(1.0f)));
    // The datum is found under the class's fixed name although the test never set one.
    EXPECT_EQ(spOwner->GetExtraData(NiSCMExtraData::GetSCMName()), pData);

    NiPropertyPtr spClone = static_cast<NiProperty*>(spOwner->Clone());
    EXPECT_EQ(spClone->GetExtraDataCount(), 1u);
    EXPECT_EQ(spClone->GetExtraData(NiSCMExtraData::GetSCMName()), nullptr);

    NiSceneStream kStream;
    // The original owner is saved, not the clone, which has already lost the shader data and would
    // show nothing about saving.
    kStream.InsertTopObject(spOwner);
    NiSceneStream kReload;
    ASSERT_TRUE(LoadSceneBytes(kReload, SaveSceneBytes(kStream)));
    NiObjectNET* pReloaded = DynamicCast<NiObjectNET>(kReload.GetObjectAt(0));
    ASSERT_NE(pReloaded, nullptr);
    EXPECT_EQ(pReloaded->GetExtraDataCount(), 1u);
    EXPECT_EQ(pReloaded->GetExtraData(NiSCMExtraData::GetSCMName()), nullptr);
}
