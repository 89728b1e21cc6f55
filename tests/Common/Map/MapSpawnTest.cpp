// Spawning objects, effects and lists, the named things (table, mission
// areas, named groups), the object sounds and the logged random draws, over
// the recording world stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Audio/SoundDirHost.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/Common/Terrain/MapWorldFake.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// Global because the log's hook is a plain function with no place for a test object. It keeps its
// lines between calls, so a test clears it before it starts counting.
std::vector<std::string> s_aLogLines;
void CaptureLine(const char* pszLine)
{
    s_aLogLines.push_back(pszLine);
}

class MapSpawnTest : public testing::Test
{
protected:
    // "Unknown" is deliberately absent here, since the tests use that name for something that
    // cannot be made. The list test sees a free-place search for "Crate" and none for "Tank", so
    // the two definitions are not interchangeable.
    void SetUp() override
    {
        m_pMap = MakeGridMap(16, 16, 8);
        m_World.Define("Tank", "Actor Unit");
        m_World.Define("Crate", "!Prop");
        m_World.m_Effects.insert("Spark");
    }
    void TearDown() override
    {
        // The world lets go of its objects while the map they were placed on still exists; the map
        // is freed after that.
        m_World.Unfile();
        FreeMap(m_pMap);
    }

    // pfnList picks the list of the named things to append to, so one helper can serve lists of
    // different types. The returned pointer is for comparing and is not the caller's to release.
    template <class T>
    T* AddNamed(std::vector<T*>& (*pfnList)(CMapNamedThings&), const char* pszName)
    {
        T* pThing = new T;
        // A null name leaves the variable unset, which is not the same as an empty name: the
        // mission area test depends on the difference.
        if (pszName)
            pThing->SetVar(CQSID("name", true), str(CQString(pszName)));
        pfnList(m_pMap->GetNamedThings()).push_back(pThing);
        // The list holds plain pointers, so the reference that goes with the entry has to be taken
        // by hand.
        pThing->AddRef();
        return pThing;
    }

    FakeWorld m_World;
    CMap* m_pMap = nullptr;
};

std::vector<CMissionArea*>& Areas(CMapNamedThings& k)
{
    return k.m_vecAreas;
}

TEST_F(MapSpawnTest, ObjectRefsResolveSelfTargetAndTableNamesExactly)
{
    FakeWorldObject* pUnit = m_World.Place(*m_pMap, "Tank", 300.0f, 300.0f);
    pUnit->SetInt(CQSID("target_handle", true), 41);
    FakeWorldObject* pPlain = m_World.Place(*m_pMap, "Tank", 500.0f, 300.0f);
    // 77 stands in the table twice and "Self" comes first, which is what the reverse lookup by
    // number is checked against. "gate" exists only in lower case.
    m_pMap->GetNamedThings().m_vecNamedObjects = {{"Self", 77}, {"gate", 5}, {"other", 77}};

    EXPECT_EQ(m_pMap->ResolveObjectRef("self", pUnit->m_iId), pUnit->m_iId);
    // Capital S is a table name, not the object itself.
    EXPECT_EQ(m_pMap->ResolveObjectRef("Self", pUnit->m_iId), 77);
    EXPECT_EQ(m_pMap->ResolveObjectRef("target", pUnit->m_iId), 41);
    // Zero is the answer in all three cases: an object without a target, no object at all, and a
    // number that belongs to no object.
    EXPECT_EQ(m_pMap->ResolveObjectRef("target", pPlain->m_iId), 0);
    EXPECT_EQ(m_pMap->ResolveObjectRef("target", 0), 0);
    EXPECT_EQ(m_pMap->ResolveObjectRef("target", 999), 0);
    EXPECT_EQ(m_pMap->ResolveObjectRef("Gate", pUnit->m_iId), 0);
    EXPECT_EQ(m_pMap->ResolveObjectRef("gate", pUnit->m_iId), 5);
    // The first name with the number.
    EXPECT_EQ(m_pMap->GetObjectName(77), "Self");
    EXPECT_EQ(m_pMap->GetObjectName(6), "");
}

TEST_F(MapSpawnTest, MissionAreasMatchTheirNameByteForByteFirstMatchWinning)
{
    // The area without a name comes first on purpose. A search for "" has to pass over it and find
    // the one whose name is set but empty.
    AddNamed<CMissionArea>(&Areas, nullptr);
    CMissionArea* pLower = AddNamed<CMissionArea>(&Areas, "gate");
    CMissionArea* pUpper = AddNamed<CMissionArea>(&Areas, "Gate");
    CMissionArea* pEmpty = AddNamed<CMissionArea>(&Areas, "");
    // A second "Gate" behind the first, so that a search returning the last match would fail.
    AddNamed<CMissionArea>(&Areas, "Gate");
    EXPECT_EQ(m_pMap->FindMissionArea("Gate"), pUpper);
    EXPECT_EQ(m_pMap->FindMissionArea("gate"), pLower);
    EXPECT_EQ(m_pMap->FindMissionArea(""), pEmpty);
    EXPECT_EQ(m_pMap->FindMissionArea("GATE"), nullptr);
    // The areas and the behavior paths are separate lists, so an area's name is not found among
    // the paths.
    EXPECT_EQ(m_pMap->FindBehaviorPath("gate"), nullptr);
}

TEST_F(MapSpawnTest, NamedGroupsKeepDuplicatesAndRemoveEveryOccurrence)
{
    FakeWorldObject* pUnit = m_World.Place(*m_pMap, "Tank", 300.0f, 300.0f);
    FakeWorldObject* pOther = m_World.Place(*m_pMap, "Tank", 700.0f, 300.0f);

    // The flag says whether a missing group may be created. With false nothing is created and the
    // call fails; once the group exists, false works as well, as the second addition of pUnit
    // shows.
    EXPECT_FALSE(m_pMap->AddToNamedGroup(false, pUnit, "guards"));
    EXPECT_EQ(m_pMap->FindNamedGroup("guards"), nullptr);
    EXPECT_FALSE(m_pMap->AddToNamedGroup(true, nullptr, "guards"));

    EXPECT_TRUE(m_pMap->AddToNamedGroup(true, pUnit, "guards"));
    EXPECT_TRUE(m_pMap->AddToNamedGroup(false, pUnit, "guards"));
    EXPECT_TRUE(m_pMap->AddToNamedGroup(true, pOther, "guards"));
    EXPECT_TRUE(m_pMap->AddToNamedGroup(true, pUnit, "patrol"));
    CNamedGroup* pGuards = m_pMap->FindNamedGroup("guards");
    ASSERT_NE(pGuards, nullptr);
    EXPECT_EQ(pGuards->m_vecIds, (std::vector<int32_t>{pUnit->m_iId, pUnit->m_iId, pOther->m_iId}));
    // The unit is in "guards" twice, yet the group is reported once.
    EXPECT_EQ(m_pMap->GetGroupsOfObject(pUnit->m_iId), (std::vector<std::string>{"guards", "patrol"}));

    // Takes out both entries of the unit at once. Repeating the call changes nothing, and the
    // group stays usable through the same pointer.
    m_pMap->RemoveFromNamedGroup(pUnit, "guards");
    EXPECT_EQ(pGuards->m_vecIds, (std::vector<int32_t>{pOther->m_iId}));
    m_pMap->RemoveFromNamedGroup(pUnit, "guards");
    EXPECT_EQ(pGuards->m_vecIds, (std::vector<int32_t>{pOther->m_iId}));
    EXPECT_EQ(m_pMap->GetGroupsOfObject(pUnit->m_iId), (std::vector<std::string>{"patrol"}));
}

TEST_F(MapSpawnTest, SpawnListCountsIntegersAndTakesOneForOtherValues)
{
    CQVarList kList;
    kList.SetInt(CQSID("Tank", true), 3);
    // Text is not a count, so this entry makes one crate.
    kList.SetVar(CQSID("Crate", true), str(CQString("many")));
    kList.SetInt(CQSID("Spark", true), 2);
    kList.SetInt(CQSID("Unknown", true), 4);
    m_World.m_fFreeShift = 120.0f;
    std::vector<CQObject*> vecMade;
    const Vec3 kAt{MapX(1000.0f), MapX(1200.0f), g_fixpZero};

    // 3 tanks, 1 crate, 2 effects and nothing for the undefined name add up to 6. Effects are
    // counted and returned in vecMade along with the objects.
    EXPECT_EQ(m_pMap->SpawnList(kList, kAt, 3, &vecMade), 6);
    ASSERT_EQ(vecMade.size(), 6u);
    const auto vecTanks = m_World.OfDefinition("Tank");
    ASSERT_EQ(vecTanks.size(), 3u);
    for (FakeWorldObject* p : vecTanks)
    {
        EXPECT_EQ(p->GetFactionIndex(), 3);
        // No free-place request: the tanks stay at the point.
        EXPECT_EQ(MapF(p->GetPosition().x), 1000.0f);
    }
    const auto vecCrates = m_World.OfDefinition("Crate");
    ASSERT_EQ(vecCrates.size(), 1u);
    // The point's x of 1000 plus the fake's shift of 120.
    EXPECT_EQ(MapF(vecCrates[0]->GetPosition().x), 1120.0f);
    ASSERT_EQ(m_World.m_FreeSearches.size(), 1u);
    EXPECT_EQ(m_World.m_FreeSearches[0], (std::pair<float, float>(0.0f, 10000.0f)));
    EXPECT_EQ(m_World.m_EffectsMade.size(), 2u);

    // A refused creation stops its entry.
    m_World.m_iRefuseAfter = 1;
    CQVarList kMore;
    kMore.SetInt(CQSID("Tank", true), 3);
    EXPECT_EQ(m_pMap->SpawnList(kMore, kAt, 3, nullptr), 1);
}

TEST_F(MapSpawnTest, SpawnObjectTakesTheCreatorsFactionAndNotesCreatorAndTarget)
{
    // Creator and target have different factions, 4 and 2, so a result of 4 can only have come
    // from the creator.
    FakeWorldObject* pCreator = m_World.Place(*m_pMap, "Tank", 300.0f, 300.0f, 4);
    FakeWorldObject* pTarget = m_World.Place(*m_pMap, "Tank", 900.0f, 300.0f, 2);
    const Vec3 kAt{MapX(600.0f), MapX(600.0f), g_fixpZero};

    auto* pMade = static_cast<FakeWorldObject*>(m_pMap->SpawnObject(pCreator, kAt, CQSID("Tank", true), pTarget, 9));
    ASSERT_NE(pMade, nullptr);
    EXPECT_EQ(pMade->GetFactionIndex(), 4);
    EXPECT_EQ(pMade->m_iValue, 9);
    EXPECT_EQ(pMade->GetIntDefault(CQSID("creator", true), 0), pCreator->m_iId);
    EXPECT_EQ(pMade->GetIntDefault(CQSID("target_h", true), 0), pTarget->m_iId);

    auto* pAlone = static_cast<FakeWorldObject*>(m_pMap->SpawnObject(nullptr, kAt, CQSID("Tank", true), nullptr, 0));
    ASSERT_NE(pAlone, nullptr);
    // Without a creator the faction falls back to 0, and the two variables are absent altogether,
    // not merely set to zero.
    EXPECT_EQ(pAlone->GetFactionIndex(), 0);
    EXPECT_FALSE(pAlone->HasVar(CQSID("creator", true)));
    EXPECT_FALSE(pAlone->HasVar(CQSID("target_h", true)));

    // An effect keeps its creator and target in its own members, where an object has them written
    // into variables. The cast is valid because SetUp lists "Spark" among the effects.
    auto* pEffect = static_cast<FakeEffect*>(m_pMap->SpawnObject(pCreator, kAt, CQSID("Spark", true), pTarget, 5));
    ASSERT_NE(pEffect, nullptr);
    EXPECT_EQ(pEffect->m_pOwner, pCreator);
    EXPECT_EQ(pEffect->m_iTarget, pTarget->m_iId);
    EXPECT_EQ(pEffect->m_iValue, 5);
    EXPECT_EQ(m_pMap->SpawnObject(pCreator, kAt, CQSID("Unknown", true), nullptr, 0), nullptr);
}

TEST_F(MapSpawnTest, ObjectSoundsWaitForThePauseDropDeadObjectsAndReplayStoppedSources)
{
    FakeWorldObject* pUnit = m_World.Place(*m_pMap, "Tank", 300.0f, 300.0f);
    FakeWorldObject* pDoomed = m_World.Place(*m_pMap, "Tank", 500.0f, 300.0f);
    EXPECT_FALSE(m_pMap->AddObjectSound(nullptr, "hum.ogg", 0));

    m_World.m_bPaused = true;
    // Succeeds during the pause although nothing is played: the entry is stored, and the first
    // refresh after the pause starts it.
    EXPECT_TRUE(m_pMap->AddObjectSound(pUnit, "hum.ogg", 2));
    EXPECT_TRUE(m_World.m_Played.empty());
    m_World.m_bPaused = false;
    EXPECT_TRUE(m_pMap->AddObjectSound(pDoomed, "buzz.ogg", 0));
    const std::string strUnit = std::to_string(pUnit->m_iId);
    const std::string strDoomed = std::to_string(pDoomed->m_iId);
    EXPECT_EQ(m_World.m_Played, (std::vector<std::string>{strDoomed + ":buzz.ogg:0"}));
    m_pMap->RefreshObjectSounds();
    EXPECT_EQ(m_World.m_Played.back(), strUnit + ":hum.ogg:2");
    ASSERT_EQ(m_pMap->GetNamedThings().m_vecSounds.size(), 2u);

    // The dead object's entry goes at the next refresh.
    m_World.EndObject(*pDoomed);
    m_pMap->RefreshObjectSounds();
    ASSERT_EQ(m_pMap->GetNamedThings().m_vecSounds.size(), 1u);
    // The count stays at 2, so the refresh did not restart the sound that is still running.
    EXPECT_EQ(m_World.m_Played.size(), 2u);

    // A stopped source plays the same file again at the next refresh.
    RefPtr<NiAudioSource> spSource =
        DynamicCast<NiAudioSource>(m_pMap->GetNamedThings().m_vecSounds[0].m_spSource.Get());
    ASSERT_NE(spSource.Get(), nullptr);
    // This stop must not bring the remaining sound back, so the number of plays is unchanged after
    // the refresh.
    m_pMap->OnObjectSoundStopped(m_World.m_Sources[0]);
    m_pMap->RefreshObjectSounds();
    EXPECT_EQ(m_World.m_Played.size(), 2u);
    // The sound-directory tree's stopped event reaches the current map.
    {
        // Limited to this block so that the host and its current map are in force only while the
        // event is delivered. The replay itself waits for the refresh below.
        HostScope kHost;
        kHost.m_Host.SetCurrentMap(m_pMap);
        CSoundDirHost::GetCurrent().OnObjectSoundStopped(spSource);
    }
    m_pMap->RefreshObjectSounds();
    ASSERT_EQ(m_World.m_Played.size(), 3u);
    EXPECT_EQ(m_World.m_Played.back(), strUnit + ":hum.ogg:2");
    // The replay runs on a new source. spSource still holds the old one, so its address cannot
    // have been reused and the comparison is meaningful.
    EXPECT_NE(m_pMap->GetNamedThings().m_vecSounds[0].m_spSource.Get(), spSource.Get());

    // Neither an empty name nor one in different case removes anything; the file name has to match
    // exactly.
    m_pMap->RemoveObjectSound(pUnit, "");
    m_pMap->RemoveObjectSound(pUnit, "HUM.ogg");
    EXPECT_EQ(m_pMap->GetNamedThings().m_vecSounds.size(), 1u);
    m_pMap->RemoveObjectSound(pUnit, "hum.ogg");
    EXPECT_TRUE(m_pMap->GetNamedThings().m_vecSounds.empty());
}

TEST_F(MapSpawnTest, LoggedDrawsWriteTheirSourceOnlyInPlayModeOne)
{
    // The channel echoes to the console; its file cannot open in an empty
    // file system.
    TestFilesScope kNoFiles;
    // The old hook is kept and put back at the end, since it is shared by whatever logs
    // afterwards.
    TLogConsolePrint pfnOld = LogSetConsolePrint(CaptureLine);
    LogOpen("NET", "net.log", 0);
    ASSERT_NE(LogFindChannel("NET"), nullptr);
    LogFindChannel("NET")->m_uFlags |= LOG_FLAG_ECHO;
    s_aLogLines.clear();
    // A second generator with the same seed as the map's. Both draws must match its sequence,
    // which shows that the log mode has no effect on the numbers.
    CQMTRandom kSame;
    kSame.Seed(0);
    m_pMap->GetRandomQuiet()->Seed(0);

    BaseMap::SetRandomLog(true, 2);
    const uint32_t uFirst = m_pMap->GetRandom("unit.cpp", 10);
    // Taken between the two draws, so it counts only what was logged in mode 2.
    const size_t uQuiet = s_aLogLines.size();
    BaseMap::SetRandomLog(true, 1);
    const uint32_t uSecond = m_pMap->GetRandom("unit.cpp", 12);
    // The setting belongs to the class and not to one map, so it would carry over into later tests
    // if it stayed on.
    BaseMap::SetRandomLog(false, 0);
    LogOpen("NET", nullptr, 0);
    LogSetConsolePrint(pfnOld);

    EXPECT_EQ(uFirst, kSame.Next());
    EXPECT_EQ(uSecond, kSame.Next());
    EXPECT_EQ(uQuiet, 0u);
    bool bFound = false;
    // Searches for a part of the line, so other text around the source name and line number does
    // not matter.
    for (const std::string& strLine : s_aLogLines)
        bFound = bFound || strLine.find("RANDOM: unit.cpp(12)") != std::string::npos;
    EXPECT_TRUE(bFound) << s_aLogLines.size() << " lines";
}
} // namespace
