#pragma once
// The box of one OBB tree node: a model-space box fitted at build time and
// its world-space image, refreshed lazily from the owning geometry's world
// transform. The tree gives the box its velocity and time span.
#include "engine/scene/NiPoint3.h"

class OBBTree;
class Transform;

class OrientedBox
{
public:
    Point3 m_kCenter;
    // A right-handed orthonormal frame.
    Point3 m_akAxis[3];
    float m_afExtent[3] = {0.0f, 0.0f, 0.0f};
    Point3 m_kWorldCenter;
    // Rotated, not scaled.
    Point3 m_akWorldAxis[3];
    float m_afWorldExtent[3] = {0.0f, 0.0f, 0.0f};
    OBBTree* m_pkTree = nullptr;

    void UpdateWorld(const Transform& kTransform);
    // The world box equals the model box.
    void CopyModelToWorld();

    // Whether the world boxes meet during [0, T] (T the time span of this
    // box's tree), each moving with its tree's velocity. Touching overlaps.
    bool Overlaps(const OrientedBox& kOther) const;
    // Slab test of a ray (origin, direction) against the world box.
    bool IntersectsRay(const Point3& kOrigin, const Point3& kDirection) const;
    // The box's normal at a world point; a flat box answers its flat axis.
    Point3 ContactNormal(const Point3& kPoint) const;

    // First contact of two moving world boxes over A's tree's time span.
    // Boxes that overlap at the start meet at time 0 at the midpoint of
    // their centres.
    static bool FindContact(const OrientedBox& kA, const OrientedBox& kB, float& fTime, Point3& kPoint);
};
