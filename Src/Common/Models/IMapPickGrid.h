#pragma once
// What screen picking asks of the map's grid and its objects: rays on the
// terrain, the walk along a ray that tests each object (with
// TestObjectPick), and every object of every cell. The grid and the map
// objects implement it.
#include <cstdint>

#include "Src/Common/Map/MapGrid.h"

class NiAVObject;
class Point3;
struct TClassRecord;

// One map object as picking sees it.
class IPickObject
{
public:
    virtual ~IPickObject() = default;

    // Null without a model.
    virtual NiAVObject* GetModelRoot() = 0;
    virtual const Point3& GetPosition() = 0;
    virtual float GetBoundingRadius() = 0;
    // The object's own out-of-play test (nonzero: out of play).
    virtual int IsOutOfPlay() = 0;
    virtual const TClassRecord* GetClassRecord() = 0;
    // False when the object has no such integer value.
    virtual bool GetIntVar(const char* pszName, int& riValue) = 0;
    // The object's 32-bit handle; 0 without one.
    virtual uint32_t GetHandle() { return 0; }
    // A unit (what CastToUnit accepts).
    virtual bool IsUnit() { return false; }
    // The world object's state bits.
    virtual uint32_t GetStateBits() { return 0; }
};

class IMapPickGrid
{
public:
    virtual ~IMapPickGrid() = default;

    // Where the ray meets the terrain within the distance.
    virtual bool PickRay(const Point3& kOrigin, const Point3& kDirection, float fLimit, Point3& kPoint) = 0;
    virtual bool PickCell(const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell) = 0;
    // The grid vertex nearest to the terrain point.
    virtual bool PickCellRounded(const Point3& kOrigin, const Point3& kDirection, TGridCell& kCell) = 0;
    // The object hit first, each candidate tested with TestObjectPick.
    virtual IPickObject* PickObjectAlongRay(const Point3& kOrigin, const Point3& kDirection, int iFlag) = 0;
    // Every object of every cell, cell by cell in grid order.
    virtual uint32_t GetObjectCount() = 0;
    virtual IPickObject* GetObjectAt(uint32_t i) = 0;
};
