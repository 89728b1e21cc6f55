#pragma once
// An impulse that pushes particles away from a point, an axis or a plane of
// a scene object, with no, linear or exponential falloff over distance.
#include <cstdint>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/particle/NiPSysModifier.h"

class NiAVObject;

class NiPSysBombModifier : public NiPSysModifier
{
    NI_DECLARE_CLASS()
public:
    enum DecayType : uint32_t { NONE = 0, LINEAR = 1, EXPONENTIAL = 2 };
    enum SymmType : uint32_t { SPHERICAL = 0, CYLINDRICAL = 1, PLANAR = 2 };

    NiPSysBombModifier();

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void Update(float fTime, NiPSysData* pkData) override;

    NiAVObject* GetBombObj() const { return m_pkBombObj; }
    void SetBombObj(NiAVObject* pkObject) { m_pkBombObj = pkObject; }
    const Point3& GetBombAxis() const { return m_kBombAxis; }
    void SetBombAxis(const Point3& kAxis) { m_kBombAxis = kAxis; }
    float GetDecay() const { return m_fDecay; }
    void SetDecay(float f) { m_fDecay = f; }
    float GetDeltaV() const { return m_fDeltaV; }
    void SetDeltaV(float f) { m_fDeltaV = f; }
    uint32_t GetDecayType() const { return m_eDecayType; }
    void SetDecayType(uint32_t e) { m_eDecayType = e; }
    uint32_t GetSymmType() const { return m_eSymmType; }
    void SetSymmType(uint32_t e) { m_eSymmType = e; }

private:
    // The push direction and distance of offset w from the bomb; false where
    // no direction is defined.
    bool Direction(const Point3& w, const Point3& a, Point3& e, float& D) const;
    // False where the falloff is not defined.
    bool Falloff(float D, float& F) const;

    NiAVObject* m_pkBombObj = nullptr;   // not held
    Point3 m_kBombAxis = Point3(1.0f, 0.0f, 0.0f);
    float m_fDecay = 0.0f;
    float m_fDeltaV = 0.0f;
    uint32_t m_eDecayType = NONE;
    uint32_t m_eSymmType = SPHERICAL;
};
