#pragma once
// Triangle strips: a strip of length L holds L - 2 triangles; triangle k of
// a strip s uses s[k], s[k+1], s[k+2] for even k and s[k+1], s[k], s[k+2]
// for odd k, so all triangles of a strip face the same way.
#include <cstdint>

#include "engine/scene/NiTriBasedGeomData.h"

class NiTriStripsData : public NiTriBasedGeomData
{
    NI_DECLARE_CLASS()
public:
    NiTriStripsData();
    // Lengths and indices become the data's.
    NiTriStripsData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor, Point2* pkTexture,
                    uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles, uint16_t usStrips,
                    uint16_t* pusStripLengths, uint16_t* pusStripLists);
    ~NiTriStripsData() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    uint32_t GetStreamGroupSize() const override;

    void CalculateNormals() override;
    // Sequential lookups (t, t + 1, ...) resume from a process-wide cache.
    void GetTriangleCorners(uint16_t usTriangle, uint16_t& usI0, uint16_t& usI1, uint16_t& usI2) const override;
    void GetIndexLayout(uint16_t& usCount, const uint16_t*& pusLengths, const uint16_t*& pusIndices,
                        uint16_t& usIndexCount) const override;

    // For a renderer that holds the strips itself: new lengths, no index list.
    void ReplaceStrips(uint16_t usStrips, uint16_t* pusStripLengths);

    uint16_t GetStripCount() const { return m_usStrips; }
    uint16_t* GetStripLengths() const { return m_pusStripLengths; }
    uint16_t* GetStripLists() const { return m_pusStripLists; }

    // Empties the lookup cache.
    static void ResetTriangleCache();

protected:
    // Indices of all strips: triangles + 2 x strips.
    uint32_t GetStripIndexCount() const { return (uint32_t)m_usTriangles + 2u * m_usStrips; }
    // Forgets the cache when it points into this data's strips.
    void ForgetCachedStrips() const;

    uint16_t m_usStrips = 0;
    uint16_t* m_pusStripLengths = nullptr;
    uint16_t* m_pusStripLists = nullptr;
    // Never reused within a process: the cache tells data apart by it, since
    // the 16-bit identity wraps.
    uint64_t m_uiCacheKey;
};

using NiTriStripsDataPtr = RefPtr<NiTriStripsData>;
