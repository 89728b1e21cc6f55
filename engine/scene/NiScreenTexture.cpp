/*
 * Keeps a growing list of pixel rectangles together with the texturing property they are drawn
 * with, and carries both through cloning, comparing and the scene stream. Storage comes from
 * Reserve alone, and AddScreenRect appends through it for callers, clones and loading alike.
 * Loading reads the rectangles and one link id, and LinkFromStream later turns that id into the
 * property. The change flags and the renderer word are only stored here, not acted upon.
 */
#include "engine/scene/NiScreenTexture.h"

#include <new>

#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTexturingProperty.h"

namespace
{
// Six u16 fields and four floats.
constexpr uint32_t RECT_FILE_BYTES = 6 * 2 + 4 * 4;
} // namespace

bool NiScreenTexture::ScreenRect::operator==(const ScreenRect& k) const
{
    return m_sPixTop == k.m_sPixTop && m_sPixLeft == k.m_sPixLeft && m_usPixWidth == k.m_usPixWidth &&
           m_usPixHeight == k.m_usPixHeight && m_usTexTop == k.m_usTexTop && m_usTexLeft == k.m_usTexLeft &&
           m_kColor == k.m_kColor;
}

NiScreenTexture::NiScreenTexture() = default;

NiScreenTexture::NiScreenTexture(NiTexturingProperty* pkTexturing) : m_spTexturingProperty(pkTexturing)
{
}

NiScreenTexture::~NiScreenTexture()
{
    // Called while the rectangles and the property are still there for the renderer to look at.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->ReleaseScreenTextureData(this);
    m_spTexturingProperty = nullptr;
    NiContainerFree(m_pkRects);
}

NiTexturingProperty* NiScreenTexture::GetTexturingProperty() const
{
    return m_spTexturingProperty;
}

void NiScreenTexture::SetTexturingProperty(NiTexturingProperty* pkTexturing)
{
    m_spTexturingProperty = pkTexturing;
}

// Grows the array and never shrinks it. References from GetScreenRect go stale when it does.
void NiScreenTexture::Reserve(uint32_t uiCapacity)
{
    if (uiCapacity <= m_uiRectCapacity)
        return;
    ScreenRect* pkRects = static_cast<ScreenRect*>(NiContainerAlloc(sizeof(ScreenRect) * (size_t)uiCapacity));
    // The allocation is raw memory, so every slot is constructed, the spare ones with defaults;
    // AddScreenRect can then simply assign. The old array is freed without running destructors, so
    // ScreenRect must not come to own anything.
    for (uint32_t i = 0; i < uiCapacity; i++)
        new (&pkRects[i]) ScreenRect(i < m_uiRectCount ? m_pkRects[i] : ScreenRect());
    NiContainerFree(m_pkRects);
    m_pkRects = pkRects;
    m_uiRectCapacity = uiCapacity;
}

uint32_t NiScreenTexture::AddScreenRect(const ScreenRect& kRect)
{
    // Doubling keeps appending cheap: capacities go 1, 2, 4, 8, so five rectangles take four
    // allocations. kRect must not refer into this array, because growing frees the old storage
    // before the copy below.
    if (m_uiRectCount == m_uiRectCapacity)
        Reserve(m_uiRectCapacity ? 2 * m_uiRectCapacity : 1);
    m_pkRects[m_uiRectCount] = kRect;
    return m_uiRectCount++;
}

void NiScreenTexture::RemoveAllScreenRects()
{
    // The storage is kept, so refilling up to the old count allocates nothing.
    m_uiRectCount = 0;
}

NiObject* NiScreenTexture::CreateClone(NiCloneContext& context)
{
    // The texturing property is shared with the clone, while the rectangles are copied. The
    // renderer word is not passed on.
    NiScreenTexture* pkClone = new NiScreenTexture(m_spTexturingProperty);
    context.m_CloneMap.SetAt(this, pkClone);
    pkClone->Reserve(m_uiRectCount);
    for (uint32_t i = 0; i < m_uiRectCount; i++)
        pkClone->AddScreenRect(m_pkRects[i]);
    pkClone->m_usChangeFlags = m_usChangeFlags;
    return pkClone;
}

// ---------------------------------------------------------------------------
void NiScreenTexture::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    uint32_t uiCount = 0;
    // A record takes 6 * 2 + 4 * 4 = 28 bytes in the file. If the count fails no rectangle is
    // read, but the link id below still is.
    if (stream.ReadCount(uiCount, RECT_FILE_BYTES))
    {
        Reserve(uiCount);
        for (uint32_t i = 0; i < uiCount; i++)
        {
            ScreenRect kRect;
            // The file holds positions as unsigned words; the casts bring negative ones back, so
            // 65535 becomes -1.
            uint16_t usTop = 0, usLeft = 0;
            stream.ReadU16(usTop);
            stream.ReadU16(usLeft);
            kRect.m_sPixTop = (int16_t)usTop;
            kRect.m_sPixLeft = (int16_t)usLeft;
            stream.ReadU16(kRect.m_usPixWidth);
            stream.ReadU16(kRect.m_usPixHeight);
            stream.ReadU16(kRect.m_usTexTop);
            stream.ReadU16(kRect.m_usTexLeft);
            kRect.m_kColor.LoadFromStream(stream);
            AddScreenRect(kRect);
        }
    }
    stream.ReadLinkID();
    m_usChangeFlags = 0;
}

void NiScreenTexture::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    NiObject* pkProperty = stream.GetNextLinkedObject();
    // A null link is accepted and leaves the polygonless texture without a property; an object of
    // another class fails the whole stream.
    if (pkProperty && !DynamicCast<NiTexturingProperty>(pkProperty))
    {
        stream.GetReader().Fail();
        return;
    }
    m_spTexturingProperty = static_cast<NiTexturingProperty*>(pkProperty);
}

bool NiScreenTexture::RegisterForSave(NiSceneStream& stream)
{
    if (!NiObject::RegisterForSave(stream))
        return false;
    if (m_spTexturingProperty)
        m_spTexturingProperty->RegisterForSave(stream);
    return true;
}

// Field order and widths must match LoadFromStream, with the link id last.
void NiScreenTexture::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.WriteU32(m_uiRectCount);
    for (uint32_t i = 0; i < m_uiRectCount; i++)
    {
        const ScreenRect& k = m_pkRects[i];
        stream.WriteU16((uint16_t)k.m_sPixTop);
        stream.WriteU16((uint16_t)k.m_sPixLeft);
        stream.WriteU16(k.m_usPixWidth);
        stream.WriteU16(k.m_usPixHeight);
        stream.WriteU16(k.m_usTexTop);
        stream.WriteU16(k.m_usTexLeft);
        k.m_kColor.SaveToStream(stream);
    }
    stream.SaveLinkID(m_spTexturingProperty);
}

bool NiScreenTexture::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiScreenTexture* pkOther = static_cast<const NiScreenTexture*>(pOther);
    if (m_uiRectCount != pkOther->m_uiRectCount)
        return false;
    for (uint32_t i = 0; i < m_uiRectCount; i++)
    {
        if (!(m_pkRects[i] == pkOther->m_pkRects[i]))
            return false;
    }
    // If either side lacks a property, the two are equal only when both do.
    if (!m_spTexturingProperty || !pkOther->m_spTexturingProperty)
        return !m_spTexturingProperty && !pkOther->m_spTexturingProperty;
    // Compared by contents, so two separate property objects with the same settings still match.
    return m_spTexturingProperty->IsEqual(pkOther->m_spTexturingProperty);
}

NI_IMPLEMENT_CLASS(NiScreenTexture, NiObject)
NI_REGISTER_LOADER("NiScreenTexture", NiScreenTexture)
