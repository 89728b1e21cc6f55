// The safe area: the model beside the owner's, or the one its parameter
// names; shown in the map's overlay list, it follows its owner.
#include "Src/Game/Buildings/SafeArea.h"

#include <string>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "tests/Game/Buildings/BuildingFixture.h"

namespace
{
// Records what the safe area asks of its display controller.
class RecordingDisplays : public ISafeAreaDisplays
{
public:
    // The recorder itself serves as the controller pointer, so the result is never null. The other
    // overrides ignore the pointer they are given, so the counts cover all areas of a test
    // together.
    void* AttachController(NiNode&) override
    {
        ++m_iAttached;
        return this;
    }
    void ResetBounds(void*) override { ++m_iResets; }
    // Adds one sign per call, so the text shows both the number and the order of the changes: "+-"
    // is one switch on, then one off.
    void SetActive(void*, bool bOn) override { m_Changes += bOn ? "+" : "-"; }
    void DetachController(void*) override { ++m_iDetached; }
    int m_iAttached = 0;
    int m_iResets = 0;
    int m_iDetached = 0;
    std::string m_Changes;
};

class SafeAreaTest : public BuildingFixture
{
protected:
    void SetUp() override
    {
        BuildingFixture::SetUp();
        ISafeAreaDisplays::SetCurrent(&m_Displays);
    }
    void TearDown() override
    {
        // The base is torn down while the recorder is still current, so whatever goes with it can
        // still reach the recorder; the pointer is cleared before the recorder itself ends.
        BuildingFixture::TearDown();
        ISafeAreaDisplays::SetCurrent(nullptr);
    }
    // A safe area attached to the actor with the parameters (may be null).
    CSafeArea* Attach(Actor& kOwner, CQVarObject* pParams, bool& rbAttached)
    {
        CSafeArea* pArea = new CSafeArea;
        // This reference belongs to the caller, even when the attach fails, and each test gives it
        // back with Release.
        pArea->AddRef();
        rbAttached = pArea->Attach(&kOwner, pParams);
        return pArea;
    }

    RecordingDisplays m_Displays;
};
}  // namespace

TEST(SafeAreaPath, TheModelBesideTheOwnersInLowerCase)
{
    // Only the file name is lowered: the folders keep their capitals, and the .NIF ending gives
    // way to _sfa.nif.
    EXPECT_STREQ(CSafeArea::SafeAreaModelPath("data/Models/Buildings/ControlTower.NIF").GetText(),
                 "data/Models/Buildings/controltower_sfa.nif");
    EXPECT_STREQ(CSafeArea::SafeAreaModelPath("data\\models\\Temple.nif").GetText(), "data\\models\\temple_sfa.nif");
    // With neither folder nor extension, the whole text is taken as the name.
    EXPECT_STREQ(CSafeArea::SafeAreaModelPath("Portal").GetText(), "portal_sfa.nif");
}

TEST_F(SafeAreaTest, WithoutASafeAreaModelOrParameterTheAttachFails)
{
    Actor* pOwner = Make("TestPlainModel", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    bool bAttached = true;
    CSafeArea* pArea = Attach(*pOwner, nullptr, bAttached);
    EXPECT_FALSE(bAttached);
    EXPECT_EQ(pArea->GetRoot(), nullptr);
    EXPECT_EQ(pArea->GetOwner(), nullptr) << "a failed safe area leaves its owner";
    pArea->SetOwner(nullptr);
    pArea->Release();
    // The parameter names a model that exists: the attach succeeds.
    CQVarList* pParams = new CQVarList;
    pParams->AddRef();
    // The owner is the one whose attach just failed, so the parameter alone makes the difference.
    pParams->SetVar(K("safe_area"), str(CQString("data/models/buildings/temple_sfa.nif")));
    pArea = Attach(*pOwner, pParams, bAttached);
    EXPECT_TRUE(bAttached);
    EXPECT_NE(pArea->GetRoot(), nullptr);
    pArea->SetOwner(nullptr);
    pArea->Release();
    pParams->Release();
}

TEST_F(SafeAreaTest, ShowingTwiceWithOneValueChangesOnce)
{
    Actor* pOwner = Make("TestPost", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    bool bAttached = false;
    CSafeArea* pArea = Attach(*pOwner, nullptr, bAttached);
    ASSERT_TRUE(bAttached);
    EXPECT_EQ(m_Displays.m_iAttached, 1);
    EXPECT_EQ(pArea->GetId(), K("safe_area"));
    EXPECT_FALSE(pArea->IsActive());
    EXPECT_FALSE(pArea->IsShown());
    NiNode* pOverlay = m_pMap->GetOverlayNode();
    pArea->SetVar(K("show"), int_(1));
    // The repeated value must reach neither the overlay node nor the displays: one child, one
    // reset and one "+" are expected below.
    pArea->SetVar(K("show"), int_(1));
    EXPECT_TRUE(pArea->IsShown());
    EXPECT_EQ(pArea->GetRoot()->GetParent(), pOverlay);
    EXPECT_EQ(pOverlay->GetChildCount(), 1u);
    EXPECT_EQ(m_Displays.m_iResets, 1);
    EXPECT_EQ(m_Displays.m_Changes, "+");
    EXPECT_TRUE(pArea->IsActive());
    pArea->SetVar(K("show"), int_(0));
    pArea->SetVar(K("show"), int_(0));
    EXPECT_FALSE(pArea->IsShown());
    EXPECT_EQ(pOverlay->GetChildCount(), 0u);
    EXPECT_EQ(m_Displays.m_Changes, "+-");
    EXPECT_FALSE(pArea->IsActive());
    pArea->SetOwner(nullptr);
    pArea->Release();
    // The controller is attached once with the area and detached once at its end; hiding the area
    // does not detach it.
    EXPECT_EQ(m_Displays.m_iDetached, 1);
}

TEST_F(SafeAreaTest, AShownAreaFollowsItsOwnerEveryPostUpdate)
{
    Actor* pOwner = Make("TestPost", 1000, 1000, 1);
    ASSERT_NE(pOwner, nullptr);
    bool bAttached = false;
    CSafeArea* pArea = Attach(*pOwner, nullptr, bAttached);
    ASSERT_TRUE(bAttached);
    pArea->Show(true);
    NiAVObject* pOwnerRoot = pOwner->GetModel() ? pOwner->GetModel()->GetRoot() : nullptr;
    ASSERT_NE(pOwnerRoot, nullptr);
    // Showing puts the area on its owner at once, before any PostUpdate has run.
    EXPECT_EQ(pArea->GetRoot()->GetTranslate(), pOwnerRoot->GetWorldTranslate());
    for (double x : {1500.0, 2500.0}) {
        pOwner->SetPos(Vec3{Fx(x), Fx(1200), Fx(0)});
        // Brings the root's world translation up to the new position, which the area is then
        // compared with; the assert below makes sure the owner really moved.
        pOwnerRoot->Update(0.0f);
        ASSERT_EQ(pOwnerRoot->GetWorldTranslate().x, static_cast<float>(x));
        // The qualified name runs the CWorldObject version itself, whatever a derived class
        // overrides.
        pOwner->CWorldObject::PostUpdate(1.0f);
        EXPECT_EQ(pArea->GetRoot()->GetWorldTranslate(), pOwnerRoot->GetWorldTranslate()) << x;
    }
    // Hidden, it stays where it was.
    pArea->Show(false);
    pOwner->SetPos(Vec3{Fx(3000), Fx(1200), Fx(0)});
    pOwnerRoot->Update(0.0f);
    pOwner->CWorldObject::PostUpdate(2.0f);
    // 2500 is the last place the area followed to while shown; the owner is at 3000 by now.
    EXPECT_EQ(pArea->GetRoot()->GetTranslate().x, 2500.0f);
    pArea->SetOwner(nullptr);
    pArea->Release();
}
