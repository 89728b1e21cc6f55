#pragma once
// Vertex data of camera-facing particles: one vertex per particle with a
// radius, a size factor and optionally a rotation. The first m_usActive
// particles are in use; removing one moves the last active one into its
// place. Always mutable.
#include <cstdint>

#include "engine/scene/NiGeometryData.h"

class Quaternion;

class NiParticlesData : public NiGeometryData
{
    NI_DECLARE_CLASS()
public:
    // Called before a particle is removed, with the index it still has.
    using RemoveCallback = void (*)(NiParticlesData* pkData, uint16_t usParticle, void* pvUserData,
                                    uint32_t uiUserValue);

    NiParticlesData();
    // Positions, colours and rotations become the data's (NiContainerAlloc
    // arrays; colours and rotations may be null). Every radius and size 1.
    NiParticlesData(uint16_t usVertices, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations = nullptr);
    ~NiParticlesData() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void SetActiveVertexCount(uint16_t usCount) override;
    uint16_t GetActiveVertexCount() const override { return m_usActive; }
    void CalculateNormals() override {}
    virtual void RemoveParticle(uint16_t usParticle);

    float* GetRadii() const { return m_pfRadii; }
    float* GetSizes() const { return m_pfSizes; }
    Quaternion* GetRotations() const { return m_pkRotations; }
    bool GetWithRotations() const { return m_bWithRotations; }
    void SetWithRotations(bool bWith) { m_bWithRotations = bWith; }
    void SetRemoveCallback(RemoveCallback pfnCallback, void* pvUserData, uint32_t uiUserValue)
    {
        m_pfnRemoveCallback = pfnCallback;
        m_pvRemoveUserData = pvUserData;
        m_uiRemoveUserValue = uiUserValue;
    }

    // The loader of "NiRotatingParticlesData": rotations always present.
    static NiObject* CreateRotating();

protected:
    // n entries of one value.
    static float* AllocateFilled(uint16_t usCount, float fValue);

    bool m_bWithRotations = false;
    float* m_pfRadii = nullptr;
    uint16_t m_usActive = 0;
    float* m_pfSizes = nullptr;
    Quaternion* m_pkRotations = nullptr;
    RemoveCallback m_pfnRemoveCallback = nullptr;
    void* m_pvRemoveUserData = nullptr;
    uint32_t m_uiRemoveUserValue = 0;
};

using NiParticlesDataPtr = RefPtr<NiParticlesData>;
