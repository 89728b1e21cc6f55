/*
 * Rewrites a geometry's texture coordinates in place from animated offsets and tilings. Update
 * merely raises a flag; PrepareForRender samples the channels at the last controller time and
 * applies the change relative to the values applied before. Those values, m_afLastValue in the key
 * data object, must therefore describe what the coordinates currently hold. PrepareForRender
 * stores them after each pass, and SetTarget puts them back to their neutral state.
 */
#include "engine/scene/animation/NiUVController.h"

#include <cfloat>

#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiInterpolator.h"
#include "engine/scene/animation/NiObjectsEqual.h"

NI_IMPLEMENT_CLASS(NiUVController, NiTimeController)

NiUVController::~NiUVController() = default;

bool NiUVController::AcceptsTarget(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiGeometry>(pkTarget) != nullptr;
}

void NiUVController::SetTarget(NiObjectNET* pkTarget)
{
    // The old target's chain may be the last holder of this controller.
    NiTimeControllerPtr spSelf(this);
    NiTimeController::SetTarget(pkTarget);
    if (m_spUVKeyData)
    {
        // Offset 0 and tiling 1 describe untouched coordinates, so the next pass applies the key
        // values in full. The tiling cannot start at 0, because PrepareForRender divides by it.
        float* pfLast = m_spUVKeyData->m_afLastValue;
        pfLast[NiUVData::U_OFFSET] = pfLast[NiUVData::V_OFFSET] = 0.0f;
        pfLast[NiUVData::U_TILING] = pfLast[NiUVData::V_TILING] = 1.0f;
    }
}

void NiUVController::Update(float fTime)
{
    // Several updates before one draw only set the flag again, so the vertices are still rewritten
    // once.
    if (!ShouldSkipUpdate(fTime))
        m_bNeedUpdate = 1;
}

void NiUVController::PrepareForRender()
{
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(m_pTarget);
    NiGeometryData* pkData = pkGeometry ? pkGeometry->GetModelData() : nullptr;
    if (!m_bNeedUpdate || !m_spUVKeyData || !pkData)
        return;
    // Without the set the request stays pending.
    Point2* pkUV = m_usCoordinateSet < pkData->GetTextureSets() ? pkData->GetTextureSet(m_usCoordinateSet) : nullptr;
    if (!pkUV)
        return;

    float afValue[NiUVData::CHANNELS];
    for (uint32_t c = 0; c < NiUVData::CHANNELS; c++)
    {
        const NiKeyChannel& kChannel = m_spUVKeyData->GetChannel(c);
        // Offsets come before tilings in the channel order, so an index below U_TILING gets the
        // neutral offset 0 and the others the neutral tiling 1.
        if (!kChannel.GetNumKeys())
            afValue[c] = c < NiUVData::U_TILING ? 0.0f : 1.0f;
        else
            afValue[c] = InterpolateFloatKeys(m_fLastControllerTime, kChannel.GetKeys(), kChannel.GetKind(),
                                              kChannel.GetNumKeys(), kChannel.GetKeySize(), m_auiLastIdx[c]);
    }
    // Turns old and new values into one step that can be applied to already changed coordinates.
    // With last tiling 2 and offset 0.5, and new tiling 4 and offset 1.5, fSU is 2 and fTU is 1.5
    // - 0.5 * 2 = 0.5. An original u of 1 was stored as 1.0 and becomes 2 - 0.5 - 0.5 = 1.0, the
    // same as 4 - 1.5 - 1.5 worked out directly.
    const float* pfLast = m_spUVKeyData->m_afLastValue;
    const float fSU = afValue[NiUVData::U_TILING] / pfLast[NiUVData::U_TILING];
    const float fTU = afValue[NiUVData::U_OFFSET] - pfLast[NiUVData::U_OFFSET] * fSU;
    const float fSV = afValue[NiUVData::V_TILING] / pfLast[NiUVData::V_TILING];
    const float fTV = afValue[NiUVData::V_OFFSET] - pfLast[NiUVData::V_OFFSET] * fSV;
    const uint16_t usVertices = pkData->GetVertexCount();
    for (uint16_t i = 0; i < usVertices; i++)
    {
        // Scaling is centred on 0.5: with factor 2 and no shift, 0.5 stays and 0.75 becomes 1.0.
        // The shift is subtracted in u but added in v.
        pkUV[i].x = fSU * pkUV[i].x + (1.0f - fSU) * 0.5f - fTU;
        pkUV[i].y = fSV * pkUV[i].y + (1.0f - fSV) * 0.5f + fTV;
    }
    // The coordinates now hold these values, and the next pass divides by the tilings stored here.
    for (uint32_t c = 0; c < NiUVData::CHANNELS; c++)
        m_spUVKeyData->m_afLastValue[c] = afValue[c];
    // The bit is added to those already set, so other pending changes to the geometry data are
    // kept.
    pkData->SetDirtyFlags((uint16_t)(pkData->GetDirtyFlags() | DIRTY_TEXTURES));
    m_bNeedUpdate = 0;
}

// ---------------------------------------------------------------------------
NiObject* NiUVController::CreateClone(NiCloneContext& kContext)
{
    NiUVController* pkClone = new NiUVController;
    CopyMembers(pkClone, kContext);
    pkClone->m_usCoordinateSet = m_usCoordinateSet;
    for (uint32_t c = 0; c < NiUVData::CHANNELS; c++)
        pkClone->m_auiLastIdx[c] = m_auiLastIdx[c];
    pkClone->m_spUVKeyData = m_spUVKeyData;
    if (m_spUVKeyData)
    {
        // Starts inverted so that any key time can replace it. Keys from 0 to 2 in one channel and
        // 1 to 5 in another widen it to 0 to 5, which covers all four channels together.
        float fBegin = FLT_MAX, fEnd = -FLT_MAX;
        for (uint32_t c = 0; c < NiUVData::CHANNELS; c++)
        {
            pkClone->m_auiLastIdx[c] = 0;
            const NiKeyChannel& kChannel = m_spUVKeyData->GetChannel(c);
            WidenKeyTimeRange(kChannel.GetKeys(), kChannel.GetNumKeys(), kChannel.GetKeySize(), fBegin, fEnd);
        }
        FinishKeyTimeRange(fBegin, fEnd);
        pkClone->SetKeyTimes(fBegin, fEnd);
    }
    return pkClone;
}

void NiUVController::LoadFromStream(NiSceneStream& kStream)
{
    NiTimeController::LoadFromStream(kStream);
    kStream.ReadU16(m_usCoordinateSet);
    kStream.ReadLinkID();
}

void NiUVController::LinkFromStream(NiSceneStream& kStream)
{
    NiTimeController::LinkFromStream(kStream);
    NiObject* pkLinked = kStream.GetNextLinkedObject();
    m_spUVKeyData = DynamicCast<NiUVData>(pkLinked);
    if (pkLinked && !m_spUVKeyData)
        kStream.GetReader().Fail();
}

bool NiUVController::RegisterForSave(NiSceneStream& kStream)
{
    if (!NiTimeController::RegisterForSave(kStream))
        return false;
    if (m_spUVKeyData)
        m_spUVKeyData->RegisterForSave(kStream);
    return true;
}

void NiUVController::SaveToStream(NiSceneStream& kStream)
{
    NiTimeController::SaveToStream(kStream);
    kStream.WriteU16(m_usCoordinateSet);
    kStream.SaveLinkID(m_spUVKeyData);
}

bool NiUVController::IsEqual(const NiObject* pOther) const
{
    if (!NiTimeController::IsEqual(pOther))
        return false;
    const NiUVController& kOther = *static_cast<const NiUVController*>(pOther);
    // The key cursors and the pending flag are not compared here, as they only reflect how far
    // playback has come.
    return m_usCoordinateSet == kOther.m_usCoordinateSet && NiObjectsEqual(m_spUVKeyData, kOther.m_spUVKeyData);
}

void NiUVController::AppendDebugLines(DebugLineList& lines) const
{
    NiTimeController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiUVController"));
}

NI_REGISTER_ANIMATION_LOADER("NiUVController", NiUVController)
