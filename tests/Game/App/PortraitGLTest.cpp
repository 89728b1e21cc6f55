// The portrait of the game layer on the real device layer (llvmpipe on the
// offscreen video driver) with the default data: in the menu's skirmish a
// Trooper placed by the map script is selected, and the portrait widget
// shows it, rendered off screen with its portrait animation; with the
// selection cleared the portrait is empty again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "Src/Common/World/IGameMapStart.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/App/CGameAppGameMap.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/Script/MapLua.h"
#include "Src/Game/Selection/GameSelection.h"
#include "library/shell/CQUI.h"
#include "library/ui/UIElements.h"
#include "tests/Game/App/DefaultDataGLRun.h"
#include "tests/Game/UI/RunUILua.h"

namespace
{
class PortraitGLTest : public DefaultDataGL::Run
{
protected:
    PortraitGLTest() : Run("portrait_gl") {}

    // The element's rectangle, found by its name in the interface's script
    // state.
    bool PortraitRect(uipanel::TRect& rkRect) { return UIElementRect(m_pApp->GetGameUI(), "GamePortrait", rkRect); }
    void Select(CMapObject* pObject)
    {
        CGameSelection* pSelection = CGameSelection::GetCurrent();
        ASSERT_NE(pSelection, nullptr);
        pSelection->BeginUpdate();
        pSelection->Clear();
        if (pObject)
            pSelection->Add(pObject);
        pSelection->EndUpdate();
    }
    RefPtr<NiPixelData> ShootScreen()
    {
        Shoot();
        return m_pApp->m_spScreen;
    }
};

// Pixels of the rectangle that differ by more than 24 (summed over the
// channels) between two shots.
long PortraitChanged(const NiPixelData& a, const NiPixelData& b, const uipanel::TRect& r)
{
    long lChanged = 0;
    for (uint32_t y = uint32_t(r.fTop); y < uint32_t(r.fBottom); ++y)
        for (uint32_t x = uint32_t(r.fLeft); x < uint32_t(r.fRight); ++x) {
            const DefaultDataGL::TRGB p = DefaultDataGL::PixelAt(a, x, y), q = DefaultDataGL::PixelAt(b, x, y);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 24)
                ++lChanged;
        }
    return lChanged;
}
}  // namespace

// In the 1280 x 960 window the interface's size is the screen's; the
// portrait is 128 x 128 (16,384 pixels) at the bottom, 430 left of the
// right edge.
TEST_F(PortraitGLTest, ThePortraitShowsTheSelectedTrooperAndEmptiesWithTheSelection)
{
    ASSERT_NO_FATAL_FAILURE(StartApp("1280x960"));
    ASSERT_TRUE(Frames([&] { return Posted("APP_START"); }, 200));
    ASSERT_EQ(UIScript("MainMenu.skirmish:OnClick()"), "");
    ASSERT_TRUE(Frames([&] { return Posted("MAP_STARTED") && !m_pApp->IsLoading(); }, 20000));
    m_pApp->JoinLoaderThread();
    auto* pStart = dynamic_cast<CGameMapStart*>(m_pApp->GetGameMap());
    CGameMap* pMap = pStart ? pStart->GetMap() : nullptr;
    ASSERT_NE(pMap, nullptr);

    const int iLocal = m_pApp->GetLocalPlayerSlot();
    IMapFaction* pLocal = m_pApp->GetGameMap()->GetFaction(iLocal);
    Point3 kStart(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(pLocal && pLocal->GetStartPos(kStart));
    const int x = int(kStart.x) + 300, y = int(kStart.y);
    ASSERT_EQ(MapScript("map.SpawnObject('Trooper', {" + std::to_string(x) + ", " + std::to_string(y) + ", 0}, " +
                        std::to_string(iLocal) + ", nil, 'run_trooper')"),
              "");
    Actor* pTrooper = Actor::DynamicCast(MapLua::FindNamedObject(*pMap, "run_trooper"));
    ASSERT_NE(pTrooper, nullptr);
    Frames([] { return false; }, 10);

    uipanel::TRect kRect;
    ASSERT_TRUE(PortraitRect(kRect));
    EXPECT_FLOAT_EQ(kRect.fRight - kRect.fLeft, 128.0f);
    EXPECT_FLOAT_EQ(kRect.fBottom - kRect.fTop, 128.0f);
    EXPECT_FLOAT_EQ(kRect.fRight, 1280.0f - 430.0f);
    EXPECT_FLOAT_EQ(kRect.fBottom, 960.0f);

    // What changes in the portrait's place while nothing is selected.
    RefPtr<NiPixelData> spEmpty = ShootScreen();
    ASSERT_TRUE(spEmpty);
    Frames([] { return false; }, 10);
    RefPtr<NiPixelData> spEmptyLater = ShootScreen();
    ASSERT_TRUE(spEmptyLater);
    const long lBaseline = PortraitChanged(*spEmpty, *spEmptyLater, kRect);

    ASSERT_NO_FATAL_FAILURE(Select(pTrooper));
    Frames([] { return false; }, 10);
    RefPtr<NiPixelData> spPortrait = ShootScreen();
    ASSERT_TRUE(spPortrait);
    const long lShown = PortraitChanged(*spEmptyLater, *spPortrait, kRect);
    EXPECT_GT(lShown, std::max(16384L / 20, 4 * lBaseline)) << lBaseline;
    // A shaded model, not a flat fill: many colours.
    std::set<int> colours;
    for (uint32_t py = uint32_t(kRect.fTop); py < uint32_t(kRect.fBottom); ++py)
        for (uint32_t px = uint32_t(kRect.fLeft); px < uint32_t(kRect.fRight); ++px) {
            const DefaultDataGL::TRGB c = DefaultDataGL::PixelAt(*spPortrait, px, py);
            colours.insert((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
        }
    EXPECT_GT(colours.size(), 20u);

    // Cleared, the portrait's place shows what it showed before.
    ASSERT_NO_FATAL_FAILURE(Select(nullptr));
    Frames([] { return false; }, 10);
    RefPtr<NiPixelData> spCleared = ShootScreen();
    ASSERT_TRUE(spCleared);
    EXPECT_LT(PortraitChanged(*spEmptyLater, *spCleared, kRect), std::max(16384L / 40, 2 * lBaseline + 50));
}
