#pragma once
// CMapObject: a world object placed on a map from a definition. So far its
// class record and the fields the map's spatial index reads: the position
// (three TFixp), the size that edge distances subtract, the state bits
// (bit 0 auxiliary object, bit 3 dead; the low bits of the world object's
// state word) and the owning faction. The map objects' own operations
// bring the rest.
#include <cstdint>

#include "Src/Common/WorldObject.h"
#include "library/foundation/FixpVector.h"

class CMapObject : public CWorldObject
{
    QCLASS_DECLARE(CMapObject)

public:
    enum : uint32_t
    {
        STATE_AUXILIARY = 0x1,
        STATE_DEAD = 0x8,
    };

    CMapObject() = default;
    ~CMapObject() override = default;

    // The variables, then the position under "pos".
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;
    using CWorldObject::GetSize;

    const Vec3& GetPosition() const { return m_kPosition; }
    void SetPositionField(const Vec3& kPosition) { m_kPosition = kPosition; }
    TFixp GetSize() const { return m_xSize; }
    void SetSize(TFixp xSize) { m_xSize = xSize; }
    // The object's state word; the phase mask in its top four bits is the
    // controllers' and is kept by SetStateBits.
    uint32_t GetStateBits() const { return GetStateWord(); }
    void SetStateBits(uint32_t uBits) { SetStateWord((GetStateWord() & PHASE_MASK) | (uBits & ~uint32_t(PHASE_MASK))); }
    // The 1-based index of the owning faction; 0 for none.
    uint8_t GetFactionIndex() const { return m_ucFactionIndex; }
    void SetFactionIndex(uint8_t ucIndex) { m_ucFactionIndex = ucIndex; }

private:
    Vec3 m_kPosition{};
    TFixp m_xSize{};
    uint8_t m_ucFactionIndex = 0;
};

// The 2D distance from the point to the object's edge: the centre distance
// minus the object's size, not below 0.
float DistanceToObjectEdge(const float* pfPoint, const CMapObject& kObject);
