#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "Src/Common/Terrain/CTerrainPatch.h"
#include "library/foundation/CQLog.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// A sight source as the map objects will be: a disc it adds and removes.
struct FakeSight
{
    TGridCell kCell;
    int iRadius;
};

std::vector<FakeSight>* s_pSources = nullptr;
int s_nAreaResets = 0;
std::vector<std::string> s_aConsole;

void ConsolePrint(const char* pszLine)
{
    s_aConsole.push_back(pszLine);
}

// The map object side of a reset: each object registers its sight again.
class FogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_pSources = &m_vecSources;
        s_nAreaResets = 0;
        s_aConsole.clear();
        BaseMap::FogSightHooks().m_pfnRestoreSight = [](BaseMap* pMap, CMapObject* pObject) {
            const int i = static_cast<int>(pObject->GetSize().m_uBits);
            const FakeSight& kSight = (*s_pSources)[i];
            pMap->AddReveal(kSight.iRadius, kSight.kCell);
        };
        BaseMap::FogSightHooks().m_pfnClearAreaReveals = [](BaseMap*) { s_nAreaResets++; };
        m_pfnPreviousConsole = LogSetConsolePrint(ConsolePrint);
    }
    void TearDown() override
    {
        BaseMap::FogSightHooks() = TFogSightHooks{};
        LogSetConsolePrint(m_pfnPreviousConsole);
        s_pSources = nullptr;
        FreeMap(m_pMap);
    }

    // W x W cells, patch size 8; faction 1 views, fog on.
    void Make(int W)
    {
        m_pMap = MakeGridMap(W, W, 8);
        m_pMap->SetFogOfWar(true);
        m_pMap->SetViewingMask(0x1);
        for (int i = 0; i < m_pMap->GetPatchCount(); i++)
            m_pMap->GetPatch(i)->m_bFogDirty = false;
    }
    // A source filed into its patch, found again by a reset.
    void AddSource(TGridCell kCell, int iRadius)
    {
        m_vecSources.push_back(FakeSight{kCell, iRadius});
        m_lstObjects.emplace_back();
        CMapObject& kObject = m_lstObjects.back();
        kObject.SetSize(FixpFromBits(static_cast<uint32_t>(m_vecSources.size() - 1)));
        kObject.SetPositionField(Vec3{FixpFromInt(kCell.x * 200), FixpFromInt(kCell.y * 200), g_fixpZero});
        FileIntoPatch(*m_pMap, kObject);
        m_pMap->MarkFactionArea(iRadius + 2, kCell, 1);
        m_pMap->AddReveal(iRadius, kCell);
    }
    int Index(int x, int y) const { return x + y * m_pMap->GetRowStride(); }
    uint8_t Display(int x, int y) const { return m_pMap->GetFogDisplay()[Index(x, y)]; }
    uint8_t& DisplayRef(int x, int y) { return m_pMap->GetFogDisplay()[Index(x, y)]; }
    uint16_t Count(int x, int y) const { return m_pMap->GetRevealCounts()[Index(x, y)]; }
    uint8_t Afterglow(int x, int y) const { return m_pMap->GetLastSeen()[Index(x, y)]; }
    int CountRevealed() const
    {
        int n = 0;
        for (int k = 0; k < m_pMap->GetVertexCount(); k++)
            n += m_pMap->GetRevealCounts()[k] > 0;
        return n;
    }

    HostScope m_Host;
    CMap* m_pMap = nullptr;
    std::vector<FakeSight> m_vecSources;
    std::list<CMapObject> m_lstObjects;
    TLogConsolePrint m_pfnPreviousConsole = nullptr;
};
} // namespace

TEST_F(FogTest, DiscsCoverTheCellsWithinTheirRadius)
{
    Make(32);
    // Lattice points within radius r: 5, 13 and (Gauss) 797.
    const struct
    {
        int r;
        int n;
    } aCases[] = {{0, 1}, {1, 5}, {2, 13}, {16, 797}};
    for (const auto& c : aCases)
    {
        m_pMap->AddReveal(c.r, TGridCell{16, 16});
        EXPECT_EQ(CountRevealed(), c.n) << "radius " << c.r;
        m_pMap->RemoveReveal(c.r, TGridCell{16, 16});
        EXPECT_EQ(CountRevealed(), 0) << "radius " << c.r;
    }
    // Clipped at the corner: the quarter disc of radius 2 with its axes.
    m_pMap->AddReveal(2, TGridCell{0, 0});
    EXPECT_EQ(CountRevealed(), 6);
    // Radii and centres at the ends of the integer range do not wrap.
    m_pMap->RemoveReveal(2, TGridCell{0, 0});
    m_pMap->AddReveal(2147483647, TGridCell{-2, 5});
    EXPECT_EQ(CountRevealed(), 33 * 33);
    m_pMap->RemoveReveal(2147483647, TGridCell{-2, 5});
    m_pMap->AddReveal(2147483647, TGridCell{-2147483647 - 1, 5});
    EXPECT_EQ(CountRevealed(), 0);
    m_pMap->AddReveal(-1, TGridCell{5, 5});
    EXPECT_EQ(CountRevealed(), 0);
}

TEST_F(FogTest, TheLastSourceLeavingStartsTheAfterglow)
{
    Make(8);
    // Row 0 is copied unblurred, so its display values are the targets.
    const TGridCell kCell{4, 0};
    m_pMap->MarkFactionArea(5, kCell, 1);
    m_pMap->AddReveal(3, kCell);
    m_pMap->AddReveal(3, kCell);
    m_pMap->DecayFog(1.0f);
    m_pMap->RemoveReveal(3, kCell);
    EXPECT_EQ(Count(4, 0), 1);
    EXPECT_EQ(Afterglow(4, 0), 0);
    m_pMap->BuildFogTexture();
    EXPECT_EQ(Display(4, 0), 0);

    m_pMap->RemoveReveal(3, kCell);
    EXPECT_EQ(Count(4, 0), 0);
    EXPECT_EQ(Afterglow(4, 0), 255);
    EXPECT_TRUE(m_pMap->GetPatch(0)->m_bAfterglow);
    // 0.84 s decays 252 of it: still in sight.
    m_pMap->DecayFog(1.84f);
    EXPECT_EQ(Afterglow(4, 0), 3);
    m_pMap->BuildFogTexture();
    EXPECT_EQ(Display(4, 0), 0);
    // By 0.86 s it is gone: explored, not in sight; the pass that ends it
    // marks the patch for fading.
    m_pMap->GetPatch(0)->m_bFogDirty = false;
    m_pMap->DecayFog(1.86f);
    EXPECT_EQ(Afterglow(4, 0), 0);
    EXPECT_TRUE(m_pMap->GetPatch(0)->m_bFogDirty);
    m_pMap->BuildFogTexture();
    EXPECT_EQ(Display(4, 0), 127);
    // The next pass finds no afterglow left and drops the mark.
    m_pMap->DecayFog(2.0f);
    EXPECT_FALSE(m_pMap->GetPatch(0)->m_bAfterglow);
}

TEST_F(FogTest, ShortFramesAddUpAndALongGapDecaysFully)
{
    Make(8);
    m_pMap->AddReveal(1, TGridCell{2, 0});
    m_pMap->DecayFog(10.0f);
    m_pMap->RemoveReveal(1, TGridCell{2, 0});
    // Frames under 1/300 s leave the stamp, so they add up.
    m_pMap->DecayFog(10.002f);
    EXPECT_EQ(m_pMap->GetFogDecayStamp(), 10.0f);
    EXPECT_EQ(Afterglow(2, 0), 255);
    m_pMap->DecayFog(10.004f);
    EXPECT_EQ(m_pMap->GetFogDecayStamp(), 10.004f);
    EXPECT_EQ(Afterglow(2, 0), 254);
    // A second's gap: 300 steps do not fit a byte; the afterglow ends.
    m_pMap->DecayFog(11.004f);
    EXPECT_EQ(Afterglow(2, 0), 0);
    // Time running backwards decays nothing.
    m_pMap->AddReveal(1, TGridCell{2, 0});
    m_pMap->RemoveReveal(1, TGridCell{2, 0});
    m_pMap->DecayFog(5.0f);
    EXPECT_EQ(Afterglow(2, 0), 255);
    EXPECT_EQ(m_pMap->GetFogDecayStamp(), 11.004f);
}

TEST_F(FogTest, TargetsOfExplorationViewingAndTheNoExploreFlag)
{
    Make(8);
    m_pMap->SetCellExplorable(TGridCell{3, 0}, false);
    m_pMap->MarkFactionArea(4, TGridCell{3, 0}, 1);
    m_pMap->AddReveal(2, TGridCell{3, 0});
    // Faction 2 explores the far corner; it does not view.
    m_pMap->MarkFactionArea(1, TGridCell{8, 0}, 2);
    m_pMap->BuildFogTexture();
    EXPECT_EQ(Display(3, 0), 255) << "never explored, though in sight";
    EXPECT_EQ(Display(2, 0), 0);
    EXPECT_EQ(Display(6, 0), 127) << "explored, out of sight";
    EXPECT_EQ(Display(8, 0), 255) << "explored by a faction that does not view";
    EXPECT_EQ(m_pMap->GetExploration()[Index(8, 0)], 0x2);
    // Interior cells get the five-point blur: (0 + 0 + 0 + 0 + 255) / 5.
    EXPECT_EQ(Display(3, 1), 51);
    EXPECT_FLOAT_EQ(m_pMap->GetFogAt(3 * 200.0f + 50.0f, 10.0f), 1.0f);
    EXPECT_FLOAT_EQ(m_pMap->GetFogAtExact(MapX(6 * 200.0f), MapX(-500.0f)), 127.0f / 255.0f);
    // Outside the map: the nearest border cell.
    EXPECT_FLOAT_EQ(m_pMap->GetFogAt(-1e6f, -3.0f), 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(m_pMap->GetFogAt(1e6f, -3.0f), 1.0f);

    // Fog off: every display value 0.
    m_pMap->SetFogOfWar(false);
    m_pMap->ResetFogOfWar();
    m_pMap->BuildFogTexture();
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
        ASSERT_EQ(m_pMap->GetFogDisplay()[k], 0) << k;
    EXPECT_EQ(m_pMap->GetFogAt(600.0f, 0.0f), 0.0f);
    EXPECT_EQ(m_pMap->GetFogAt(-5.0f, 1e9f), 0.0f);
    // And the frame passes leave it so.
    m_pMap->UpdateFrame(20.0f);
    EXPECT_EQ(Display(3, 0), 0);
}

TEST_F(FogTest, ResetKeepsExplorationAndRestoresSightFromTheSources)
{
    Make(32);
    AddSource(TGridCell{5, 5}, 3);
    AddSource(TGridCell{6, 5}, 2);
    AddSource(TGridCell{25, 20}, 4);
    m_pMap->RemoveReveal(4, TGridCell{25, 20});
    m_vecSources[2].iRadius = 0;  // now sees only its own cell
    const std::vector<uint8_t> vecExplored(m_pMap->GetExploration(),
                                           m_pMap->GetExploration() + m_pMap->GetVertexCount());
    ASSERT_GT(Afterglow(24, 20), 0);

    m_pMap->ResetFogOfWar();
    EXPECT_EQ(std::memcmp(vecExplored.data(), m_pMap->GetExploration(), vecExplored.size()), 0);
    EXPECT_EQ(s_nAreaResets, 1);
    EXPECT_EQ(Count(5, 5), 2);
    EXPECT_EQ(Count(8, 5), 2);
    EXPECT_EQ(Count(2, 5), 1);
    EXPECT_EQ(Count(25, 20), 1);
    EXPECT_EQ(Count(24, 20), 0);
    EXPECT_EQ(Afterglow(24, 20), 0);
    for (int i = 0; i < m_pMap->GetPatchCount(); i++)
        EXPECT_TRUE(m_pMap->GetPatch(i)->m_bFogDirty) << "patch " << i;
    m_pMap->BuildFogTexture();
    // (24, 20) and its four neighbours are explored, out of sight but for
    // (25, 20): (127 x 4 + 0) / 5.
    EXPECT_EQ(Display(24, 20), 101);
    EXPECT_EQ(Display(22, 20), 127);
}

TEST_F(FogTest, AddingAViewingFactionTwiceResetsOnce)
{
    Make(8);
    m_pMap->SetViewingMask(0);
    m_pMap->MarkFactionArea(1, TGridCell{5, 0}, 3);
    m_pMap->AddViewingFaction(3);
    EXPECT_EQ(m_pMap->GetViewingMask(), 0x4);
    EXPECT_EQ(s_nAreaResets, 1);
    EXPECT_EQ(Display(5, 0), 127) << "built at once";
    DisplayRef(5, 0) = 200;
    m_pMap->AddViewingFaction(3);
    EXPECT_EQ(s_nAreaResets, 1);
    EXPECT_EQ(Display(5, 0), 200);
    m_pMap->AddViewingFaction(0);
    m_pMap->AddViewingFaction(9);
    EXPECT_EQ(m_pMap->GetViewingMask(), 0x4);
}

TEST_F(FogTest, FadesFourPerPassInDirtyPatchesAndTheirLeftAndUpperNeighbours)
{
    Make(32);
    // Every cell explored by the viewing faction, none in sight: target 127.
    for (int k = 0; k < m_pMap->GetVertexCount(); k++)
    {
        m_pMap->GetExploration()[k] = 0x1;
        m_pMap->GetFogDisplay()[k] = 255;
    }
    DisplayRef(12, 12) = 129;
    DisplayRef(13, 12) = 120;
    DisplayRef(14, 12) = 127;
    m_pMap->GetPatchAt(1, 1)->m_bFogDirty = true;
    m_pMap->UpdateFogDisplay(1.0f);
    EXPECT_EQ(m_pMap->GetFogDisplayStamp(), 1.0f);
    EXPECT_EQ(Display(12, 12), 127) << "within 4: onto the target";
    EXPECT_EQ(Display(13, 12), 124);
    EXPECT_EQ(Display(14, 12), 127);
    EXPECT_EQ(Display(10, 10), 251) << "the dirty patch";
    EXPECT_EQ(Display(2, 10), 251) << "its left neighbour";
    EXPECT_EQ(Display(10, 2), 251) << "its upper neighbour";
    EXPECT_EQ(Display(2, 2), 255);
    EXPECT_EQ(Display(18, 10), 255) << "its right neighbour";
    EXPECT_EQ(Display(10, 18), 255) << "its lower neighbour";
    // The last patch column takes column W: patch (3, 3) is not faded.
    EXPECT_EQ(Display(32, 32), 255);
    for (int i = 0; i < m_pMap->GetPatchCount(); i++)
    {
        CTerrainPatch* pPatch = m_pMap->GetPatch(i);
        const bool bFaded = i == 1 + 1 * 4 || i == 0 + 1 * 4 || i == 1 + 0 * 4;
        EXPECT_EQ(pPatch->m_bFogDirty, bFaded) << "patch " << i;
        EXPECT_EQ(pPatch->m_fFogStamp == -1.0f && pPatch->m_abFogRefresh[0], bFaded) << "patch " << i;
    }

    // A frame at the stamp fades nothing and takes the map's time.
    m_pMap->UpdateFogDisplay(1.0f);
    EXPECT_EQ(Display(10, 10), 251);
    EXPECT_EQ(m_pMap->GetFogDisplayStamp(), m_pMap->GetTime());
    EXPECT_NE(m_pMap->GetTime(), 1.0f);

    // 32 more passes bring 251 to 127; one more pass finds nothing to change
    // and clears the marks.
    for (int i = 0; i < 31; i++)
        m_pMap->UpdateFogDisplay(3.0f + static_cast<float>(i));
    EXPECT_EQ(Display(10, 10), 127);
    EXPECT_TRUE(m_pMap->GetPatchAt(1, 1)->m_bFogDirty);
    m_pMap->UpdateFogDisplay(40.0f);
    EXPECT_FALSE(m_pMap->GetPatchAt(1, 1)->m_bFogDirty);
    EXPECT_FALSE(m_pMap->GetPatchAt(0, 1)->m_bFogDirty);
}

TEST_F(FogTest, ThreeHundredSourcesStayInSightAndAnUnmatchedRemovalStaysAtZero)
{
    Make(8);
    const TGridCell kCell{4, 4};
    m_pMap->MarkFactionArea(3, kCell, 1);
    for (int i = 0; i < 300; i++)
        m_pMap->AddReveal(1, kCell);
    EXPECT_EQ(Count(4, 4), 300);
    for (int i = 0; i < 299; i++)
        m_pMap->RemoveReveal(1, kCell);
    EXPECT_EQ(Count(4, 4), 1);
    EXPECT_EQ(Afterglow(4, 4), 0);
    m_pMap->RemoveReveal(1, kCell);
    EXPECT_EQ(Afterglow(4, 4), 255);
    EXPECT_TRUE(s_aConsole.empty());

    m_pMap->ExpireAfterglow(1, kCell);
    EXPECT_EQ(Afterglow(4, 4), 1);
    m_pMap->RemoveReveal(1, kCell);
    m_pMap->RemoveRevealCell(kCell);
    EXPECT_EQ(Count(4, 4), 0);
    EXPECT_EQ(Count(4, 5), 0);
    EXPECT_EQ(Afterglow(4, 4), 1) << "an unmatched removal starts no afterglow";
    EXPECT_EQ(m_pMap->GetRevealUnderflows(), 6);
    ASSERT_EQ(s_aConsole.size(), 1u);
    EXPECT_NE(s_aConsole[0].find("ERR: "), std::string::npos);
}

TEST_F(FogTest, TheSimulationMaskIsTheSameOnMachinesWithDifferentViews)
{
    // Two machines run the same lockstep marks; each views its own faction.
    CMap* apMaps[2] = {MakeGridMap(32, 32, 8), MakeGridMap(32, 32, 8)};
    struct
    {
        uint8_t f;
        TGridCell c;
        int r;
    } const aSight[] = {{1, {4, 4}, 5}, {2, {20, 9}, 7}, {1, {30, 30}, 3}, {3, {16, 16}, 0}};
    for (int m = 0; m < 2; m++)
    {
        CMap& kMap = *apMaps[m];
        kMap.SetFogOfWar(true);
        kMap.SetCellExplorable(TGridCell{20, 10}, false);
        const uint8_t ucView = static_cast<uint8_t>(m + 1);
        kMap.AddViewingFaction(ucView);
        for (const auto& s : aSight)
        {
            kMap.MarkSimExplored(s.r + 2, s.c, s.f);
            if (s.f == ucView)
                kMap.MarkFactionArea(s.r + 2, s.c, s.f);
        }
        kMap.ResetFogOfWar();
    }
    const int n = apMaps[0]->GetVertexCount();
    EXPECT_EQ(std::memcmp(apMaps[0]->GetSimExploration(), apMaps[1]->GetSimExploration(), n), 0);
    EXPECT_NE(std::memcmp(apMaps[0]->GetExploration(), apMaps[1]->GetExploration(), n), 0);
    for (CMap* pMap : apMaps)
    {
        EXPECT_TRUE(pMap->IsSimExplored(TGridCell{20, 9}, 2));
        EXPECT_FALSE(pMap->IsSimExplored(TGridCell{20, 10}, 2));
        EXPECT_TRUE(pMap->IsSimExplored(TGridCell{14, 16}, 3));
        EXPECT_FALSE(pMap->IsSimExplored(TGridCell{13, 16}, 3));
        EXPECT_FALSE(pMap->IsSimExplored(TGridCell{20, 9}, 1));
        FreeMap(pMap);
    }
}
