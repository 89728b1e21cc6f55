#pragma once
// The window over the map: left clicks and drags become selection changes,
// a drag shows its selection window and marks what it would select. CMapUI
// is the running game's view: it offers only mouse-targetable actors and
// treats other factions' actors as foreign.
#include <cstdint>
#include <vector>

#include "Src/Common/Map/CMapObjIterator.h"
#include "library/shell/draw/CQWndUI.h"

class CBaseSelectionUI;
class CCameraController;
class CMapObject;
class CGameSelection;
class NiCamera;

// Every map object whose model's world bound lies at least partly inside the
// camera's frustum (all six planes); an object without a model is never
// visible. The camera is the application's unless one is given.
class CVisibleObjIterator : public CMap::CObjIterator
{
    QCLASS_DECLARE(CVisibleObjIterator)
public:
    explicit CVisibleObjIterator(NiCamera* pCamera = nullptr);
    static CQObject* Create();
    bool Accept(CMapObject* pObject) override;

private:
    NiCamera* m_pCamera;  // not held
};

// The map's game objects that are actors a mouse can target (no non-zero
// "no_mouse_targetable"), in the map's order.
class CGameObjIterator : public CMap::CObjIterator
{
public:
    CGameObjIterator();
    CMapObject* Next() override;

private:
    // The actors as the first Next found them.
    std::vector<CMapObject*> m_kActors;
    size_t m_uNext = 0;
    bool m_bCollected = false;
};

class CBaseMapUI : public CQWndUI
{
    QCLASS_DECLARE(CBaseMapUI)
public:
    // Kinds of objects for selection.
    enum : int
    {
        KIND_IMMOBILE = 0,
        KIND_MOVABLE = 1,
        KIND_FOREIGN = 2,
        KIND_NONE = -1,
    };
    enum : int
    {
        DRAG_RECT = 0,
        DRAG_LASSO = 1,
    };
    static constexpr float DOUBLE_CLICK_TIME = 0.3f;
    static constexpr float SAME_TYPE_RADIUS = 3000.0f;
    // A drag no larger than this in both directions is a click (pixels).
    static constexpr int32_t CLICK_SIZE = 10;

    CBaseMapUI();
    ~CBaseMapUI() override;

    bool OnEvent(CQEvent* pEvent) override;
    bool ChildrenReady() override;
    void SetDesktop(CQUIDesktop* pDesktop) override;

    virtual CMap::CObjIterator* CreateVisibleIterator();
    virtual void UpdateMarks(float fTime);
    // 1 for an object with a non-zero "movable", else 0.
    virtual int Classify(CMapObject* pObject);

    void SetDragSelectionEnabled(bool bEnabled) { m_bDragSelection = bEnabled; }
    bool IsDragSelectionEnabled() const { return m_bDragSelection; }
    void SetDefaultDragMode(int iMode) { m_iDefaultMode = iMode; }
    bool IsDragging() const { return m_bDragging; }
    int GetDragMode() const { return m_iDragMode; }
    CBaseSelectionUI* GetDragWindow(int iMode) const { return m_apDragWindows[iMode & 1]; }
    const std::vector<CMapObject*>& GetMarks() const { return m_kMarks; }
    float GetMarksTime() const { return m_fMarksTime; }

protected:
    // The world as the view reads it; the defaults read the application and
    // its map, tests give their own.
    virtual void CollectVisible(std::vector<CMapObject*>& kOut);
    // The object at the screen pixel (the application picks in pixels).
    virtual CMapObject* PickObject(int32_t iX, int32_t iY);
    virtual bool IsSameDefinition(CMapObject* pA, CMapObject* pB);
    // Own, living objects of the same definition near the object.
    virtual void CollectSameType(CMapObject* pObject, std::vector<CMapObject*>& kOut);
    virtual int GetLocalFaction();
    virtual bool IsFreeSelection() { return false; }
    virtual float GetClockTime();
    virtual CGameSelection* GetSelection();

    // Classify with the foreign rule.
    int KindOf(CMapObject* pObject);

private:
    void StartDrag(int32_t iX, int32_t iY);
    void EndDrag();
    // Both drag windows to the point, then the pre-selection.
    void ExtendDrag(int32_t iX, int32_t iY);
    void UpdatePreSelection();
    void FinishSelection(int32_t iX, int32_t iY);
    void SelectByClick(CMapObject* pObject);
    void SetMark(CMapObject* pObject, bool bMarked);
    bool HasMark(const CMapObject* pObject) const;
    CBaseSelectionUI* ActiveDragWindow() const { return m_apDragWindows[m_iDragMode & 1]; }

    int m_iDefaultMode = DRAG_RECT;
    int m_iDragMode = DRAG_RECT;
    bool m_bDragging = false;
    bool m_bDragSelection = true;
    uint32_t m_uFlags = 0;
    CBaseSelectionUI* m_apDragWindows[2] = {nullptr, nullptr};  // owned while dragging
    // Pre-selection marks: the objects the drag would select, in mark order.
    std::vector<CMapObject*> m_kMarks;
    float m_fMarksTime = 0.0f;
    bool m_bAltHeld = false;
    int m_iAltMode = DRAG_LASSO;
    float m_fLastRelease = 0.0f;
    bool m_bDoubleClick = false;
    bool m_bSameType = false;
};

class CMapUI : public CBaseMapUI
{
    QCLASS_DECLARE(CMapUI)
public:
    // Key codes of the number pad's speed keys.
    enum : int
    {
        KEY_MULTIPLY = 328,
        KEY_ADD = 329,
        KEY_SUBTRACT = 331,
    };
    static constexpr float SPEED_STEP = 1.25f;

    // With Alt: the map's geometry as wireframe or not.
    enum : int { KEY_W = 314 };

    CMapUI();
    bool OnEvent(CQEvent* pEvent) override;
    // The mouse-targetable actors of the map.
    CMap::CObjIterator* CreateVisibleIterator() override;
    // 2 for an actor of another faction, else the base's kind.
    int Classify(CMapObject* pObject) override;
    // Switches the wireframe of the map's root "__MapGeometry" (made on
    // first use) and updates the root at the map's time; false without a
    // map.
    static bool ToggleMapWireframe();

protected:
    // The map's game speed; false without a map.
    virtual bool GetGameSpeed(float& fSpeed);
    virtual void SetGameSpeed(float fSpeed);

private:
    int32_t m_iReserved = 0;
};

// The desktop's current map view, or null.
CBaseMapUI* GetCurrentMapView();

// The map view's edge scrolling: the direction reaches the controller only
// while its active operator, when it has one, allows edge scrolling.
void SetEdgeScroll(CCameraController& kController, float fX, float fY);

// Radians to degrees, worked in double.
inline float RadToDeg(double dRadians)
{
    return float(dRadians * 180.0 / 3.14159265358979323846);
}
