// Bone matrices of hardware skinning: one matrix per skin bone in the skin
// instance's renderer scratch, the skin world matrix beside them, and the
// fixed-function blend matrices loaded from them.
#include <cstring>

#include "engine/renderer/NiD3DDeviceState.h"
#include "engine/renderer/NiDX9DeviceState.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiSkinData.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiTransform.h"
#include "platform/gpu/GpuDevice.h"

namespace
{
constexpr uint32_t DEFAULT_ROWS = 4;

// The row-vector 4 x 4 form of a transform: row j is rotation column j
// times the scale, the translation is the last row.
GpuMatrix RowVectorMatrix(const Transform& kT)
{
    GpuMatrix kM;
    for (int j = 0; j < 3; j++)
    {
        for (int i = 0; i < 3; i++)
            kM.m[j][i] = kT.m_Rotate.GetEntry(i, j) * kT.m_fScale;
    }
    kM.m[3][0] = kT.m_Translate.x;
    kM.m[3][1] = kT.m_Translate.y;
    kM.m[3][2] = kT.m_Translate.z;
    kM.m[3][3] = 1.0f;
    return kM;
}

// Rows 4: the full matrix or its transpose. Rows 3 drop the constant part:
// the last column (4 rows of 3) or, transposed, the last row (3 rows of 4).
void StoreBoneMatrix(float* pfDest, const GpuMatrix& kM, bool bTranspose, uint32_t uiRows)
{
    uint32_t n = 0;
    if (bTranspose)
    {
        for (uint32_t r = 0; r < uiRows; r++)
        {
            for (uint32_t c = 0; c < 4; c++)
                pfDest[n++] = kM.m[c][r];
        }
        return;
    }
    const uint32_t uiColumns = uiRows;
    for (uint32_t r = 0; r < 4; r++)
    {
        for (uint32_t c = 0; c < uiColumns; c++)
            pfDest[n++] = kM.m[r][c];
    }
}

void FreeScratch(NiSkinInstance::RendererScratch& kScratch)
{
    NiContainerFree(kScratch.m_pvBuffer);
    NiContainerFree(kScratch.m_pvSecondBuffer);
    kScratch.m_uiCount = 0;
    kScratch.m_pvBuffer = nullptr;
    kScratch.m_uiValue = DEFAULT_ROWS;
    kScratch.m_pvSecondBuffer = nullptr;
}

// Room for uiBones matrices of uiRows rows; new storage starts with the
// constant part of each 4 x 4 matrix, zeros elsewhere.
bool ReserveBoneMatrices(NiSkinInstance::RendererScratch& kScratch, uint32_t uiBones, uint32_t uiRows)
{
    if (kScratch.m_pvBuffer && kScratch.m_uiCount >= uiBones && kScratch.m_uiValue == uiRows)
        return true;
    NiContainerFree(kScratch.m_pvBuffer);
    const size_t uBytes = size_t(uiBones) * uiRows * 16;
    kScratch.m_pvBuffer = NiContainerAlloc(uBytes);
    if (!kScratch.m_pvBuffer)
    {
        kScratch.m_uiCount = 0;
        return false;
    }
    memset(kScratch.m_pvBuffer, 0, uBytes);
    kScratch.m_uiCount = uiBones;
    kScratch.m_uiValue = uiRows;
    // The last entry of a 4 x 4 matrix is 1 in either layout.
    if (uiRows == 4)
    {
        auto* pfMatrices = static_cast<float*>(kScratch.m_pvBuffer);
        for (uint32_t b = 0; b < uiBones; b++)
            pfMatrices[b * 16 + 15] = 1.0f;
    }
    if (!kScratch.m_pvSecondBuffer)
        kScratch.m_pvSecondBuffer = NiContainerAlloc(sizeof(GpuMatrix));
    return kScratch.m_pvSecondBuffer != nullptr;
}

bool OutsideUnitScale(float fScale)
{
    return fScale < 0.99f || fScale > 1.01f;
}
}

bool NiDX9Renderer::ComputeBoneMatrices(NiSkinInstance* pkSkin, const Transform& kWorld, bool bTranspose,
                                        uint32_t uiRows, bool bWithRoot, const uint16_t* pusBones, uint32_t uiBones)
{
    if (!pkSkin || (uiRows != 3 && uiRows != 4))
        return false;
    const NiSkinData* pkData = pkSkin->GetSkinData();
    NiAVObject* const* ppkBones = pkSkin->GetBones();
    const uint32_t uiBoneCount = pkSkin->GetBoneCount();
    if (!pkData || !ppkBones || uiBoneCount == 0)
        return false;
    NiSkinInstance::RendererScratch& kScratch = pkSkin->GetRendererScratch();
    const bool bHadBuffer = kScratch.m_pvBuffer != nullptr;
    if (!ReserveBoneMatrices(kScratch, uiBoneCount, uiRows))
    {
        FreeScratch(kScratch);
        return false;
    }
    if (!bHadBuffer)
        KeepSkinData(pkSkin, nullptr);

    // World space with the root; the geometry's model space without it,
    // which the skin world matrix then carries to world space.
    const Transform kToSkin = pkSkin->GetWorldToSkinTransform();
    const Transform kPrefix = bWithRoot ? Transform::Compose(kWorld, kToSkin) : kToSkin;
    Transform kSkinWorld;
    if (!bWithRoot)
        kSkinWorld = kWorld;
    *static_cast<GpuMatrix*>(kScratch.m_pvSecondBuffer) = RowVectorMatrix(kSkinWorld);

    const NiSkinData::BoneRecord* pkRecords = pkData->GetBones();
    auto* pfMatrices = static_cast<float*>(kScratch.m_pvBuffer);
    const uint32_t uiFloats = uiRows * 4;
    const uint32_t uiCount = pusBones ? uiBones : uiBoneCount;
    bool bRenormalize = false;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        const uint32_t b = pusBones ? pusBones[i] : i;
        if (b >= uiBoneCount || !ppkBones[b])
            continue;
        const Transform kBone = Transform::Compose(Transform::Compose(kPrefix, ppkBones[b]->GetWorldTransform()),
                                                   pkRecords[b].m_kBoneTransform);
        bRenormalize = bRenormalize || OutsideUnitScale(kBone.m_fScale);
        StoreBoneMatrix(pfMatrices + size_t(b) * uiFloats, RowVectorMatrix(kBone), bTranspose, uiRows);
    }
    if (m_pkDeviceState)
        m_pkDeviceState->SetForceNormalizeB(bRenormalize);
    return true;
}

void NiDX9Renderer::SetBoneWorldMatrices(NiSkinInstance* pkSkin, const uint16_t* pusBones, uint32_t uiBones)
{
    if (!pkSkin || !pusBones || !m_pkD3DDevice9)
        return;
    NiSkinInstance::RendererScratch& kScratch = pkSkin->GetRendererScratch();
    if (!kScratch.m_pvBuffer || kScratch.m_uiValue != 4)
        return;
    const auto* pfMatrices = static_cast<const float*>(kScratch.m_pvBuffer);
    for (uint32_t i = 0; i < uiBones && i < 4; i++)
    {
        if (pusBones[i] >= kScratch.m_uiCount)
            continue;
        GpuMatrix kMatrix;
        memcpy(kMatrix.m, pfMatrices + size_t(pusBones[i]) * 16, sizeof(kMatrix.m));
        m_pkD3DDevice9->SetTransform(GpuTS::WORLD + i, &kMatrix);
    }
}

const float* NiDX9Renderer::GetBoneMatrices(NiSkinInstance* pkSkin)
{
    return pkSkin ? static_cast<const float*>(pkSkin->GetRendererScratch().m_pvBuffer) : nullptr;
}

uint32_t NiDX9Renderer::GetBoneMatrixRows(NiSkinInstance* pkSkin)
{
    if (!pkSkin || !pkSkin->GetRendererScratch().m_pvBuffer)
        return 0;
    return pkSkin->GetRendererScratch().m_uiValue;
}

uint32_t NiDX9Renderer::GetBoneMatrixStride(NiSkinInstance* pkSkin)
{
    return GetBoneMatrixRows(pkSkin) * 16;
}

const GpuMatrix* NiDX9Renderer::GetSkinWorldMatrix(NiSkinInstance* pkSkin)
{
    return pkSkin ? static_cast<const GpuMatrix*>(pkSkin->GetRendererScratch().m_pvSecondBuffer) : nullptr;
}

void NiDX9Renderer::FreeBoneMatrices(NiSkinInstance* pkSkin)
{
    if (pkSkin)
        FreeScratch(pkSkin->GetRendererScratch());
}
