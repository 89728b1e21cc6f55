/*
 * Keeps a polygon's vertex arrays and property set and carries them through cloning, comparing and
 * the scene stream. The arrays belong to the object, have m_usVertices entries each and are
 * released in FreeArrays; a null pointer means the polygon lacks that array. Loading takes two
 * passes: LoadFromStream reads the arrays and makes a default property set, then LinkFromStream
 * puts the linked properties into it. For saving, RegisterForSave announces the properties that
 * SaveToStream later writes as links.
 */
#include "engine/scene/NiScreenPolygon.h"

#include <cstring>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiFloatArrays.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"

namespace
{
// Null stays null, so an absent array is still absent in the copy. A count of zero allocates room
// for one element, which keeps a given but empty array distinct from a missing one. T has to be
// plain data, since its bytes are copied and no constructor runs.
template <class T>
T* CopyArray(const T* pSource, uint32_t uiCount)
{
    if (!pSource)
        return nullptr;
    T* pCopy = static_cast<T*>(NiContainerAlloc(sizeof(T) * (size_t)(uiCount ? uiCount : 1)));
    std::memcpy(static_cast<void*>(pCopy), pSource, sizeof(T) * (size_t)uiCount);
    return pCopy;
}

} // namespace

NiScreenPolygon::NiScreenPolygon() = default;

NiScreenPolygon::NiScreenPolygon(uint16_t usVertices, const Point3* pkVertex, const Point2* pkTexture,
                                 const ColorA* pkColor)
    : m_spPropertySet(new NiPropertySet), m_usVertices(usVertices), m_pkVertex(CopyArray(pkVertex, usVertices)),
      m_pkTexture(CopyArray(pkTexture, usVertices)), m_pkColor(CopyArray(pkColor, usVertices))
{
}

NiScreenPolygon::~NiScreenPolygon()
{
    // The renderer is told first, while the arrays and the property set still exist. There may be
    // no renderer by then.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->ReleaseScreenPolygonData(this);
    FreeArrays();
    m_spPropertySet = nullptr;
}

// The pointers are cleared because LoadFromStream goes on using the object afterwards. The vertex
// count is left alone, so a caller that keeps the object must set it to match.
void NiScreenPolygon::FreeArrays()
{
    NiContainerFree(m_pkVertex);
    NiContainerFree(m_pkTexture);
    NiContainerFree(m_pkColor);
    m_pkVertex = nullptr;
    m_pkTexture = nullptr;
    m_pkColor = nullptr;
}

void NiScreenPolygon::SetPropertySet(NiPropertySet* pkSet)
{
    m_spPropertySet = pkSet;
}

// The constructor copies the arrays and makes a default property set, which is replaced by a copy
// of this polygon's set if it has one. Polygon flags and renderer data are not carried over, so
// the clone starts with neither.
NiObject* NiScreenPolygon::CreateClone(NiCloneContext& context)
{
    NiScreenPolygon* pkClone = new NiScreenPolygon(m_usVertices, m_pkVertex, m_pkTexture, m_pkColor);
    context.m_CloneMap.SetAt(this, pkClone);
    if (m_spPropertySet)
        pkClone->m_spPropertySet = new NiPropertySet(*m_spPropertySet);
    return pkClone;
}

// ---------------------------------------------------------------------------
void NiScreenPolygon::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    // The optional arrays are assigned only when the file has them, so old ones must be gone
    // before reading starts.
    FreeArrays();
    // Every slot at its default until linking stores the file's properties.
    m_spPropertySet = new NiPropertySet;
    // Read ahead of the arrays because it gives the size of all three.
    stream.ReadU16(m_usVertices);
    m_pkVertex = LoadFloatArray<Point3>(stream, m_usVertices);
    if (stream.ReadBool())
        m_pkTexture = LoadFloatArray<Point2>(stream, m_usVertices);
    if (stream.ReadBool())
        m_pkColor = LoadFloatArray<ColorA>(stream, m_usVertices);
    // Only the ids are taken here; LinkFromStream turns them into properties.
    stream.ReadLinkIDList();
}

void NiScreenPolygon::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    const uint32_t uiProperties = stream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiProperties; i++)
    {
        // The link is consumed even if it yields no property, which keeps the following ones in
        // step. A type the file does not supply keeps the default from LoadFromStream, which must
        // have run first to make the set.
        if (NiProperty* pkProperty = DynamicCast<NiProperty>(stream.GetNextLinkedObject()))
            m_spPropertySet->SetProperty(pkProperty);
    }
}

bool NiScreenPolygon::RegisterForSave(NiSceneStream& stream)
{
    if (!NiObject::RegisterForSave(stream))
        return false;
    for (int32_t i = 0; i < NiProperty::MAX_TYPES; i++)
    {
        if (NiProperty* pkProperty = m_spPropertySet ? m_spPropertySet->GetProperty(i) : nullptr)
            pkProperty->RegisterForSave(stream);
    }
    return true;
}

void NiScreenPolygon::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    stream.WriteU16(m_usVertices);
    // The layout has no flag for positions: a polygon without them saves
    // them as zeros.
    for (uint32_t i = 0; i < m_usVertices; i++)
    {
        const Point3 kVertex = m_pkVertex ? m_pkVertex[i] : Point3::ZERO;
        stream.WriteFloats(&kVertex.x, 3);
    }
    stream.WriteU8(m_pkTexture ? 1 : 0);
    // Written as one flat run of floats, two a vertex: 4 vertices give 8 floats. This needs Point2
    // to be nothing but x and y side by side, and the colours below likewise their four floats.
    if (m_pkTexture)
        stream.WriteFloats(&m_pkTexture->x, 2u * m_usVertices);
    stream.WriteU8(m_pkColor ? 1 : 0);
    if (m_pkColor)
        stream.WriteFloats(&m_pkColor->r, 4u * m_usVertices);
    // One link per slot, null ones included, so the count is the same for each polygon, even one
    // without a property set.
    stream.WriteU32(NiProperty::MAX_TYPES);
    for (int32_t i = 0; i < NiProperty::MAX_TYPES; i++)
        stream.SaveLinkID(m_spPropertySet ? m_spPropertySet->GetProperty(i) : nullptr);
}

bool NiScreenPolygon::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiScreenPolygon* pkOther = static_cast<const NiScreenPolygon*>(pOther);
    if (m_usVertices != pkOther->m_usVertices || !SameFloatArrays(m_pkVertex, pkOther->m_pkVertex, m_usVertices) ||
        !SameFloatArrays(m_pkTexture, pkOther->m_pkTexture, m_usVertices) ||
        !SameFloatArrays(m_pkColor, pkOther->m_pkColor, m_usVertices))
        return false;
    // Properties are compared by pointer: two separate objects with equal contents make the
    // polygons differ. A missing set counts as a set of empty slots.
    for (int32_t i = 0; i < NiProperty::MAX_TYPES; i++)
    {
        const NiProperty* pkA = m_spPropertySet ? m_spPropertySet->GetProperty(i) : nullptr;
        const NiProperty* pkB = pkOther->m_spPropertySet ? pkOther->m_spPropertySet->GetProperty(i) : nullptr;
        if (pkA != pkB)
            return false;
    }
    return true;
}

void NiScreenPolygon::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiScreenPolygon"));
    lines.Add(DebugTextFormat("%s = %hu", "m_usVertices", m_usVertices));
    lines.Add(DebugTextPointer("m_pkVertex", m_pkVertex));
    lines.Add(DebugTextPointer("m_pkTexture", m_pkTexture));
    lines.Add(DebugTextPointer("m_pkColor", m_pkColor));
    for (int32_t i = 0; i < NiProperty::MAX_TYPES; i++)
    {
        if (NiProperty* pkProperty = m_spPropertySet ? m_spPropertySet->GetProperty(i) : nullptr)
            lines.Add(DebugTextPointer(pkProperty->GetClassName(), pkProperty));
    }
}

NI_IMPLEMENT_CLASS(NiScreenPolygon, NiObject)
NI_REGISTER_LOADER("NiScreenPolygon", NiScreenPolygon)
