#pragma once
// Scene pieces the 2D cache builds its elements from: screen rectangles
// with texture coordinates, texturing, materials, and the rendering of a
// screen camera into the renderer's current target.
#include <cstdint>

class NiGeometry;
class NiRenderer;
class NiScreenGeometry;
class NiScreenGeometryData;
class NiScreenSpaceCamera;
class NiTexture;
class NiTexturingProperty;

// Corner coordinates in the rectangle's corner order: (left, top),
// (left, bottom), (right, bottom), (right, top).
struct TRectCoords
{
    float m_afU[4];
    float m_afV[4];
};
TRectCoords RectCoords(float fS0, float fT0, float fS1, float fT1);

// A rectangle with one or two coordinate sets (pkSecond null for one).
void AddTexturedRect(NiScreenGeometryData* pkData, float fLeft, float fTop, float fWidth, float fHeight,
                     const TRectCoords& kFirst, const TRectCoords* pkSecond);
// The rectangle with its corners moved by the 2D part of a 4 x 4 matrix of
// row vectors (p' = p M); a plain rectangle under the identity. A box has
// no coordinate sets (pkFirst null).
void AddTransformedRect(NiScreenGeometryData* pkData, const float* m, float fLeft, float fTop, float fWidth,
                        float fHeight, const TRectCoords* pkFirst, const TRectCoords* pkSecond);
// Empty data whose coordinates are screen pixels.
NiScreenGeometryData* NewScreenData();
// A screen geometry of one rectangle with one coordinate set, rebuilt.
NiScreenGeometry* MakeScreenQuad(float fLeft, float fTop, float fWidth, float fHeight, float fS0, float fT0,
                                 float fS1, float fT1);
// Base map of the texture, clamp mode 3, filter mode 1.
NiTexturingProperty* MakeTexturing(NiTexture* pkTexture);
// Through the current shader registry.
void AssignMaterial(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation);
// True when the first ten characters of the name equal the prefix's, case ignored.
bool MaterialIs(const char* pcName, const char* pcPrefix);
// Colour writes on for all four channels (render state 168 set to 15).
void EnableColorWrites(NiRenderer* pkRenderer);
// Fits the camera to the renderer's target, updates it and its scene at the
// time and renders it.
void RenderScreenCamera(NiScreenSpaceCamera* pkCamera, NiRenderer* pkRenderer, float fTime);
// Detaches every geometry child of the camera's root.
void DetachGeometry(NiScreenSpaceCamera* pkCamera);
