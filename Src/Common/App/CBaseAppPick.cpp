// Screen picking of CBaseApp: screen points become rays through the main
// camera, handed to the map's grid.
#include "Src/Common/App/CBaseApp.h"

#include <cfloat>

#include "Src/Common/Models/IMapPickGrid.h"
#include "Src/Common/Models/ScreenPicking.h"
#include "engine/scene/NiCamera.h"
#include "library/shell/CQInput.h"

namespace
{
// The terrain point under the cursor, kept while the ray misses.
Point3 s_kCursorTerrainPoint(0.0f, 0.0f, 0.0f);
}

namespace
{
// Turns a screen point into a ray for the picks below. Negative coordinates are refused before the
// casts, since -1 would become 4294967295 as a uint32_t. The ray may be used only when this
// returns true.
bool ScreenRay(NiCamera* pkCamera, int iX, int iY, Point3& kOrigin, Point3& kDirection)
{
    return pkCamera && iX >= 0 && iY >= 0 && pkCamera->ScreenPointToRay(uint32_t(iX), uint32_t(iY), kOrigin, kDirection);
}
}

// The conditions run left to right: without a grid no ray is made, and without a ray the grid is
// not asked. False thus stands for a missing grid, a missing ray or a miss alike.
bool CBaseApp::PickCellRounded(int iX, int iY, TGridCell& kCell)
{
    IMapPickGrid* pGrid = GetMapPickGrid();
    Point3 kOrigin, kDirection;
    return pGrid && ScreenRay(m_spCamera, iX, iY, kOrigin, kDirection) &&
           pGrid->PickCellRounded(kOrigin, kDirection, kCell);
}

bool CBaseApp::PickCell(int iX, int iY, TGridCell& kCell)
{
    IMapPickGrid* pGrid = GetMapPickGrid();
    Point3 kOrigin, kDirection;
    return pGrid && ScreenRay(m_spCamera, iX, iY, kOrigin, kDirection) && pGrid->PickCell(kOrigin, kDirection, kCell);
}

IPickObject* CBaseApp::PickObjectAlongRay(const Point3& kOrigin, const Point3& kDirection, int iFlag)
{
    IMapPickGrid* pGrid = GetMapPickGrid();
    return pGrid ? pGrid->PickObjectAlongRay(kOrigin, kDirection, iFlag) : nullptr;
}

IPickObject* CBaseApp::PickObjectAtCursor(int iFlag)
{
    // The input's position is already relative to the render window's client area.
    if (!m_pInput)
        return nullptr;
    const CQInput::TPoint kCursor = m_pInput->GetMousePos();
    return PickObjectAtScreen(kCursor.x, kCursor.y, iFlag);
}

IPickObject* CBaseApp::PickObjectAtScreen(int iX, int iY, int iFlag)
{
    Point3 kOrigin, kDirection;
    if (!ScreenRay(m_spCamera, iX, iY, kOrigin, kDirection))
        return nullptr;
    return PickObjectAlongRay(kOrigin, kDirection, iFlag);
}

// Before the first hit this returns the origin. The kept point is shared by all callers.
Point3 CBaseApp::GetCursorTerrainPoint()
{
    if (m_pInput) {
        const CQInput::TPoint kCursor = m_pInput->GetMousePos();
        // A local point takes the result, so a miss cannot disturb the kept one.
        Point3 kPoint;
        if (PickTerrain(kCursor.x, kCursor.y, kPoint))
            s_kCursorTerrainPoint = kPoint;
    }
    return s_kCursorTerrainPoint;
}

// FLT_MAX as the distance leaves the ray practically unlimited.
bool CBaseApp::PickTerrain(int iX, int iY, Point3& kPoint)
{
    IMapPickGrid* pGrid = GetMapPickGrid();
    Point3 kOrigin, kDirection;
    return pGrid && ScreenRay(m_spCamera, iX, iY, kOrigin, kDirection) &&
           pGrid->PickRay(kOrigin, kDirection, FLT_MAX, kPoint);
}

IPickObject* CBaseApp::FindNearestObject(float fX, float fY, float fZ)
{
    IMapPickGrid* pGrid = GetMapPickGrid();
    // The leading :: reaches the free function; without it the name would find this method, whose
    // parameters differ.
    return pGrid ? ::FindNearestObject(*pGrid, Point3(fX, fY, fZ)) : nullptr;
}
