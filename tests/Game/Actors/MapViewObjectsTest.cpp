// What the map views offer on the actor tests' map: the running game's view
// its mouse-targetable actors, the base view the objects in a camera's
// frustum; and the wireframe switch of the map's geometry.
#include <gtest/gtest.h>

#include <vector>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/UI/CBaseMapUI.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiWireframeProperty.h"
#include "library/shell/CQInput.h"
#include "tests/Game/Actors/ActorFixture.h"

namespace
{
using MapViewObjectsTest = ActorFixture;

std::vector<CMapObject*> MapViewObjectsOf(CMap::CObjIterator* pIterator)
{
    std::vector<CMapObject*> kOut;
    while (CMapObject* p = pIterator->Next())
        kOut.push_back(p);
    delete pIterator;
    return kOut;
}

TEST_F(MapViewObjectsTest, TheGameViewOffersTheMouseTargetableActorsInTheMapsOrder)
{
    Actor* pFirst = Make("walker", 500, 500, 1);
    Actor* pHidden = Make("walker", 900, 500, 2);
    Actor* pEnemy = Make("walker", 1300, 500, 2);
    ASSERT_TRUE(pFirst && pHidden && pEnemy);
    pHidden->SetInt(K("no_mouse_targetable"), 1);
    pEnemy->SetInt(K("no_mouse_targetable"), 0);
    CMapUI kView;
    EXPECT_EQ(MapViewObjectsOf(kView.CreateVisibleIterator()), (std::vector<CMapObject*>{pFirst, pEnemy}));
}

// A camera 5,000 units above (1000, 1000) looking straight down, with a
// frustum of half-width 0.5 at unit distance: at the ground it sees 2,500
// units to each side, so x and y from -1500 to 3500.
TEST_F(MapViewObjectsTest, TheBaseViewOffersWhatLiesInTheCamerasFrustum)
{
    Actor* pInside = Make("walker", 1000, 1000, 1);
    Actor* pEdge = Make("walker", 3400, 1000, 2);
    Actor* pOutside = Make("walker", 6000, 6000, 1);
    ASSERT_TRUE(pInside && pEdge && pOutside);
    for (Actor* p : {pInside, pEdge, pOutside})
    {
        ASSERT_NE(p->GetNode(), nullptr);
        p->GetNode()->Update(0.0f);
    }
    RefPtr<NiCamera> spCamera = new NiCamera;
    ViewFrustum kFrustum;
    kFrustum.m_fNear = 1.0f;
    kFrustum.m_fFar = 20000.0f;
    SetCameraFrustum(kFrustum, spCamera);
    Matrix3 kDown;
    kDown.SetColumns(Point3(0.0f, 0.0f, -1.0f), Point3(0.0f, 1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f));
    spCamera->SetRotate(kDown);
    spCamera->SetTranslate(Point3(1000.0f, 1000.0f, 5000.0f));
    spCamera->Update(0.0f);
    EXPECT_EQ(MapViewObjectsOf(new CVisibleObjIterator(spCamera)), (std::vector<CMapObject*>{pInside, pEdge}));
    // Through the class registry: the application's camera, and without one
    // everything with a model.
    CQObject* pMade = CreateObjectByName("CVisibleObjIterator");
    ASSERT_NE(CVisibleObjIterator::DynamicCast(pMade), nullptr);
    EXPECT_EQ(MapViewObjectsOf(static_cast<CVisibleObjIterator*>(pMade)).size(), 3u);
}

TEST_F(MapViewObjectsTest, AltWSwitchesTheMapGeometrysWireframe)
{
    NiNode* pRoot = m_pMap->GetSceneRoot(BaseMap::ROOT_MAP);
    ASSERT_NE(pRoot, nullptr);
    // Made on first use when the map has none.
    pRoot->RemovePropertyByType(NiProperty::WIREFRAME);
    CMapUI kView;
    auto KeyUp = [&](int iKey, uint32_t uFlags) {
        uint32_t uId = CQInput::KEY_UP;
        CQInput::CEvent kEvent(&uId, iKey);
        kEvent.m_uFlags = uFlags;
        return kView.OnEvent(&kEvent);
    };
    auto Wireframe = [&]() {
        auto* p = static_cast<NiWireframeProperty*>(pRoot->GetPropertyByType(NiProperty::WIREFRAME));
        return p ? int(p->GetWireframe()) : -1;
    };
    EXPECT_TRUE(KeyUp(CMapUI::KEY_W, 0));
    EXPECT_EQ(Wireframe(), -1);
    EXPECT_FALSE(KeyUp(CMapUI::KEY_W, CQInput::FLAG_ALT));
    EXPECT_EQ(Wireframe(), 1);
    EXPECT_FALSE(KeyUp(CMapUI::KEY_W, CQInput::FLAG_ALT | CQInput::FLAG_SHIFT));
    EXPECT_EQ(Wireframe(), 0);
}
}  // namespace
