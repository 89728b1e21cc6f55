#pragma once
// A stand-alone polygon drawn in screen space over a camera's scene, as it
// is, with its own property set (one property per slot, defaults where the
// polygon has none of a type).
#include <cstdint>

#include "engine/scene/NiObject.h"

class ColorA;
class NiPropertySet;
class Point2;
class Point3;

class NiScreenPolygon : public NiObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint16_t
    {
        // The renderer must rebuild its copy.
        CHANGED_MASK = 0x0001
    };

    // Without vertices or a property set (the loader makes one).
    NiScreenPolygon();
    // With a property set of defaults. Copies the arrays; positions are required, the others may be null.
    NiScreenPolygon(uint16_t usVertices, const Point3* pkVertex, const Point2* pkTexture, const ColorA* pkColor);
    ~NiScreenPolygon() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    NiPropertySet* GetPropertySet() const { return m_spPropertySet; }
    void SetPropertySet(NiPropertySet* pkSet);
    uint16_t GetPolygonFlags() const { return m_usPolygonFlags; }
    void SetPolygonFlags(uint16_t usFlags) { m_usPolygonFlags = usFlags; }
    uint16_t GetVertexCount() const { return m_usVertices; }
    const Point3* GetVertices() const { return m_pkVertex; }
    const Point2* GetTextures() const { return m_pkTexture; }
    const ColorA* GetColors() const { return m_pkColor; }
    void* GetRendererData() const { return m_pvRendererData; }
    void SetRendererData(void* pvData) { m_pvRendererData = pvData; }

protected:
    void FreeArrays();

    RefPtr<NiPropertySet> m_spPropertySet;
    uint16_t m_usVertices = 0;
    Point3* m_pkVertex = nullptr;
    Point2* m_pkTexture = nullptr;
    ColorA* m_pkColor = nullptr;
    uint16_t m_usPolygonFlags = 0;
    void* m_pvRendererData = nullptr;
};

using NiScreenPolygonPtr = RefPtr<NiScreenPolygon>;
