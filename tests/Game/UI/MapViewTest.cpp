// The map view's click, double-click, rectangle and lasso selection with
// their pre-selection marks, over a small world of plain map objects whose
// x and y are their screen pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Src/Common/App/CBaseDesktop.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Camera/CameraController.h"
#include "Src/Game/UI/CBaseMapUI.h"
#include "Src/Game/UI/CBaseSelectionUI.h"
#include "Src/Game/UI/CBaseUI.h"
#include "library/foundation/TFixp.h"
#include "library/shell/CQInput.h"
#include "tests/RecordingGameSelection.h"
#include "tests/foundation/TestFilesScope.h"

// Drag windows that read an object's x and y as its screen point.
class CFlatRectSelectionUI : public CRectSelectionUI
{
    QCLASS_DECLARE(CFlatRectSelectionUI)
public:
    // Ignores the camera, so no projection is involved. The casts to int32_t drop any fraction,
    // which changes nothing for the whole-number positions that Add sets.
    bool ContainsObject(CMapObject* pObject, NiCamera*) override
    {
        const Vec3& p = pObject->GetPosition();
        return ContainsPoint(int32_t(FixpDetail::ToFloat(p.x)), int32_t(FixpDetail::ToFloat(p.y)));
    }
};
// The registered name has to match the Class entry that the fixture writes into
// selection_rect.ini. The lasso class below is tied to selection_lasso.ini in the same way.
QCLASS_REGISTER(CFlatRectSelectionUI, CRectSelectionUI)

class CFlatLassoSelectionUI : public CLassoSelectionUI
{
    QCLASS_DECLARE(CFlatLassoSelectionUI)
public:
    bool ContainsObject(CMapObject* pObject, NiCamera*) override
    {
        const Vec3& p = pObject->GetPosition();
        return ContainsPoint(int32_t(FixpDetail::ToFloat(p.x)), int32_t(FixpDetail::ToFloat(p.y)));
    }
};
QCLASS_REGISTER(CFlatLassoSelectionUI, CLassoSelectionUI)

namespace
{
// LOCAL is what the view reports as the player's own faction; ENEMY only has to differ from it.
constexpr int LOCAL = 1, ENEMY = 2;

// Map objects are counted: the world holds one reference to each, and ends
// each (Done lets go of its variable chain) before releasing it.
struct MapObjectRelease
{
    // Balances the AddRef in MapViewTest::Add. A unique_ptr does not call its deleter for null, so
    // a moved-from entry needs no check here.
    void operator()(CMapObject* p) const
    {
        p->Done();
        p->Release();
    }
};

struct TWorldObject
{
    std::unique_ptr<CMapObject, MapObjectRelease> spObject;
    int iType;  // stands for the definition
    // Honoured by CollectVisible alone; PickObject and CollectSameType return hidden objects too.
    bool bVisible;
};

class FlatMapView : public CBaseMapUI
{
public:
    // Borrowed from the fixture, which sets it after Create. The overrides below dereference it
    // unchecked, so it must be set before the first mouse event.
    std::vector<TWorldObject>* m_pWorld = nullptr;
    RecordingGameSelection m_kSelection;
    // The clock moves only when a test changes it. Tests add a second or more between unrelated
    // clicks so that they don't pair up as a double click.
    float m_fNow = 10.0f;
    bool m_bFree = false;

protected:
    // Gives the objects in the order they were added, which is the order the expected lists
    // follow.
    void CollectVisible(std::vector<CMapObject*>& kOut) override
    {
        for (TWorldObject& o : *m_pWorld)
            if (o.bVisible)
                kOut.push_back(o.spObject.get());
    }
    // Within 5 pixels of the click, visible or not.
    CMapObject* PickObject(int32_t iX, int32_t iY) override
    {
        for (TWorldObject& o : *m_pWorld)
        {
            const Vec3& p = o.spObject->GetPosition();
            if (std::fabs(FixpDetail::ToFloat(p.x) - iX) <= 5 && std::fabs(FixpDetail::ToFloat(p.y) - iY) <= 5)
                return o.spObject.get();
        }
        return nullptr;
    }
    // The map's iterator within 3000 units, all factions and states.
    void CollectSameType(CMapObject* pObject, std::vector<CMapObject*>& kOut) override
    {
        const Vec3& c = pObject->GetPosition();
        for (TWorldObject& o : *m_pWorld)
        {
            const Vec3& p = o.spObject->GetPosition();
            const double dX = FixpDetail::ToFloat(p.x) - FixpDetail::ToFloat(c.x);
            const double dY = FixpDetail::ToFloat(p.y) - FixpDetail::ToFloat(c.y);
            // Squares are compared, so no root is needed. An offset of 1900,900 gives 4,420,000,
            // within 9,000,000, while one of 3100,0 gives 9,610,000 and is left out.
            if (dX * dX + dY * dY <= 3000.0 * 3000.0)
                kOut.push_back(o.spObject.get());
        }
    }
    bool IsSameDefinition(CMapObject* pA, CMapObject* pB) override { return TypeOf(pA) == TypeOf(pB); }
    int GetLocalFaction() override { return LOCAL; }
    bool IsFreeSelection() override { return m_bFree; }
    float GetClockTime() override { return m_fNow; }
    CGameSelection* GetSelection() override { return &m_kSelection; }

private:
    int TypeOf(CMapObject* pObject)
    {
        for (TWorldObject& o : *m_pWorld)
            if (o.spObject.get() == pObject)
                return o.iType;
        // Any object outside the world gets -1, so two such objects would compare as the same
        // definition.
        return -1;
    }
};

class MapViewTest : public ::testing::Test
{
protected:
    // The two layouts put the flat drag windows in place of the usual ones, so boxes and lassos
    // read the same x and y that PickObject does.
    MapViewTest() : m_kDisk("mapview", "DATA/")
    {
        m_kDisk.Write("db/ui/old/selection_rect.ini",
                      "[selection_rect]\n  Class = sid: CFlatRectSelectionUI\n[/]\n");
        m_kDisk.Write("db/ui/old/selection_lasso.ini",
                      "[selection_lasso]\n  Class = sid: CFlatLassoSelectionUI\n[/]\n");
        // Screen and virtual size are equal and the view covers both, so event coordinates, view
        // pixels and world x and y share one scale.
        m_kDesktop.SetSize(4000, 4000);
        m_kDesktop.SetVirtualSize(4000, 4000);
        m_pView = new FlatMapView;
        m_pView->Create(nullptr, 0, 0, 4000, 4000, 900);
        m_pView->SetDesktop(&m_kDesktop);
        m_pView->m_pWorld = &m_kWorld;
    }
    // This body runs before any member is destroyed. m_kWorld is declared after m_kDesktop and
    // would otherwise go first; clearing the desktop here removes the view while the objects in
    // its selection still exist.
    ~MapViewTest() override { m_kDesktop.DestroyAll(); }

    // Returns a borrowed pointer; m_kWorld owns the object. The pointer stays good when the vector
    // grows, since only the owning entries move. In these tests a movable object plays a unit and
    // any other a building.
    CMapObject* Add(int iX, int iY, int iFaction, bool bMovable, int iType = 0, bool bVisible = true)
    {
        std::unique_ptr<CMapObject, MapObjectRelease> spObject(new CMapObject);
        // Takes the one reference that MapObjectRelease later drops.
        spObject->AddRef();
        spObject->SetPositionField(Vec3{FixpDetail::FromFloat(float(iX)), FixpDetail::FromFloat(float(iY)),
                                        FixpDetail::FromFloat(0.0f)});
        spObject->SetFactionIndex(uint8_t(iFaction));
        if (bMovable)
            spObject->SetInt(CQSID("movable", true), 1);
        CMapObject* p = spObject.get();
        m_kWorld.push_back({std::move(spObject), iType, bVisible});
        return p;
    }
    // The event is built from the address of uId, which as a parameter lives until OnEvent has
    // returned.
    void Mouse(uint32_t uId, int iX, int iY, uint32_t uFlags)
    {
        CQInput::CEvent kEvent(&uId);
        kEvent.m_iX = iX;
        kEvent.m_iY = iY;
        kEvent.m_uFlags = uFlags;
        m_pView->OnEvent(&kEvent);
    }
    void Key(uint32_t uId, int iKey)
    {
        CQInput::CEvent kEvent(&uId, iKey);
        m_pView->OnEvent(&kEvent);
    }
    // Press and release share one point and one clock time, so the gap between two clicks is just
    // what the test adds to m_fNow.
    void Click(int iX, int iY, uint32_t uFlags = 0)
    {
        Mouse(CQInput::MOUSE_LBD, iX, iY, uFlags);
        Mouse(CQInput::MOUSE_LBU, iX, iY, uFlags);
    }
    // Down, a move to each point, up at the last.
    void Drag(const std::vector<std::pair<int, int>>& kPoints, uint32_t uFlags = 0)
    {
        // kPoints must not be empty, as front and back are read unchecked. The release repeats the
        // last point, so a list of one point amounts to a click.
        Mouse(CQInput::MOUSE_LBD, kPoints.front().first, kPoints.front().second, uFlags);
        for (size_t i = 1; i < kPoints.size(); ++i)
            Mouse(CQInput::MOUSE_MOVE, kPoints[i].first, kPoints[i].second, uFlags);
        Mouse(CQInput::MOUSE_LBU, kPoints.back().first, kPoints.back().second, uFlags);
    }
    // The order counts: tests compare the result with a list element by element.
    std::vector<CMapObject*> Selected() { return m_pView->m_kSelection.Objects(); }

    TestDiskFiles m_kDisk;
    CBaseDesktop m_kDesktop;
    std::vector<TWorldObject> m_kWorld;
    FlatMapView* m_pView = nullptr;  // the desktop's
};

using Objects = std::vector<CMapObject*>;

TEST_F(MapViewTest, TwoReleasesWithinADoubleClickSelectOwnUnitsOfTheTypeWithin3000)
{
    CMapObject* pUnit = Add(100, 100, LOCAL, true, 1);
    CMapObject* pNear = Add(2000, 1000, LOCAL, true, 1);
    Add(3200, 100, LOCAL, true, 1);          // 3,100 away
    Add(300, 300, LOCAL, true, 2);           // another type
    Add(400, 400, ENEMY, true, 1);           // an enemy of the type
    CMapObject* pDead = Add(500, 500, LOCAL, true, 1);
    pDead->SetStateBits(CMapObject::STATE_DEAD);
    // The gap is the time between the two releases. At 0.25 they make a double click and at 0.35
    // two single ones, so the limit lies between.
    struct
    {
        float fGap;
        Objects kExpected;
    } const akCases[] = {{0.25f, {pUnit, pNear}}, {0.35f, {pUnit}}};
    for (const auto& c : akCases)
    {
        SCOPED_TRACE(c.fGap);
        m_pView->m_kSelection.Clear();
        // Keeps the first click of a case from pairing with the last click of the case before.
        m_pView->m_fNow += 5.0f;
        Click(100, 100);
        m_pView->m_fNow += c.fGap;
        Click(100, 100);
        EXPECT_EQ(Selected(), c.kExpected);
    }
}

TEST_F(MapViewTest, ControlClickSelectsTheTypeAsADoubleClickDoes)
{
    CMapObject* pUnit = Add(100, 100, LOCAL, true, 1);
    CMapObject* pOther = Add(900, 100, LOCAL, true, 1);
    Click(100, 100, CQInput::FLAG_CONTROL);
    EXPECT_EQ(Selected(), (Objects{pUnit, pOther}));
    // A building is never selected by type.
    CMapObject* pBuilding = Add(1500, 1500, LOCAL, false, 3);
    // Of the same type and only 200 pixels away, so distance and definition would both let it in;
    // not being a unit is what keeps it out.
    Add(1700, 1500, LOCAL, false, 3);
    m_pView->m_fNow += 1.0f;
    Click(1500, 1500, CQInput::FLAG_CONTROL);
    EXPECT_EQ(Selected(), (Objects{pBuilding}));
}

TEST_F(MapViewTest, ShiftClicksAddAndRemoveOnlyWithinTheSelectionsKind)
{
    CMapObject* pUnit = Add(100, 100, LOCAL, true);
    CMapObject* pSecond = Add(200, 100, LOCAL, true);
    Add(300, 300, LOCAL, false);  // an own building
    Click(100, 100);
    m_pView->m_fNow += 1.0f;
    Click(200, 100, CQInput::FLAG_SHIFT);
    EXPECT_EQ(Selected(), (Objects{pUnit, pSecond}));
    m_pView->m_fNow += 1.0f;
    // The building is the player's own and is hit squarely, but the selection holds units, so
    // shift neither adds it nor clears them.
    Click(300, 300, CQInput::FLAG_SHIFT);
    EXPECT_EQ(Selected(), (Objects{pUnit, pSecond}));
    m_pView->m_fNow += 1.0f;
    // The unit is already selected, so this shift click takes it out and leaves the other.
    Click(100, 100, CQInput::FLAG_SHIFT);
    EXPECT_EQ(Selected(), (Objects{pSecond}));
}

TEST_F(MapViewTest, EmptyGroundClearsUnlessShiftIsHeld)
{
    CMapObject* pUnit = Add(100, 100, LOCAL, true);
    Add(700, 700, LOCAL, true, 0, false);  // not offered by the view
    Click(100, 100);
    m_pView->m_fNow += 1.0f;
    Click(2000, 2000, CQInput::FLAG_SHIFT);
    EXPECT_EQ(Selected(), (Objects{pUnit}));
    m_pView->m_fNow += 1.0f;
    // PickObject does return the hidden unit here, yet the click counts as empty ground: a pick is
    // accepted only if CollectVisible offers it too.
    Click(700, 700);
    EXPECT_TRUE(Selected().empty());
    // Two for three clicks: the shift click on empty ground left the selection as it was.
    EXPECT_EQ(m_pView->m_kSelection.m_iNotifications, 2);
}

TEST_F(MapViewTest, AMoveOfTenPixelsIsAClickAndElevenADrag)
{
    CMapObject* pUnit = Add(100, 100, LOCAL, true);
    // Ten pixels on each axis, about 14 along the diagonal, still make a click, so the limit
    // applies per axis and not to the distance.
    Drag({{95, 95}, {105, 105}});
    EXPECT_EQ(Selected(), (Objects{pUnit}));  // picked at the release point
    m_pView->m_fNow += 1.0f;
    m_pView->m_kSelection.Clear();
    Drag({{1000, 1000}, {1011, 1000}});  // a drag over nothing
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(m_pView->IsDragging());
    EXPECT_EQ(m_pView->GetDragWindow(0), nullptr);
}

TEST_F(MapViewTest, ABoxMarksOwnUnitsBeforeBuildingsAndOneOfSeveralBuildings)
{
    CMapObject* pA = Add(100, 100, LOCAL, true);
    CMapObject* pB = Add(200, 150, LOCAL, true);
    // Inside the first box, but the two units there take precedence and it gets no mark.
    Add(150, 200, LOCAL, false);
    CMapObject* pEnemy1 = Add(1100, 1100, ENEMY, false);
    // Inside the second box along with pEnemy1. With no unit there, just one building is taken,
    // the first that was added.
    Add(1200, 1150, ENEMY, false);
    Add(1900, 1900, LOCAL, true);  // outside both boxes

    // Press, move and release are sent one by one here so that the marks can be read while the
    // button is down.
    Mouse(CQInput::MOUSE_LBD, 50, 50, 0);
    Mouse(CQInput::MOUSE_MOVE, 300, 300, 0);
    ASSERT_TRUE(m_pView->IsDragging());
    EXPECT_EQ(m_pView->GetMarks(), (Objects{pA, pB}));
    m_pView->UpdateMarks(7.5f);
    EXPECT_EQ(m_pView->GetMarksTime(), 7.5f);
    Mouse(CQInput::MOUSE_LBU, 300, 300, 0);
    EXPECT_EQ(Selected(), (Objects{pA, pB}));
    // The release turns the marks into the selection and leaves none behind.
    EXPECT_TRUE(m_pView->GetMarks().empty());

    m_pView->m_fNow += 1.0f;
    Drag({{1050, 1050}, {1300, 1300}});
    EXPECT_EQ(Selected(), (Objects{pEnemy1}));
}

// The moves reach the view once a frame: a slow frame gives the release
// with no move, or only one short of it, after the press. The drag still
// ends at the release point.
TEST_F(MapViewTest, ADragEndsAtTheReleasePointWhateverMovesCameBefore)
{
    // The partial move to 150,150 in the second case covers this unit only; the other two come in
    // with the release at 300,300.
    CMapObject* pNear = Add(100, 100, LOCAL, true);
    CMapObject* pFar = Add(250, 250, LOCAL, true);
    CMapObject* pBelow = Add(150, 250, LOCAL, true);  // inside the square, outside its upper right half
    struct
    {
        uint32_t uFlags;
        std::vector<std::pair<int, int>> kMoves;
        Objects kExpected;
    } const akCases[] = {
        {0, {}, {pNear, pFar, pBelow}},
        {0, {{150, 150}}, {pNear, pFar, pBelow}},
        // A lasso around the square whose last corner only the release gives.
        {CQInput::FLAG_ALT, {{300, 60}, {300, 300}}, {pNear, pFar, pBelow}},
    };
    for (const auto& c : akCases)
    {
        // The number of moves, 0, 1 or 2, tells the cases apart in a failure message.
        SCOPED_TRACE(c.kMoves.size());
        m_pView->m_kSelection.Clear();
        m_pView->m_fNow += 1.0f;
        // The flag on the mouse events and the Alt key event are sent together, with the key down
        // before the press and up after the release.
        const bool bLasso = c.uFlags & CQInput::FLAG_ALT;
        if (bLasso)
            Key(CQInput::KEY_DOWN, CQInput::KEY_ALT);
        Mouse(CQInput::MOUSE_LBD, bLasso ? 60 : 50, bLasso ? 60 : 50, c.uFlags);
        for (auto [iX, iY] : c.kMoves)
            Mouse(CQInput::MOUSE_MOVE, iX, iY, c.uFlags);
        // The lasso is released at 60,300, the fourth corner of the square. Without that point the
        // path would close as the triangle 60,60 to 300,60 to 300,300, which leaves out pBelow at
        // 150,250.
        Mouse(CQInput::MOUSE_LBU, bLasso ? 60 : 300, 300, c.uFlags);
        if (bLasso)
            Key(CQInput::KEY_UP, CQInput::KEY_ALT);
        EXPECT_EQ(Selected(), c.kExpected);
        EXPECT_FALSE(m_pView->IsDragging());
    }
}

TEST_F(MapViewTest, ShiftDragAddsOnlyTheSelectionsKindAndKeepsTheRest)
{
    CMapObject* pA = Add(100, 100, LOCAL, true);
    CMapObject* pB = Add(1100, 1100, LOCAL, true);
    Add(1150, 1150, LOCAL, false);
    Click(100, 100);
    m_pView->m_fNow += 1.0f;
    // The box holds a unit and a building. Only the unit joins, and pA, far outside the box, stays
    // because shift adds instead of replacing.
    Drag({{1050, 1050}, {1300, 1300}}, CQInput::FLAG_SHIFT);
    EXPECT_EQ(Selected(), (Objects{pA, pB}));
}

TEST_F(MapViewTest, AltDrawsALassoThatSelectsWhatItEncloses)
{
    CMapObject* pInside = Add(150, 150, LOCAL, true);
    Add(400, 150, LOCAL, true);  // right of the triangle
    Key(CQInput::KEY_DOWN, CQInput::KEY_ALT);
    Mouse(CQInput::MOUSE_LBD, 100, 100, CQInput::FLAG_ALT);
    // The mode is settled by the press, before any move. Both drag windows exist from then on, but
    // only the one in use is shown.
    EXPECT_EQ(m_pView->GetDragMode(), CBaseMapUI::DRAG_LASSO);
    ASSERT_NE(m_pView->GetDragWindow(CBaseMapUI::DRAG_LASSO), nullptr);
    ASSERT_NE(m_pView->GetDragWindow(CBaseMapUI::DRAG_RECT), nullptr);
    EXPECT_TRUE(m_pView->GetDragWindow(CBaseMapUI::DRAG_LASSO)->IsShown());
    EXPECT_FALSE(m_pView->GetDragWindow(CBaseMapUI::DRAG_RECT)->IsShown());
    // With the press at 100,100 the path runs round a square from 100 to 300 and stops ten pixels
    // short of its start. The gap is closed for the test of what lies inside: 150,150 is in,
    // 400,150 is out.
    for (auto [iX, iY] : {std::pair{300, 100}, {300, 300}, {100, 300}, {100, 110}})
        Mouse(CQInput::MOUSE_MOVE, iX, iY, CQInput::FLAG_ALT);
    Mouse(CQInput::MOUSE_LBU, 100, 110, CQInput::FLAG_ALT);
    EXPECT_EQ(Selected(), (Objects{pInside}));
    Key(CQInput::KEY_UP, CQInput::KEY_ALT);
    m_pView->m_fNow += 1.0f;
    // With Alt up again, a plain press goes back to the rectangle.
    Mouse(CQInput::MOUSE_LBD, 100, 100, 0);
    EXPECT_EQ(m_pView->GetDragMode(), CBaseMapUI::DRAG_RECT);
    // Ends the press so that none is pending when the fixture is torn down.
    Mouse(CQInput::MOUSE_LBU, 100, 100, 0);
}

TEST_F(MapViewTest, NoDragStartsWhileDragSelectionIsOff)
{
    Add(100, 100, LOCAL, true);
    m_pView->SetDragSelectionEnabled(false);
    Mouse(CQInput::MOUSE_LBD, 50, 50, 0);
    // A move of 250 pixels is far past the ten that still count as a click, so only the switch
    // holds the drag back.
    Mouse(CQInput::MOUSE_MOVE, 300, 300, 0);
    EXPECT_FALSE(m_pView->IsDragging());
    EXPECT_TRUE(m_pView->GetMarks().empty());
}

// Speed keys read and write m_fSpeed through these two overrides, so a test sees the result of a
// key directly.
class SpeedMapView : public CMapUI
{
public:
    float m_fSpeed = 1.0f;

protected:
    bool GetGameSpeed(float& fSpeed) override
    {
        fSpeed = m_fSpeed;
        return true;
    }
    void SetGameSpeed(float fSpeed) override { m_fSpeed = fSpeed; }
};

TEST(MapUISpeedKeys, AddSubtractAndMultiplyScaleAndResetTheSpeed)
{
    RecordingGameSelection kSelection;
    // The current selection is global while kSelection is a local, so the pointer is reset at the
    // end of the test.
    CGameSelection::SetCurrent(&kSelection);
    SpeedMapView kView;
    // Speed keys act on release. OnEvent returns false once an event has been taken, either by the
    // view or by the selection.
    auto KeyUp = [&](int iKey) {
        uint32_t uId = CQInput::KEY_UP;
        CQInput::CEvent kEvent(&uId, iKey);
        return kView.OnEvent(&kEvent);
    };
    EXPECT_FALSE(KeyUp(CMapUI::KEY_ADD));
    EXPECT_FLOAT_EQ(kView.m_fSpeed, 1.25f);
    EXPECT_FALSE(KeyUp(CMapUI::KEY_SUBTRACT));
    EXPECT_FALSE(KeyUp(CMapUI::KEY_SUBTRACT));
    // Each step is a factor of 1.25: 1.0 goes up to 1.25, then down to 1.0 and on to 0.8.
    EXPECT_FLOAT_EQ(kView.m_fSpeed, 0.8f);
    EXPECT_FALSE(KeyUp(CMapUI::KEY_MULTIPLY));
    EXPECT_FLOAT_EQ(kView.m_fSpeed, 1.0f);
    // The selection hears of every event first and may take it.
    kSelection.m_bConsumeInput = true;
    EXPECT_FALSE(KeyUp(CMapUI::KEY_ADD));
    // The speed stays put because the selection took the key before the view could act on it.
    EXPECT_FLOAT_EQ(kView.m_fSpeed, 1.0f);
    // Four keys that changed the speed and the one that was taken; the selection saw them all.
    EXPECT_EQ(kSelection.m_kInputIds.size(), 5u);
    CGameSelection::SetCurrent(nullptr);
}

TEST(DefaultLayouts, TheMapViewAndBothDragWindowsLoadFromTheData)
{
    TestFilesScope kScope;
    // Mounts the data folder two levels above the test data as DATA/, so the shipped layouts are
    // loaded and not ones written by the test.
    kScope.m_Files.AddContainer(
        new CQWinContainer("DATA/", (std::string(QUANDOR_TEST_DATA) + "/../../data").c_str()));
    CBaseDesktop kDesktop;
    kDesktop.SetSize(1024, 768);
    kDesktop.SetVirtualSize(1024, 768);
    CQWndUI* pMap = kDesktop.LoadLayout("map", true);
    ASSERT_NE(pMap, nullptr);
    EXPECT_NE(CMapUI::DynamicCast(pMap), nullptr);
    // The layout fills the desktop, so the expected size follows from the 1024 by 768 set above.
    EXPECT_EQ(pMap->GetRect(), (CQWnd::TRect{0, 0, 1024, 768}));
    // Loading the layout is enough to make the view current; no further call is needed.
    EXPECT_EQ(GetCurrentMapView(), pMap);
    ASSERT_EQ(pMap->GetChildren().size(), 1u);
    EXPECT_NE(CBaseUI::DynamicCast(pMap->GetChildren()[0]), nullptr);
    // The input window lets every click through to the map view.
    EXPECT_EQ(pMap->WidgetAt(500, 400), pMap);
    CQWndUI* pRect = kDesktop.LoadLayout("selection_rect", true);
    ASSERT_NE(CRectSelectionUI::DynamicCast(pRect), nullptr);
    EXPECT_GT(pRect->GetBackColor().g, 0.5f);
    EXPECT_NE(CLassoSelectionUI::DynamicCast(kDesktop.LoadLayout("selection_lasso", true)), nullptr);
    kDesktop.DestroyAll();
    // A destroyed map view must not stay registered as the current one, or callers would be left
    // with a dangling pointer.
    EXPECT_EQ(GetCurrentMapView(), nullptr);
}

// Declared ahead because the record needs the function's address, the class returns the record,
// and the function's body needs the complete class.
CQObject* CreateEdgeScrollTestOperator();
// A class record of the test's own, outside the registry.
TClassRecord s_EdgeScrollTestRecord = {"EdgeScrollTestOperator", &CreateEdgeScrollTestOperator,
                                       &CCameraController::COperator::s_ClassRecord, 0, 0, nullptr};

// An operator that allows edge scrolling or not, as the test says.
class EdgeScrollTestOperator : public CCameraController::COperator
{
public:
    // The same record that the test hands to AddOperator and SetActiveOperator.
    const TClassRecord* GetClass() const override { return &s_EdgeScrollTestRecord; }
    bool Update(float, TCameraState&) override { return false; }
    void GetSpeeds(float& fMove, float& fPitch, float& fYaw) override { fMove = fPitch = fYaw = 0.0f; }
    void ComputeEye(const TCameraState& kState, Point3& kEye) override { kEye = kState.m_kEye; }
    bool AllowsEdgeScroll() override { return m_bAllows; }
    void SetDefaults() override {}

    // Changed by the test while the operator is active; AllowsEdgeScroll reads it at each call.
    bool m_bAllows = true;
};

CQObject* CreateEdgeScrollTestOperator()
{
    return new EdgeScrollTestOperator;
}

TEST(MapViewRadToDeg, ConvertsInDouble)
{
    // These compare for exact equality, with no tolerance, so a result even one float step away
    // fails. Rounding the angle or the factor to float before multiplying could cause that.
    EXPECT_EQ(RadToDeg(3.14159265358979323846), 180.0f);
    EXPECT_EQ(RadToDeg(-1.5707963267948966), -90.0f);
    EXPECT_EQ(RadToDeg(1.0), 57.29577951308232f);
    EXPECT_EQ(RadToDeg(0.0), 0.0f);
}

TEST(MapViewEdgeScroll, TheDirectionReachesTheControllerOnlyWhileItsOperatorAllowsIt)
{
    CCameraController kController(nullptr);
    // With no operator there is nothing to refuse, and the direction goes through.
    SetEdgeScroll(kController, 1.0f, -1.0f);  // no operator
    EXPECT_EQ(kController.GetEdgeScrollX(), 1.0f);
    EXPECT_EQ(kController.GetEdgeScrollY(), -1.0f);
    kController.AddOperator(&s_EdgeScrollTestRecord, "edge");
    ASSERT_TRUE(kController.SetActiveOperator(&s_EdgeScrollTestRecord));
    // The cast holds because the active operator was made from this test's own record.
    auto* pOperator = static_cast<EdgeScrollTestOperator*>(kController.GetActiveOperatorObject());
    SetEdgeScroll(kController, -1.0f, 0.0f);
    EXPECT_EQ(kController.GetEdgeScrollX(), -1.0f);
    EXPECT_EQ(kController.GetEdgeScrollY(), 0.0f);
    // The controller has a switch of its own beside the operator's answer, and either one is
    // enough to block. A blocked call keeps the old direction, here -1 and 0, and does not reset
    // it to zero.
    kController.SetEdgeScrollAllowed(false);
    SetEdgeScroll(kController, 1.0f, 1.0f);
    EXPECT_EQ(kController.GetEdgeScrollX(), -1.0f);
    kController.SetEdgeScrollAllowed(true);
    // The controller's switch is on again, so this time only the operator refuses.
    pOperator->m_bAllows = false;
    SetEdgeScroll(kController, 1.0f, 1.0f);
    EXPECT_EQ(kController.GetEdgeScrollX(), -1.0f);
    EXPECT_EQ(kController.GetEdgeScrollY(), 0.0f);
}

TEST(BaseUIInput, GoesToTheSelectionOnlyWhileItHasMembers)
{
    RecordingGameSelection kSelection;
    CGameSelection::SetCurrent(&kSelection);
    kSelection.m_bConsumeInput = true;
    CBaseUI kWindow;
    uint32_t uId = CQInput::MOUSE_LBU;
    CQInput::CEvent kEvent(&uId);
    // The selection would take the event but is empty, so it is never asked, and true reports the
    // event as not taken.
    EXPECT_TRUE(kWindow.OnEvent(&kEvent));
    EXPECT_TRUE(kSelection.m_kInputIds.empty());
    CMapObject* pObject = new CMapObject;
    pObject->AddRef();
    kSelection.Add(pObject);
    // The same event now reaches the selection, which has a member and takes it, so the result
    // turns to false.
    EXPECT_FALSE(kWindow.OnEvent(&kEvent));
    EXPECT_EQ(kSelection.m_kInputIds.size(), 1u);
    CGameSelection::SetCurrent(nullptr);
    // As in MapObjectRelease, Done comes before the reference from AddRef is given back.
    pObject->Done();
    pObject->Release();
}
}  // namespace
