/*
 * Keeps a list of pooled screen elements and turns it into the position, colour, texture and index
 * arrays of the triangle data. Adding an element only changes the list; Rebuild then measures the
 * list, replaces arrays that do not fit and fills them in list order. m_usVertices is the count
 * the arrays are laid out for, while m_usUsedVertices is the part that the last rebuild filled. An
 * element's place is its handle to callers, so saving, loading and comparing treat empty places as
 * part of the list.
 */
#include "engine/scene/NiScreenGeometryData.h"

#include "engine/scene/NiColor.h"
#include "engine/scene/NiFloatArrays.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/ScreenElement.h"
#include "engine/scene/ScreenElementPool.h"

namespace
{
// Versions are packed with the major number in the top byte, so they compare as plain integers.
// From this one on, the file holds the full NiTriShapeData part; before it, the triangle fields
// were stored separately.
constexpr uint32_t VERSION_SHAPE_PART = NiStreamVersion(10, 0, 1, 15);
constexpr uint16_t ALL_CHANGED = 0x0FFF;
// Vertex counts and triangle indices are 16 bits wide. 16383 rectangles give 65532 vertices and
// fit; one more gives 65536 and is refused.
constexpr uint32_t MAX_VERTICES = 0xFFFF;

} // namespace

NiScreenGeometryData::NiScreenGeometryData() : m_kElements(ELEMENT_LIST_SIZE, ELEMENT_LIST_GROW_BY)
{
}

NiScreenGeometryData::~NiScreenGeometryData()
{
    // The elements were taken from the pool, so they have to go back before the list itself is
    // destroyed.
    RemoveAll();
}

// ---------------------------------------------------------------------------
uint32_t NiScreenGeometryData::Store(ScreenElement* pkElement)
{
    // With gap filling on, a new element may take an empty place in the middle of the list, so the
    // answered place need not be the last one. Rebuild draws in list order, so this also decides
    // where the element falls in the triangle list.
    if (m_bFillGaps)
        return (uint32_t)m_kElements.AddFirstEmpty(pkElement);
    return m_kElements.Add(pkElement);
}

uint32_t NiScreenGeometryData::AddPolygon(Point2* pkCorners, Point2* pkTexture, uint16_t usSets)
{
    ScreenElement* pkElement = ScreenElementPool::Get().Take();
    // The count is fixed at four: pkCorners must hold four points and pkTexture four for each set,
    // one set after the other. Corner 2 of set 1 is therefore entry 6.
    pkElement->SetData(4, pkCorners, nullptr, pkTexture, usSets);
    return Store(pkElement);
}

uint32_t NiScreenGeometryData::AddRect(float fLeft, float fTop, float fWidth, float fHeight, ColorA* pkColors,
                                       Point2* pkTexture, uint16_t usSets)
{
    ScreenElement* pkElement = ScreenElementPool::Get().Take();
    pkElement->SetRect(fLeft, fTop, fWidth, fHeight, pkColors, pkTexture, usSets);
    return Store(pkElement);
}

void NiScreenGeometryData::RemoveAll()
{
    for (uint32_t i = 0; i < m_kElements.GetSize(); i++)
    {
        // Places can be empty, so each one is tested before its element is emptied and returned.
        if (ScreenElement* pkElement = m_kElements.GetAt(i))
        {
            pkElement->Empty();
            ScreenElementPool::Get().Return(pkElement);
        }
    }
    m_kElements.RemoveAll();
    m_kElements.SetSize(0);
}

bool NiScreenGeometryData::Rebuild()
{
    // With no elements only the active vertex count drops to zero; the arrays stay allocated for a
    // later rebuild.
    if (!m_kElements.GetEffectiveSize())
    {
        m_usUsedVertices = 0;
        return true;
    }
    // The first pass only measures: V sums the corners, E counts the drawable elements and S is
    // the largest number of texture sets in any of them. One coloured element is enough to require
    // a colour array for all.
    uint32_t V = 0, E = 0, S = 0;
    bool bColors = false;
    for (uint32_t i = 0; i < m_kElements.GetSize(); i++)
    {
        const ScreenElement* pkElement = m_kElements.GetAt(i);
        // An element without its corner array draws nothing.
        if (pkElement && pkElement->m_pkCorners)
        {
            V += pkElement->m_usCorners;
            E++;
            if (pkElement->m_usCornerSets > S)
                S = pkElement->m_usCornerSets;
            bColors = bColors || pkElement->m_pkCornerColors;
        }
    }
    // This test comes before any array is released, so a refused rebuild leaves the old geometry
    // intact.
    if (V > MAX_VERTICES)
        return false;

    if (m_usVertices < V)
    {
        // Normals are not rebuilt; left at the old count they would be too
        // short for every user that walks the new one.
        ReleaseArray(m_pkNormal, CARVED_NORMAL);
        m_pkNormal = nullptr;
        ReleaseArray(m_pkVertex, CARVED_VERTEX);
        ReleaseArray(m_pkColor, CARVED_COLOR);
        ReleaseArray(m_pkTexture, CARVED_TEXTURE);
        m_pkColor = nullptr;
        m_pkTexture = nullptr;
        m_pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * V));
        m_usVertices = (uint16_t)V;
        // The texture array has just been dropped, so the set count is cleared too. Otherwise an
        // unchanged S would match the old count below and no new array would be allocated.
        m_usLayoutFlags &= (uint16_t)~TEXTURE_SET_MASK;
    }
    m_usUsedVertices = (uint16_t)V;
    if (!bColors)
    {
        ReleaseArray(m_pkColor, CARVED_COLOR);
        m_pkColor = nullptr;
    }
    else if (!m_pkColor)
        m_pkColor = static_cast<ColorA*>(NiContainerAlloc(sizeof(ColorA) * m_usVertices));
    // The texture array is sized for m_usVertices, not for V, because the sets are spaced by the
    // allocated count.
    if (S != GetTextureSets())
    {
        ReleaseArray(m_pkTexture, CARVED_TEXTURE);
        m_pkTexture = S ? static_cast<Point2*>(NiContainerAlloc(sizeof(Point2) * S * m_usVertices)) : nullptr;
        m_usLayoutFlags = (uint16_t)((m_usLayoutFlags & ~TEXTURE_SET_MASK) | (S & TEXTURE_SET_MASK));
    }

    // A fan over c corners has c - 2 triangles, so the sum over all elements is V - 2 * E. Two
    // rectangles give 8 - 4 = 4 triangles and 12 indices.
    const uint32_t T = V - 2 * E;
    // m_uiTriListLength is the capacity in indices and never shrinks here; m_usTriangles holds how
    // many triangles are current. The old indices need no copying, as the fill pass writes them
    // all again.
    if (m_uiTriListLength < 3 * T)
    {
        NiContainerFree(m_pusTriList);
        m_pusTriList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3 * T));
        m_uiTriListLength = 3 * T;
    }
    m_usTriangles = (uint16_t)T;

    // The scale is baked into the positions: on a target 800 wide, x = 0.5 becomes 400. When the
    // target size changes, data that is not pixel accurate needs another Rebuild. Without a
    // renderer the fractions are stored unscaled.
    float fWidth = 1.0f, fHeight = 1.0f;
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!m_bPixelAccurate && pkRenderer)
    {
        fWidth = (float)pkRenderer->GetTargetWidth();
        fHeight = (float)pkRenderer->GetTargetHeight();
    }

    const uint32_t n = m_usVertices;
    // f is the first vertex of the current element and moves on by its corner count. Skipped
    // elements do not advance it, so the vertices stay packed.
    uint32_t f = 0;
    uint16_t* pusTriangle = m_pusTriList;
    for (uint32_t i = 0; i < m_kElements.GetSize(); i++)
    {
        const ScreenElement* pkElement = m_kElements.GetAt(i);
        if (!pkElement || !pkElement->m_pkCorners)
            continue;
        const uint32_t uiCorners = pkElement->m_usCorners;
        for (uint32_t v = 0; v < uiCorners; v++)
        {
            const Point2& kCorner = pkElement->m_pkCorners[v];
            m_pkVertex[f + v] = Point3(kCorner.x * fWidth, kCorner.y * fHeight, 0.0f);
            // An element without colours in a list that has some gets default colours, so no
            // vertex keeps a stale value.
            if (m_pkColor)
                m_pkColor[f + v] = pkElement->m_pkCornerColors ? pkElement->m_pkCornerColors[v] : ColorA();
            for (uint32_t s = 0; s < S; s++)
            {
                const bool bHas = pkElement->m_pkCornerTexture && s < pkElement->m_usCornerSets;
                // The two layouts differ in stride: the target spaces its sets by n, the element
                // by its own corner count. With n = 8, f = 4 and four corners, corner 1 of set 1
                // moves from entry 5 to entry 13. Sets the element lacks are filled with default
                // coordinates.
                m_pkTexture[s * n + f + v] = bHas ? pkElement->m_pkCornerTexture[s * uiCorners + v] : Point2();
            }
        }
        // Every triangle shares the element's first corner. A rectangle starting at vertex 4 gives
        // 4, 5, 6 and 4, 6, 7.
        for (uint32_t k = 0; k + 2 < uiCorners; k++)
        {
            *pusTriangle++ = (uint16_t)f;
            *pusTriangle++ = (uint16_t)(f + k + 1);
            *pusTriangle++ = (uint16_t)(f + k + 2);
        }
        f += uiCorners;
    }
    RecomputeBound(m_usVertices);
    m_usDirtyFlags |= ALL_CHANGED;
    return true;
}

// ---------------------------------------------------------------------------
bool NiScreenGeometryData::LoadElement(NiSceneStream& stream, uint32_t uiPlace)
{
    uint16_t usCorners = 0;
    stream.ReadU16(usCorners);
    // A zero corner count is the whole record of an empty place; nothing follows it in the file.
    if (!usCorners)
        return true;
    uint8_t ucHas = 0;
    stream.ReadU8(ucHas);
    Point2* pkCorners = ucHas ? LoadFloatArray<Point2>(stream, usCorners) : nullptr;
    stream.ReadU8(ucHas);
    ColorA* pkColors = ucHas ? LoadFloatArray<ColorA>(stream, usCorners) : nullptr;
    uint16_t usSets = 0;
    stream.ReadU16(usSets);
    Point2* pkTexture = usSets ? LoadFloatArray<Point2>(stream, (uint32_t)usSets * usCorners) : nullptr;
    ScreenElement* pkElement = ScreenElementPool::Get().Take();
    // The element enters the list before its data is checked, so RemoveAll returns it to the pool
    // even when the load fails.
    m_kElements.SetAt(uiPlace, pkElement);
    // An element without its corners, or with too few for a polygon, cannot
    // be rebuilt into triangles.
    if (!pkCorners || !pkElement->SetData(usCorners, pkCorners, pkColors, pkTexture, usSets))
    {
        NiContainerFree(pkCorners);
        NiContainerFree(pkColors);
        NiContainerFree(pkTexture);
        return false;
    }
    return true;
}

void NiScreenGeometryData::LoadFromStream(NiSceneStream& stream)
{
    if (stream.GetFileVersion() >= VERSION_SHAPE_PART)
    {
        NiTriShapeData::LoadFromStream(stream);
        stream.ReadU8(m_bPixelAccurate);
    }
    else
    {
        NiGeometryData::LoadFromStream(stream);
        stream.ReadU8(m_bPixelAccurate);
        uint16_t usVertices = 0, usLength = 0;
        stream.ReadU16(usVertices);
        stream.ReadU16(m_usTriangles);
        stream.ReadU16(usLength);
        // The arrays were read for the first count: a larger one would
        // carry every user past them.
        if (usVertices > m_usVertices && (m_pkVertex || m_pkNormal || m_pkColor || m_pkTexture))
        {
            stream.GetReader().Fail();
            return;
        }
        m_usVertices = usVertices;
        m_uiTriListLength = usLength;
        // The reader confirms that the indices fit in the bytes left before memory is allocated
        // for them.
        if (usLength && stream.GetReader().CanRead(usLength, 2))
        {
            m_pusTriList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * usLength));
            for (uint32_t i = 0; i < usLength; i++)
                stream.ReadU16(m_pusTriList[i]);
        }
    }
    uint32_t uiElements = 0;
    stream.ReadU32(uiElements);
    // Every place takes at least its corner count.
    if (!stream.GetReader().CanRead(uiElements, 2))
        return;
    if (uiElements > m_kElements.GetAllocatedSize())
        m_kElements.SetSize(uiElements);
    for (uint32_t i = 0; i < uiElements && !stream.GetReader().HasFailed(); i++)
    {
        if (!LoadElement(stream, i))
            stream.GetReader().Fail();
    }
    // Elements added after a load are appended, until gap filling is switched on again.
    m_bFillGaps = 0;
    m_usUsedVertices = m_usVertices;
}

void NiScreenGeometryData::SaveToStream(NiSceneStream& stream)
{
    // Saving uses the newer layout, with the full NiTriShapeData part first. The field order below
    // must match LoadElement.
    NiTriShapeData::SaveToStream(stream);
    stream.WriteU8(m_bPixelAccurate);
    stream.WriteU32(m_kElements.GetSize());
    for (uint32_t i = 0; i < m_kElements.GetSize(); i++)
    {
        const ScreenElement* pkElement = m_kElements.GetAt(i);
        const uint16_t usCorners = pkElement ? pkElement->m_usCorners : 0;
        stream.WriteU16(usCorners);
        if (!usCorners)
            continue;
        stream.WriteU8(pkElement->m_pkCorners ? 1 : 0);
        if (pkElement->m_pkCorners)
            SaveFloatArray(stream, pkElement->m_pkCorners, usCorners);
        stream.WriteU8(pkElement->m_pkCornerColors ? 1 : 0);
        if (pkElement->m_pkCornerColors)
            SaveFloatArray(stream, pkElement->m_pkCornerColors, usCorners);
        // A set count without a texture array is written as zero, since the loader reads
        // coordinates whenever the count is not zero.
        const uint16_t usSets = pkElement->m_pkCornerTexture ? pkElement->m_usCornerSets : 0;
        stream.WriteU16(usSets);
        if (usSets)
            SaveFloatArray(stream, pkElement->m_pkCornerTexture, (uint32_t)usSets * usCorners);
    }
}

bool NiScreenGeometryData::IsEqual(const NiObject* pOther) const
{
    if (!NiTriShapeData::IsEqual(pOther))
        return false;
    // The cast relies on the base comparison having turned away objects of another class.
    const NiScreenGeometryData* pkOther = static_cast<const NiScreenGeometryData*>(pOther);
    if (m_bPixelAccurate != pkOther->m_bPixelAccurate ||
        m_kElements.GetEffectiveSize() != pkOther->m_kElements.GetEffectiveSize() ||
        m_kElements.GetSize() != pkOther->m_kElements.GetSize())
        return false;
    for (uint32_t i = 0; i < m_kElements.GetSize(); i++)
    {
        const ScreenElement* pkA = m_kElements.GetAt(i);
        const ScreenElement* pkB = pkOther->m_kElements.GetAt(i);
        if (!pkA || !pkB)
        {
            // An empty place equals only an empty place, so the same elements at different places
            // compare as different.
            if (pkA || pkB)
                return false;
            continue;
        }
        const uint32_t uiCorners = pkA->m_usCorners;
        if (uiCorners != pkB->m_usCorners || pkA->m_usCornerSets != pkB->m_usCornerSets ||
            !SameFloatArrays(pkA->m_pkCorners, pkB->m_pkCorners, uiCorners) ||
            !SameFloatArrays(pkA->m_pkCornerColors, pkB->m_pkCornerColors, uiCorners) ||
            !SameFloatArrays(pkA->m_pkCornerTexture, pkB->m_pkCornerTexture, uiCorners * pkA->m_usCornerSets))
            return false;
    }
    return true;
}

void NiScreenGeometryData::AppendDebugLines(DebugLineList& lines) const
{
    NiTriShapeData::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiScreenGeometryData"));
    lines.Add(DebugTextBool("m_bPixelAccurate", m_bPixelAccurate != 0));
    lines.Add(DebugTextUnsigned("Num Elements", m_kElements.GetEffectiveSize()));
}

NI_IMPLEMENT_CLASS(NiScreenGeometryData, NiTriShapeData)
NI_REGISTER_LOADER("NiScreenGeometryData", NiScreenGeometryData)
