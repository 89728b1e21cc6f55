// Animation records: chain lengths and key times, the random choices of
// anim_set and anim_seq on the 15-bit step, "once" entries across loops and
// stops, the seed inside and outside the deterministic section, and the root
// motion measured from a sequence without a record.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Animation/CAnimOnce.h"
#include "Src/Common/Animation/CComplexAnim.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/TModelData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarTree.h"
#include "tests/Common/Data/AnimationTestFixture.h"
#include "tests/DeterminismRecord.h"

namespace
{
// A record of a fixed length with named keys, as the model data makes them.
struct TestSequence
{
    TestSequence(const char* pszId, double dLength, std::vector<std::pair<const char*, double>> keys = {})
    {
        m_Record.m_sidId = CQSID(pszId, true);
        m_Record.m_xDuration = AnimSeconds(dLength);
        for (auto& key : keys)
            m_Record.m_aKeyframes.push_back(TAnimKeyframe{CQString(key.first), AnimSeconds(key.second)});
        m_pSequence = new CGBSequence(nullptr, nullptr, &m_Record, m_Record.m_sidId, nullptr, -2);
    }
    ~TestSequence() { delete m_pSequence; }
    TAnimRecord m_Record;
    CGBSequence* m_pSequence;
};

// An object whose FindAnim answers from a table.
class RecordOwner : public CWorldObject
{
public:
    CAnimation* FindAnim(const CQSID& sidId, bool) override
    {
        auto it = m_Records.find(sidId.GetValue());
        return it == m_Records.end() ? nullptr : it->second;
    }
    std::map<uint32_t, CAnimation*> m_Records;
};

CQVarTree* ParseTree(const char* pszText)
{
    CQVarTree* pTree = new CQVarTree;
    pTree->AddRef();
    ParseDataTreeText(*pTree, pszText, std::strlen(pszText), "test");
    return pTree;
}

// "id x count" for every chain entry.
std::string ChainText(const CGBChain& kChain)
{
    std::string text;
    for (const CGBChain::TEntry& entry : kChain.GetEntries())
        text += std::string(entry.m_sidId.GetTextPointer() ? entry.m_sidId.GetTextPointer() : "-") + "x" +
                std::to_string(entry.m_iCount) + " ";
    return text;
}

class AnimationRecords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Owner.AddRef();
        for (TestSequence* p : {&m_Walk, &m_Turn, &m_Idle, &m_Idle2})
            m_Owner.m_Records[p->m_pSequence->GetId().GetValue()] = p->m_pSequence;
    }
    void TearDown() override
    {
        for (CQVarTree* p : m_Trees)
            p->Release();
    }
    // A complex record of the class from a block's text, resolved on the owner.
    template <class T>
    T* Make(const char* pszBlock)
    {
        m_Trees.push_back(ParseTree(pszBlock));
        T* pAnim = new T;
        pAnim->SetId(CQSID("test", true));
        EXPECT_TRUE(pAnim->Init(m_Trees.back()));
        EXPECT_TRUE(pAnim->Resolve(&m_Owner));
        m_Made.emplace_back(pAnim);
        return pAnim;
    }

    TestSequence m_Walk{"walk", 1.0, {{"step", 0.5}}};
    TestSequence m_Turn{"turn", 2.0, {{"mark", 1.0}}};
    TestSequence m_Idle{"idle", 1.0};
    TestSequence m_Idle2{"idle2", 2.0};
    RecordOwner m_Owner;
    std::vector<CQVarTree*> m_Trees;
    std::vector<std::unique_ptr<CComplexAnim>> m_Made;
};
}  // namespace

TEST_F(AnimationRecords, AChainSumsCountedLengthsButItsKeySearchIgnoresTheCounts)
{
    CGBChain chain;
    for (int i = 0; i < 3; ++i)
        chain.AppendEntry(m_Walk.m_pSequence, m_Walk.m_pSequence->GetId());
    chain.AppendEntry(m_Turn.m_pSequence, m_Turn.m_pSequence->GetId());
    ASSERT_EQ(chain.GetEntries().size(), 2u);
    EXPECT_EQ(chain.GetEntries()[0].m_iCount, 3);
    EXPECT_EQ(AnimDouble(chain.GetLength()), 5.0);
    // One walk (1 s) before the turn's key at 1 s, not three.
    EXPECT_EQ(AnimDouble(chain.GetTextKeyTime("mark", g_fixpZero)), 2.0);
    EXPECT_EQ(AnimDouble(chain.GetTextKeyTime("step", g_fixpZero)), 0.5);
    EXPECT_TRUE(IsAnimTimeUnset(chain.GetTextKeyTime("step", AnimSeconds(0.5))));
    EXPECT_TRUE(IsAnimTimeUnset(chain.GetTextKeyTime("none", g_fixpZero)));
    // Stepping: the first entry lasts count x length.
    chain.SetLooping(true);
    chain.Reset(g_fixpZero);
    chain.Update(AnimSeconds(2.5));
    EXPECT_EQ(chain.GetCurrentAnim(), m_Walk.m_pSequence);
    chain.Update(AnimSeconds(3.0));
    EXPECT_EQ(chain.GetCurrentAnim(), m_Turn.m_pSequence);
    chain.Update(AnimSeconds(5.0));
    EXPECT_EQ(chain.GetCurrentAnim(), m_Walk.m_pSequence);   // looped back
}

TEST_F(AnimationRecords, ASetWhosePercentsSumToZeroTakesTheFirstEntryWithoutADraw)
{
    anim_set* pSet = Make<anim_set>("idle = 0\nidle2 = 0\n");
    CGBChain chain;
    uint32_t uSeed = 777;
    pSet->AppendTo(chain, uSeed);
    EXPECT_EQ(uSeed, 777u);
    EXPECT_EQ(ChainText(chain), "idlex1 ");
}

TEST_F(AnimationRecords, ASequenceEntryAtHundredDrawsNoNumberAndOneAtThirtyDrawsOne)
{
    anim_seq* pAlways = Make<anim_seq>("walk = 100\n");
    CGBChain chain;
    uint32_t uSeed = 12345;
    pAlways->AppendTo(chain, uSeed);
    EXPECT_EQ(uSeed, 12345u);
    EXPECT_EQ(ChainText(chain), "walkx1 ");

    anim_seq* pSometimes = Make<anim_seq>("walk = 30\n");
    CGBChain other;
    uSeed = 12345;
    pSometimes->AppendTo(other, uSeed);
    // One step: ((12345 x 214013 + 2531011) mod 2^32) >> 16 & 0x7FFF = 7584;
    // 7584 % 100 + 1 = 85 > 30, so the walk stays out.
    EXPECT_EQ(uSeed, 7584u);
    EXPECT_EQ(ChainText(other), "");
}

TEST_F(AnimationRecords, TheChainOfSeed12345IsTheOneWorkedByHand)
{
    anim_seq* pSeq = Make<anim_seq>("walk = 100 1 5\nturn = 50\nidle = 30 2\n");
    CGBChain chain;
    uint32_t uSeed = 12345;
    pSeq->AppendTo(chain, uSeed);
    // walk: percent 100, no draw; count 1 + 7584 % 5 = 5.
    // turn: 24804 % 100 + 1 = 5 <= 50 takes part; count 1, no draw.
    // idle: 15502 % 100 + 1 = 3 <= 30 takes part; count fixed at 2.
    EXPECT_EQ(ChainText(chain), "walkx5 turnx1 idlex2 ");
    EXPECT_EQ(uSeed, 15502u);
    EXPECT_EQ(AnimDouble(chain.GetLength()), 5.0 + 2.0 + 2.0);
}

TEST_F(AnimationRecords, ALoopingRecordLeavesItsOnceEntryOutOfLoopRebuildsUntilItStops)
{
    anim_seq* pSeq = Make<anim_seq>("idle = once\nwalk = 100\n");
    pSeq->SetLooping(true);
    // Built at Resolve: the once entry is in.
    EXPECT_EQ(ChainText(pSeq->GetChain()), "idlex1 walkx1 ");
    pSeq->Reset(g_fixpZero);
    EXPECT_EQ(ChainText(pSeq->GetChain()), "walkx1 ");
    // A loop rebuild at the end of the chain.
    pSeq->Update(AnimSeconds(1.0));
    EXPECT_EQ(ChainText(pSeq->GetChain()), "walkx1 ");
    // Stopping tells the entries; the stop's rebuild has it again.
    pSeq->Play(AnimSeconds(1.5), false, false, g_fixpZero);
    EXPECT_EQ(ChainText(pSeq->GetChain()), "idlex1 walkx1 ");
}

TEST_F(AnimationRecords, ANestedClassEntryBuildsItsOwnRecordAndAFailedOneLeavesTheEntryEmpty)
{
    anim_seq* pSeq = Make<anim_seq>("anim_set pick {\nidle = 100\n}\nwalk = 100\n");
    ASSERT_EQ(pSeq->GetEntries().size(), 2u);
    EXPECT_EQ(pSeq->GetEntries()[0].m_pClass, &anim_set::s_ClassRecord);
    EXPECT_EQ(ChainText(pSeq->GetChain()), "idlex1 walkx1 ");
    // A nested class without a block fails its Init.
    m_Trees.push_back(ParseTree("anim_set empty = 5\nwalk = 100\n"));
    anim_seq other;
    ASSERT_TRUE(other.Init(m_Trees.back()));
    EXPECT_EQ(other.GetEntries()[0].m_pAnim, nullptr);
    EXPECT_FALSE(other.Resolve(&m_Owner));
    EXPECT_EQ(ChainText(other.GetChain()), "walkx1 ");
}

TEST_F(AnimationFixture, OutsideTheSimulationTheSeedIsAHundredTimesTheTime)
{
    CGameObject* pBuilder = Make("builder_plain", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    CQVarTree* pTree = ParseTree("idle = 70\nidle2 = 30\n");
    anim_set set;
    ASSERT_TRUE(set.Init(pTree));
    ASSERT_TRUE(set.Resolve(pBuilder));
    // Seed 100: 365 % 100 = 65 < 70 gives idle; seed 200: 691 % 100 = 91 gives idle2.
    set.Reset(AnimSeconds(1.0));
    EXPECT_EQ(ChainText(set.GetChain()), "idlex1 ");
    set.Reset(AnimSeconds(2.0));
    EXPECT_EQ(ChainText(set.GetChain()), "idle2x1 ");
    pTree->Release();
}

TEST_F(AnimationFixture, InsideTheSimulationTwoMachinesBuildTheSameChainFromTheMapsGenerator)
{
    CGameObject* pBuilder = Make("builder_plain", 500, 500);
    ASSERT_NE(pBuilder, nullptr);
    CQVarTree* pTree = ParseTree("idle = 50 1 4\nidle2 = 50 1 4\nanim_seq tail {\nwalk = 40 1 3\nrun = 60\n}\n");
    DeterminismRecord record;
    std::vector<std::string> machines;
    for (int iMachine = 0; iMachine < 2; ++iMachine) {
        m_pMap->GetRandom()->Seed(4242);
        std::string text;
        DeterministicScope scope;
        anim_seq seq;
        ASSERT_TRUE(seq.Init(pTree));
        ASSERT_TRUE(seq.Resolve(pBuilder));
        for (int i = 0; i < 8; ++i) {
            // The time differs between the machines; the seed does not use it.
            seq.Reset(AnimSeconds(iMachine * 10.0 + i));
            text += ChainText(seq.GetChain()) + "| ";
            if (iMachine == 0)
                record.Add(("length" + std::to_string(i)).c_str(), seq.GetLength().m_uBits);
        }
        machines.push_back(text);
    }
    EXPECT_EQ(machines[0], machines[1]);
    WriteDeterminism(record);
    pTree->Release();
}

TEST_F(AnimationRecords, APlainComplexRecordNeverHoldsItselfInItsOwnChain)
{
    CComplexAnim* pPlain = Make<CComplexAnim>("walk = 100\n");
    EXPECT_EQ(ChainText(pPlain->GetChain()), "");
    EXPECT_EQ(AnimDouble(pPlain->GetLength()), 0.0);
    // Inside another chain it is one entry.
    CGBChain outer;
    uint32_t uSeed = 1;
    pPlain->AppendTo(outer, uSeed);
    EXPECT_EQ(ChainText(outer), "testx1 ");
}

TEST_F(AnimationFixture, ASequenceWithoutARecordMeasuresTheRootsMotionAndLeavesThePoseAlone)
{
    TModelData* pEntry = m_pData->GetModel("data/models/test/slider.kfm");
    ASSERT_NE(pEntry, nullptr);
    ASSERT_NE(pEntry->m_spAnimator, nullptr);
    CGBSequence* pSlide = pEntry->FindAnimByKey(CQSID("slide", true));
    CGBSequence* pIdle = pEntry->FindAnimByKey(CQSID("idle", true));
    ASSERT_NE(pSlide, nullptr);
    ASSERT_NE(pIdle, nullptr);
    ASSERT_EQ(pSlide->m_pRecord, nullptr);
    // Worked by hand: 300 units against y in 1.5 s.
    const TAnimMovement& kSlide = *pSlide->GetMovement();
    EXPECT_EQ(kSlide.m_kStart, Point3(10.0f, 20.0f, 0.0f));
    EXPECT_EQ(kSlide.m_kVelocity, Point3(0.0f, -300.0f, 0.0f));
    EXPECT_EQ(kSlide.m_xTime, AnimSeconds(1.5));
    EXPECT_EQ(kSlide.m_xDistance, FixpFromInt(300));
    EXPECT_EQ(kSlide.m_xSpeed, FixpFromInt(200));
    // A clip that moves nothing: its length, no distance, no speed.
    const TAnimMovement& kIdle = *pIdle->GetMovement();
    EXPECT_EQ(kIdle.m_kVelocity, Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(kIdle.m_xTime, AnimSeconds(1.0));
    EXPECT_EQ(kIdle.m_xDistance, g_fixpZero);
    EXPECT_EQ(kIdle.m_xSpeed, g_fixpZero);
    // The clip is as it was: looping, inactive; the root keeps its own place.
    EXPECT_EQ(pSlide->m_spSequence->GetCycleType(), static_cast<uint32_t>(NiControllerSequence::LOOP));
    EXPECT_EQ(pSlide->m_spSequence->GetState(), NiControllerSequence::INACTIVE);
    NiAVObject* pRoot = pEntry->GetRoot()->GetObjectByName("Root");
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(pRoot->GetTranslate(), Point3(0.0f, 0.0f, 0.0f));
    // Instances take the entry's measure.
    TModelData* pCopy = pEntry->Clone(0);
    ASSERT_NE(pCopy, nullptr);
    CGBSequence* pCopied = pCopy->FindAnimByKey(CQSID("slide", true));
    ASSERT_NE(pCopied, nullptr);
    EXPECT_EQ(pCopied->GetMovement()->m_xDistance, FixpFromInt(300));
    m_pData->ReleaseModel(pCopy);
}
