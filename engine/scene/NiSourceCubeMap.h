#pragma once
// Six source images, the faces of a cube. The base texture's names are the
// first face's; its pixel data is that of the face loaded last.
#include <cstdint>

#include "engine/scene/NiSourceTexture.h"

class NiSourceCubeMap : public NiSourceTexture
{
    NI_DECLARE_CLASS()
public:
    static constexpr uint32_t FACE_COUNT = 6;

    ~NiSourceCubeMap() override;
    static NiObject* CreateForStream();

    // Reads the current face (into its existing pixel data when it has one)
    // and makes it the base pixel data.
    void LoadPixelDataFromFile() override;
    void DestroyAppPixelData() override;
    bool CreateRendererData() override;

    uint32_t GetCurrentFace() const { return m_uiCurrentFace; }
    // Faces 0 to 5; others are ignored.
    void SetCurrentFace(uint32_t uiFace);
    const char* GetFaceFileName(uint32_t uiFace) const;
    const char* GetFacePlatformFileName(uint32_t uiFace) const;
    NiPixelData* GetFacePixelData(uint32_t uiFace) const;
    void SetFaceFileName(uint32_t uiFace, const char* pcFileName);
    void SetFacePixelData(uint32_t uiFace, NiPixelData* pkPixelData);

    void LoadFromStream(NiSceneStream& kStream) override;
    void LinkFromStream(NiSceneStream& kStream) override;
    bool RegisterForSave(NiSceneStream& kStream) override;
    void SaveToStream(NiSceneStream& kStream) override;
    bool IsEqual(const NiObject* pkOther) const override;

private:
    NiSourceCubeMap() = default;

    uint32_t m_uiCurrentFace = 0;
    char* m_apcFaceFileName[FACE_COUNT] = {};
    char* m_apcFacePlatformName[FACE_COUNT] = {};
    NiPixelDataPtr m_aspFacePixelData[FACE_COUNT];
};

using NiSourceCubeMapPtr = RefPtr<NiSourceCubeMap>;
