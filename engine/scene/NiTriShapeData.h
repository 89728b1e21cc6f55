#pragma once
// An indexed triangle list: triangle t uses list[3t], list[3t+1], list[3t+2].
// Optional same-position groups name, per vertex, the other vertices at its
// position that share its normal; their index lists live in a few pooled
// blocks.
#include <cstdint>

#include "engine/scene/NiTriBasedGeomData.h"

class NiTriShapeData : public NiTriBasedGeomData
{
    NI_DECLARE_CLASS()
public:
    struct SamePositionGroup
    {
        uint16_t m_usCount = 0;
        uint16_t* m_pusIndices = nullptr;
    };
    struct PoolBlock
    {
        uint16_t* m_pusStorage = nullptr;
        uint32_t m_uiNextFree = 0;
        uint32_t m_uiCapacity = 0;
        uint32_t m_uiFree = 0;
        PoolBlock* m_pkNext = nullptr;
    };

    NiTriShapeData() = default;
    // The list (3 x triangles entries) becomes the data's.
    NiTriShapeData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor, Point2* pkTexture,
                   uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles, uint16_t* pusTriList);
    ~NiTriShapeData() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void CalculateNormals() override;
    void GetTriangleCorners(uint16_t usTriangle, uint16_t& usI0, uint16_t& usI1, uint16_t& usI2) const override;
    void GetIndexLayout(uint16_t& usCount, const uint16_t*& pusLengths, const uint16_t*& pusIndices,
                        uint16_t& usIndexCount) const override;

    uint32_t GetTriListLength() const { return m_uiTriListLength; }
    uint16_t* GetTriList() const { return m_pusTriList; }
    // For a renderer that holds the triangles itself: the list is freed.
    void ReleaseTriList();
    uint16_t GetSamePositionGroupCount() const { return m_usSamePositionGroupCount; }
    const SamePositionGroup* GetSamePositionGroups() const { return m_pkSamePositionGroups; }

protected:
    // Built in code with the list's vertex count set after construction
    // (no bound computed): the dynamic data's constructor.
    struct DeferVertexCount {};
    NiTriShapeData(DeferVertexCount, uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor,
                   Point2* pkTexture, uint16_t usTextureSets, uint16_t usNBTMethod, uint16_t usTriangles,
                   uint16_t* pusTriList);
    // A new empty block at the front of the pool.
    PoolBlock* AddPoolBlock(uint32_t uiCapacity);
    // Space for n indices (n > 0): the first block with room, else a new one
    // of twice the front block's capacity (at least n).
    uint16_t* TakeFromPool(uint32_t uiCount);
    void LoadSamePositionGroups(NiSceneStream& stream);
    // The triangle count reported to the renderer.
    virtual uint16_t GetLayoutTriangleCount() const { return m_usTriangles; }

    uint32_t m_uiTriListLength = 0;
    uint16_t* m_pusTriList = nullptr;
    SamePositionGroup* m_pkSamePositionGroups = nullptr;
    uint16_t m_usSamePositionGroupCount = 0;
    PoolBlock* m_pkSamePositionPool = nullptr;
};

using NiTriShapeDataPtr = RefPtr<NiTriShapeData>;
