// The minimap widget over a world of the test's size: the object layer's
// rules (positions, colours, sizes, fog and mission maps) against hand-worked
// squares, the mouse (pings, camera moves and drags, aiming a pending
// action), the radar-range circle and the camera marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Src/Common/World/AsyncGameObjects.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/UI/UIMinimap.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"
#include "library/shell/CQInput.h"
#include "tests/RecordingGameSelection.h"

namespace
{
using TSquares = std::vector<uiminimap::TSquare>;

// Squares as "left,top size r g b" lines.
std::vector<std::string> DescribeSquares(const TSquares& vecSquares)
{
    std::vector<std::string> vecOut;
    for (const uiminimap::TSquare& s : vecSquares) {
        char sz[96];
        // %g drops trailing zeros, so a colour of 1 prints as "1" and one of 0.5 as "0.5". The
        // expected strings in the tables depend on that form.
        std::snprintf(sz, sizeof(sz), "%d,%d %d %g %g %g", s.m_iLeft, s.m_iTop, s.m_iSize, double(s.m_afColor[0]),
                      double(s.m_afColor[1]), double(s.m_afColor[2]));
        vecOut.push_back(sz);
    }
    return vecOut;
}

// A visible actor with a faction is the base case. The tests copy it and change a few flags, so
// whatever is not set here stays at the defaults of TObjectFacts.
uiminimap::TObjectFacts MinimapUnit(float fX, float fY, float fR, float fG, float fB)
{
    uiminimap::TObjectFacts o;
    o.m_fX = fX;
    o.m_fY = fY;
    o.m_bActor = true;
    o.m_bHasFaction = true;
    o.m_afFactionColor[0] = fR;
    o.m_afFactionColor[1] = fG;
    o.m_afFactionColor[2] = fB;
    return o;
}

// An action whose target and re-evaluations are recorded.
class RecordingTargetAction : public CAction
{
public:
    void SetTarget(CWorldObject* pObject, const Vec3* pPoint) override
    {
        // The pointer itself is not kept, only whether there was one. A null point leaves the
        // earlier m_kPoint in place.
        m_bObject = pObject != nullptr;
        if (pPoint)
            m_kPoint = *pPoint;
    }
    int UpdateTargeting() override
    {
        ++m_iUpdates;
        return 0;
    }
    bool IsEnabled() override { return true; }
    void BeginTargeting(CAction*) override {}
    // Starts as true, so that reading false later proves that SetTarget ran and was given no
    // object.
    bool m_bObject = true;
    Vec3 m_kPoint{};
    int m_iUpdates = 0;
};

// Replaces the widget's links to the game with fields a test can set, and turns its outgoing calls
// into log lines. The input, drag and layer code under test is still that of uiminimap.
class TestMinimap : public uiminimap
{
public:
    // The rectangle is 256 x 256 on screen, from (100, 500) to (356, 756). With the world size
    // below, one pixel is 25600 / 256 = 100 world units, which keeps the expected positions whole.
    TestMinimap() { m_kRect = {100.0f, 500.0f, 356.0f, 756.0f}; }

    float m_fWidth = 25600.0f;  // 100 world units a unit of the widget
    float m_fHeight = 25600.0f;
    RecordingGameSelection m_kSelection;
    // Camera moves and game commands share one list, so comparing the whole list also proves their
    // order and that nothing else was sent.
    std::vector<std::string> m_Log;
    // Null until a test sets it, which is how the case without a range texture is made.
    RefPtr<NiTexture> m_spRange;
    float m_afGround[2] = {0.0f, 0.0f};
    bool m_bGround = true;

protected:
    bool GetWorldSize(float& fWidth, float& fHeight) override
    {
        fWidth = m_fWidth;
        fHeight = m_fHeight;
        return true;
    }
    // The two height lookups answer differently, 40 here and 50 below, so that a test can tell
    // from a z value which of them was used.
    float GetTerrainHeight(float, float) override { return 40.0f; }
    float GetGroundHeightExact(float, float) override { return 50.0f; }
    CGameSelection* GetSelection() override { return &m_kSelection; }
    // The casts to int drop fractions, so the log shows whole world units, as in "camera 1000
    // 2000".
    void MoveCamera(float fX, float fY) override { m_Log.push_back("camera " + std::to_string(int(fX)) + " " + std::to_string(int(fY))); }
    void ExecuteGameCommand(const CQString& strCommand) override { m_Log.push_back(strCommand.GetText()); }
    int GetLocalPlayerSlot() override { return 1; }
    NiTexture* LoadRangeTexture() override { return m_spRange; }
    // The point is written even when the answer is false. A caller that ignored the return value
    // would therefore be caught using it.
    bool GetCameraGroundPoint(float afOut[2]) override
    {
        afOut[0] = m_afGround[0];
        afOut[1] = m_afGround[1];
        return m_bGround;
    }
};

// Gives null if the standard 32-bit RGBA layout is not available, so callers have to check the
// result before relying on it.
NiTexture* MakeRangeTexture(uint32_t uWidth, uint32_t uHeight)
{
    NiPixelLayout kLayout;
    if (!NiPixelLayout::GetStandard(NiPixelLayout::LAYOUT_RGBA, 32, kLayout))
        return nullptr;
    TexturePrefs kPrefs;
    kPrefs.m_eMipmapPref = TexturePrefs::MIPPREF_NO;
    return NiSourceTexture::Create(kPrefs, NiPixelData::Create(uWidth, uHeight, kLayout, 1));
}

struct MinimapObjectEnd
{
    void operator()(CMapObject* p) const
    {
        // Done has to come before Release: Release gives back the reference taken in Object(),
        // after which the pointer may no longer be used.
        p->Done();
        p->Release();
    }
};
}  // namespace

// -------------------------------------------------------- the object rules

TEST(MinimapObjectRules, SquaresStandAtTheirLayerPixelsWithABlackBorder)
{
    struct TCase
    {
        const char* pszName;
        uiminimap::TObjectFacts kObject;
        bool bDetection;
        bool bMission;
        // The border square comes first and the coloured one after it, so the colour lies on top.
        // An empty list means that the object is not drawn, and it also gives the expected return
        // value.
        std::vector<std::string> vecExpected;
    };
    uiminimap::TObjectFacts kBuilding = MinimapUnit(10000.0f, 10000.0f, 0.0f, 1.0f, 0.0f);
    kBuilding.m_bBuilding = kBuilding.m_bBuildingLike = true;
    // The building flags stay set in the copy, so this case also shows that the turret size wins
    // over the building size: 6 pixels instead of 12.
    uiminimap::TObjectFacts kTurret = kBuilding;
    kTurret.m_bTurret = true;
    uiminimap::TObjectFacts kEgg = MinimapUnit(10000.0f, 10000.0f, 0.0f, 1.0f, 0.0f);
    kEgg.m_bAlienEgg = true;
    // Without a faction a plain actor is left out, yet a xenolite is drawn, in a fixed colour.
    // Clearing the faction here proves that the colour does not come from it.
    uiminimap::TObjectFacts kXenolite = MinimapUnit(10000.0f, 10000.0f, 0.0f, 0.0f, 0.0f);
    kXenolite.m_bHasFaction = false;
    kXenolite.m_bXenolite = true;
    // Still flagged as a xenolite, so the expected 0.5 0.5 1 shows that the artifact colour takes
    // precedence over 0.5 0 1.
    uiminimap::TObjectFacts kArtifact = kXenolite;
    kArtifact.m_bArtifact = true;
    uiminimap::TObjectFacts kFogged = MinimapUnit(10000.0f, 10000.0f, 1.0f, 0.0f, 0.0f);
    kFogged.m_bSeen = false;
    // The faction stays red, but the expected square is white: a unit known only by motion
    // detection does not give away its side.
    uiminimap::TObjectFacts kDetected = kFogged;
    kDetected.m_bMotionDetected = true;
    // Only m_bBuildingLike survives from the building flags. The proxy still gets the 12-pixel
    // square, and it is drawn although it is neither an actor nor seen.
    uiminimap::TObjectFacts kProxy = kBuilding;
    kProxy.m_bActor = kProxy.m_bBuilding = false;
    kProxy.m_bProxy = true;
    kProxy.m_bSeen = false;
    uiminimap::TObjectFacts kNoFaction = MinimapUnit(10000.0f, 10000.0f, 0.0f, 0.0f, 0.0f);
    kNoFaction.m_bHasFaction = false;
    uiminimap::TObjectFacts kHidden = MinimapUnit(10000.0f, 10000.0f, 1.0f, 0.0f, 0.0f);
    kHidden.m_bHidden = true;
    uiminimap::TObjectFacts kOffMinimap = kBuilding;
    kOffMinimap.m_bOffMinimap = true;
    uiminimap::TObjectFacts kPlainObject = MinimapUnit(10000.0f, 10000.0f, 1.0f, 0.0f, 0.0f);
    kPlainObject.m_bActor = false;
    uiminimap::TObjectFacts kAbsentMob = MinimapUnit(10000.0f, 10000.0f, 1.0f, 0.0f, 0.0f);
    kAbsentMob.m_bAbsentMob = true;
    // A 20,000-unit world: the centre is layer pixel (128, 128).
    const TCase aCases[] = {
        {"bottom-left corner", MinimapUnit(0.0f, 0.0f, 1.0f, 0.0f, 0.0f), false, false, {"-4,252 8 0 0 0", "-3,253 6 1 0 0"}},
        {"top-right corner", MinimapUnit(20000.0f, 20000.0f, 1.0f, 0.0f, 0.0f), false, false,
         {"252,-4 8 0 0 0", "253,-3 6 1 0 0"}},
        // 5000 / 20000 x 256 = 64; 256 - 15000 / 20000 x 256 = 64.
        {"a unit", MinimapUnit(5000.0f, 15000.0f, 0.0f, 0.0f, 1.0f), false, false, {"60,60 8 0 0 0", "61,61 6 0 0 1"}},
        {"a building", kBuilding, false, false, {"122,122 12 0 0 0", "123,123 10 0 1 0"}},
        {"a turret", kTurret, false, false, {"125,125 6 0 0 0", "126,126 4 0 1 0"}},
        {"an egg", kEgg, false, false, {"125,125 6 0 0 0", "126,126 4 0 1 0"}},
        {"a xenolite", kXenolite, false, false, {"123,123 10 0 0 0", "124,124 8 0.5 0 1"}},
        {"an artifact", kArtifact, false, false, {"123,123 10 0 0 0", "124,124 8 0.5 0.5 1"}},
        {"a black faction", MinimapUnit(10000.0f, 10000.0f, 0.0f, 0.0f, 0.0f), false, false,
         {"124,124 8 0 0 0", "125,125 6 1 1 1"}},
        {"a unit under fog", kFogged, true, false, {}},
        {"a detected unit, detection off", kDetected, false, false, {}},
        {"a detected unit, detection on", kDetected, true, false, {"124,124 8 0 0 0", "125,125 6 1 1 1"}},
        {"a building proxy under fog", kProxy, false, false, {"122,122 12 0 0 0", "123,123 10 0 1 0"}},
        {"a building on a mission map", kBuilding, false, true, {}},
        {"a xenolite on a mission map", kXenolite, false, true, {}},
        {"a unit on a mission map", MinimapUnit(10000.0f, 10000.0f, 1.0f, 0.0f, 0.0f), false, true,
         {"124,124 8 0 0 0", "125,125 6 1 0 0"}},
        {"an actor without a faction", kNoFaction, false, false, {}},
        {"a hidden unit", kHidden, false, false, {}},
        {"a building kept off the minimap", kOffMinimap, false, false, {}},
        {"an object that is not an actor", kPlainObject, false, false, {}},
        {"an absent mob", kAbsentMob, false, false, {}},
    };
    for (const TCase& c : aCases) {
        TSquares vecSquares;
        // Squares are centred on the object's pixel: at 128 an 8-pixel border starts at 128 - 4 =
        // 124 and its 6-pixel fill at 125. A building's 12-pixel border starts at 122. Nothing is
        // clipped, so at the world's corner the border starts at -4.
        const bool bDrawn =
            uiminimap::AddObjectSquares(c.kObject, c.bDetection, c.bMission, 20000.0f, 20000.0f, vecSquares);
        EXPECT_EQ(DescribeSquares(vecSquares), c.vecExpected) << c.pszName;
        EXPECT_EQ(bDrawn, !c.vecExpected.empty()) << c.pszName;
    }
}

// ------------------------------------------------------------ the mouse

class MinimapWidgetTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so that the event ids are registered before a test
    // builds events from them.
    void SetUp() override
    {
        CQInput::RegisterKeyEvents();
        CQInput::RegisterMouseEvents();
    }
    bool Mouse(uint32_t uId, int iX, int iY, uint32_t uFlags = 0)
    {
        // The event is given the address of the local uId, so it must not be kept beyond this
        // call.
        CQInput::CEvent kEvent(&uId);
        kEvent.m_iX = iX;
        kEvent.m_iY = iY;
        kEvent.m_uFlags = uFlags;
        // False means that the widget consumed the event, true that it passes on to others. The
        // tests read the results of Mouse and Post this way.
        return m_kMinimap.HandleInput(kEvent);
    }
    bool Post(const uint32_t* pId)
    {
        CQEvent kEvent(pId);
        return m_kMinimap.HandleEvent(kEvent, nullptr);
    }
    // Makes an object at ground level 0 for the selection. A dRadar of 0 leaves radar_range unset,
    // which stands for an object without radar. The fixture owns the result, so tests must not
    // release it.
    CMapObject* Object(float fX, float fY, double dRadar)
    {
        CMapObject* p = new CAsyncGameObject;
        p->AddRef();
        p->SetPositionField(Vec3{FixpDetail::FromFloat(fX), FixpDetail::FromFloat(fY), FixpDetail::FromFloat(0.0f)});
        if (dRadar > 0.0)
            p->SetVar(CQSID("radar_range", true), fixp(FixpFromDouble(dRadar)));
        // Holds the reference taken above until the fixture ends, so an object outlives its
        // replacement in the selection.
        m_Objects.emplace_back(p);
        return p;
    }

    TestMinimap m_kMinimap;
    std::vector<std::unique_ptr<CMapObject, MinimapObjectEnd>> m_Objects;
};

TEST_F(MinimapWidgetTest, AltLeftPressQueuesOneGeneralPingAndLeavesTheCamera)
{
    // (110, 736): 10 units right of the left edge and 20 above the bottom.
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBD, 110, 736, CQInput::FLAG_ALT));
    // World y grows upwards while screen y grows downwards: (756 - 736) x 100 = 2000. The whole
    // log is compared, so a camera move beside the ping would fail here.
    EXPECT_EQ(m_kMinimap.m_Log, std::vector<std::string>{"mmping 1000.000000,2000.000000,1,general"});
    EXPECT_FALSE(m_kMinimap.IsDragging());
}

TEST_F(MinimapWidgetTest, APressInsideMovesTheCameraAndDragsUntilTheRelease)
{
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBD, 110, 736));
    EXPECT_TRUE(m_kMinimap.IsDragging());
    // The drag goes to (120 - 100) x 100 = 2000 and (756 - 716) x 100 = 4000.
    EXPECT_FALSE(Mouse(CQInput::MOUSE_MOVE, 120, 716));
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBU, 120, 716));
    EXPECT_FALSE(m_kMinimap.IsDragging());
    // A move after the release is no drag; it is still consumed.
    EXPECT_FALSE(Mouse(CQInput::MOUSE_MOVE, 130, 716));
    // Two entries only: the release adds none, and the later move to x = 130 would have added
    // "camera 3000 4000".
    EXPECT_EQ(m_kMinimap.m_Log, (std::vector<std::string>{"camera 1000 2000", "camera 2000 4000"}));
    // The rectangle takes its left and top edges, not its right and bottom.
    m_kMinimap.m_Log.clear();
    // In turn: the top-left corner, a point on the right edge, one on the bottom edge, and one a
    // pixel left of the rectangle. Only the first may move the camera, to x = 0 and y = (756 -
    // 500) x 100 = 25600.
    for (const auto& p : {std::pair{100, 500}, {356, 600}, {200, 756}, {99, 600}})
        Mouse(CQInput::MOUSE_LBD, p.first, p.second);
    EXPECT_EQ(m_kMinimap.m_Log, std::vector<std::string>{"camera 0 25600"});
}

TEST_F(MinimapWidgetTest, WhileTargetingALeftPressIssuesTheActionAtTheGroundPoint)
{
    RecordingTargetAction kAction;
    m_kMinimap.m_kSelection.SetPendingAction(&kAction);
    ASSERT_EQ(m_kMinimap.m_kSelection.GetPendingAction(), &kAction);
    m_kMinimap.m_kSelection.m_bConsumeInput = true;
    // The press aims; it moves no camera.
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBD, 110, 736));
    // The minimap aims at a point, not at an object, so the action must be given a null object.
    EXPECT_FALSE(kAction.m_bObject);
    EXPECT_EQ(kAction.m_kPoint.x, FixpFromDouble(1000.0));
    EXPECT_EQ(kAction.m_kPoint.y, FixpFromDouble(2000.0));
    // 50 is the answer of GetGroundHeightExact. The coarser GetTerrainHeight would have given 40.
    EXPECT_EQ(kAction.m_kPoint.z, FixpFromDouble(50.0));
    EXPECT_EQ(kAction.m_iUpdates, 1);
    // The selection sees a left release, as from a click on the ground.
    EXPECT_EQ(m_kMinimap.m_kSelection.m_kInputIds, std::vector<uint32_t>{CQInput::MOUSE_LBU});
    EXPECT_TRUE(m_kMinimap.m_Log.empty());
    // A right press goes to the selection as it is.
    EXPECT_FALSE(Mouse(CQInput::MOUSE_RBD, 120, 716));
    EXPECT_EQ(m_kMinimap.m_kSelection.m_kInputIds.back(), CQInput::MOUSE_RBD);
    EXPECT_EQ(kAction.m_kPoint.x, FixpFromDouble(2000.0));
    // The action is a local of this test while the selection belongs to the fixture and lives
    // longer, so it must let go of the pointer before the test returns.
    m_kMinimap.m_kSelection.CancelPendingAction();
}

TEST_F(MinimapWidgetTest, APressOutsideTheRectangleMovesNothing)
{
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LBD, 50, 600));
    EXPECT_TRUE(m_kMinimap.m_Log.empty());
    EXPECT_FALSE(m_kMinimap.IsDragging());
}

TEST_F(MinimapWidgetTest, LeavingTheWidgetMakesThePointedPositionInvalid)
{
    Mouse(CQInput::MOUSE_ENTER, 150, 600);
    EXPECT_EQ(m_kMinimap.GetPointedX(), 150.0f);
    Mouse(CQInput::MOUSE_MOVE, 160, 610);
    EXPECT_EQ(m_kMinimap.GetPointedY(), 610.0f);
    // The leave event carries (0, 0), which must not be taken for a position: both coordinates
    // become NO_POSITION instead.
    EXPECT_FALSE(Mouse(CQInput::MOUSE_LEAVE, 0, 0));
    EXPECT_EQ(m_kMinimap.GetPointedX(), uiminimap::NO_POSITION);
    EXPECT_EQ(m_kMinimap.GetPointedY(), uiminimap::NO_POSITION);
    // Events outside the mouse category pass on.
    uint32_t uOther = CQInput::KEY_DOWN;
    EXPECT_TRUE(Post(&uOther));
    float afGround[3];
    // The top-right corner maps to the far corner of the world, 256 x 100 = 25600 both ways. The
    // conversion accepts the right edge, although a press there is refused.
    m_kMinimap.MinimapToGround(356.0f, 500.0f, afGround);
    EXPECT_EQ(afGround[0], 25600.0f);
    EXPECT_EQ(afGround[1], 25600.0f);
    EXPECT_EQ(afGround[2], 40.0f);
}

TEST_F(MinimapWidgetTest, TheRadarCircleFollowsTheFirstSelectedObjectAtItsFirstSize)
{
    const uint32_t* pChange = CGameMap::GetSelChangeEventId();
    const uint32_t* pSelect = CGameMap::GetSelSelectEventId();
    // Checked first, because the posts below would prove nothing with an id that is null or still
    // 0.
    ASSERT_TRUE(pChange && *pChange && pSelect && *pSelect);
    m_kMinimap.m_fWidth = m_kMinimap.m_fHeight = 20000.0f;
    m_kMinimap.m_spRange = MakeRangeTexture(128, 128);
    ASSERT_NE(m_kMinimap.m_spRange, nullptr);

    m_kMinimap.m_kSelection.Replace(Object(5000.0f, 15000.0f, 1000.0));
    EXPECT_FALSE(Post(pChange));
    ASSERT_EQ(m_kMinimap.GetRangeCircles().size(), 1u);
    // Kept to show later that a new selection moves the same circle instead of making another one.
    const int32_t iId = m_kMinimap.GetRadarCircleId();
    // 2 x 1000 x 256 / 20000 = 25.6 pixels across, centred at (64, 64).
    const uiminimap::TRangeCircle& kFirst = m_kMinimap.GetRangeCircles()[0];
    EXPECT_FLOAT_EQ(kFirst.m_fWidth, 25.6f);
    EXPECT_FLOAT_EQ(kFirst.m_fHeight, 25.6f);
    EXPECT_FLOAT_EQ(kFirst.m_fX, 64.0f);
    EXPECT_FLOAT_EQ(kFirst.m_fY, 64.0f);

    // A radar range of 2000 would make the circle 51.2 pixels wide. The width is expected to stay
    // 25.6, and only the centre moves, to 10000 / 20000 x 256 = 128.
    m_kMinimap.m_kSelection.Replace(Object(10000.0f, 10000.0f, 2000.0));
    EXPECT_FALSE(Post(pSelect));
    ASSERT_EQ(m_kMinimap.GetRangeCircles().size(), 1u);
    EXPECT_EQ(m_kMinimap.GetRadarCircleId(), iId);
    EXPECT_FLOAT_EQ(m_kMinimap.GetRangeCircles()[0].m_fWidth, 25.6f);
    EXPECT_FLOAT_EQ(m_kMinimap.GetRangeCircles()[0].m_fX, 128.0f);

    // This object has no radar_range at all, so the circle is removed and the id falls back to -1.
    m_kMinimap.m_kSelection.Replace(Object(10000.0f, 10000.0f, 0.0));
    Post(pChange);
    EXPECT_TRUE(m_kMinimap.GetRangeCircles().empty());
    EXPECT_EQ(m_kMinimap.GetRadarCircleId(), -1);
}

TEST_F(MinimapWidgetTest, WithoutTheRangeTextureNoCircleIsMade)
{
    // The same object gets a circle in the test above. Here m_spRange is still null, so the widget
    // must neither add a circle nor keep an id.
    m_kMinimap.m_kSelection.Replace(Object(5000.0f, 15000.0f, 1000.0));
    Post(CGameMap::GetSelChangeEventId());
    EXPECT_TRUE(m_kMinimap.GetRangeCircles().empty());
    EXPECT_EQ(m_kMinimap.GetRadarCircleId(), -1);
}

TEST_F(MinimapWidgetTest, TheCameraMarkerStaysInsideTheWidget)
{
    m_kMinimap.SetVisibility(UI_SHOWN);
    struct TCase
    {
        float fX, fY;
        int32_t iX, iY;
    };
    // Without a marker texture the halves are 0: the whole rectangle.
    const TCase aCases[] = {
        {1000.0f, 2000.0f, 110, 736}, {-5000.0f, 30000.0f, 100, 500}, {1050.0f, 1990.0f, 110, 736},
    };
    // The second case is held at the edges: x would be 100 - 50 = 50 and becomes 100, y would be
    // 756 - 300 = 456 and becomes 500. In the third, 110.5 and 736.1 end as the whole pixels 110
    // and 736.
    for (const TCase& c : aCases) {
        m_kMinimap.m_afGround[0] = c.fX;
        m_kMinimap.m_afGround[1] = c.fY;
        m_kMinimap.UpdateCameraMarker();
        EXPECT_EQ(m_kMinimap.GetMarkerX(), c.iX) << c.fX;
        EXPECT_EQ(m_kMinimap.GetMarkerY(), c.iY) << c.fY;
    }
    // A view that misses the ground leaves the marker where it was.
    m_kMinimap.m_bGround = false;
    // Had this point been used, the marker would stand at 100 + 200 = 300. It keeps the 110 of the
    // last case.
    m_kMinimap.m_afGround[0] = 20000.0f;
    m_kMinimap.UpdateCameraMarker();
    EXPECT_EQ(m_kMinimap.GetMarkerX(), 110);
}

namespace
{
// Counts the object layer's rebuilds (each asks for the local faction first).
class CountingMinimap : public TestMinimap
{
public:
    int m_iRebuilds = 0;

protected:
    // Serves as the rebuild counter, so the count is right only while a rebuild asks for the
    // detection state exactly once.
    bool GetLocalDetection(bool& bDetection) override
    {
        ++m_iRebuilds;
        bDetection = false;
        return false;
    }
};
}  // namespace

TEST(MinimapLayerPeriod, TheLayerIsRebuiltOnceTheElapsedTimeExceedsThreeQuartersOfASecond)
{
    CountingMinimap kMinimap;
    // Comes before the updates, so that there is a layer to rebuild. It does not count as a
    // rebuild itself, as the 0 below shows.
    kMinimap.CreateLayer();
    kMinimap.Update(0.5f);
    // 0.5 and 0.25 are exact in binary, so the sum is exactly 0.75. The expected 0 shows that the
    // limit must be exceeded, not just reached.
    kMinimap.Update(0.25f);
    EXPECT_EQ(kMinimap.m_iRebuilds, 0);
    kMinimap.Update(0.01f);
    EXPECT_EQ(kMinimap.m_iRebuilds, 1);
    // The sum starts again from 0.
    kMinimap.Update(0.7f);
    // Without the restart the sum would be 0.76 + 0.7 = 1.46 and would rebuild here. From 0 it is
    // 0.7, and the next 0.1 takes it past the limit.
    EXPECT_EQ(kMinimap.m_iRebuilds, 1);
    kMinimap.Update(0.1f);
    EXPECT_EQ(kMinimap.m_iRebuilds, 2);
}
