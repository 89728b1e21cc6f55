/*
 * Tests the string palette, which packs NUL-ended texts into one buffer and names each by its byte
 * offset, and the text keys, which pair a time with a text that may be absent. Expected files are
 * written by hand: a writer or PaletteRecord makes a record body, SceneFile wraps it and LoadTop
 * loads it. SaveObject goes the other way, so comparing its bytes with a hand-written file pins
 * the stored layout. The fixture compares the live object count before and after each test, so
 * objects made here must be gone when the test body ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/scene/AnimSequenceTestSupport.h"
#include "tests/scene/NiSceneRecords.h"

namespace
{
class AnimTextKeyPalette : public AnimLibraryTest
{
};

// A palette record: the declared length, the bytes, the used length.
TestRecord PaletteRecord(const std::string& kBytes, uint32_t uiEnd)
{
    NiSceneWriter w(V_CURRENT);
    // The length and the used length are written independently, so a test can declare a used
    // length shorter or longer than the bytes that are there.
    w.U32((uint32_t)kBytes.size());
    w.Bytes(kBytes.data(), kBytes.size());
    w.U32(uiEnd);
    return RawRecord("NiStringPalette", w);
}
} // namespace

TEST_F(AnimTextKeyPalette, AppendedTextsFollowEachOtherAndThePaletteGrowsToFit)
{
    RefPtr<NiStringPalette> spPalette = new NiStringPalette(8);
    // A text takes its length plus one NUL: "abc" fills bytes 0 to 3 and leaves the end at 4, "de"
    // fills 4 to 6 and leaves it at 7, which still fits the capacity of 8.
    EXPECT_EQ(spPalette->AppendString("abc"), 0u);
    EXPECT_EQ(spPalette->GetEnd(), 4u);
    EXPECT_EQ(spPalette->AppendString("de"), 4u);
    EXPECT_EQ(spPalette->GetEnd(), 7u);
    EXPECT_EQ(spPalette->GetCapacity(), 8u);
    EXPECT_STREQ(spPalette->GetText(0), "abc");
    EXPECT_STREQ(spPalette->GetText(4), "de");
    // An offset need not be the start of an appended text; offset 1 gives the tail of "abc".
    EXPECT_STREQ(spPalette->GetText(1), "bc");
    EXPECT_EQ(spPalette->GetText(NiStringPalette::INVALID_OFFSET), nullptr);
    // Offset 7 lies inside the capacity of 8 but at the used end, and the used end is the limit
    // that counts.
    EXPECT_EQ(spPalette->GetText(7), nullptr);

    RefPtr<NiStringPalette> spSmall = new NiStringPalette(4);
    spSmall->AppendString("ab");
    // "ab" uses 3 of the 4 bytes and "cd" needs 3 more, so the 6 bytes make the capacity double to
    // 8. Both texts must still read correctly after the growth.
    EXPECT_EQ(spSmall->AppendString("cd"), 3u);
    EXPECT_EQ(spSmall->GetCapacity(), 8u);
    EXPECT_STREQ(spSmall->GetText(0), "ab");
    EXPECT_STREQ(spSmall->GetText(3), "cd");
    // One doubling is not enough, nor is an empty palette any room.
    RefPtr<NiStringPalette> spEmpty = new NiStringPalette(0);
    const std::string kLong(40, 'x');
    // Each text needs 41 bytes with its NUL. Doubling a capacity of 0 stays at 0, so growth has to
    // look at the size needed; two texts need 82 bytes.
    EXPECT_EQ(spEmpty->AppendString(kLong.c_str()), 0u);
    EXPECT_EQ(spEmpty->AppendString(kLong.c_str()), 41u);
    EXPECT_GE(spEmpty->GetCapacity(), 82u);
    EXPECT_EQ(std::string(spEmpty->GetText(41)), kLong);
    // The clone of a palette is the palette.
    NiCloneContext kContext;
    EXPECT_EQ(spEmpty->CreateClone(kContext), spEmpty.Get());
}

TEST_F(AnimTextKeyPalette, OffsetsFromAFileNameTextsOnlyWhenTheyEndInsideTheUsedBytes)
{
    struct Row
    {
        const char* m_pcCase;
        std::string m_kBytes;
        uint32_t m_uiEnd, m_uiOffset;
        const char* m_pcExpected;
    };
    // The explicit lengths keep the NULs inside the strings; built from the literal alone, each
    // would stop after "Bone".
    const Row aRows[] = {
        {"first text", std::string("Bone\0Hip\0", 9), 9, 0, "Bone"},
        {"second text", std::string("Bone\0Hip\0", 9), 9, 5, "Hip"},
        {"at the end", std::string("Bone\0Hip\0", 9), 9, 9, nullptr},
        {"past the end", std::string("Bone\0Hip\0", 9), 9, 4000, nullptr},
        {"no NUL before the end", std::string("Bone\0Hip", 8), 8, 5, nullptr},
        {"beyond the used length", std::string("Bone\0Hip\0", 9), 5, 5, nullptr},
    };
    for (const Row& r : aRows)
    {
        SCOPED_TRACE(r.m_pcCase);
        NiObjectPtr spLoaded = LoadTop(SceneFile(V_CURRENT, {PaletteRecord(r.m_kBytes, r.m_uiEnd)}));
        NiStringPalette* pkPalette = DynamicCast<NiStringPalette>(spLoaded.Get());
        ASSERT_TRUE(pkPalette);
        // The capacity comes from the number of bytes stored, not from the used length: the last
        // row has 9 bytes but a used length of 5, which is also why its offset 5 gives null
        // although "Hip" is stored there.
        EXPECT_EQ(pkPalette->GetCapacity(), (uint32_t)r.m_kBytes.size());
        if (r.m_pcExpected)
            EXPECT_STREQ(pkPalette->GetText(r.m_uiOffset), r.m_pcExpected);
        else
            EXPECT_EQ(pkPalette->GetText(r.m_uiOffset), nullptr);
    }
    // A used length past the bytes is refused.
    uint32_t uiError = 0;
    // "ab" without a NUL is 2 bytes, one fewer than the used length of 3.
    EXPECT_FALSE(LoadTop(SceneFile(V_CURRENT, {PaletteRecord("ab", 3)}), &uiError));
    EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
}

TEST_F(AnimTextKeyPalette, APaletteSavesItsUsedBytesAndLoadsWithThatCapacity)
{
    RefPtr<NiStringPalette> spPalette = new NiStringPalette(32);
    spPalette->AppendString("Bip01");
    spPalette->AppendString("NiTransformController");
    const std::vector<uint8_t> kSaved = SaveObject(spPalette);
    // "Bip01" takes 6 bytes with its NUL and "NiTransformController" takes 22, so 28 of the 32
    // bytes are used and the 4 spare ones are not saved. The second text therefore starts at
    // offset 6.
    const std::string kUsed("Bip01\0NiTransformController\0", 28);
    EXPECT_EQ(kSaved, SceneFile(V_CURRENT, {PaletteRecord(kUsed, 28)}));
    NiObjectPtr spLoaded = LoadTop(kSaved);
    NiStringPalette* pkLoaded = DynamicCast<NiStringPalette>(spLoaded.Get());
    ASSERT_TRUE(pkLoaded);
    EXPECT_EQ(pkLoaded->GetCapacity(), 28u);
    EXPECT_STREQ(pkLoaded->GetText(6), "NiTransformController");
    // Capacities differ until the original is trimmed alike.
    EXPECT_FALSE(pkLoaded->IsEqual(spPalette));
    EXPECT_TRUE(pkLoaded->IsEqual(LoadTop(kSaved)));
}

TEST_F(AnimTextKeyPalette, TextKeysLoadSaveCompareAndClone)
{
    // Keys: (0, "start"), (0.5, no text), (1, "end").
    NiSceneWriter w(V_CURRENT);
    WriteExtraPart(w, "keys");
    w.U32(3);
    w.F32(0.0f);
    w.String("start");
    w.F32(0.5f);
    // A length of 0 in place of a string is how an absent text is stored. It loads as null, and
    // saving must write the same 0 for the byte comparison below to hold.
    w.U32(0);
    w.F32(1.0f);
    w.String("end");
    const std::vector<uint8_t> kFile = SceneFile(V_CURRENT, {RawRecord("NiTextKeyExtraData", w)});
    NiObjectPtr spLoaded = LoadTop(kFile);
    NiTextKeyExtraData* pkKeys = DynamicCast<NiTextKeyExtraData>(spLoaded.Get());
    ASSERT_TRUE(pkKeys);
    ASSERT_EQ(pkKeys->GetKeyCount(), 3u);
    EXPECT_STREQ(pkKeys->GetKeys()[0].m_pcText, "start");
    EXPECT_EQ(pkKeys->GetKeys()[1].m_pcText, nullptr);
    EXPECT_EQ(pkKeys->GetKeys()[2].m_fTime, 1.0f);
    EXPECT_EQ(SaveObject(pkKeys), kFile);

    NiCloneContext kContext;
    RefPtr<NiTextKeyExtraData> spClone = static_cast<NiTextKeyExtraData*>(pkKeys->CreateClone(kContext));
    EXPECT_NE(spClone.Get(), pkKeys);
    EXPECT_EQ(kContext.GetClone(pkKeys), spClone.Get());
    // The clone has text buffers of its own, so changing or freeing one object's texts leaves the
    // other's alone.
    EXPECT_NE(spClone->GetKeys()[0].m_pcText, pkKeys->GetKeys()[0].m_pcText);
    EXPECT_TRUE(spClone->IsEqual(pkKeys));
    // An absent text equals only an absent text.
    spClone->SetKey(1, 0.5f, "");
    EXPECT_FALSE(spClone->IsEqual(pkKeys));
    // Key 1 is put back first, so the case of "End" against "end" is the only difference left for
    // the next comparison.
    spClone->SetKey(1, 0.5f, nullptr);
    spClone->SetKey(2, 1.0f, "End");
    EXPECT_FALSE(spClone->IsEqual(pkKeys));

    // Count 0: no key array; equal to another empty one of the same name.
    NiSceneWriter e(V_CURRENT);
    WriteExtraPart(e, "keys");
    e.U32(0);
    NiObjectPtr spEmpty = LoadTop(SceneFile(V_CURRENT, {RawRecord("NiTextKeyExtraData", e)}));
    NiTextKeyExtraData* pkEmpty = DynamicCast<NiTextKeyExtraData>(spEmpty.Get());
    ASSERT_TRUE(pkEmpty);
    EXPECT_EQ(pkEmpty->GetKeys(), nullptr);
    EXPECT_TRUE(pkEmpty->IsEqual(LoadTop(SceneFile(V_CURRENT, {RawRecord("NiTextKeyExtraData", e)}))));
    // A count beyond the file fails the load cleanly.
    NiSceneWriter b(V_CURRENT);
    WriteExtraPart(b, "keys");
    // No key data follows this count, so the load has to fail with an error code and give no
    // object.
    b.U32(0x10000000);
    uint32_t uiError = 0;
    EXPECT_FALSE(LoadTop(SceneFile(V_CURRENT, {RawRecord("NiTextKeyExtraData", b)}), &uiError));
    EXPECT_EQ(uiError, (uint32_t)NiSceneStream::ERROR_BAD_DATA);
}

TEST_F(AnimTextKeyPalette, TextKeyDebugLinesNameEveryKey)
{
    RefPtr<NiTextKeyExtraData> spKeys = TextKeys({{0.25f, "start"}, {1.0f, nullptr}});
    DebugLineList kLines;
    spKeys->AppendDebugLines(kLines);
    std::vector<std::string> kTexts;
    // Each line is copied into a std::string here because FreeDebugLines releases the list before
    // the checks run.
    for (uint32_t i = 0; i < kLines.GetSize(); i++)
        kTexts.push_back(kLines.GetAt(i));
    FreeDebugLines(kLines);
    // Only the last four lines are compared, counted from the back, so lines ahead of them may
    // change without breaking the test.
    ASSERT_GE(kTexts.size(), 4u);
    const size_t n = kTexts.size();
    EXPECT_EQ(kTexts[n - 4], "--- NiTextKeyExtraData ---");
    EXPECT_EQ(kTexts[n - 3], "m_uiNumKeys = 2");
    EXPECT_EQ(kTexts[n - 2], "TextKey = Time = 0.25 : Text = start");
    EXPECT_EQ(kTexts[n - 1], "TextKey = Time = 1 : Text = NULL");
}
