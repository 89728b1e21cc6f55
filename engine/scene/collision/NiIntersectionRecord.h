#pragma once
// What an OBB tree query hands to the intersection callbacks for one contact.
// Each callback sees its own object first.
#include "engine/scene/NiPoint3.h"

class NiAVObject;

struct IntersectionRecord
{
    NiAVObject* m_pkFirstObject = nullptr;
    NiAVObject* m_pkSecondObject = nullptr;
    // Whose world transforms place the two trees.
    NiAVObject* m_pkFirstGeometry = nullptr;
    NiAVObject* m_pkSecondGeometry = nullptr;
    // Within the interval; 0 when already touching.
    float m_fTime = 0.0f;
    Point3 m_kPoint;
    Point3 m_kFirstNormal;
    Point3 m_kSecondNormal;
    // The leaves' three world-corner pointers; null for box contacts.
    Point3* const* m_ppkFirstTriangle = nullptr;
    Point3* const* m_ppkSecondTriangle = nullptr;
};
