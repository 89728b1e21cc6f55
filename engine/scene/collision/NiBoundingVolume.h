#pragma once
// The scene engine's collision volumes: the abstract base, the scene-file
// record of a volume and the tables that route a pair of volumes, each moving
// with a constant velocity over [0, t], to the routine written for that pair
// of kinds. Volumes are plain heap objects owned by whoever made them.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class NiSceneStream;
class Point3;
class Transform;
template <class T>
class PtrArray;

class BoundingVolume : public CQHeapObject
{
public:
    // Kinds; kind 3 exists only in old files and is read as a sphere.
    enum : int32_t
    {
        BASE_BV = -1,
        SPHERE_BV = 0,
        BOX_BV = 1,
        CAPSULE_BV = 2,
        OLD_SPHERE_BV = 3,
        UNION_BV = 4,
        HALFSPACE_BV = 5,
        MAX_BV = 6,
    };
    // Unions inside unions in a file; deeper records fail the load, since
    // each level costs the reader a stack frame.
    static constexpr uint32_t MAX_UNION_NESTING = 32;

    typedef bool (*TestFunction)(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                                 const Point3& kVB);
    typedef bool (*FindFunction)(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                                 const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals,
                                 Point3& kNormalA, Point3& kNormalB);
    // The triangle is always the second party.
    typedef bool (*TriTestFunction)(float fT, const BoundingVolume& kV, const Point3& kVV, const Point3& kP0,
                                    const Point3& kP1, const Point3& kP2, const Point3& kVT);
    typedef bool (*TriFindFunction)(float fT, const BoundingVolume& kV, const Point3& kVV, const Point3& kP0,
                                    const Point3& kP1, const Point3& kP2, const Point3& kVT, float& fTime,
                                    Point3& kPoint, bool bCalcNormals, Point3& kNormalV, Point3& kNormalT);
    // The bound hook fills one program-wide sphere from a bound and returns
    // it (the caller neither keeps nor frees it); the point-set hook makes a
    // new box fitted to the points, or none.
    typedef BoundingVolume* (*BoundHook)(float fRadius, const Point3& kCenter);
    typedef BoundingVolume* (*PointSetHook)(uint16_t usCount, const Point3* pkPoints);

    BoundingVolume() = default;
    explicit BoundingVolume(int32_t iKind) : m_iKind(iKind) {}
    BoundingVolume(const BoundingVolume&) = delete;
    BoundingVolume& operator=(const BoundingVolume&) = delete;

    // The kind's fields; the caller has read the tag.
    virtual void LoadFromStream(NiSceneStream& kStream);
    // The tag as a signed 32-bit integer, then the kind's fields.
    virtual void SaveToStream(NiSceneStream& kStream) const;
    virtual ~BoundingVolume() = default;
    // The kind given at construction; a virtual operation, but the
    // dispatchers read the kind without a call.
    virtual int32_t GetType() const;
    // A union: the member that satisfied its last successful test or find.
    virtual int32_t GetHitIndex() const;
    // This volume becomes the image of kModel (a volume of the same kind;
    // another kind changes nothing) under the transform.
    virtual void UpdateWorldData(const BoundingVolume& kModel, const Transform& kTransform) = 0;
    // A new volume of this kind with the kind's default values.
    virtual BoundingVolume* Create() const = 0;
    virtual BoundingVolume* Clone() const = 0;
    // Copies the values of a volume of the same kind; another kind changes
    // nothing.
    virtual void Copy(const BoundingVolume& kOther) = 0;
    // Same kind and equal values, compared as floats without tolerance.
    virtual bool IsEqual(const BoundingVolume& kOther) const = 0;
    virtual bool IsNotEqual(const BoundingVolume& kOther) const { return !IsEqual(kOther); }
    // "<name> = <KIND>", and for some kinds further lines; each line is a new
    // engine-allocated text the list owns.
    virtual void AppendDebugLines(const char* pcName, PtrArray<char>& kLines) const = 0;

    // Reads one volume record (tag and fields). A tag outside 0 to 5, or
    // unions nested deeper than MAX_UNION_NESTING, fail the stream's reader
    // with a logged error and give none: the record's fields cannot be
    // skipped, so everything after it would be misread.
    static BoundingVolume* CreateFromStream(NiSceneStream& kStream);
    static BoundingVolume* CreateFromStream(NiSceneStream& kStream, uint32_t uiNesting);

    // Dispatch through the tables. A pair without a routine in either order
    // (and every pair before start-up) meets nothing. Inline: the collision
    // traversals call it for every pair they test.
    static bool Test(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                     const Point3& kVB)
    {
        const uint32_t a = static_cast<uint32_t>(kA.m_iKind), b = static_cast<uint32_t>(kB.m_iKind);
        if (a >= MAX_BV || b >= MAX_BV)
            return false;
        if (TestFunction pfn = ms_kTables.m_aapfnTest[a][b])
            return pfn(fT, kA, kVA, kB, kVB);
        if (TestFunction pfn = ms_kTables.m_aapfnTest[b][a])
            return pfn(fT, kB, kVB, kA, kVA);
        return false;
    }
    // On the mirrored call the normal outputs are exchanged with the volumes,
    // so kNormalA always receives A's normal.
    static bool FindIntersection(float fT, const BoundingVolume& kA, const Point3& kVA, const BoundingVolume& kB,
                                 const Point3& kVB, float& fTime, Point3& kPoint, bool bCalcNormals,
                                 Point3& kNormalA, Point3& kNormalB);
    // The triangle routines of a kind; null when the kind has none.
    static TriTestFunction GetTriTestFunction(int32_t iKind);
    static TriFindFunction GetTriFindFunction(int32_t iKind);
    static TestFunction GetTestFunction(int32_t iFirst, int32_t iSecond);
    static FindFunction GetFindFunction(int32_t iFirst, int32_t iSecond);

    // None when no bound hook is installed.
    static BoundingVolume* FromSphereBound(const Point3& kCenter, float fRadius);
    // None when no point-set hook is installed, or for no points.
    static BoundingVolume* FromPointSet(uint16_t usCount, const Point3* pkPoints);

    // Builds the four tables and installs the hooks, once; shutdown (only
    // after a start-up) empties the tables and clears the hooks.
    static void Startup();
    static void Shutdown();
    static bool IsStarted();

protected:
    // Three floats x, y, z of a record.
    static void ReadPoint(NiSceneStream& kStream, Point3& kPoint);
    static void WritePoint(NiSceneStream& kStream, const Point3& kPoint);
    // Appends "<name> = <kind name>".
    static void AppendKindLine(const char* pcName, const char* pcKindName, PtrArray<char>& kLines);

private:
    struct DispatchTables
    {
        TestFunction m_aapfnTest[MAX_BV][MAX_BV];
        FindFunction m_aapfnFind[MAX_BV][MAX_BV];
        TriTestFunction m_apfnTriTest[MAX_BV];
        TriFindFunction m_apfnTriFind[MAX_BV];
    };
    // Empty (every cell null) before start-up and after shutdown, so the
    // dispatchers need no check of their own.
    static DispatchTables ms_kTables;
    static void FillTables(DispatchTables& kT);

    int32_t m_iKind = BASE_BV;
};
