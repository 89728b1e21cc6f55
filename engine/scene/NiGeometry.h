#pragma once
// The drawable leaf of the scene graph: an AV object that draws one shared
// geometry data through the renderer, with the property and effect sets the
// update passes leave for it. Concrete kinds (triangle lists, strips, ...)
// derive from it and call their drawing operation of the renderer.
#include <cstdint>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiGeometryData.h"

class NiEffectSet;
class NiPropertySet;
class NiShader;
class NiSkinInstance;

class NiGeometry : public NiAVObject
{
    NI_DECLARE_CLASS()
public:
    enum : uint32_t { ALL_PLANES = 63 };

    explicit NiGeometry(NiGeometryData* pkData);
    ~NiGeometry() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    bool RegisterForSave(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;
    void PostLinkFromStream(NiSceneStream& stream) override;

    void PropagateTransform(const Matrix3& kRotate, const Point3& kTranslate, bool bInParentSpace) override;
    void UpdateRigidDownward(float fTime, bool bRunControllers) override;
    void UpdatePropertiesDownward(NiPropertySet* pkSet) override;
    void UpdateEffectsDownward(NiEffectSet* pkSet) override;
    void UpdateWorldBound() override;
    // Keeps the camera's active planes, then offers itself to the renderer's
    // sorter; refused (or without a sorter) it draws at once.
    void OnVisible(NiCamera* pkCamera) override;
    void ReleaseRendererData(NiRenderer* pkRenderer) override;

    // The common part of drawing: controllers prepare, the renderer takes
    // the active planes. Subclasses then ask the renderer to draw them.
    virtual void Render(NiRenderer* pkRenderer);
    // Null is ignored.
    virtual void SetModelData(NiGeometryData* pkData);
    virtual void CalculateNormals();
    virtual void SetDataConsistency(bool bHardwareSkinning);

    NiGeometryData* GetModelData() const { return m_spGeometryData; }
    Point2* GetTextureSet(uint16_t usSet) const;
    NiPropertySet* GetPropertySet() const { return m_spPropertySet; }
    NiEffectSet* GetEffectSet() const { return m_spEffectSet; }
    // The optional skin: it gives the world bound and the consistency.
    NiSkinInstance* GetSkinInstance() const { return m_spSkin; }
    void SetSkinInstance(NiSkinInstance* pkSkin);
    uint32_t GetActivePlanes() const { return m_uiActivePlanes; }
    void SetActivePlanes(uint32_t uiPlanes) { m_uiActivePlanes = uiPlanes; }
    // Null draws on the renderer's default path. A loaded shader is a plain
    // reference by name until the shader registry replaces it.
    NiShader* GetShader() const { return m_spShaderRef; }
    void SetShader(NiShader* pkShader);
    uint32_t GetFileWord() const { return m_uiFileWord; }
    void SetFileWord(uint32_t uiWord) { m_uiFileWord = uiWord; }
    // The game's sorting class of the geometry: 0 when made or loaded (the
    // scene file does not hold it), carried by clones.
    int32_t GetRenderClass() const { return m_iRenderClass; }
    void SetRenderClass(int32_t iClass) { m_iRenderClass = iClass; }

protected:
    // Every subclass's CreateClone calls this on its new object: the file
    // word, the same data (shared) and the AV-object members.
    void CopyMembers(NiGeometry* pkDest, NiCloneContext& context);
    // For the link passes of subclasses: the linked data must be of the
    // class the subclass draws; any other object fails the load.
    void RequireDataClass(NiSceneStream& stream, const NiTypeRecord* pkRecord);
    // The effect pass of geometry that takes no texture effects (lines,
    // particles): a set with texture effects is replaced by one of its
    // lights only.
    void UpdateLightsOnlyEffects(NiEffectSet* pkSet);

    uint32_t m_uiFileWord = 0;
    int32_t m_iRenderClass = 0;
    RefPtr<NiPropertySet> m_spPropertySet;
    RefPtr<NiEffectSet> m_spEffectSet;
    RefPtr<NiGeometryData> m_spGeometryData;
    RefPtr<NiSkinInstance> m_spSkin;
    uint32_t m_uiActivePlanes = ALL_PLANES;
    RefPtr<NiShader> m_spShaderRef;
};

using NiGeometryPtr = RefPtr<NiGeometry>;
