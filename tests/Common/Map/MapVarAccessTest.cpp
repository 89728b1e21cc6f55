/*
 * Checks the helpers that move typed values between variable lists and plain C++ data: binary
 * blocks, objects of a wanted class, object vectors, points, scene-node properties and id records.
 * The tests fill a list or node, read it back through the helper, then repeat the read with a
 * missing name, a wrong class or too small a buffer. Those failing reads matter as much as the
 * good ones, since they fix whether the caller's output is kept or reset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Src/Common/Map/MapVarAccess.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/BaseFaction.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiVectorExtraData.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
CQSID Id(const char* pszName)
{
    return CQSID(pszName, true);
}

// A list object holding a mem block of four floats (16 bytes).
CQVarObjectPtr ListWithBlock()
{
    CQVarObjectPtr spList(new CQVarList);
    const float afValues[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    mem kBlock;
    // An ASSERT cannot be used here because it returns without a value, and this function must
    // return the list.
    EXPECT_TRUE(kBlock.SetData(afValues, sizeof(afValues)));
    spList->SetVar(Id("heights"), kBlock);
    return spList;
}
} // namespace

TEST(MapVarAccessTest, BinaryBlocksAreCheckedAgainstTheGivenBuffer)
{
    CQVarObjectPtr spList = ListWithBlock();
    float* pfAllocated = nullptr;
    int nCount = 0;
    // A null target pointer with size 0 asks the reader to allocate the buffer itself; the caller
    // then owns it and gives it back with QFree.
    ASSERT_TRUE(ReadBinaryVarFloats(*spList, Id("heights"), &pfAllocated, &nCount, 0));
    ASSERT_NE(pfAllocated, nullptr);
    // The count is in elements, not bytes: 16 bytes / 4 per float = 4.
    EXPECT_EQ(nCount, 4);
    EXPECT_EQ(pfAllocated[3], 4.0f);
    QFree(pfAllocated);

    // A buffer of three floats cannot take the block: refused, untouched.
    float afSmall[3] = {-1.0f, -1.0f, -1.0f};
    float* pfSmall = afSmall;
    nCount = 0;
    // The last argument is the buffer size in bytes, 12 here against a block of 16. The refusal
    // also leaves the count at 0.
    EXPECT_FALSE(ReadBinaryVarFloats(*spList, Id("heights"), &pfSmall, &nCount, sizeof(afSmall)));
    EXPECT_EQ(afSmall[0], -1.0f);
    EXPECT_EQ(nCount, 0);
    float afFits[4] = {};
    float* pfFits = afFits;
    // A buffer of exactly the block's size is accepted.
    EXPECT_TRUE(ReadBinaryVarFloats(*spList, Id("heights"), &pfFits, &nCount, sizeof(afFits)));
    EXPECT_EQ(afFits[1], 2.0f);

    uint16_t ausShorts[8] = {};
    uint16_t* pusShorts = ausShorts;
    // The block carries no element type that the readers check: the same 16 bytes come out as 8
    // shorts here and as 16 bytes below.
    EXPECT_TRUE(ReadBinaryVarShorts(*spList, Id("heights"), &pusShorts, &nCount, sizeof(ausShorts)));
    EXPECT_EQ(nCount, 8);
    uint8_t aucBytes[16] = {};
    void* pBytes = aucBytes;
    EXPECT_TRUE(ReadBinaryVarBytes(*spList, Id("heights"), &pBytes, &nCount, sizeof(aucBytes)));
    EXPECT_EQ(nCount, 16);
    EXPECT_FALSE(ReadBinaryVarBytes(*spList, Id("water"), &pBytes, &nCount, sizeof(aucBytes)));
}

TEST(MapVarAccessTest, TypedGettersAndListsKeepTheWantedClass)
{
    CQVarObjectPtr spMap(new CQVarList);
    CQVarObjectPtr spFaction(new CBaseFaction);
    CQVarObjectPtr spOther(new CBaseFaction);
    CQVarObjectPtr spBasin(new CWaterBasin);
    spMap->SetObject(Id("faction"), spFaction.Get());
    spMap->SetObject(Id("basin"), spBasin.Get());

    CBaseFaction* pFaction = nullptr;
    EXPECT_TRUE(GetVarFaction(*spMap, pFaction, Id("faction")));
    EXPECT_EQ(pFaction, spFaction.Get());
    // An object of the wrong class counts as a failure and clears the output, so the faction found
    // by the previous call does not linger in the pointer.
    EXPECT_FALSE(GetVarFaction(*spMap, pFaction, Id("basin")));
    EXPECT_EQ(pFaction, nullptr);
    CWaterBasin* pBasin = nullptr;
    EXPECT_TRUE(GetVarWaterBasin(*spMap, pBasin, Id("basin")));
    EXPECT_FALSE(GetVarWaterBasin(*spMap, pBasin, Id("missing")));

    // Saved under numeric keys by position; null elements leave a gap.
    CQObject* apElements[3] = {spFaction.Get(), nullptr, spOther.Get()};
    // Positions become keys, so the null at index 1 leaves key 1 unused and the third element
    // keeps key 2 instead of moving up.
    ASSERT_TRUE(SaveObjectVector(*spMap, apElements, 3, Id("factions")));
    CQVarObjectPtr spList = spMap->GetChild(Id("factions"), false);
    ASSERT_TRUE(spList);
    EXPECT_NE(spList->GetObject(CQSID::FromNumber(0)), nullptr);
    EXPECT_EQ(spList->GetObject(CQSID::FromNumber(1)), nullptr);
    EXPECT_EQ(spList->GetObject(CQSID::FromNumber(2)), spOther.Get());
    // Entries of another class and hidden names are left out.
    spList->SetObject(Id("#3"), spBasin.Get());
    // This entry has the wanted class, so its name alone must keep it out of the result.
    spList->SetObject(Id("%hidden"), spFaction.Get());
    TMapObjectVector<CBaseFaction> factions;
    ASSERT_TRUE(ReadFactionVector(*spMap, Id("factions"), factions));
    // Of the four entries, the factions under 0 and 2 remain; the gap closes on reading, so key 2
    // becomes index 1.
    ASSERT_EQ(factions.size(), 2u);
    EXPECT_EQ(factions[0], spFaction.Get());
    EXPECT_EQ(factions[1], spOther.Get());
    TMapObjectVector<CWaterBasin> basins;
    // Reading the same list for the other class picks out just the basin. Skipped entries do not
    // make the read fail, whereas a missing list does.
    EXPECT_TRUE(ReadWaterBasinVector(*spMap, Id("factions"), basins));
    EXPECT_EQ(basins.size(), 1u);
    EXPECT_FALSE(ReadFactionVector(*spMap, Id("no_list"), factions));

    // Nothing to write: true, and no list made.
    CQObject* apNone[2] = {nullptr, nullptr};
    EXPECT_TRUE(SaveObjectVector(*spMap, apNone, 2, Id("empty")));
    EXPECT_TRUE(SaveObjectVector(*spMap, nullptr, 0, Id("empty")));
    // The false argument matters: a lookup that created the list would defeat this check.
    EXPECT_FALSE(spMap->GetChild(Id("empty"), false));
}

TEST(MapVarAccessTest, PointsPropertiesAndExtraData)
{
    CQVarObjectPtr spObject(new CQVarList);
    const int aiPoint[2] = {7, -3};
    SetVarIntPoint(aiPoint, *spObject, Id("cell"));
    int aiRead[2] = {};
    EXPECT_TRUE(spObject->GetLPoint2(Id("cell"), aiRead));
    EXPECT_EQ(aiRead[1], -3);
    SetVarPoint3(Point3(0.25f, 0.5f, 0.75f), *spObject, Id("tint"));
    Point3 kOut(9.0f, 9.0f, 9.0f);
    EXPECT_TRUE(GetVarPoint3(kOut, *spObject, Id("tint")));
    EXPECT_EQ(kOut.y, 0.5f);
    Point3 kKept(9.0f, 9.0f, 9.0f);
    // Unlike the typed object getters, a failed point read leaves the output alone, so a caller
    // can put a default there first.
    EXPECT_FALSE(GetVarPoint3(kKept, *spObject, Id("missing")));
    EXPECT_EQ(kKept.x, 9.0f);

    RefPtr<NiNode> spNode = new NiNode;
    EXPECT_EQ(GetZBufferProperty(spNode), nullptr);
    NiZBufferProperty* pZ = new NiZBufferProperty;
    spNode->AttachProperty(pZ);
    EXPECT_EQ(GetZBufferProperty(spNode), pZ);
    spNode->AddExtraDataNamed(Id("AABB_min"), new NiVectorExtraData(1.0f, 2.0f, 3.0f, 4.0f));
    spNode->AddExtraDataNamed(Id("fWaterLevel"), new NiFloatExtraData);
    EXPECT_NE(GetVectorExtraData(spNode, Id("AABB_min")), nullptr);
    // The name exists but holds a float, so the lookup must check the type of the extra data as
    // well as its name.
    EXPECT_EQ(GetVectorExtraData(spNode, Id("fWaterLevel")), nullptr);
    EXPECT_EQ(GetVectorExtraData(spNode, Id("AABB_max")), nullptr);
}

TEST(MapVarAccessTest, IdSetSkipsKnownIds)
{
    CQVarObjectPtr spFallback(new CQVarList);
    // The fallback's ids count as already known: adding "grass" later has no effect on the set.
    spFallback->SetInt(Id("grass"), 1);
    IdSet kSet(spFallback.Get());
    kSet.Add(Id("sand"));
    kSet.Add(Id("grass"));
    kSet.Add(Id("sand"));
    kSet.Add(Id("rock"));
    // Ids keep the order of their first adding; the second "sand" is dropped and "grass" is left
    // to the fallback.
    EXPECT_EQ(kSet.GetIds(), (std::vector<CQSID, CQSTLAllocator<CQSID>>{Id("sand"), Id("rock")}));
    EXPECT_TRUE(kSet.Contains(Id("rock")));
    // Contains answers for the set's own ids and does not look in the fallback.
    EXPECT_FALSE(kSet.Contains(Id("grass")));
}

TEST(MapVarAccessTest, RecordCopiesShareTheirTextAndKeepEveryWord)
{
    TIdTextRecord kSource;
    kSource.m_sidId = Id("label");
    kSource.m_kText.m_strText = "shared words";
    kSource.m_kText.m_uValue = 0xA5A5A5A5u;
    for (uint32_t i = 0; i < 7; i++)
        kSource.m_auWords[i] = 100 + i;
    TIdTextRecord kCopy;
    // The copy returns its destination, and a null destination gives null back without any write.
    EXPECT_EQ(CopyIdTextRecord(&kCopy, kSource), &kCopy);
    EXPECT_EQ(kCopy.m_sidId, kSource.m_sidId);
    // One block for both until one of them writes.
    EXPECT_EQ(kCopy.m_kText.m_strText.GetText(), kSource.m_kText.m_strText.GetText());
    EXPECT_EQ(kCopy.m_kText.m_uValue, 0xA5A5A5A5u);
    EXPECT_EQ(kCopy.m_auWords[6], 106u);
    // Writing to the copy has to give it a block of its own; otherwise the source text would
    // change too.
    kCopy.m_kText.m_strText.Append("!");
    EXPECT_STREQ(kSource.m_kText.m_strText.GetText(), "shared words");
    EXPECT_EQ(CopyIdTextRecord(nullptr, kSource), nullptr);

    TIdRecord kIds;
    kIds.m_sidId = Id("nine");
    // Squares give each word a different value, so a word copied to the wrong place or missed at
    // the end shows up; the last is 8 * 8 = 64.
    for (uint32_t i = 0; i < 9; i++)
        kIds.m_auWords[i] = i * i;
    TIdRecord kIdsCopy;
    EXPECT_EQ(CopyIdRecord(&kIdsCopy, kIds), &kIdsCopy);
    EXPECT_EQ(kIdsCopy.m_sidId, Id("nine"));
    EXPECT_EQ(kIdsCopy.m_auWords[8], 64u);
    EXPECT_EQ(CopyIdRecord(nullptr, kIds), nullptr);
}
