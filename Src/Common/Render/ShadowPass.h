#pragma once
// The shadow pass: the shadow camera placed for the view camera and the
// sun, the light view V, the orthographic projection P and the trapezoid
// transform N fitted to the part of the view above the lowest ground, and
// the casters of the objects, trees and (with terrain shadows) terrain
// roots drawn through the record's shadow accumulator into the shadow map.
struct TShadowMap;
class BaseMap;
class NiRenderer;

struct TShadowFit
{
    // Row-major 4 x 4, points as rows.
    float afView[16];
    float afProjection[16];
    float afTrapezoid[16];
    unsigned int uFocusPlanes = 0;
};

// Light direction, camera position, up axis and frustum (steps of the
// pass's first part); nothing without a view camera.
void PlaceShadowCamera(TShadowMap& kRecord, BaseMap& kMap, float fTime);
// V, P and N for the placed camera, its focus clip planes set; false when
// the view volume above the lowest ground gives no trapezoid (the frame's
// shadow update is then skipped).
bool FitShadowProjection(TShadowMap& kRecord, BaseMap& kMap, int iShadowType, TShadowFit& kOut);
// The whole pass on the current record; false when nothing was drawn.
bool RenderShadowMap(float fTime);
// The trapezoid N and the combined V P N (row-vector matrices) as the
// shaders' "mShadowAfterLightTrans" and "mShadowCombinedTrans".
void SetShadowMatrixConstants(const float afAfterLight[16], const float afCombined[16]);
// The map's shadow-map hooks (get, create on the application's renderer,
// attach) and the shadow switches' defaults (type 1, terrain shadows on).
void InstallShadowMapHooks();
