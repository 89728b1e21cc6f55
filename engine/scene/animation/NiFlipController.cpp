/*
 * Turns an animated float into a frame number and shows that frame by overwriting the pixels of
 * one shared texture. SetFrameTexture stores each source texture with a private copy of its
 * pixels, and the first usable frame also fixes the size and layout of the shared pixel data.
 * Update evaluates the value, clamps the frame, lets CopyFrame refresh the shared pixels and, once
 * only, puts the shared texture on the target's map. Loading feeds the linked textures through
 * SetFrameTexture, and older files get their keys built from a start time and a delta.
 */
#include "engine/scene/animation/NiFlipController.h"

#include <cstdio>
#include <cstring>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiBlendFloatInterpolator.h"
#include "engine/scene/animation/NiFloatInterpolator.h"

NI_IMPLEMENT_CLASS(NiFlipController, NiFloatInterpController)

namespace
{
// The value + 0.01 truncated toward zero and taken as unsigned 32 bits (the
// low half of the 64-bit truncation; 0 when that is out of range).
uint32_t FrameNumber(float fValue)
{
    // The small addition keeps a value just under a whole number from falling to the frame before:
    // 2.995 becomes 3.005 and gives 3, while 2.98 becomes 2.99 and gives 2.
    const float f = fValue + 0.01f;
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0. The
    // bounds keep the cast to int64_t defined.
    if (!(f > -9.0e18f && f < 9.0e18f))
        return 0;
    // A negative result wraps to a large number: -1.5 becomes -1.49, then -1, then 0xFFFFFFFF,
    // which Update clamps to the last frame.
    return (uint32_t)(int64_t)f;
}
} // namespace

NiFlipController::~NiFlipController()
{
    FreeFrames();
    NiContainerFree(m_pcID);
    m_spTexture = nullptr;
    m_spPixelData = nullptr;
}

void NiFlipController::FreeFrames()
{
    // The array holds plain pointers, so the copies are deleted by hand before it is emptied.
    for (uint32_t i = 0; i < m_kFramePixelData.GetSize(); i++)
        delete m_kFramePixelData.SetAt(i, nullptr);
    m_kFramePixelData.RemoveAll();
    m_kFrameTextures.RemoveAll();
}

// ---------------------------------------------------------------------------
void NiFlipController::SetFrameTexture(NiTexture* pkTexture, uint32_t uiIndex)
{
    NiSourceTexture* pkSource = DynamicCast<NiSourceTexture>(pkTexture);
    if (!pkSource)
        return;
    // Stored before the pixels are looked at, so a texture whose pixels can't be had yet is still
    // saved, and EnsureFrame can try it again.
    m_kFrameTextures.SetAt(uiIndex, pkSource);
    NiPixelData* pkPixels = pkSource->GetPixelData();
    if (!pkPixels)
    {
        pkSource->LoadPixelDataFromFile();
        pkPixels = pkSource->GetPixelData();
    }
    if (!pkPixels)
    {
        // SetAt hands back the entry it replaces; deleting that drops an old copy that no longer
        // belongs to the texture now in this slot.
        delete m_kFramePixelData.SetAt(uiIndex, nullptr);
        return;
    }
    const uint32_t uiSize = pkPixels->GetTotalSizeInBytes();
    const uint8_t* pucSource = pkPixels->GetPixels(0);
    if (uiSize == 0 || !pucSource)
        return;
    FrameCopy* pkCopy = new FrameCopy;
    pkCopy->m_pucBytes = static_cast<uint8_t*>(NiContainerAlloc(uiSize));
    std::memcpy(pkCopy->m_pucBytes, pucSource, uiSize);
    pkCopy->m_uiSize = uiSize;
    pkCopy->m_kLayout = pkPixels->GetLayout();
    delete m_kFramePixelData.SetAt(uiIndex, pkCopy);
    // Called for each frame that got a copy, but only the first one has an effect, as
    // InitSharedTexture returns once m_spPixelData is set.
    InitSharedTexture(pkSource);
}

void NiFlipController::InitSharedTexture(NiTexture* pkTexture)
{
    NiSourceTexture* pkSource = DynamicCast<NiSourceTexture>(pkTexture);
    if (!pkSource || m_spPixelData || !pkSource->GetPixelData())
        return;
    // A new pixel data object is made because CopyFrame overwrites it; working on the source's own
    // object would destroy that texture's pixels.
    m_spPixelData = new NiPixelData(*pkSource->GetPixelData());
    m_kFormatPrefs = pkSource->GetPrefs();
    m_spTexture = NiSourceTexture::Create(m_kFormatPrefs, m_spPixelData);
    // The pixels are rewritten after every upload: they must stay.
    if (m_spTexture)
        m_spTexture->SetReleasable(false);
    // The size CopyFrame demands of each frame, so the first frame with pixels decides which
    // others can be shown.
    m_uiFrameSize = m_spPixelData->GetTotalSizeInBytes();
}

void NiFlipController::EnsureFrame(uint32_t uiIndex)
{
    if (m_kFramePixelData.GetAt(uiIndex))
        return;
    NiSourceTexture* pkSource = m_kFrameTextures.GetAt(uiIndex);
    if (!pkSource)
        return;
    // The texture is known but has no copy, so its pixels are loaded once more and SetFrameTexture
    // takes the copy. If that fails the frame stays without one and a later call tries again.
    pkSource->LoadPixelDataFromFile();
    SetFrameTexture(pkSource, uiIndex);
}

void NiFlipController::CopyFrame(uint32_t uiIndex)
{
    if (uiIndex == m_uiShownFrame)
        return;
    // Comes before m_spPixelData is read, because it may take the first copy and thereby create
    // the shared pixel data.
    EnsureFrame(uiIndex);
    const FrameCopy* pkFrame = m_kFramePixelData.GetAt(uiIndex);
    uint8_t* pucShared = m_spPixelData ? m_spPixelData->GetPixels(0) : nullptr;
    if (!pucShared || !pkFrame || m_uiFrameSize == 0)
        return;
    // A frame of another size or layout than the shared pixels would be read
    // past its end or shown garbled.
    if (pkFrame->m_uiSize != m_uiFrameSize || !pkFrame->m_kLayout.IsSame(m_spPixelData->GetLayout()))
        return;
    std::memcpy(pucShared, pkFrame->m_pucBytes, m_uiFrameSize);
    // Tells the users of the pixel data that its bytes differ; the memcpy alone leaves no trace of
    // that.
    m_spPixelData->MarkAsChanged();
    // Set only after a real copy, so a frame that was refused above is tried again at the next
    // update instead of being taken as shown.
    m_uiShownFrame = uiIndex;
}

// ---------------------------------------------------------------------------
void NiFlipController::Update(float fTime)
{
    float fValue = 0.0f;
    if (!EvaluateValue(fTime, fValue))
        return;
    m_uiIndex = FrameNumber(fValue);
    const uint32_t uiFrames = m_kFramePixelData.GetSize();
    // Values past the end hold the last frame: with 5 frames, number 7 becomes 4.
    if (m_uiIndex >= uiFrames)
        m_uiIndex = uiFrames - 1;
    // Once the shared texture is on the map, changing frames needs only new pixels, and the target
    // is not searched again.
    if (m_bAttached)
    {
        CopyFrame(m_uiIndex);
        return;
    }
    NiTexturingProperty* pkProperty = DynamicCast<NiTexturingProperty>(m_pTarget);
    if (!pkProperty)
        return;
    NiTexturingProperty::Map* pkMap = nullptr;
    if (m_uiTargetMapSlot < pkProperty->GetMaps().GetSize())
        pkMap = pkProperty->GetMap(m_uiTargetMapSlot);
    // Ordinary maps are tried first; a slot from 1024 on then counts as a shader map, so 1026
    // means shader map 2.
    if (!pkMap && m_uiTargetMapSlot >= SHADER_MAP_SLOT_BASE)
        pkMap = pkProperty->GetShaderMap(m_uiTargetMapSlot - SHADER_MAP_SLOT_BASE);
    if (!pkMap)
        return;
    // The pixels are filled before the texture goes on the map, so the map starts with the current
    // frame.
    CopyFrame(m_uiIndex);
    NiTexturingProperty::SetMapTexture(m_spTexture, *pkMap);
    m_bAttached = 1;
}

bool NiFlipController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiTexturingProperty>(pkTarget) != nullptr;
}

const char* NiFlipController::GetControllerKey()
{
    if (!m_pcID)
    {
        // Room for the longest "%d" text of a 32-bit int, 11 characters, and its terminator. Slot
        // 1026 gives the key "1026".
        constexpr size_t ID_SIZE = 15;
        m_pcID = static_cast<char*>(NiContainerAlloc(ID_SIZE));
        std::snprintf(m_pcID, ID_SIZE, "%d", (int)m_uiTargetMapSlot);
    }
    return m_pcID;
}

NiBlendInterpolator* NiFlipController::CreateBlendInterpolator(uint16_t, bool bManagerControlled, bool,
                                                               float fWeightThreshold, uint8_t ucArraySize)
{
    NiBlendFloatInterpolator* pkBlend =
        new NiBlendFloatInterpolator(bManagerControlled, fWeightThreshold, ucArraySize);
    // Frame numbers can't be mixed: halfway between frames 2 and 6 lies 4, an unrelated picture.
    // So the entry with the highest weight wins outright.
    pkBlend->SetOnlyUseHighestWeight(true);
    return pkBlend;
}

// ---------------------------------------------------------------------------
NiObject* NiFlipController::CreateClone(NiCloneContext& context)
{
    NiFlipController* pkClone = new NiFlipController;
    CopyMembers(pkClone, context);
    pkClone->m_uiTargetMapSlot = m_uiTargetMapSlot;
    // The clone refers to the same source textures but takes its own pixel copies, and through
    // them gets its own shared texture, so the two can show different frames.
    for (uint32_t i = 0; i < m_kFramePixelData.GetSize(); i++)
        pkClone->SetFrameTexture(m_kFrameTextures.GetAt(i), i);
    return pkClone;
}

bool NiFlipController::IsEqual(const NiObject* pOther) const
{
    return NiFloatInterpController::IsEqual(pOther) &&
           m_uiTargetMapSlot == static_cast<const NiFlipController*>(pOther)->m_uiTargetMapSlot;
}

void NiFlipController::AppendDebugLines(DebugLineList& lines) const
{
    NiFloatInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiFlipController"));
}

void NiFlipController::BuildOldFrameKeys(float fStart, float fDelta, uint32_t uiFrames)
{
    NiFloatData* pkData = new NiFloatData;
    NiFloatInterpolator* pkInterp = new NiFloatInterpolator(pkData);
    // The interpolator is held by its reference from here on; with 0 frames it stays without keys.
    m_spInterpolator = pkInterp;
    if (uiFrames > 0)
    {
        const uint32_t uiEntry = KeyTypeTable::Index(KEYCONTENT_FLOAT, KEYKIND_STEP);
        const uint8_t ucSize = g_kKeyTypeTable.m_aucKeySize[uiEntry];
        // One key more than there are frames: the extra one repeats the last frame, so the key
        // range also covers the time that frame is shown.
        AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[uiEntry](uiFrames + 1);
        float fTime = fStart;
        for (uint32_t i = 0; i <= uiFrames; i++)
        {
            FloatKey* pkKey = static_cast<FloatKey*>(GetKeyAt(pkKeys, i, ucSize));
            if (i > 0)
                fTime = fTime + fDelta;
            pkKey->m_fTime = fTime;
            // For 3 frames from time 1 with delta 0.5, the keys are 0 at 1, 1 at 1.5, 2 at 2 and 2
            // again at 2.5; the range becomes 1 to 2.5.
            pkKey->m_fValue = (float)(i < uiFrames ? i : uiFrames - 1);
        }
        pkData->ReplaceKeys(pkKeys, uiFrames + 1, KEYKIND_STEP);
        m_fLoKeyTime = fStart;
        m_fHiKeyTime = fTime;
    }
    pkInterp->CollapseConstantKeys();
}

void NiFlipController::LoadFromStream(NiSceneStream& stream)
{
    NiFloatInterpController::LoadFromStream(stream);
    stream.ReadU32(m_uiTargetMapSlot);
    float fStart = 0.0f;
    float fDelta = 0.0f;
    const bool bOld = stream.GetFileVersion() < NI_INTERPOLATOR_LINK_VERSION;
    if (bOld)
    {
        // Old files keep the two times between the map slot and the frame count, so they must be
        // read at this point even though the keys are built later.
        stream.ReadFloat(fStart);
        stream.ReadFloat(fDelta);
    }
    uint32_t uiFrames = 0;
    stream.ReadCount(uiFrames, 4);
    // LinkFromStream takes this count back to know how many links belong to this controller.
    stream.PushLinkCount(uiFrames);
    for (uint32_t i = 0; i < uiFrames; i++)
        stream.ReadLinkID();
    if (bOld)
        BuildOldFrameKeys(fStart, fDelta, uiFrames);
}

void NiFlipController::LinkFromStream(NiSceneStream& stream)
{
    NiFloatInterpController::LinkFromStream(stream);
    const uint32_t uiFrames = stream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiFrames; i++)
    {
        // Each link is fetched even without a target, because the links come in sequence and a
        // skipped one would shift those that follow.
        NiTexture* pkTexture = DynamicCast<NiTexture>(stream.GetNextLinkedObject());
        if (m_pTarget)
            SetFrameTexture(pkTexture, i);
    }
}

bool NiFlipController::RegisterForSave(NiSceneStream& stream)
{
    if (!NiFloatInterpController::RegisterForSave(stream))
        return false;
    for (uint32_t i = 0; i < m_kFrameTextures.GetSize(); i++)
    {
        if (NiSourceTexture* pkTexture = m_kFrameTextures.GetAt(i))
            pkTexture->RegisterForSave(stream);
    }
    return true;
}

void NiFlipController::SaveToStream(NiSceneStream& stream)
{
    NiFloatInterpController::SaveToStream(stream);
    stream.WriteU32(m_uiTargetMapSlot);
    stream.WriteU32(m_kFrameTextures.GetSize());
    // Empty slots are written too, so the links match the count and each texture keeps its frame
    // number.
    for (uint32_t i = 0; i < m_kFrameTextures.GetSize(); i++)
        stream.SaveLinkID(m_kFrameTextures.GetAt(i));
}

NI_REGISTER_ANIMATION_LOADER("NiFlipController", NiFlipController)
