/*
 * Carries a wall's two clip planes from the world object to the graphics device, and draws
 * geometry with a borrowed shader. SetWallClipPlanes reads the planes, maps them through the
 * inverse of the given matrix and stores them on the geometry; EnableWallClipPlanes reads them
 * back and loads them into the device. The first must therefore have run with the matrix of the
 * pass being drawn. The wall flag travels with the geometry: it is cleared here when no planes can
 * be made, and setting it is left to callers.
 */
#include "Src/Common/Render/SorterSupport.h"

#include <cmath>
#include <cstring>

#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/renderer/NiD3DDeviceState.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiBinaryExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiShaderRegistry.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVectorVariants.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
constexpr uint16_t kWallFlag = 0x400;

NiDX9Renderer* Direct3DRenderer(NiRenderer* pkRenderer)
{
    return DynamicCast<NiDX9Renderer>(pkRenderer);
}

// On failure afPlane is left as it was.
bool ReadPlaneVar(CWorldObject* pObject, const char* pszName, float afPlane[4])
{
    FLOAT4 kPlane;
    if (!pObject->GetVar(CQSID(pszName), kPlane))
        return false;
    memcpy(afPlane, kPlane.m_afValues, sizeof(kPlane.m_afValues));
    return true;
}

void StorePlane(NiGeometry* pkGeometry, const char* pszName, const float afPlane[4])
{
    const CQSID sidName(pszName);
    auto* pkData = DynamicCast<NiBinaryExtraData>(pkGeometry->GetExtraData(sidName));
    // A block already stored under the name is overwritten in place. If the name is free or holds
    // another kind of data, that entry is removed first so the new block can take the name.
    if (!pkData) {
        pkGeometry->RemoveExtraData(sidName);
        pkData = new NiBinaryExtraData;
        pkGeometry->AddExtraDataNamed(sidName, pkData);
    }
    pkData->SetData(reinterpret_cast<const uint8_t*>(afPlane), 16);
}

// Gauss-Jordan with partial pivoting, in double precision.
bool Invert4(const float afM[16], double adOut[16])
{
    // The left half starts as the matrix and the right half as the identity. The row steps that
    // turn the left half into the identity turn the right half into the inverse.
    double a[4][8];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 8; c++)
            a[r][c] = c < 4 ? double(afM[r * 4 + c]) : (c - 4 == r ? 1.0 : 0.0);
    for (int c = 0; c < 4; c++) {
        int iPivot = c;
        for (int r = c + 1; r < 4; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[iPivot][c]))
                iPivot = r;
        // The largest entry of the column is the pivot, which keeps rounding errors small. If even
        // that is practically zero the matrix has no inverse, and adOut is not written.
        if (std::fabs(a[iPivot][c]) < 1e-30)
            return false;
        if (iPivot != c)
            for (int k = 0; k < 8; k++)
                std::swap(a[c][k], a[iPivot][k]);
        const double d = a[c][c];
        for (int k = 0; k < 8; k++)
            a[c][k] /= d;
        // The column is cleared in the rows above the pivot as well as below it, so no back
        // substitution is needed afterwards.
        for (int r = 0; r < 4; r++) {
            if (r == c)
                continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; k++)
                a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            adOut[r * 4 + c] = a[r][c + 4];
    return true;
}
}  // namespace

CMapObject* OwnerMapObject(NiGeometry* pkGeometry)
{
    CWorldObject* pObject = pkGeometry ? FindWorldObjectForNode(pkGeometry, false) : nullptr;
    return pObject ? CMapObject::GetRootObject(pObject) : nullptr;
}

const char* ShaderNameOf(const NiGeometry* pkGeometry)
{
    const NiShader* pkShader = pkGeometry ? pkGeometry->GetShader() : nullptr;
    const char* pszName = pkShader ? pkShader->GetName() : nullptr;
    return pszName ? pszName : "";
}

bool IsObjectOfClass(CWorldObject* pObject, const char* pszClass)
{
    const TClassRecord* pRecord = pObject ? FindClassByName(pszClass) : nullptr;
    return pRecord && CQObject::IsKindOf(pObject, pRecord);
}

void SetWallFlag(NiGeometry* pkGeometry, bool bOn)
{
    const uint16_t usFlags = pkGeometry->GetFlags();
    pkGeometry->SetFlags(uint16_t(bOn ? (usFlags | kWallFlag) : (usFlags & ~kWallFlag)));
}

bool HasWallFlag(const NiGeometry* pkGeometry)
{
    return (pkGeometry->GetFlags() & kWallFlag) != 0;
}

void MultiplyMatrix4(const float afA[16], const float afB[16], float afOut[16])
{
    // The product is built in a local array, so afOut may be the same array as afA or afB. Sums
    // run in double and are rounded to float once per element.
    float afResult[16];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            double d = 0.0;
            for (int k = 0; k < 4; k++)
                d += double(afA[r * 4 + k]) * double(afB[k * 4 + c]);
            afResult[r * 4 + c] = float(d);
        }
    memcpy(afOut, afResult, sizeof(afResult));
}

bool TransformPlane(const float afPlane[4], const float afMatrix[16], float afOut[4])
{
    // Points x' = x M lie on p' = M^-1 p (p a column).
    double adInverse[16];
    // For a matrix that moves points by 5 along x, the inverse has the last row (-5, 0, 0, 1). The
    // plane x = 2, stored as (1, 0, 0, -2), gets d = -5 - 2 = -7, which is the plane x = 7.
    if (!Invert4(afMatrix, adInverse))
        return false;
    for (int r = 0; r < 4; r++) {
        double d = 0.0;
        for (int k = 0; k < 4; k++)
            d += adInverse[r * 4 + k] * double(afPlane[k]);
        // Each element needs all four inputs, so afOut must not be the same array as afPlane.
        afOut[r] = float(d);
    }
    return true;
}

void CurrentViewProjection(NiRenderer* pkRenderer, float afOut[16])
{
    NiDX9Renderer* pkDX9 = Direct3DRenderer(pkRenderer);
    if (!pkDX9) {
        // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal.
        for (int i = 0; i < 16; i++)
            afOut[i] = i % 5 == 0 ? 1.0f : 0.0f;
        return;
    }
    // Points are rows, so the matrix applied first stands on the left: view, then projection.
    MultiplyMatrix4(&pkDX9->GetViewMatrix().m[0][0], &pkDX9->GetProjectionMatrix().m[0][0], afOut);
}

bool SetWallClipPlanes(CWorldObject* pWall, NiGeometry* pkGeometry, const float afMatrix[16])
{
    float afClip1[4], afClip2[4];
    if (!pWall || !ReadPlaneVar(pWall, "clip1", afClip1) || !ReadPlaneVar(pWall, "clip2", afClip2)) {
        SetWallFlag(pkGeometry, false);
        return false;
    }
    float afOut1[4], afOut2[4];
    // Both planes are transformed before either is stored, so a failure never leaves one new plane
    // beside an old one. Planes from an earlier call stay on the geometry, and the cleared flag is
    // what tells callers not to use them.
    if (!TransformPlane(afClip1, afMatrix, afOut1) || !TransformPlane(afClip2, afMatrix, afOut2)) {
        SetWallFlag(pkGeometry, false);
        return false;
    }
    StorePlane(pkGeometry, "Clip1", afOut1);
    StorePlane(pkGeometry, "Clip2", afOut2);
    return true;
}

bool GetClipExtraData(const NiGeometry* pkGeometry, const char* pszName, float afPlane[4])
{
    const auto* pkData = DynamicCast<NiBinaryExtraData>(pkGeometry->GetExtraData(CQSID(pszName)));
    // The size is checked before the copy because other code could store a block of any length
    // under this name. On false the caller's array is unchanged.
    if (!pkData || pkData->GetSize() != 16 || !pkData->GetData())
        return false;
    memcpy(afPlane, pkData->GetData(), 16);
    return true;
}

// The initialiser takes the geometry's own shader before the body replaces it, and the counted
// reference keeps it alive meanwhile. The geometry is held by a plain pointer and must outlive the
// swap.
CShaderSwap::CShaderSwap(NiGeometry* pkGeometry, const char* pszTechnique)
    : m_pkGeometry(pkGeometry), m_spOwn(pkGeometry->GetShader())
{
    NiShaderRegistry::RetrieveShader(pkGeometry, pszTechnique, 0);
}

CShaderSwap::~CShaderSwap()
{
    const char* pszOwn = m_spOwn ? m_spOwn->GetName() : nullptr;
    if (pszOwn && pszOwn[0]) {
        // The own shader object stays when the registry cannot give it again.
        if (!NiShaderRegistry::RetrieveShader(m_pkGeometry, pszOwn, m_spOwn->GetImplementation()))
            m_pkGeometry->SetShader(m_spOwn);
    } else if (NiShaderRegistry* pkRegistry = NiShaderRegistry::GetRegistry()) {
        pkRegistry->ReleaseGeometryShader(m_pkGeometry);
    }
}

void DrawWithTechnique(NiGeometry* pkGeometry, const char* pszTechnique, NiRenderer* pkRenderer)
{
    // The swap ends with the scope, after the draw, so the own shader returns even if Render
    // leaves by an exception.
    CShaderSwap kSwap(pkGeometry, pszTechnique);
    pkGeometry->Render(pkRenderer);
}

bool& RenderingWaterReflections()
{
    // One flag serves the whole program. Callers get a reference and write through it, so whoever
    // sets it must also clear it.
    static bool s_bRendering = false;
    return s_bRendering;
}

uint32_t GetDeviceRenderState(NiRenderer* pkRenderer, uint32_t uState)
{
    NiDX9Renderer* pkDX9 = Direct3DRenderer(pkRenderer);
    NiDX9DeviceState* pkState = pkDX9 ? pkDX9->GetDeviceState() : nullptr;
    // A state whose real value is 0 cannot be told apart from a missing device state.
    return pkState ? pkState->GetRenderState(uState) : 0;
}

void SetDeviceRenderState(NiRenderer* pkRenderer, uint32_t uState, uint32_t uValue)
{
    NiDX9Renderer* pkDX9 = Direct3DRenderer(pkRenderer);
    if (NiDX9DeviceState* pkState = pkDX9 ? pkDX9->GetDeviceState() : nullptr)
        pkState->SetRenderState(uState, uValue);
}

void SetDeviceClipPlane(NiRenderer* pkRenderer, uint32_t uIndex, const float afPlane[4])
{
    NiDX9Renderer* pkDX9 = Direct3DRenderer(pkRenderer);
    if (GpuDevice* pkDevice = pkDX9 ? pkDX9->GetD3DDevice() : nullptr)
        pkDevice->SetClipPlane(uIndex, afPlane);
}

void EnableWallClipPlanes(NiRenderer* pkRenderer, NiGeometry* pkGeometry)
{
    // With this plane the sum a x + b y + c z + d w is just w, positive for points in front of the
    // viewer. Direct3D keeps points whose sum is not negative, so nothing visible is cut.
    const float afPass[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float afPlane[4];
    // 6 is binary 110, the bits of planes 1 and 2; a mask of 1 becomes 7. The bits stay on after
    // this call, so a caller that wants the old mask must save it first.
    SetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE,
                         GetDeviceRenderState(pkRenderer, GpuRS::CLIPPLANEENABLE) | 6u);
    SetDeviceClipPlane(pkRenderer, 1, GetClipExtraData(pkGeometry, "Clip1", afPlane) ? afPlane : afPass);
    SetDeviceClipPlane(pkRenderer, 2, GetClipExtraData(pkGeometry, "Clip2", afPlane) ? afPlane : afPass);
}
