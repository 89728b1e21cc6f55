// Model descriptions: attach points that nest and the ones that are skipped,
// timing from the description or the tree's controllers, animation records
// and the animation data in id-text order.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "library/foundation/CQLog.h"
#include "tests/Common/Data/ModelTestFixture.h"

namespace
{
// Exercises model descriptions by writing a small scene file and a ".dt" text beside it, loading
// the pair through GetModel and comparing the entry's fields with the text. One test skips the
// files and feeds the text straight to ReadDescriptionText on an entry of its own. Files have to
// be written before GetModel asks for them, since the load reads both. The sequence test also
// builds an animated model from clips and reads back, through the "NET" log channel, what the load
// reported.
const char* const RIGHT_ROTATION = "rotation { 0 = 1,0,0; 1 = 0,1,0; 2 = 0,0,1 }";


// Adds to ModelTest the helpers these tests share: a scene to hang a description on, clips for an
// animated model, and a reader for the log ring.
class TModelDataDescriptionTest : public ModelTest
{
protected:
    // Saves Scene Root / Root / Body, with one quad as Body. The tests using it check what comes
    // from the description, so the geometry is the same for each of them.
    void WriteBox(const char* pszPath)
    {
        NiNode* pkTop = Node("Scene Root");
        Quad("Body", Node("Root", pkTop));
        SaveModel(pszPath, pkTop);
    }
    // A clip holding one empty sequence of that name.
    void SaveClip(const char* pszPath, const char* pszSequence)
    {
        RefPtr<NiControllerSequence> spSequence = new NiControllerSequence(pszSequence, 0, 1);
        NiSceneStream stream;
        stream.InsertTopObject(spSequence);
        // An ASSERT in a helper leaves the helper and not the test. The failure is recorded, and
        // the calling test runs on without its clip.
        ASSERT_TRUE(stream.SaveFile(pszPath)) << pszPath;
    }
    // The lines of the "NET" channel's ring, oldest first.
    static std::vector<std::string> NetLines()
    {
        std::vector<std::string> lines;
        // A channel that was not opened, or has no ring, gives an empty list, so a comparison
        // fails with readable output instead of a crash.
        const TLogChannel* pChannel = LogFindChannel("NET");
        if (!pChannel || !pChannel->m_ppRingLines)
            return lines;
        // m_uRingNext is the slot written next, which in a full ring holds the oldest line. With
        // 16 slots and m_uRingNext at 3 the loop reads slots 3 to 15 and then 0 to 2; the modulo
        // does the wrapping.
        for (uint32_t i = 0; i < pChannel->m_uRingLines; ++i) {
            const char* pszLine = pChannel->m_ppRingLines[(pChannel->m_uRingNext + i) % pChannel->m_uRingLines];
            // In a ring that is not yet full the slots from m_uRingNext on are null or empty, and
            // they are passed over.
            if (pszLine && *pszLine)
                lines.push_back(pszLine);
        }
        return lines;
    }
};
}  // namespace

// An attach point needs a translation and all three rotation rows. The leg lacks row 2 and the eye
// lacks its translation, so both are dropped.
TEST_F(TModelDataDescriptionTest, AttachPointsNestAndAnIncompleteOneIsSkippedWithItsChildren)
{
    WriteBox("data/models/hand.nif");
    Write("data/models/hand.nif.dt",
          std::string("model {\n animation { loop = 2.5; duration = 1.25 }\n") +
              " arm { name = arm; scale = 0.5; translation = 1,2,3; rotation { 0 = 0,1,0; 1 = -1,0,0; 2 = 0,0,1 }\n" +
              "   hand { name = hand; translation = 0,0,1.5; " + RIGHT_ROTATION + " } }\n" +
              " leg { name = leg; translation = 1,1,1; rotation { 0 = 1,0,0; 1 = 0,1,0 }\n" +
              "   foot { name = foot; translation = 0,0,0; " + RIGHT_ROTATION + " } }\n" +
              " eye { name = eye; " + RIGHT_ROTATION + " }\n}\n");
    TModelData* pEntry = m_pData->GetModel("data/models/hand.nif");
    ASSERT_NE(pEntry, nullptr);
    // The foot is complete but goes with its parent, the leg. Parents come before their children
    // in the list, and pt_top and pt_ground follow although the text does not name them.
    EXPECT_EQ(AttachNames(*pEntry), "arm hand pt_top pt_ground");
    const TAttachPoint& arm = (*pEntry->m_pAttachPoints)[0];
    EXPECT_EQ(arm.m_kTranslation, Point3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(arm.m_kRotation.GetRow(1), Point3(-1.0f, 0.0f, 0.0f));
    // 0x3f000000 is the single-precision bit pattern of 0.5, the scale given in the text, so the
    // comparison is exact.
    EXPECT_EQ(arm.m_xScale, FixpFromBits(0x3f000000u));
    // The hand gives no scale and gets 1. It does not take over the 0.5 of the arm it hangs on.
    EXPECT_EQ((*pEntry->m_pAttachPoints)[1].m_xScale, FixpFromInt(1));
    EXPECT_EQ(pEntry->m_fLoopTime, 2.5f);
    EXPECT_EQ(pEntry->m_fDuration, 1.25f);
    float fDuration = 0.0f, fLoop = 0.0f;
    // The outputs start at 0, so the values checked below must have been written by the call. With
    // false as the last argument the description's timing still comes through.
    pEntry->GetDefaultTiming(fDuration, fLoop, false);
    EXPECT_EQ(fDuration, 1.25f);
    EXPECT_EQ(fLoop, 2.5f);
}

// Without a ".dt" file the entry has no records and no animation data, and its list of attach
// points holds just the two that are added to every model loaded here.
TEST_F(TModelDataDescriptionTest, WithoutADescriptionTheTimingComesFromTheControllersOnRequest)
{
    NiNode* pkTop = Node("Scene Root");
    NiNode* pkRoot = Node("Root", pkTop);
    SaveModel("data/models/plain.nif", pkTop);
    TModelData* pEntry = m_pData->GetModel("data/models/plain.nif");
    ASSERT_NE(pEntry, nullptr);
    EXPECT_EQ(AttachNames(*pEntry), "pt_top pt_ground");
    EXPECT_EQ(pEntry->m_pAnimRecords, nullptr);
    EXPECT_TRUE(pEntry->m_aAnimData.empty());
    // -FLT_MAX marks a time that was not given. It differs from 0, which a description could state
    // as a real value.
    EXPECT_EQ(pEntry->m_fDuration, -FLT_MAX);
    EXPECT_EQ(pEntry->m_fLoopTime, -FLT_MAX);
    (void)pkRoot;
    float fDuration = 0.0f, fLoop = 0.0f;
    pEntry->GetDefaultTiming(fDuration, fLoop, false);
    EXPECT_EQ(fDuration, -FLT_MAX);   // no controllers
    EXPECT_EQ(fLoop, -FLT_MAX);
}

// The text holds two records, one with every block filled in and one with a duration alone, so the
// second shows the defaults.
TEST_F(TModelDataDescriptionTest, RecordsAreReadAndSequencesAreFoundByIdButNeverForMinusTwo)
{
    WriteBox("data/models/rec.nif");
    TModelData entry;
    entry.m_uFlags |= TModelData::FLAG_CACHED;
    const std::string text =
        "model { animations {\n"
        " walk { loop = 1; duration = 1.5; movement { start = 0,1,0; velocity = 0,120,0; time = 1.5; distance = 180; "
        "speed = 120 }\n"
        "   keyframes { a { name = step; time = 0.25 } b { name = nameless } } }\n"
        " attack { duration = 0.75 }\n} }\n";
    entry.ReadDescriptionText(text.data(), text.size(), true);
    ASSERT_NE(entry.m_pAnimRecords, nullptr);
    ASSERT_EQ(entry.m_pAnimRecords->size(), 2u);
    // A reference into the entry's own record list. The sequence made further down keeps the
    // address of this record, so the list must not change in between.
    const TAnimRecord& walk = *(*entry.m_pAnimRecords)[0];
    EXPECT_STREQ(walk.m_sidId.GetTextPointer(), "walk");
    EXPECT_TRUE(walk.m_bLoop);
    // The bit pattern of 1.5, the duration in the text.
    EXPECT_EQ(walk.m_xDuration, FixpFromBits(0x3fc00000u));
    EXPECT_EQ(walk.m_kMovement.m_kVelocity, Point3(0.0f, 120.0f, 0.0f));
    EXPECT_EQ(walk.m_kMovement.m_xDistance, FixpFromInt(180));
    ASSERT_EQ(walk.m_aKeyframes.size(), 1u);   // a key needs both name and time
    EXPECT_STREQ(walk.m_aKeyframes[0].m_strName.GetText(), "step");
    const TAnimRecord& attack = *(*entry.m_pAnimRecords)[1];
    // The attack record has neither loop nor movement: the flag stays false and the speed is 0.
    EXPECT_FALSE(attack.m_bLoop);
    EXPECT_EQ(attack.m_kMovement.m_xSpeed, FixpFromInt(0));

    // Entries made by hand in the animator's order; the lookups by id.
    RefPtr<NiControllerSequence> spSequence = new NiControllerSequence("walk", 0, 1);
    // The last argument is the sequence id, here -2 for "walk" and 7 for "Idle". The first entry
    // points to a record, the second has none.
    entry.m_aAnimData.push_back(new CGBSequence(nullptr, nullptr, &walk, CQSID("walk", true), spSequence, -2));
    entry.m_aAnimData.push_back(new CGBSequence(nullptr, nullptr, nullptr, CQSID("Idle", true), spSequence, 7));
    // An entry with id -2 is in the list, yet the lookup refuses that number. Such an entry can
    // still be reached by its key, as the "walk" lookup below shows.
    EXPECT_EQ(entry.FindSequence(-2), nullptr);
    ASSERT_NE(entry.FindSequence(7), nullptr);
    EXPECT_EQ(entry.FindSequence(7)->m_sidId, CQSID("Idle", true));
    EXPECT_EQ(entry.FindAnimByKey(CQSID("walk", true)), entry.m_aAnimData[0]);
    EXPECT_EQ(entry.m_aAnimData[0]->GetMovement(), &walk.m_kMovement);
    // Without a record GetMovement still returns a movement and not null.
    EXPECT_NE(entry.m_aAnimData[1]->GetMovement(), nullptr);
    // Id text byte-wise: upper case before lower case.
    EXPECT_TRUE(CompareAnimDataIds(*entry.m_aAnimData[1], *entry.m_aAnimData[0]));
    // With the arguments swapped the answer must be false, since sorting needs a strict order: 'I'
    // is 73 and 'w' is 119, so "Idle" precedes "walk" and not the reverse.
    EXPECT_FALSE(CompareAnimDataIds(*entry.m_aAnimData[0], *entry.m_aAnimData[1]));
}

TEST_F(TModelDataDescriptionTest, AnimatedModelsOfLoggedObjectsWriteOneNetLinePerSequence)
{
    NiNode* pkTop = Node("Scene Root");
    Node("Root", pkTop);
    SaveModel("data/models/walker/walker.nif", pkTop);
    SaveClip("data/models/walker/walk.kf", "walk");
    SaveClip("data/models/walker/attack.kf", "Attack");
    SaveClip("data/models/walker/idle.kf", "idle");
    const std::string kfm = ";Veldrane KFM File Version 1.1\nMODEL#walker.nif#Root\n"
                            "ANIMATION#EVENTCODE 3#Attack#attack.kf#INDEX 0\n"
                            "ANIMATION#EVENTCODE 1#walk#walk.kf#INDEX 0\n"
                            "ANIMATION#EVENTCODE 2#idle#idle.kf#INDEX 0\nEND_KFM_FILE\n";
    Write("data/models/walker/walker.kfm", kfm);
    // The same text under three paths. The cache goes by path, so each GetModel below is a load of
    // its own and gets its own chance to log.
    Write("data/models/walker/quiet.kfm", kfm);
    Write("data/models/walker/off.kfm", kfm);
    // The records come from the description of the animation's model file.
    Write("data/models/walker/walker.nif.dt", "model { animations { walk { duration = 1.5 } } }\n");

    // The clips load through the animation library's loaders.
    struct TNetLogScope
    {
        // True when the loaders were not registered before, so that this scope registers them and
        // must also unregister them. The initializer runs before the constructor's body, which
        // tests the flag.
        bool m_bRegistered = !NiAnimationIsRegistered();
        TNetLogScope()
        {
            if (m_bRegistered)
                NiAnimationRegister();
        }
        // Being a destructor, this also runs when an ASSERT leaves the test early, so the log
        // option and the loaders do not carry over into other tests.
        ~TNetLogScope()
        {
            SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
            LogOpen("NET", nullptr, 0);
            if (m_bRegistered)
                NiAnimationUnregister();
        }
    } netLogScope;
    // The channel must be opened first, because the next line uses the result of LogFindChannel
    // without a check. Sixteen lines leave room for the three expected here.
    LogOpen("NET", "data/net.log", 16);
    LogFindChannel("NET")->m_uFlags |= LOG_FLAG_RING;
    LogSetRingBuffer(true);
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    m_Services.m_bLogged = true;
    TModelData* pEntry = m_pData->GetModel("data/models/walker/walker.kfm");
    ASSERT_NE(pEntry, nullptr);
    // In the description's order (by sequence id); the duration of a
    // record, "#" without one.
    const std::vector<std::string> expected = {"NET: TModelData::InitAnimData:Anim(walk), (1.5)\r\n",
                                               "NET: TModelData::InitAnimData:Anim(idle), (#)\r\n",
                                               "NET: TModelData::InitAnimData:Anim(Attack), (#)\r\n"};
    // The file lists the event codes 3, 1, 2, and the lines come out as 1, 2, 3: walk, idle,
    // Attack. The description has a record for walk alone, hence one duration and two "#".
    EXPECT_EQ(NetLines(), expected);
    // The entries themselves in id-text order, byte-wise.
    ASSERT_EQ(pEntry->m_aAnimData.size(), 3u);
    EXPECT_STREQ(pEntry->m_aAnimData[0]->m_sidId.GetTextPointer(), "Attack");
    EXPECT_STREQ(pEntry->m_aAnimData[1]->m_sidId.GetTextPointer(), "idle");
    EXPECT_STREQ(pEntry->m_aAnimData[2]->m_sidId.GetTextPointer(), "walk");
    // The event code is the sequence id, and sorting the entries leaves it alone: id 1 is walk,
    // which now stands at index 2.
    EXPECT_EQ(pEntry->FindSequence(1), pEntry->m_aAnimData[2]);
    ASSERT_NE(pEntry->m_aAnimData[2]->m_pRecord, nullptr);

    // A root no logged object is bound to, and the switch off: no lines.
    m_Services.m_bLogged = false;
    // Here the option is still on and only the logged object is absent; the "off" model below has
    // it the other way round. Both conditions are therefore needed for a line.
    EXPECT_NE(m_pData->GetModel("data/models/walker/quiet.kfm"), nullptr);
    m_Services.m_bLogged = true;
    SetNetDebugOption(NETDEBUG_DESTROY_LOGS, false);
    EXPECT_NE(m_pData->GetModel("data/models/walker/off.kfm"), nullptr);
    // The ring still holds the three lines of the first load, so an unchanged count means that
    // neither later load wrote one.
    EXPECT_EQ(NetLines().size(), 3u);
}

// A name that begins with "%" hides its item. Such names are written quoted:
// the text reader takes an unquoted "%" for a stray character and drops it.
TEST_F(TModelDataDescriptionTest, HiddenItemsAreNoAttachPointsAndHideTheirChildren)
{
    // Each item below is complete, so a missing one can be missing only because of the "%". The
    // mark counts on the block's own name; the "name" value inside has none.
    WriteBox("data/models/spare.nif");
    Write("data/models/spare.nif.dt",
          std::string("model {\n") + " \"%spare\" { name = spare; translation = 0,0,1; " + RIGHT_ROTATION +
              "\n   tip { name = tip; translation = 0,0,2; " + RIGHT_ROTATION + " } }\n" +
              " arm { name = arm; translation = 1,2,3; " + RIGHT_ROTATION +
              "\n   \"%hand\" { name = hand; translation = 0,0,1; " + RIGHT_ROTATION + " }\n" +
              "   finger { name = finger; translation = 0,0,3; " + RIGHT_ROTATION + " } }\n}\n");
    TModelData* pEntry = m_pData->GetModel("data/models/spare.nif");
    ASSERT_NE(pEntry, nullptr);
    // tip disappears with its hidden parent, while finger stays: it is a sibling of the hidden
    // hand, and their common parent arm is visible.
    EXPECT_EQ(AttachNames(*pEntry), "arm finger pt_top pt_ground");
}
