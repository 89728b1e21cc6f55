#pragma once
// The developer windows made by class name from layouts: CDebugInfoUI, a
// table of what the current view draws by kind of object, and
// CDebugGRFuncUI, a small graph of a function of one variable.
#include <cstdint>
#include <vector>

#include "library/foundation/CQString.h"
#include "library/shell/draw/CQWndUI.h"

class CQListUI;
class CQScrollUI;
class NiAVObject;
class NiGeometry;
class NiNode;

// One row of the table.
struct TDebugInfoCounters
{
    int32_t m_iTriangles = 0;
    int32_t m_iDrawnTriangles = 0;
    int32_t m_iVertices = 0;
    int32_t m_iNodes = 0;
    int32_t m_iGeometries = 0;
    // The distinct base-texture file names.
    std::vector<CQString> m_kTextures;
    // Width * height * bytes per pixel (4 with alpha, else 3) of those.
    float m_fTextureBytes = 0.0f;
    int32_t m_iBones = 0;
};

enum EDebugInfoRow : int
{
    DEBUGINFO_TOTAL,
    DEBUGINFO_TERRAIN,
    DEBUGINFO_TREES,
    DEBUGINFO_ACTORS,
    DEBUGINFO_EMBELLISHMENTS,
    DEBUGINFO_DECALS,
    DEBUGINFO_OTHERS,
    DEBUGINFO_ROWS,
};

// What the count asks of the running game.
class IDebugInfoScene
{
public:
    virtual ~IDebugInfoScene() = default;
    // The main camera sees the object's bounds.
    virtual bool IsInView(NiAVObject* pObject) = 0;
    // The row of the world object the node belongs to (trees, actors,
    // embellishments or others); -1 when it belongs to none.
    virtual int GetWorldObjectRow(NiAVObject* pObject) = 0;
    // The map's decal and terrain roots; null without a map.
    virtual NiNode* GetDecalRoot() = 0;
    virtual NiNode* GetTerrainRoot() = 0;
};

// Walks the roots (culled objects and objects outside the view skipped),
// counts the bones over the bone root and sums the six kinds into the
// total.
void CountDebugInfo(IDebugInfoScene& kScene, const std::vector<NiNode*>& roots, NiNode* pBoneRoot,
                    TDebugInfoCounters aRows[DEBUGINFO_ROWS]);
// The row's texts: its label through "dev_debuginfouititle", then each
// column through its format; a format that does not fit its value shows the
// value alone.
std::vector<CQStringW> DebugInfoRowTexts(int iRow, const TDebugInfoCounters& kRow);

class CDebugInfoUI : public CQWndUI
{
    QCLASS_DECLARE(CDebugInfoUI)
public:
    enum : int { LIST_ID = 81, SCROLL_ID = 82 };

    CDebugInfoUI() = default;
    ~CDebugInfoUI() override = default;

    // Finds the list and its bar, switches the list off and refreshes.
    bool ChildrenReady() override;
    // The bar's and the wheel's scrolling, "close" and "refresh".
    bool OnEvent(CQEvent* pEvent) override;

    // Counts the game's current view (a test's scene when one is set).
    void Refresh();
    void SetScene(IDebugInfoScene* pScene) { m_pScene = pScene; }
    CQListUI* GetList() const { return m_pList; }
    CQScrollUI* GetScroll() const { return m_pScroll; }
    const TDebugInfoCounters* GetRows() const { return m_aRows; }

private:
    void ScrollTo(int32_t iPos);

    CQListUI* m_pList = nullptr;
    CQScrollUI* m_pScroll = nullptr;
    IDebugInfoScene* m_pScene = nullptr;
    TDebugInfoCounters m_aRows[DEBUGINFO_ROWS];
};

class CDebugGRFuncUI : public CQWndUI
{
    QCLASS_DECLARE(CDebugGRFuncUI)
public:
    using TFunction = float (*)(float);
    struct TPoint
    {
        float x;
        float y;
    };

    CDebugGRFuncUI() = default;
    ~CDebugGRFuncUI() override = default;

    // Zoom 1, no function, "recalc" hidden, reset.
    bool ChildrenReady() override;
    // "reset", "recalc", "close"; the wheel moves the view or zooms; other
    // mouse events are consumed.
    bool OnEvent(CQEvent* pEvent) override;
    // The base, then the points joined by green lines.
    void DrawText(float fTime) override;

    void Reset();
    void AddPoint(float x, float y);
    void SetView(float fXFrom, float fXTo, float fYFrom, float fYTo);
    // The points (i, f(i)) for i = 0 ... the window's width in pixels.
    void Recalc();

    void SetFunction(TFunction pfnFunction) { m_pfnFunction = pfnFunction; }
    const std::vector<TPoint>& GetPoints() const { return m_kPoints; }
    const float* GetView() const { return m_afView; }
    float GetZoom() const { return m_fZoom; }
    // A point of the view in the window's virtual units.
    void MapPoint(const TPoint& kPoint, int32_t& iX, int32_t& iY);

private:
    void ShowButton(const char* pszName, bool bShown);

    TFunction m_pfnFunction = nullptr;
    float m_afView[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x from, x to, y from, y to
    float m_fZoom = 1.0f;
    std::vector<TPoint> m_kPoints;
};
