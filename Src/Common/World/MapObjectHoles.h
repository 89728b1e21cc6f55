#pragma once
// Passability of map objects: the hole outline that is cut into the
// navigation mesh and blocks the polygons inside it, and the model holes,
// grid cells under the object that get CELL_HOLE. A map object keeps its own
// outline list and model-hole data and calls these with the map's side
// (IMapHoles).
#include <cstdint>
#include <vector>

#include "Src/Common/Navigation/CNavMesh.h"
#include "library/foundation/FixpVector.h"

// What passability changes on the map.
class IMapHoles
{
public:
    virtual ~IMapHoles() = default;
    virtual bool IsBeingDestroyed() const = 0;
    // Null while the map has no navigation mesh.
    virtual CNavMesh* GetNavMesh() = 0;
    // The map's size in world units.
    virtual float GetWorldWidth() const = 0;
    virtual float GetWorldHeight() const = 0;
    // The mesh's debug display: whether it is shown, and its rebuild.
    virtual bool IsNavMeshShown() const = 0;
    virtual void RefreshNavMeshDisplay() = 0;
    // Cell bounds, the maximum exclusive.
    virtual void GetCellBounds(int& iMinX, int& iMinY, int& iMaxX, int& iMaxY) const = 0;
    virtual void SetCellHole(int x, int y, bool bSet) = 0;
    // Rebuilds the terrain of the patches the cell rectangle touches.
    virtual void RebuildTerrainRect(const int* piRect) = 0;
};

// The application's object start-up after a map loads: cuts during it are
// not optimised (the application optimises once afterwards).
void SetNavObjectsStarting(bool bStarting);
bool AreNavObjectsStarting();

// A model's box as the outline is built from it: half extents in world
// units, the object's scale, centre (world units) and rotation.
struct THoleBox
{
    Vec3 halfExtents;
    TFixp scale;
    Vec3 centre;
    Mat3 rotation;
};

// The convex hull (monotone chain), counter-clockwise from the point of
// smallest x (largest y among equal x); points that coincide or lie on an
// edge are dropped.
void NavConvexHull(std::vector<TNavPoint>& vecPoints);
// Builds the outline into an empty list: the eight box corners, each at the
// centre's height, x and y quantised to 1/100 cell, then their hull.
void ApplyHoleOutline(std::vector<TNavPoint>& vecOutline, const THoleBox& kBox);

// Cuts the outline into the map's mesh and blocks or opens what lies
// inside; opening empties the outline. piPassable: the object's "passable"
// value, null when it has none; above 0 only optimises (when asked).
void SetOutlinePassable(IMapHoles& kMap, std::vector<TNavPoint>& vecOutline, bool bBlock, bool bRebuild,
                        const int* piPassable);
// A change of "passable": opens under the old value, rebuilds the outline
// and blocks under the new one.
void ChangeOutlinePassable(IMapHoles& kMap, std::vector<TNavPoint>& vecOutline, const THoleBox& kBox,
                           const int* piOldPassable, int iNewPassable);

// Cell offsets of a model's "holes" and the inclusive offset rectangle of
// its "hole_bounds" (absent: the offsets themselves extend the rectangle).
struct TModelHoleCells
{
    std::vector<int> offsets;   // dx, dy pairs
    bool hasBounds = false;
    int bounds[4] = {0, 0, 0, 0};
};

// An inclusive cell rectangle that starts empty.
struct THoleRect
{
    int rect[4] = {0, 0, -1, -1};
    bool IsEmpty() const { return rect[2] < rect[0] || rect[3] < rect[1]; }
    void Extend(int x, int y);
};

// The object's cell for model holes: its position / 200, toward zero.
void ModelHoleCell(const Vec3& kPosition, int& cx, int& cy);
void MarkModelHoles(IMapHoles& kMap, const TModelHoleCells& kHoles, int cx, int cy, bool bSet, THoleRect& kRect);
// Clears the old cells, marks the new ones, then rebuilds the terrain of
// both; cells under both stay marked.
void MoveModelHoles(IMapHoles& kMap, const TModelHoleCells& kHoles, const Vec3& kOld, const Vec3& kNew);
// The object leaves: its cells are cleared and the terrain rebuilt.
void ClearModelHoles(IMapHoles& kMap, const TModelHoleCells& kHoles, const Vec3& kPosition);
