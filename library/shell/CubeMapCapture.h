#pragma once
// Renders a scene into the six faces of a rendered cube map from one point,
// with a camera of its own: a 90-degree square view per face. The caller
// holds the application's render lock around Render.
#include <cstdint>

#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"

class Matrix3;
class NiAVObject;
class NiCamera;
class NiDX9Renderer;
class NiRenderedCubeMap;

struct CubeMapCapture : public CQHeapObject
{
    enum : uint32_t { FACE_COUNT = 6 };

    // Draws a face in place of clearing and rendering the scene.
    using Callback = void (*)(NiCamera* pkCamera, uintptr_t uUserData);

    // Null without target or renderer.
    static CubeMapCapture* Create(NiRenderedCubeMap* pkTarget, NiDX9Renderer* pkRenderer, NiAVObject* pkScene,
                                  NiAVObject* pkPositionNode);
    // Face-count faces, each the one after the last face rendered.
    static void Render(CubeMapCapture* pkCapture);
    static void Destroy(CubeMapCapture* pkCapture);
    // The camera rotation of a face, 0 to 5.
    static Matrix3 FaceRotation(uint32_t uiFace);

    RefPtr<NiCamera> m_spCamera;
    RefPtr<NiDX9Renderer> m_spRenderer;
    RefPtr<NiRenderedCubeMap> m_spTarget;
    RefPtr<NiAVObject> m_spPositionNode;
    Point3 m_kFallbackPosition{-12345679.0f, -12345679.0f, -12345679.0f};
    Callback m_pfnCallback = nullptr;
    uintptr_t m_uUserData = 0;
    uint32_t m_uiFaceCount = FACE_COUNT;
    uint32_t m_uiLastFace = FACE_COUNT - 1;

private:
    CubeMapCapture() = default;
    ~CubeMapCapture() = default;
};
