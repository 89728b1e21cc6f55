#pragma once
// One hit of a ray pick: the object hit (held), where and at which ray
// parameter, and for triangle hits the triangle, its corners and what was
// interpolated there. Bounds-only records carry the object alone.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"

class NiAVObject;

class NiPickRecord : public CQHeapObject
{
public:
    // Holds a reference to the object; the colour starts at zero.
    explicit NiPickRecord(NiAVObject* pkObject);
    ~NiPickRecord();
    NiPickRecord(const NiPickRecord&) = delete;
    NiPickRecord& operator=(const NiPickRecord&) = delete;

    NiAVObject* GetAVObject() const { return m_spObject; }

    RefPtr<NiAVObject> m_spObject;
    Point3 m_kIntersect;
    // The hit lies at origin + distance * direction.
    float m_fDistance = 0.0f;
    uint16_t m_usTriangleIndex = 0;
    uint16_t m_ausVertexIndex[3] = {0, 0, 0};
    Point2 m_kTexture;
    Point3 m_kNormal;
    ColorA m_kColor;
};
