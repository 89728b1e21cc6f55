// Attachments: one per node of a prefix, the process-wide budget and the
// effect level, phase bits, size and hidden nodes, model changes, and the
// owners that get none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/Animation/CAttachment.h"
#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Settings/Settings.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQLog.h"
#include "tests/Common/Data/AnimationTestFixture.h"
#include "tests/TestLogChannel.h"

namespace
{
// Shared by the whole process and filled while CaptureErr is installed as the console print, so a
// test that reads it clears it first.
std::vector<std::string> s_ErrLines;
void CaptureErr(const char* pszLine)
{
    s_ErrLines.emplace_back(pszLine);
}

const char* const TORCH = "data/models/test/torch.nif";

class AttachmentsTest : public AnimationFixture
{
protected:
    // A builder without attachments and its (new) attachments controller.
    CAttachmentsController* Owner(CGameObject*& rpObject, float x = 500.0f)
    {
        // A failed Make is reported here and comes back as a null controller; the tests then stop
        // at their own ASSERT on that pointer, since an ASSERT cannot be used in a function that
        // returns a value.
        rpObject = Make("builder_plain", x, 500);
        EXPECT_NE(rpObject, nullptr);
        return rpObject ? static_cast<CAttachmentsController*>(rpObject->GetAttachments(true)) : nullptr;
    }
    static NiNode* RootOf(CAttachment* pAttachment) { return pAttachment->GetModel()->GetRoot(); }
    static std::vector<std::string> ParentNames(CAttachmentsController& kController)
    {
        // The names come in the order of the controller's list, so comparing them checks the order
        // of the attachments too. "-" stands for a root that hangs under no node.
        std::vector<std::string> names;
        for (CAttachment* pAttachment : kController.GetAttachments()) {
            NiNode* pParent = RootOf(pAttachment)->GetParent();
            names.push_back(pParent ? pParent->GetName() : "-");
        }
        return names;
    }
    void SetEffectsLod(int iLevel)
    {
        CSettings settings;
        settings.SetInt(CQSID("effects_lod", true), iLevel);
        settings.Apply();
    }
};
}  // namespace

TEST_F(AttachmentsTest, APrefixMatchingThreeNodesMakesOneAttachmentOnEach)
{
    CGameObject* pOwner = nullptr;
    CAttachmentsController* pController = Owner(pOwner);
    ASSERT_NE(pController, nullptr);
    EXPECT_EQ(pOwner->GetAttachments(false), pController);
    // AttachModel returns how many attachments it made: one for each node whose name begins with
    // the prefix, 0 when no node matches and -1 when the call is refused.
    TModelData* pMade = nullptr;
    EXPECT_EQ(pController->AttachModel("Hand", TORCH, nullptr, &pMade), 3);
    ASSERT_NE(pMade, nullptr);
    EXPECT_EQ(ParentNames(*pController), (std::vector<std::string>{"Hand01", "Hand02", "Hand03"}));
    // Node names compare exactly, model names without case.
    CAttachmentsController::TAttachmentList found;
    // The same list is passed twice. Its size goes from 3 to 0, so Collect replaces what the list
    // held instead of adding to it.
    pController->Collect("Hand", found);
    EXPECT_EQ(found.size(), 3u);
    pController->Collect("hand", found);
    EXPECT_EQ(found.size(), 0u);
    TFixp xCreated{0};
    EXPECT_TRUE(pController->GetCreationTime("Hand", "DATA/Models/Test/Torch.nif", xCreated));
    // "Hand0" also begins all three node names, but the lookup goes by the name that was given to
    // AttachModel, which was "Hand".
    EXPECT_FALSE(pController->GetCreationTime("Hand0", TORCH, xCreated));
    // The root for an empty name; no model, no attachment.
    EXPECT_EQ(pController->AttachModel("", TORCH, nullptr, nullptr), 1);
    // A model that cannot be had gives -1 even though "Hand" matches, while a good model without a
    // matching node gives 0.
    EXPECT_EQ(pController->AttachModel("Hand", "data/models/test/missing.nif", nullptr, nullptr), -1);
    EXPECT_EQ(pController->AttachModel("Nowhere", TORCH, nullptr, nullptr), 0);
    // One call with the prefix takes off all three torches made under it. The one on the root
    // stays until it is removed by its own empty name, after which "Hand" finds nothing.
    EXPECT_EQ(pController->RemoveByNodeAndModel("Hand", "data/models/TEST/torch.nif"), 3);
    EXPECT_EQ(pController->RemoveByNode("", true), 1);
    EXPECT_EQ(pController->RemoveByNode("Hand", true), 0);
}

TEST_F(AttachmentsTest, TheBudgetIsTestedOncePerCallAndEachLiveAttachmentHoldsOne)
{
    CGameObject* pOwner = nullptr;
    CAttachmentsController* pController = Owner(pOwner);
    ASSERT_NE(pController, nullptr);
    SetEffectBudgets(1, 5);
    EXPECT_EQ(pController->AttachModel("Hand", TORCH, nullptr, nullptr), 3);
    // The budget is 1 when the call begins, which is enough to pass. The call then takes one for
    // each of its three nodes: 1 - 3 = -2.
    EXPECT_EQ(GetAttachmentBudget(), -2);
    // With the budget at or below 0 the whole call is refused before anything is made, so the list
    // still holds 3.
    EXPECT_EQ(pController->AttachModel("Hand", TORCH, nullptr, nullptr), -1);
    EXPECT_EQ(pController->GetAttachments().size(), 3u);
    EXPECT_EQ(pController->RemoveAll(true), 3);
    // Each removal gives one back: -2 + 3 = 1, the value the test began with.
    EXPECT_EQ(GetAttachmentBudget(), 1);
}

TEST_F(AttachmentsTest, LoweringTheEffectLevelKeepsLiveAttachmentsCounted)
{
    SetEffectsLod(0);
    ASSERT_EQ(GetAttachmentBudget(), EFFECT_BUDGET_UNLIMITED);
    CGameObject* pOwner = nullptr;
    CAttachmentsController* pController = Owner(pOwner);
    ASSERT_NE(pController, nullptr);
    // Ten calls with three nodes each give 30 live attachments.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(pController->AttachModel("Hand", TORCH, nullptr, nullptr), 3);
    SetEffectsLod(2);
    // Level 2 allows 20. The 30 already hanging are subtracted and not removed, so the budget
    // falls to -10.
    EXPECT_EQ(GetAttachmentBudget(), 20 - 30);
    // Ten gone leave the budget at 0, which still refuses.
    for (int i = 0; i < 10; ++i)
        pController->Remove(pController->GetAttachments().front(), true);
    EXPECT_EQ(GetAttachmentBudget(), 0);
    EXPECT_EQ(pController->AttachModel("", TORCH, nullptr, nullptr), -1);
    // One more removal lifts the budget to 1, enough for the single attachment on the root. That
    // leaves 30 - 10 - 1 + 1 = 20 live, the number subtracted at the end.
    pController->Remove(pController->GetAttachments().front(), true);
    EXPECT_EQ(pController->AttachModel("", TORCH, nullptr, nullptr), 1);
    // Back to level 0: the unlimited count less the live ones.
    SetEffectsLod(0);
    EXPECT_EQ(GetAttachmentBudget(), EFFECT_BUDGET_UNLIMITED - 20);
}

TEST_F(AttachmentsTest, TheControllerTakesPartInThePhasesOnlyWhileItHoldsAttachments)
{
    CGameObject* pOwner = nullptr;
    CAttachmentsController* pController = Owner(pOwner);
    ASSERT_NE(pController, nullptr);
    EXPECT_EQ(pController->GetFlags() & CWorldObject::CController::CONTROLLER_PHASES, 0u);
    EXPECT_NE(pController->GetFlags() & CAttachmentsController::CONTROLLER_NO_CHECKSUM, 0u);
    // Full node names match one node each, so the two attachments can be taken off one at a time.
    pController->AttachModel("Hand01", TORCH, nullptr, nullptr);
    pController->AttachModel("Hand02", TORCH, nullptr, nullptr);
    // The masked value is compared with the full mask, since a mere non-zero test would pass with
    // just one of the phase bits set.
    EXPECT_EQ(pController->GetFlags() & CWorldObject::CController::CONTROLLER_PHASES,
              uint32_t(CWorldObject::CController::CONTROLLER_PHASES));
    EXPECT_EQ(pOwner->GetPhaseMask(), uint32_t(CWorldObject::PHASE_MASK));
    EXPECT_EQ(pController->RemoveByNode("Hand01", true), 1);
    // One attachment is still hanging, so the bits must stay; they go with the last one.
    EXPECT_NE(pController->GetFlags() & CWorldObject::CController::CONTROLLER_PHASES, 0u);
    EXPECT_EQ(pController->RemoveByNode("Hand02", true), 1);
    EXPECT_EQ(pController->GetFlags() & CWorldObject::CController::CONTROLLER_PHASES, 0u);
    // The owner's mask has to follow when the controller drops its bits, seen here by the
    // post-update bit.
    EXPECT_EQ(pOwner->GetPhaseMask() & CWorldObject::CController::CONTROLLER_POST_UPDATE, 0u);
}

TEST_F(AttachmentsTest, TheDefinitionsBlockSizesTheTorchesAndHidesTheToolWhileTheyHang)
{
    TModelData* pEntry = m_pData->GetModel("data/models/test/builder.kfm");
    ASSERT_NE(pEntry, nullptr);
    const float fSaved = pEntry->m_fRadius;
    // This must be set before Make, because the bound is taken when the instance is made.
    pEntry->m_fRadius = 250.0f;   // instances take the entry's bound
    CGameObject* pBuilder = Make("builder", 500, 500);
    // The entry gets its old bound back before the ASSERT, so a failed Make cannot leave it
    // changed for later users.
    pEntry->m_fRadius = fSaved;
    ASSERT_NE(pBuilder, nullptr);
    CAttachmentsController* pController = Attachments(pBuilder);
    ASSERT_NE(pController, nullptr);
    ASSERT_EQ(pController->GetAttachments().size(), 3u);
    // The entry is already back at its old value, so 250 here shows that the instance keeps a
    // bound of its own.
    EXPECT_EQ(pBuilder->GetModel()->m_fRadius, 250.0f);
    // scale 2 x (250 / 100).
    for (CAttachment* pAttachment : pController->GetAttachments()) {
        EXPECT_EQ(RootOf(pAttachment)->GetScale(), 5.0f);
        EXPECT_EQ(pAttachment->GetDefinitionId(), CQSID("Attachment", true));
        EXPECT_EQ(pAttachment->m_pAttachOwner, pBuilder);
    }
    NiAVObject* pTool = pBuilder->GetModel()->GetRoot()->GetObjectByName("Tool");
    ASSERT_NE(pTool, nullptr);
    EXPECT_TRUE(pTool->GetAppCulled());
    // Linking recomputes the owner's flags; the hidden tool stays out of
    // the selective update all the same.
    EXPECT_FALSE(pTool->GetSelectiveUpdate());
    EXPECT_TRUE(pBuilder->GetModel()->GetRoot()->GetObjectByName("Head")->GetSelectiveUpdate());
    // Taking off the torches undoes both effects on the tool: it is shown again and rejoins the
    // selective update.
    pController->RemoveAll(true);
    EXPECT_FALSE(pTool->GetAppCulled());
    EXPECT_TRUE(pTool->GetSelectiveUpdate());
}

TEST_F(AttachmentsTest, AModelChangeSpreadsAttachmentsOverTheNewNodesInTurn)
{
    CGameObject* pOwner = nullptr;
    CAttachmentsController* pController = Owner(pOwner);
    ASSERT_NE(pController, nullptr);
    ASSERT_EQ(pController->AttachModel("Hand", TORCH, nullptr, nullptr), 3);
    // The list order matters below: the three "Hand" torches come first and the "Head" one last.
    ASSERT_EQ(pController->AttachModel("Head", TORCH, nullptr, nullptr), 1);
    TModelData* pTwoHands = m_pData->GetModel("data/models/test/twohands.nif");
    ASSERT_NE(pTwoHands, nullptr);
    ASSERT_TRUE(pOwner->SetModelData(pTwoHands->Clone(0)));
    // The new model has two "Hand" nodes for three torches, so the third wraps round to the first
    // node (index 2 mod 2 = 0). It has no "Head" node, so the fourth torch hangs nowhere but keeps
    // its place in the list.
    EXPECT_EQ(ParentNames(*pController), (std::vector<std::string>{"Hand01", "Hand02", "Hand01", "-"}));
    // The torch without a parent is counted as well, hence 4 and not 3.
    EXPECT_EQ(pController->RemoveAll(false), 4);
}

TEST_F(AttachmentsTest, AnOwnerThatIsNoMapObjectGetsNoneAndOneErrorLine)
{
    s_ErrLines.clear();
    const TLogConsolePrint pfnOld = LogSetConsolePrint(&CaptureErr);
    TestLogChannel kErr("ERR", "attachments.log", true);
    CWorldObject* pObject = new CWorldObject;
    // The test holds its own reference and gives it back with Release at the end.
    pObject->AddRef();
    TModelData* pEntry = m_pData->GetModel("data/models/test/builder.kfm");
    ASSERT_NE(pEntry, nullptr);
    // The model is the builder's, so a missing model cannot be the reason for the refusal; what is
    // left is the type of the owner.
    pObject->SetModelData(pEntry->Clone(0));
    CAttachmentsController* pController = static_cast<CAttachmentsController*>(pObject->GetAttachments(true));
    ASSERT_NE(pController, nullptr);
    const int iBudget = GetAttachmentBudget();
    EXPECT_EQ(pController->AttachModel("Hand", TORCH, nullptr, nullptr), -1);
    EXPECT_EQ(pController->GetAttachments().size(), 0u);
    // A refused call must not take from the budget, or the count would drift away from the live
    // attachments.
    EXPECT_EQ(GetAttachmentBudget(), iBudget);
    kErr.Close();
    // The old console print goes back before the captured lines are checked, so a failing ASSERT
    // below cannot leave CaptureErr installed.
    LogSetConsolePrint(pfnOld);
    ASSERT_EQ(s_ErrLines.size(), 1u);
    EXPECT_NE(s_ErrLines[0].find("not a map object"), std::string::npos);
    pObject->Done();
    pObject->Release();
}
