// The effects controller: insertion order by template and target, the
// result codes of its passes, removal while a pass runs, its saves and loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Src/Game/Effects/Effect.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "tests/DeterminismRecord.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
// An effect whose answers the test sets; it notes its calls in a shared log.
class CCtlTestEffect : public CEffect
{
    QCLASS_DECLARE(CCtlTestEffect)

public:
    // The count lives in the fixture, not in the effect, so a test can still read it once the
    // effect is deleted.
    ~CCtlTestEffect() override
    {
        if (m_pDeleted)
            ++*m_pDeleted;
    }
    uint32_t GetTargetHandle() const override { return m_hTarget; }
    int PreUpdate(TFixp, CEffectsController*) override { return Answer(1); }
    int UpdateLogic(TFixp, CEffectsController*) override
    {
        // The owner is marked dead before the answer is returned, so the controller meets an owner
        // that died in the middle of its pass.
        if (m_pKillOwner)
            m_pKillOwner->SetStateBits(m_pKillOwner->GetStateBits() | CMapObject::STATE_DEAD);
        return Answer(2);
    }
    int PostUpdate(TFixp, CEffectsController*) override { return Answer(3); }
    void FrameUpdate(float, CEffectsController*) override { Answer(4); }
    void Destroy() override
    {
        // Takes a neighbour out of the list, as a kind tied to another may.
        if (m_pRemoveOnDestroy && m_pController)
            m_pController->RemoveEffect(m_pRemoveOnDestroy);
        // Takes the effect's own entry out by the position that AttachTo gave. A position of 0
        // means that it was not listed. The neighbour goes first, so both entries are gone before
        // the base class cleans up.
        if (m_pController && m_uPos)
            m_pController->RemoveAt(m_uPos);
        CEffect::Destroy();
    }
    void On() { m_uFlags |= FLAG_ACTIVE; }

    // Packs effect and pass into one number: 'a' is 97, so its PreUpdate logs 971 and its
    // PostUpdate 973. The pass digits run from 1 to 4, so two effects cannot produce the same
    // number.
    int Answer(int iPass)
    {
        if (m_pLog)
            m_pLog->push_back(m_cName * 10 + iPass);
        return m_iCode;
    }

    // The fields from here on are plain switches for the tests. The pointers are not owned, and
    // each null one turns its behaviour off.
    uint32_t m_hTarget = 0;
    int m_iCode = 0;
    char m_cName = 0;
    std::vector<int>* m_pLog = nullptr;
    int* m_pDeleted = nullptr;
    CMapObject* m_pKillOwner = nullptr;
    CEffect* m_pRemoveOnDestroy = nullptr;
    CEffectsController* m_pController = nullptr;
    uint32_t m_uPos = 0;
};

QCLASS_REGISTER(CCtlTestEffect, CEffect)

class EffectsControllerTest : public ActorFixture
{
protected:
    // Two templates of the same class let the tests tell grouping by template from grouping by
    // class.
    void AddDataFiles(const std::string& strData) override
    {
        std::ofstream(strData + "/db/test/ctl_effects.dt") << "CCtlTestEffect FxA {\n}\nCCtlTestEffect FxB {\n}\n";
    }

    void SetUp() override
    {
        ActorFixture::SetUp();
        m_pOwner = Make("shell", 1000, 1000, 1);
        ASSERT_NE(m_pOwner, nullptr);
    }

    // A started effect of the template, listed on the owner with the code.
    CCtlTestEffect* Add(const char* pszTemplate, char cName, uint32_t hTarget, int iCode = 0)
    {
        // CEffect::Create returns the base type; the cast holds because both templates in
        // ctl_effects.dt are of class CCtlTestEffect.
        CCtlTestEffect* p = static_cast<CCtlTestEffect*>(CEffect::Create(nullptr, K(pszTemplate), nullptr, nullptr,
                                                                         nullptr));
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        p->m_cName = cName;
        p->m_hTarget = hTarget;
        p->m_iCode = iCode;
        p->m_pLog = &m_Log;
        p->m_pDeleted = &m_nDeleted;
        // The passes skip an effect without the active flag, so it is set here for every added
        // effect; a test that wants an idle one clears it afterwards.
        p->On();
        // The position is kept for DetachFrom and Destroy. The controller is fetched after the
        // attach, as an owner may have none before that.
        p->m_uPos = p->AttachTo(m_pOwner);
        p->m_pController = Controller();
        return p;
    }

    CEffectsController* Controller() { return FindEffectsController(m_pOwner); }

    // Writes the one-letter names in list order, so a whole list can be compared as a string such
    // as "acb". An owner without a controller gives no letters.
    std::string Order()
    {
        std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
        if (Controller())
            Controller()->Collect(lst);
        std::string s;
        for (CEffect* p : lst)
            s += static_cast<CCtlTestEffect*>(p)->m_cName;
        return s;
    }

    Actor* m_pOwner = nullptr;
    std::vector<int> m_Log;
    int m_nDeleted = 0;
};

TEST_F(EffectsControllerTest, EffectsOfOneTemplateAndTargetStandTogether)
{
    // The first effect opens the list, the second has another template and goes to the end, and
    // the third shares template and target with the first, so it is put between them.
    Add("FxA", 'a', 7);
    Add("FxB", 'b', 7);
    Add("FxA", 'c', 7);
    EXPECT_EQ(Order(), "acb");
    // Another target: behind the last of the template.
    Add("FxA", 'd', 9);
    EXPECT_EQ(Order(), "acdb");
    // The first target again: behind its own last, before the other target's.
    Add("FxA", 'e', 7);
    EXPECT_EQ(Order(), "acedb");
    Add("FxB", 'f', 9);
    EXPECT_EQ(Order(), "acedbf");
    // The count ignores targets: a, c, e and d make four, b and f make two. The search by template
    // returns the first in list order, which is b and not f.
    EXPECT_EQ(Controller()->CountEffectsByTemplate(K("FxA")), 4);
    EXPECT_EQ(Controller()->CountEffectsByTemplate(K("FxB")), 2);
    EXPECT_EQ(static_cast<CCtlTestEffect*>(Controller()->FindEffectByTemplate(K("FxB")))->m_cName, 'b');
}

TEST_F(EffectsControllerTest, ActiveWhileItListsEffectsAndDetachRemovesExactlyThatEntry)
{
    CCtlTestEffect* pA = Add("FxA", 'a', 1);
    CCtlTestEffect* pB = Add("FxA", 'b', 1);
    // Inserted before b: b's position still names b.
    CCtlTestEffect* pC = Add("FxB", 'c', 1);
    CCtlTestEffect* pD = Add("FxA", 'd', 1);
    EXPECT_EQ(Order(), "abdc");
    // The position was taken before two more effects were inserted and still names the same entry.
    // Using it again below gives false and leaves the list alone, as do a null owner and an effect
    // that is not listed.
    EXPECT_TRUE(pB->DetachFrom(m_pOwner, pB->m_uPos));
    EXPECT_EQ(Order(), "adc");
    EXPECT_FALSE(pB->DetachFrom(m_pOwner, pB->m_uPos));
    EXPECT_FALSE(pB->DetachFrom(nullptr, pB->m_uPos));
    EXPECT_FALSE(pB->RemoveFrom(m_pOwner));
    EXPECT_TRUE(pD->RemoveFrom(m_pOwner));
    EXPECT_TRUE(pC->RemoveFrom(m_pOwner));
    // One effect is still listed here. The controller turns inactive when the last one leaves and
    // active again when an effect is attached.
    EXPECT_TRUE(Controller()->IsActive());
    EXPECT_TRUE(pA->RemoveFrom(m_pOwner));
    EXPECT_FALSE(Controller()->IsActive());
    EXPECT_NE(pC->AttachTo(m_pOwner), 0u);
    EXPECT_TRUE(Controller()->IsActive());
    EXPECT_TRUE(pC->RemoveFrom(m_pOwner));
    // Leaving the list does not delete an effect. All four still exist here and belong to the
    // test, and the count of 4 confirms that none was deleted earlier.
    for (CCtlTestEffect* p : {pA, pB, pC, pD})
        p->DestroyAndDelete();
    EXPECT_EQ(m_nDeleted, 4);
}

TEST_F(EffectsControllerTest, ResultCodesOfAPass)
{
    // 3 keeps the effect alive outside the list; 4 destroys it with its
    // map registration; 1 makes the pass answer 1.
    CCtlTestEffect* pUnlink = Add("FxA", 'a', 1, CEffect::UPDATE_UNLINK);
    CCtlTestEffect* pKill = Add("FxB", 'b', 1, CEffect::UPDATE_DESTROY);
    Add("FxB", 'c', 2, CEffect::UPDATE_NONE);
    // Gives the effect a registration in the map, so the test can check after the pass that no
    // stale entry is left under this id.
    const int32_t iKillId = pKill->EnsureMapId();
    ASSERT_NE(iKillId, 0);
    EXPECT_EQ(m_pMap->FindMapId(iKillId), pKill);
    // Each effect is called although the two before the last leave the list during the pass. The
    // answer is 0 because none of them returned UPDATE_KEEP.
    EXPECT_EQ(Controller()->UpdatePhase1(0.0f), 0);
    EXPECT_EQ(m_Log, (std::vector<int>{'a' * 10 + 1, 'b' * 10 + 1, 'c' * 10 + 1}));
    EXPECT_EQ(Order(), "c");
    EXPECT_EQ(m_nDeleted, 1);
    EXPECT_EQ(m_pMap->FindMapId(iKillId), nullptr);
    // The effect can still be read, so it was taken off the list without being deleted or marked
    // as killed. Listing it on another owner below shows that it still works.
    EXPECT_EQ(pUnlink->GetFlags() & CEffect::FLAG_KILLED, 0u);
    Actor* pOther = Make("shell", 1200, 1000, 1);
    ASSERT_NE(pOther, nullptr);
    pUnlink->m_uPos = pUnlink->AttachTo(pOther);
    EXPECT_NE(pUnlink->m_uPos, 0u);
    // Position and controller are replaced together, as Destroy hands the one to the other; an old
    // controller with a new position would not match.
    pUnlink->m_pController = FindEffectsController(pOther);
    pUnlink->m_iCode = CEffect::UPDATE_KEEP;
    EXPECT_EQ(FindEffectsController(pOther)->UpdatePhase3(0.0f), 1);

    // 2 ends the pass with what it has; 5 answers 4; inactive ones are skipped.
    m_Log.clear();
    // The remaining c has the other template and stands first, so the three new effects follow it
    // and the list reads "cdef".
    CCtlTestEffect* pStop = Add("FxA", 'd', 1, CEffect::UPDATE_END_PASS);
    CCtlTestEffect* pEnd = Add("FxA", 'e', 1, CEffect::UPDATE_KEEP);
    CCtlTestEffect* pOff = Add("FxA", 'f', 1, CEffect::UPDATE_KEEP);
    pOff->SetFlags(0);
    EXPECT_EQ(Order(), "cdef");
    // c returns 0 and d ends the pass, so e is not reached and its UPDATE_KEEP cannot raise the
    // answer to 1.
    EXPECT_EQ(Controller()->UpdatePhase1(0.0f), 0);
    EXPECT_EQ(m_Log, (std::vector<int>{'c' * 10 + 1, 'd' * 10 + 1}));
    pStop->m_iCode = CEffect::UPDATE_KEEP;
    m_Log.clear();
    EXPECT_EQ(Controller()->UpdatePhase1(0.0f), 1);
    EXPECT_EQ(m_Log, (std::vector<int>{'c' * 10 + 1, 'd' * 10 + 1, 'e' * 10 + 1}));
    pEnd->m_iCode = CEffect::UPDATE_END_REPORT_4;
    // d is set back to UPDATE_NONE, so the answer below comes from e alone. The value equals
    // UPDATE_DESTROY, yet as the answer of a pass it destroys nothing, and the order stays "cdef".
    pStop->m_iCode = CEffect::UPDATE_NONE;
    m_Log.clear();
    EXPECT_EQ(Controller()->UpdatePhase1(0.0f), CEffect::UPDATE_DESTROY);
    EXPECT_EQ(m_Log, (std::vector<int>{'c' * 10 + 1, 'd' * 10 + 1, 'e' * 10 + 1}));
    EXPECT_EQ(Order(), "cdef");
    // The frame pass calls every taking-part effect and reads no code.
    m_Log.clear();
    // The controller's PostUpdate leads to FrameUpdate, logged as 4, while UpdatePhase3 leads to
    // the effects' own PostUpdate, logged as 3. The code of e, which ended the earlier pass, has
    // no effect here.
    Controller()->PostUpdate(0.0f);
    EXPECT_EQ(m_Log, (std::vector<int>{'c' * 10 + 4, 'd' * 10 + 4, 'e' * 10 + 4}));
}

TEST_F(EffectsControllerTest, ADestroyThatRemovesTheNextEntryKeepsThePassGoing)
{
    CCtlTestEffect* pA = Add("FxA", 'a', 1, CEffect::UPDATE_DESTROY);
    CCtlTestEffect* pB = Add("FxA", 'b', 1, CEffect::UPDATE_KEEP);
    Add("FxA", 'c', 1, CEffect::UPDATE_KEEP);
    // While a is being destroyed it removes b, the very entry the pass would visit next. The pass
    // must not step through that entry and has to go on with c, so the log holds 973 and 993.
    pA->m_pRemoveOnDestroy = pB;
    EXPECT_EQ(Controller()->UpdatePhase3(0.0f), 1);
    EXPECT_EQ(m_Log, (std::vector<int>{'a' * 10 + 3, 'c' * 10 + 3}));
    EXPECT_EQ(Order(), "c");
    // b was taken off the list but not deleted, so the test deletes it. With a, which the pass
    // destroyed, that makes two.
    pB->DestroyAndDelete();
    EXPECT_EQ(m_nDeleted, 2);
}

TEST_F(EffectsControllerTest, ADeadOwner)
{
    struct TCase
    {
        bool bDeadBefore;   // dead before the pass, or made dead by the effect
        int iCode;
        int iAnswer;
        size_t uCalls;
    };
    // An owner dead before the pass gives UPDATE_DESTROY with no effect called. If the first
    // effect kills the owner, that effect's code still counts: UPDATE_END_REPORT_6 is passed on,
    // while the other two codes end in UPDATE_DESTROY. The second effect is not called in either
    // case.
    const TCase akCases[] = {
        {true, CEffect::UPDATE_KEEP, CEffect::UPDATE_DESTROY, 0},
        {true, CEffect::UPDATE_END_REPORT_6, CEffect::UPDATE_DESTROY, 0},
        {false, CEffect::UPDATE_KEEP, CEffect::UPDATE_DESTROY, 1},
        {false, CEffect::UPDATE_END_REPORT_4, CEffect::UPDATE_DESTROY, 1},
        {false, CEffect::UPDATE_END_REPORT_6, CEffect::UPDATE_END_REPORT_6, 1},
    };
    for (const TCase& c : akCases) {
        // The owner is shared by all cases and was left dead by the one before, so the bit is
        // cleared before new effects are listed.
        m_pOwner->SetStateBits(m_pOwner->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
        m_Log.clear();
        CCtlTestEffect* p = Add("FxA", 'a', 1, c.iCode);
        Add("FxA", 'b', 1, CEffect::UPDATE_KEEP);
        if (c.bDeadBefore)
            m_pOwner->SetStateBits(m_pOwner->GetStateBits() | CMapObject::STATE_DEAD);
        else
            p->m_pKillOwner = m_pOwner;
        EXPECT_EQ(Controller()->UpdatePhase2(0.0f), c.iAnswer) << c.iCode;
        EXPECT_EQ(m_Log.size(), c.uCalls) << c.iCode;
        // Nothing was destroyed by the pass itself.
        EXPECT_EQ(Order(), "ab");
        m_nDeleted = 0;
        // The same search runs twice on purpose: it returns the first match, so it finds a and
        // then, once a is gone, b. This empties the list for the next case.
        Controller()->DestroyEffect(Controller()->FindEffectByTemplate(K("FxA")));
        Controller()->DestroyEffect(Controller()->FindEffectByTemplate(K("FxA")));
        EXPECT_EQ(m_nDeleted, 2);
    }
    // The last case also leaves the owner dead, so it is revived before the fixture takes it down.
    m_pOwner->SetStateBits(m_pOwner->GetStateBits() & ~uint32_t(CMapObject::STATE_DEAD));
}

TEST_F(EffectsControllerTest, MapIdsComeFromTheMapsCounterAndStay)
{
    CCtlTestEffect* pA = Add("FxA", 'a', 1);
    CCtlTestEffect* pB = Add("FxA", 'b', 1);
    const int32_t iLast = m_pMap->GetLastMapId();
    // The first call takes the next number from the map and later calls return the same one. With
    // a last id of 20, a would get 21 and b 22, and asking a again still gives 21.
    const int32_t iA = pA->EnsureMapId();
    EXPECT_EQ(iA, iLast + 1);
    EXPECT_EQ(pA->EnsureMapId(), iA);
    EXPECT_EQ(pB->EnsureMapId(), iLast + 2);
    EXPECT_EQ(pA->EnsureMapId(), iA);
    EXPECT_EQ(Controller()->FindEffectByMapId(iLast + 2), pB);
    EXPECT_EQ(Controller()->FindEffectByMapId(iLast + 3), nullptr);
}

TEST_F(EffectsControllerTest, SavesByTemplateOrNumberedAndLoadsBack)
{
    Add("FxA", 'a', 1);
    Add("FxA", 'b', 2);
    CCtlTestEffect* pC = Add("FxB", 'c', 1);
    // Only this effect gets an id before the save, which the checks of "index" here and of the
    // loaded effect's id further down depend on.
    const int32_t iC = pC->EnsureMapId();

    CQVarObjectPtr spPlain(new CQVarTree);
    Controller()->Save(*spPlain, false);
    CQVarObjectPtr spEffects = spPlain->GetChild(K("effects"), false);
    ASSERT_TRUE(spEffects);
    // The child node "effects" holds a number of the same name, the count of saved effects. It is
    // 3 although just two templates are in use.
    EXPECT_EQ(spEffects->GetIntDefault(K("effects"), -1), 3);
    EXPECT_TRUE(spEffects->GetChild(K("FxA"), false));
    EXPECT_TRUE(spEffects->GetChild(K("FxB"), false));
    EXPECT_FALSE(spEffects->GetChild(CQSID::FromNumber(1), false));
    CQVarObjectPtr spFxB = spEffects->GetChild(K("FxB"), false);
    EXPECT_EQ(spFxB->GetIntDefault(K("index"), -1), iC);
    EXPECT_FALSE(spFxB->HasVar(K("type")));

    CQVarObjectPtr spNumbered(new CQVarTree);
    Controller()->Save(*spNumbered, true);
    spEffects = spNumbered->GetChild(K("effects"), false);
    ASSERT_TRUE(spEffects);
    // Numbered entries start at 1 and follow the list order, so 1 and 2 are FxA and 3 is FxB. They
    // carry the class name as well, which the entries saved by template do not.
    for (int n = 1; n <= 3; ++n) {
        CQVarObjectPtr spEntry = spEffects->GetChild(CQSID::FromNumber(n), false);
        ASSERT_TRUE(spEntry) << n;
        CQString strType;
        EXPECT_TRUE(spEntry->GetStr(strType, K("type")));
        EXPECT_STREQ(strType.GetText(), "CCtlTestEffect");
        CQSID sid;
        EXPECT_TRUE(spEntry->GetSID(K("sid"), sid, true));
        EXPECT_EQ(sid, K(n < 3 ? "FxA" : "FxB"));
    }
    EXPECT_FALSE(spEffects->GetChild(CQSID::FromNumber(4), false));

    // Onto another object: the same templates in the same order; the saved
    // id is taken by the live effect, so the loaded one has none.
    Actor* pOther = Make("shell", 1300, 1000, 1);
    ASSERT_NE(pOther, nullptr);
    // The second owner has had no effect attached, so its controller is asked for by class record
    // instead of being found through an effect.
    CEffectsController* pLoaded = static_cast<CEffectsController*>(
        pOther->GetController(&CEffectsController::s_ClassRecord, true));
    ASSERT_NE(pLoaded, nullptr);
    ASSERT_TRUE(pLoaded->LoadEffects(*spNumbered));
    std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
    pLoaded->Collect(lst);
    std::string strTemplates;
    for (CEffect* p : lst)
        strTemplates += p->GetTemplateId().GetTextPointer();
    EXPECT_EQ(strTemplates, "FxAFxAFxB");
    EXPECT_EQ(pLoaded->FindEffectByTemplate(K("FxB"))->GetMapId(), 0);

    // An unknown template, or a count beyond the entries: false, unchanged.
    CQVarObjectPtr spBad(new CQVarTree);
    // Each refused load starts from a new, complete save that is then spoilt in one place, so the
    // refusal can be put down to that change. Here the first entry stays good, and still nothing
    // of it may remain on the target.
    Controller()->Save(*spBad, true);
    spBad->GetChild(K("effects"), false)->GetChild(CQSID::FromNumber(2), false)->SetSID(K("template"), K("NoSuchFx"));
    EXPECT_FALSE(pLoaded->LoadEffects(*spBad));
    EXPECT_EQ(pLoaded->GetCount(), 3);
    // A class that is not the template's kind is refused.
    CQVarObjectPtr spOtherKind(new CQVarTree);
    Controller()->Save(*spOtherKind, true);
    spOtherKind->GetChild(K("effects"), false)->GetChild(CQSID::FromNumber(1), false)->SetVar(
        K("type"), str(CQString("CSlowEffect")));
    EXPECT_FALSE(pLoaded->LoadEffects(*spOtherKind));
    EXPECT_EQ(pLoaded->GetCount(), 3);
    CQVarObjectPtr spShort(new CQVarTree);
    Controller()->Save(*spShort, true);
    // Claims four effects while the entries end at 3. The load has to fail as a whole, not stop
    // after the three it can find.
    spShort->GetChild(K("effects"), false)->SetInt(K("effects"), 4);
    EXPECT_FALSE(pLoaded->LoadEffects(*spShort));
    EXPECT_EQ(pLoaded->GetCount(), 3);
}

TEST_F(EffectsControllerTest, PassesDeterminism)
{
    // Drawn templates, targets and codes: the order, the calls and the
    // answers must be the same in every build.
    DeterminismDraw kDraw(145);
    DeterminismRecord kRecord;
    std::vector<CCtlTestEffect*> vecMade;
    for (int i = 0; i < 24; ++i) {
        const int iTemplate = kDraw.Next() % 2;
        const int iTarget = kDraw.Next() % 3;
        // The names run from 'A' to 'X' for the 24 effects, which keeps every logged call
        // traceable to one effect.
        CCtlTestEffect* p = Add(iTemplate ? "FxB" : "FxA", static_cast<char>('A' + i), static_cast<uint32_t>(iTarget));
        ASSERT_NE(p, nullptr);
        kRecord.Add("id", p->EnsureMapId());
    }
    static const int s_aiCodes[4] = {CEffect::UPDATE_NONE, CEffect::UPDATE_KEEP, CEffect::UPDATE_END_PASS,
                                     CEffect::UPDATE_DESTROY};
    for (int iStep = 0; iStep < 6; ++iStep) {
        std::list<CEffect*, CQSTLAllocator<CEffect*>> lst;
        // Collected anew in each step, because the pass before may have deleted effects. Codes are
        // drawn in list order, so a difference in the order would also shift the codes that
        // follow.
        Controller()->Collect(lst);
        for (CEffect* p : lst) {
            const int iDraw = kDraw.Next() % 16;
            // Of the 16 draws, 0 to 12 alternate between UPDATE_NONE and UPDATE_KEEP, 13 gives
            // UPDATE_KEEP, 14 UPDATE_END_PASS and 15 UPDATE_DESTROY. The two codes that cut a pass
            // or the list short are thus rare, and most passes reach several effects.
            static_cast<CCtlTestEffect*>(p)->m_iCode = s_aiCodes[iDraw < 13 ? iDraw % 2 : iDraw - 12];
        }
        m_Log.clear();
        kRecord.Add("pass", Controller()->UpdatePhase1(0.0f));
        for (int iCall : m_Log)
            kRecord.Add("call", iCall);
        for (char c : Order())
            kRecord.Add("order", static_cast<int>(c));
    }
    // None of the drawn codes unlinks an effect without deleting it, so each of the 24 is either
    // still listed or counted as deleted.
    EXPECT_EQ(Controller()->GetCount() + m_nDeleted, 24);
    WriteDeterminism(kRecord);
}
}  // namespace
