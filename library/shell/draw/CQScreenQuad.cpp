/*
 * Builds screen rectangles as engine geometry and renders them through a screen camera. Corner
 * positions and texture coordinates are kept in one shared corner order, so that index i means the
 * same corner in each array. The rectangle functions append to geometry data whose coordinates are
 * pixels, and MakeScreenQuad runs that whole path for a single rectangle. The remaining helpers
 * set up texturing and shaders, render a camera, and empty its scene afterwards.
 */
#include "library/shell/draw/CQScreenQuad.h"

#include <cstring>
#include <strings.h>

#include "engine/renderer/NiDX9DeviceStateHost.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenGeometryData.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/shell/draw/CQDrawLayout.h"
#include "platform/gpu/GpuDevice.h"

TRectCoords RectCoords(float fS0, float fT0, float fS1, float fT1)
{
    // For (0, 0, 1, 1) the corners read (0, 0), (0, 1), (1, 1), (1, 0): down the left side, then
    // up the right.
    return TRectCoords{{fS0, fS0, fS1, fS1}, {fT0, fT1, fT1, fT0}};
}

void AddTexturedRect(NiScreenGeometryData* pkData, float fLeft, float fTop, float fWidth, float fHeight,
                     const TRectCoords& kFirst, const TRectCoords* pkSecond)
{
    const uint16_t usSets = pkSecond ? 2 : 1;
    // Taken over by the element.
    Point2* pkCoords = static_cast<Point2*>(NiContainerAlloc(sizeof(Point2) * 4 * usSets));
    // The sets lie one after the other, not interleaved: the first fills entries 0 to 3 and the
    // second 4 to 7.
    for (int i = 0; i < 4; i++)
    {
        pkCoords[i] = Point2(kFirst.m_afU[i], kFirst.m_afV[i]);
        if (pkSecond)
            pkCoords[4 + i] = Point2(pkSecond->m_afU[i], pkSecond->m_afV[i]);
    }
    pkData->AddRect(fLeft, fTop, fWidth, fHeight, nullptr, pkCoords, usSets);
}

void AddTransformedRect(NiScreenGeometryData* pkData, const float* m, float fLeft, float fTop, float fWidth,
                        float fHeight, const TRectCoords* pkFirst, const TRectCoords* pkSecond)
{
    // A null matrix counts as the identity. The comparison is by bytes, so a matrix that differs
    // only by a negative zero takes the polygon path, which puts the corners in the same place.
    const bool bIdentity = !m || memcmp(m, g_afIdentity2D, sizeof(float) * 16) == 0;
    if (bIdentity && pkFirst)
    {
        AddTexturedRect(pkData, fLeft, fTop, fWidth, fHeight, *pkFirst, pkSecond);
        return;
    }
    if (bIdentity)
    {
        pkData->AddRect(fLeft, fTop, fWidth, fHeight, nullptr, nullptr, 0);
        return;
    }
    // Same corner order as TRectCoords, which lets the loop below pair position i with coordinate
    // i.
    const float afX[4] = {fLeft, fLeft, fLeft + fWidth, fLeft + fWidth};
    const float afY[4] = {fTop, fTop + fHeight, fTop + fHeight, fTop};
    // A second set counts only when there is a first.
    const uint16_t usSets = pkFirst ? (pkSecond ? 2 : 1) : 0;
    // Both taken over by the element.
    Point2* pkCorners = static_cast<Point2*>(NiContainerAlloc(sizeof(Point2) * 4));
    Point2* pkCoords = usSets ? static_cast<Point2*>(NiContainerAlloc(sizeof(Point2) * 4 * usSets)) : nullptr;
    for (int i = 0; i < 4; i++)
    {
        // Row vector times matrix, with the translation in elements 12 and 13. With m[0] = 2, m[4]
        // = 0 and m[12] = 10, x = 5 lands at 20.
        pkCorners[i] = Point2(afX[i] * m[0] + afY[i] * m[4] + m[12], afX[i] * m[1] + afY[i] * m[5] + m[13]);
        if (pkFirst)
            pkCoords[i] = Point2(pkFirst->m_afU[i], pkFirst->m_afV[i]);
        if (pkFirst && pkSecond)
            pkCoords[4 + i] = Point2(pkSecond->m_afU[i], pkSecond->m_afV[i]);
    }
    pkData->AddPolygon(pkCorners, pkCoords, usSets);
}

NiScreenGeometryData* NewScreenData()
{
    NiScreenGeometryData* pkData = new NiScreenGeometryData;
    pkData->SetPixelAccurate(true);
    return pkData;
}

NiScreenGeometry* MakeScreenQuad(float fLeft, float fTop, float fWidth, float fHeight, float fS0, float fT0,
                                 float fS1, float fT1)
{
    NiScreenGeometryData* pkData = NewScreenData();
    AddTexturedRect(pkData, fLeft, fTop, fWidth, fHeight, RectCoords(fS0, fT0, fS1, fT1), nullptr);
    pkData->Rebuild();
    return new NiScreenGeometry(pkData);
}

NiTexturingProperty* MakeTexturing(NiTexture* pkTexture)
{
    NiTexturingProperty* pkTexturing = new NiTexturingProperty(pkTexture);
    pkTexturing->SetBaseClampMode(3);
    pkTexturing->SetBaseFilterMode(1);
    return pkTexturing;
}

void AssignMaterial(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation)
{
    NiShaderRegistry::RetrieveShader(pkGeometry, pcName, uiImplementation);
}

bool MaterialIs(const char* pcName, const char* pcPrefix)
{
    // The comparison ends at ten characters or at the end of a string, whichever comes first. A
    // prefix shorter than ten therefore has to equal the whole name, because its terminator is
    // compared too.
    return pcName && strncasecmp(pcName, pcPrefix, 10) == 0;
}

void EnableColorWrites(NiRenderer* pkRenderer)
{
    // A renderer of another kind, or one without a device, leaves the state alone.
    NiDX9DeviceStateHost* pkHost = dynamic_cast<NiDX9DeviceStateHost*>(pkRenderer);
    if (GpuDevice* pDevice = pkHost ? pkHost->GetD3DDevice() : nullptr)
        pDevice->SetRenderState(GpuRS::COLORWRITEENABLE, 15);
}

void RenderScreenCamera(NiScreenSpaceCamera* pkCamera, NiRenderer* pkRenderer, float fTime)
{
    // The fit reads the target that is current now, so the caller sets the target first. The scene
    // is updated before it is rendered, so that newly attached quads are drawn with current
    // transforms.
    pkCamera->SetRenderer(pkRenderer);
    pkCamera->FitToRenderTarget();
    pkCamera->Update(fTime);
    if (NiAVObject* pkScene = pkCamera->GetScene())
        pkScene->Update(fTime);
    pkCamera->RenderScene();
}

void DetachGeometry(NiScreenSpaceCamera* pkCamera)
{
    NiNode* pkRoot = DynamicCast<NiNode>(pkCamera->GetScene());
    if (!pkRoot)
        return;
    // Looks at direct children only and keeps those that are not geometry. The index moves on
    // after a detach, so the loop relies on the other children keeping their slots.
    for (uint32_t i = 0; i < pkRoot->GetArrayCount(); i++)
    {
        if (DynamicCast<NiGeometry>(pkRoot->GetAt(i)))
            pkRoot->DetachChildAt(i);
    }
}
