#pragma once
// What the map's sorters (the depth, batch and shadow accumulators) share:
// the map object a geometry belongs to, its shader name, the wall flag and
// the wall clip planes, drawing a geometry with a stand-in technique, and
// the device's user clip planes and render states. Device calls do nothing
// on a renderer that is not the Direct3D one.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiShader.h"

class CMapObject;
class CWorldObject;
class NiCamera;
class NiGeometry;
class NiRenderer;

// The root map object of the world object bound to the geometry's branch,
// or null.
CMapObject* OwnerMapObject(NiGeometry* pkGeometry);
// The geometry's shader name; "" without a shader or name.
const char* ShaderNameOf(const NiGeometry* pkGeometry);
// By class record, looked up by name ("CWall", "Unit"); false while no such
// class is registered.
bool IsObjectOfClass(CWorldObject* pObject, const char* pszClass);
// Bit 0x400 of the geometry's flags.
void SetWallFlag(NiGeometry* pkGeometry, bool bOn);
bool HasWallFlag(const NiGeometry* pkGeometry);
// The wall's "clip1" and "clip2" planes (world space, four floats each)
// taken into the space the row-vector matrix maps world points to, stored
// as the geometry's "Clip1" and "Clip2". Without either plane the wall flag
// is cleared and false returned.
bool SetWallClipPlanes(CWorldObject* pWall, NiGeometry* pkGeometry, const float afMatrix[16]);
// The plane (a, b, c, d) of points x with a x + b y + c z + d = 0 taken
// into the space x M maps them to (M row-major, points as rows). False when
// M cannot be inverted.
bool TransformPlane(const float afPlane[4], const float afMatrix[16], float afOut[4]);
// The product A B of row-major 4 x 4 matrices.
void MultiplyMatrix4(const float afA[16], const float afB[16], float afOut[16]);
// The renderer's current view times projection; the identity on a renderer
// that is not the Direct3D one.
void CurrentViewProjection(NiRenderer* pkRenderer, float afOut[16]);
// A geometry's "Clip1" or "Clip2": false unless it holds sixteen bytes.
bool GetClipExtraData(const NiGeometry* pkGeometry, const char* pszName, float afPlane[4]);

// A geometry's own shader while a stand-in technique draws it.
class CShaderSwap
{
public:
    // Gives the geometry the named shader (implementation 0).
    CShaderSwap(NiGeometry* pkGeometry, const char* pszTechnique);
    // Its own shader again by name and implementation, or the stand-in
    // released when it had none.
    ~CShaderSwap();
    CShaderSwap(const CShaderSwap&) = delete;
    CShaderSwap& operator=(const CShaderSwap&) = delete;

private:
    NiGeometry* m_pkGeometry;
    RefPtr<NiShader> m_spOwn;
};
// Draws the geometry once with the technique, its own shader restored.
void DrawWithTechnique(NiGeometry* pkGeometry, const char* pszTechnique, NiRenderer* pkRenderer);

// Set by the map while it renders its basins' water reflections; casters
// of those passes cast no shadow.
bool& RenderingWaterReflections();

// Device state (render state 152 is the clip-plane mask). Unknown: 0.
uint32_t GetDeviceRenderState(NiRenderer* pkRenderer, uint32_t uState);
void SetDeviceRenderState(NiRenderer* pkRenderer, uint32_t uState, uint32_t uValue);
void SetDeviceClipPlane(NiRenderer* pkRenderer, uint32_t uIndex, const float afPlane[4]);
// Planes 1 and 2 on (the other bits kept) from the geometry's "Clip1" and
// "Clip2"; a plane it lacks is set to pass everything.
void EnableWallClipPlanes(NiRenderer* pkRenderer, NiGeometry* pkGeometry);
