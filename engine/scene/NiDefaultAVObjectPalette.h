#pragma once
// The palette of names: a map of name -> object (not held) filled on demand
// from the scene root.
#include "engine/scene/NiAVObjectPalette.h"

class NiDefaultAVObjectPalette : public NiAVObjectPalette
{
    NI_DECLARE_CLASS()
public:
    NiDefaultAVObjectPalette();
    ~NiDefaultAVObjectPalette() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    // The mapped object, else the root's object of that name (then stored).
    NiAVObject* GetAVObject(const char* pcName) override;
    void SetAVObject(const char* pcName, NiAVObject* pkObject) override;
    void SetScene(NiAVObject* pkRoot) override { m_pkScene = pkRoot; }
    NiAVObject* GetScene() const override { return m_pkScene; }

    uint32_t GetCount() const { return m_kHash.GetCount(); }

private:
    StringMap<NiAVObject*> m_kHash;
    NiAVObject* m_pkScene = nullptr;
};
