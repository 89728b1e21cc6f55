#pragma once
// The plain smoke holder: up to 64 copies of a smoke model placed from
// "vSmokePos" (position x, y, z and the holder's smoke size) about
// "vSmokeOrigin", drawn farthest from the camera first. Its bound is the one
// it is given; it takes instances of any description, and whatever makes it
// supplies the puffs.
#include "Src/Game/Presentation/InstanceHolders.h"

class CSmoke : public CInstanceHolder
{
    QCLASS_DECLARE(CSmoke)
public:
    enum : uint32_t { CAPACITY = 64, FLOATS = 4 };
    // One puff at a position; it lives until it is dropped.
    class CPuff : public CInstance
    {
    public:
        CPuff(CShotDesc* pDesc, const void* pOwner, const Point3& kPosition)
            : CInstance(pDesc, pOwner), m_kPosition(kPosition)
        {
        }
        bool IsAlive(float /*fTime*/) const override { return true; }

        Point3 m_kPosition;
    };

    uint32_t GetCapacity() const override { return SlotsFor(CAPACITY); }
    void BuildBatch(NiNode* pkModel) override;
    void UpdateBatch(float fTime, bool bRecomputeBound) override;
    SphereBound ComputeBound(float /*fTime*/) const override { return SphereBound(m_kOrigin, m_fBoundRadius); }
    float GetExtraRadius() const override { return 1.41421356f * m_fSmokeSize; }
    bool UpdateInstances(float fTime) override;

    // The bound's centre is the origin.
    void SetBound(const Point3& kOrigin, float fRadius)
    {
        m_kOrigin = kOrigin;
        m_fBoundRadius = fRadius;
    }
    void SetSmokeSize(float fSize) { m_fSmokeSize = fSize; }

    float m_fBoundRadius = 0.0f;
    Point3 m_kOrigin{0.0f, 0.0f, 0.0f};
    float m_fSmokeSize = 0.0f;
    std::vector<float> m_Points;
};
