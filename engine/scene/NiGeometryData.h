#pragma once
// The shared block of vertex arrays of drawable geometry: positions, normals
// (with binormals and tangents for a non-zero method), colours and texture
// coordinates, with the model-space bound. Arrays of loaded data are carved
// from the scene stream's group blocks; arrays handed to a constructor or to
// Replace come from NiContainerAlloc and belong to the data from then on.
#include <cstdint>

#include "engine/scene/NiBound.h"
#include "engine/scene/NiObject.h"

class ColorA;
class Point2;
struct NiGeometryRendererData;
struct NiVertexBufferRecord;

class NiGeometryData : public NiObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        // m_usLayoutFlags
        TEXTURE_SET_MASK = 0x003F,
        KEEP_LAYOUT_MASK = 0x0FC0,
        NBT_METHOD_MASK = 0xF000,
        // m_usDirtyFlags
        DIRTY_NORMALS = 0x0002,
        CONSISTENCY_MASK = 0xF000,
        CONSISTENCY_STATIC = 0x4000,
        CONSISTENCY_MUTABLE = 0x8000,
    };

    NiGeometryData();
    // usNBTMethod is the method in its bit position (bits 12-15).
    NiGeometryData(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor, Point2* pkTexture,
                   uint16_t usTextureSets, uint16_t usNBTMethod);
    ~NiGeometryData() override;

    // Data are shared between clones, never copied: the clone is the data.
    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    uint32_t GetStreamGroupSize() const override;
    NiStreamGroup* GetStreamGroup() const override { return m_pkGroup; }
    void SetStreamGroup(NiStreamGroup* pkGroup) override;

    virtual void SetActiveVertexCount(uint16_t usCount);
    virtual uint16_t GetActiveVertexCount() const;
    virtual void CalculateNormals() = 0;

    void Replace(uint16_t usVertices, Point3* pkVertex, Point3* pkNormal, ColorA* pkColor, Point2* pkTexture,
                 uint16_t usTextureSets, uint16_t usNBTMethod);
    void AllocateNormals();
    void FillVertexColors();
    // The coordinates of set s, or null.
    Point2* GetTextureSet(uint16_t usSet) const;
    void SetBufferVertexCount(uint16_t usCount);
    // Vertex indices sorted by position, and each vertex's place in that
    // order (rank[order[i]] = i); both NiContainerAlloc arrays of n entries.
    void BuildSortedVertexOrder(uint16_t*& pusOrder, uint16_t*& pusRank) const;

    uint16_t GetVertexCount() const { return m_usVertices; }
    uint16_t GetIdentity() const { return m_usIdentity; }
    const SphereBound& GetBound() const { return m_kBound; }
    void SetBound(const SphereBound& kBound) { m_kBound = kBound; }
    Point3* GetVertices() const { return m_pkVertex; }
    Point3* GetNormals() const { return m_pkNormal; }
    ColorA* GetColors() const { return m_pkColor; }
    Point2* GetTextures() const { return m_pkTexture; }
    uint16_t GetTextureSets() const { return m_usLayoutFlags & TEXTURE_SET_MASK; }
    uint16_t GetNBTMethod() const { return m_usLayoutFlags & NBT_METHOD_MASK; }
    uint16_t GetLayoutFlags() const { return m_usLayoutFlags; }
    uint16_t GetDirtyFlags() const { return m_usDirtyFlags; }
    void SetDirtyFlags(uint16_t usFlags) { m_usDirtyFlags = usFlags; }
    uint16_t GetConsistency() const { return m_usDirtyFlags & CONSISTENCY_MASK; }
    void SetConsistency(uint16_t usConsistency)
    {
        m_usDirtyFlags = (uint16_t)((m_usDirtyFlags & ~CONSISTENCY_MASK) | (usConsistency & CONSISTENCY_MASK));
    }
    uint8_t GetKeepFlags() const { return m_ucKeepFlags; }
    void SetKeepFlags(uint8_t ucFlags) { m_ucKeepFlags = ucFlags; }
    uint8_t GetCompressFlags() const { return m_ucCompressFlags; }
    void SetCompressFlags(uint8_t ucFlags) { m_ucCompressFlags = ucFlags; }

    NiVertexBufferRecord* GetVertexBufferRecord() const { return m_pkVertexBufferRecord; }
    // The record becomes the data's (freed with it).
    void SetVertexBufferRecord(NiVertexBufferRecord* pkRecord);
    NiGeometryRendererData* GetRendererData() const { return m_pkRendererData; }
    void SetRendererData(NiGeometryRendererData* pkData) { m_pkRendererData = pkData; }

    // The next value of the process-wide identity counter.
    static uint16_t TakeIdentity();

protected:
    // Bits of m_ucCarved: which arrays were carved from m_pkGroup.
    enum : uint8_t
    {
        CARVED_VERTEX = 0x01,
        CARVED_NORMAL = 0x02,
        CARVED_COLOR = 0x04,
        CARVED_TEXTURE = 0x08,
        CARVED_SUBCLASS_0 = 0x10,
        CARVED_SUBCLASS_1 = 0x20,
    };
    // An array of uBytes for the loader: carved from the group when the
    // data has one, else allocated. Fails the load (and answers null) when
    // the file has not that many bytes left or the group has no room.
    void* LoadArray(NiSceneStream& stream, uint64_t uBytes, uint32_t uiAlign, uint8_t ucCarvedBit);
    // Gives an array back: to the group when it was carved, else freed.
    void ReleaseArray(void* pvArray, uint8_t ucCarvedBit);
    // The bound from the first usCount positions (zero for a count of 0).
    void RecomputeBound(uint16_t usCount);

    NiVertexBufferRecord* m_pkVertexBufferRecord = nullptr;
    NiStreamGroup* m_pkGroup = nullptr;
    uint16_t m_usVertices = 0;
    uint16_t m_usIdentity = 0;
    SphereBound m_kBound;
    Point3* m_pkVertex = nullptr;
    Point3* m_pkNormal = nullptr;
    ColorA* m_pkColor = nullptr;
    Point2* m_pkTexture = nullptr;
    uint16_t m_usLayoutFlags = 0;
    uint16_t m_usDirtyFlags = 0;
    uint8_t m_ucKeepFlags = 0;
    uint8_t m_ucCompressFlags = 0;
    NiGeometryRendererData* m_pkRendererData = nullptr;
    uint8_t m_ucCarved = 0;

private:
    // Vertex count times the vectors of the normal array per vertex.
    uint32_t NormalVectorCount() const;
};

using NiGeometryDataPtr = RefPtr<NiGeometryData>;
