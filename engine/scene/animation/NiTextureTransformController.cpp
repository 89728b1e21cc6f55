/*
 * Writes one animated float into a single component of a texture map's transform. Update gets the
 * value through the inherited EvaluateValue, then finds the map through ResolveMap, which caches
 * the unowned map pointer and checks it against the target's property at each use. The shader flag
 * and slot say which map is meant, and the part number picks the component for both reading and
 * writing. Changing the map or the target drops the cache, while loading and cloning carry only
 * the flag, slot and part.
 */
#include "engine/scene/animation/NiTextureTransformController.h"

#include <cstdio>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTextureTransform.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiFloatInterpolator.h"

NI_IMPLEMENT_CLASS(NiTextureTransformController, NiFloatInterpController)

NiTextureTransformController::~NiTextureTransformController()
{
    NiContainerFree(m_pcID);
}

void NiTextureTransformController::SetMap(bool bShaderMap, uint32_t uiSlot)
{
    m_bIsShaderMapSlot = bShaderMap ? 1 : 0;
    m_uiMapSlot = uiSlot;
    m_pkMap = nullptr;
}

void NiTextureTransformController::SetTarget(NiObjectNET* pTarget)
{
    // The cached map came from the old target's property. Setting the same target again keeps it.
    if (pTarget != m_pTarget)
        m_pkMap = nullptr;
    NiFloatInterpController::SetTarget(pTarget);
}

NiTexturingProperty::Map* NiTextureTransformController::AddressedMap() const
{
    const NiTexturingProperty* pkProperty = DynamicCast<NiTexturingProperty>(m_pTarget);
    if (!pkProperty)
        return nullptr;
    if (m_bIsShaderMapSlot)
        return pkProperty->GetShaderMap(m_uiMapSlot);
    // An ordinary slot may come straight from a file, so it is checked against the map count
    // before it is used as an index.
    return m_uiMapSlot < pkProperty->GetMaps().GetSize() ? pkProperty->GetMap(m_uiMapSlot) : nullptr;
}

bool NiTextureTransformController::IsMapCacheCurrent() const
{
    // Compares addresses only and does not read through m_pkMap, so the test works even after the
    // property has let go of the map.
    return !m_pkMap || m_pkMap == AddressedMap();
}

NiTexturingProperty::Map* NiTextureTransformController::ResolveMap()
{
    // A map that the property replaced is gone: the cache must not outlive it.
    if (!IsMapCacheCurrent())
        m_pkMap = nullptr;
    if (!m_pkMap)
        m_pkMap = AddressedMap();
    return m_pkMap;
}

void NiTextureTransformController::GetTargetFloatValue(float& fValue)
{
    NiTexturingProperty::Map* pkMap = ResolveMap();
    if (!pkMap)
        return;
    const TextureTransform* pkTransform = pkMap->GetTextureTransform();
    if (!pkTransform)
    {
        fValue = 0.0f;
        return;
    }
    switch (m_eTransformPart)
    {
    case TT_TRANSLATE_U: fValue = pkTransform->GetTranslate().x; break;
    case TT_TRANSLATE_V: fValue = pkTransform->GetTranslate().y; break;
    case TT_ROTATE: fValue = pkTransform->GetRotate(); break;
    case TT_SCALE_U: fValue = pkTransform->GetScale().x; break;
    case TT_SCALE_V: fValue = pkTransform->GetScale().y; break;
    // A part outside 0 to 4 leaves fValue as the caller set it.
    default: break;
    }
}

void NiTextureTransformController::Update(float fTime)
{
    float fValue = 0.0f;
    // The value is fetched before the map is looked up, so the interpolator is asked even when the
    // slot turns out to be empty.
    if (!EvaluateValue(fTime, fValue))
        return;
    NiTexturingProperty::Map* pkMap = ResolveMap();
    if (!pkMap)
        return;
    TextureTransform* pkTransform = pkMap->GetTextureTransform();
    if (!pkTransform)
    {
        // The first write to a map without a transform gives it a neutral one: no shift, no
        // rotation, scale 1, centre at the middle of the texture. The components this controller
        // does not drive therefore leave the coordinates as they were.
        pkTransform = new TextureTransform;
        pkTransform->Init(Point2(0.0f, 0.0f), 0.0f, Point2(1.0f, 1.0f), Point2(0.5f, 0.5f),
                          TextureTransform::METHOD_ABOUT_CENTER);
        pkMap->SetTextureTransform(pkTransform);
    }
    // The setters take both axes at once, so the other axis is read first and written back. With a
    // translation of (0, 0.5), a value of 0.25 for TT_TRANSLATE_U gives (0.25, 0.5). Separate
    // controllers can thus drive U and V of one map.
    const Point2 kTranslate = pkTransform->GetTranslate();
    const Point2 kScale = pkTransform->GetScale();
    switch (m_eTransformPart)
    {
    case TT_TRANSLATE_U: pkTransform->SetTranslate(Point2(fValue, kTranslate.y)); break;
    case TT_TRANSLATE_V: pkTransform->SetTranslate(Point2(kTranslate.x, fValue)); break;
    case TT_ROTATE: pkTransform->SetRotate(fValue); break;
    case TT_SCALE_U: pkTransform->SetScale(Point2(fValue, kScale.y)); break;
    case TT_SCALE_V: pkTransform->SetScale(Point2(kScale.x, fValue)); break;
    default: break;
    }
}

bool NiTextureTransformController::InterpTargetIsCorrectType(NiObjectNET* pkTarget) const
{
    return DynamicCast<NiTexturingProperty>(pkTarget) != nullptr;
}

const char* NiTextureTransformController::GetControllerKey()
{
    static const char* const s_apcFormats[] = {"%d-%d-TT_TRANSLATE_U", "%d-%d-TT_TRANSLATE_V", "%d-%d-TT_ROTATE",
                                               "%d-%d-TT_SCALE_U", "%d-%d-TT_SCALE_V"};
    // The part is read from files as a plain number, so it must be checked before it indexes the
    // format table.
    if (m_eTransformPart > TT_SCALE_V)
        return nullptr;
    if (!m_pcID)
    {
        constexpr size_t ID_SIZE = 50;
        m_pcID = static_cast<char*>(NiContainerAlloc(ID_SIZE));
        // An ordinary map in slot 2 with TT_ROTATE gives "0-2-TT_ROTATE". Even the widest int
        // leaves the text well under ID_SIZE. The buffer stays with the controller, whose
        // destructor frees it, so callers must not.
        std::snprintf(m_pcID, ID_SIZE, s_apcFormats[m_eTransformPart], m_bIsShaderMapSlot ? 1 : 0,
                      (int)m_uiMapSlot);
    }
    return m_pcID;
}

// ---------------------------------------------------------------------------
NiObject* NiTextureTransformController::CreateClone(NiCloneContext& context)
{
    NiTextureTransformController* pkClone = new NiTextureTransformController;
    CopyMembers(pkClone, context);
    // m_pkMap and m_pcID are left out on purpose: the clone looks up the map on its own target,
    // and a shared m_pcID would be freed by both destructors.
    pkClone->m_bIsShaderMapSlot = m_bIsShaderMapSlot;
    pkClone->m_uiMapSlot = m_uiMapSlot;
    pkClone->m_eTransformPart = m_eTransformPart;
    return pkClone;
}

bool NiTextureTransformController::IsEqual(const NiObject* pOther) const
{
    if (!NiFloatInterpController::IsEqual(pOther))
        return false;
    const NiTextureTransformController* pkOther = static_cast<const NiTextureTransformController*>(pOther);
    return m_bIsShaderMapSlot == pkOther->m_bIsShaderMapSlot && m_uiMapSlot == pkOther->m_uiMapSlot &&
           m_eTransformPart == pkOther->m_eTransformPart;
}

void NiTextureTransformController::LoadFromStream(NiSceneStream& stream)
{
    NiFloatInterpController::LoadFromStream(stream);
    uint8_t ucShaderMap = 0;
    stream.ReadU8(ucShaderMap);
    // Any nonzero byte becomes 1, so a stored 7 and a stored 1 compare equal in IsEqual.
    m_bIsShaderMapSlot = ucShaderMap ? 1 : 0;
    stream.ReadU32(m_uiMapSlot);
    stream.ReadU32(m_eTransformPart);
    // Has to stay after the three fields above, because the stream is read in file order.
    LoadOldKeyDataLink(stream);
}

void NiTextureTransformController::LinkFromStream(NiSceneStream& stream)
{
    NiFloatInterpController::LinkFromStream(stream);
    // The type record and the data class in the template must agree, since MakeOnKeyData casts
    // with an unchecked static_cast.
    LinkOldKeyData(stream, NiFloatData::ms_Type, &MakeOnKeyData<NiFloatInterpolator, NiFloatData>);
}

void NiTextureTransformController::SaveToStream(NiSceneStream& stream)
{
    NiFloatInterpController::SaveToStream(stream);
    stream.WriteU8(m_bIsShaderMapSlot);
    stream.WriteU32(m_uiMapSlot);
    stream.WriteU32(m_eTransformPart);
}

void NiTextureTransformController::AppendDebugLines(DebugLineList& lines) const
{
    NiFloatInterpController::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiTextureTransformController"));
}

NI_REGISTER_ANIMATION_LOADER("NiTextureTransformController", NiTextureTransformController)
