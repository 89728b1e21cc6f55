#pragma once
// Triangle data rebuilt from a list of screen elements (small polygons in
// screen coordinates, usually rectangles): each element becomes a fan of
// triangles. Coordinates are pixels, or fractions of the render target when
// the data is not pixel accurate. Arrays only grow, so rebuilding a list of
// the same or a smaller size allocates nothing.
#include <cstdint>

#include "engine/scene/NiTriShapeData.h"

class ScreenElement;

class NiScreenGeometryData : public NiTriShapeData
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t
    {
        ELEMENT_LIST_SIZE = 4,
        ELEMENT_LIST_GROW_BY = 4,
    };

    NiScreenGeometryData();
    ~NiScreenGeometryData() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    uint16_t GetActiveVertexCount() const override { return m_usUsedVertices; }

    // A four-corner element holding the arrays (taken over, no colours);
    // answers its place in the list.
    uint32_t AddPolygon(Point2* pkCorners, Point2* pkTexture, uint16_t usSets);
    // A rectangle element holding the arrays (taken over); answers its place.
    uint32_t AddRect(float fLeft, float fTop, float fWidth, float fHeight, ColorA* pkColors, Point2* pkTexture,
                     uint16_t usSets);
    // Every element back to the pool; the list lets go of its storage.
    void RemoveAll();
    // The triangles, positions, colours and coordinates from the elements.
    // False, nothing changed, when they hold more vertices than an index
    // can name.
    bool Rebuild();

    ScreenElement* GetElement(uint32_t uiPlace) const { return m_kElements.GetAt(uiPlace); }
    uint32_t GetElementListSize() const { return m_kElements.GetSize(); }
    uint32_t GetElementListCapacity() const { return m_kElements.GetAllocatedSize(); }
    uint32_t GetElementCount() const { return m_kElements.GetEffectiveSize(); }
    bool GetPixelAccurate() const { return m_bPixelAccurate != 0; }
    void SetPixelAccurate(bool bPixels) { m_bPixelAccurate = bPixels ? 1 : 0; }
    bool GetFillGaps() const { return m_bFillGaps != 0; }
    void SetFillGaps(bool bFill) { m_bFillGaps = bFill ? 1 : 0; }

protected:
    uint32_t Store(ScreenElement* pkElement);
    bool LoadElement(NiSceneStream& stream, uint32_t uiPlace);

    uint8_t m_bPixelAccurate = 0;
    uint8_t m_bFillGaps = 0;
    uint16_t m_usUsedVertices = 0;
    PtrArray<ScreenElement> m_kElements;
};

using NiScreenGeometryDataPtr = RefPtr<NiScreenGeometryData>;
