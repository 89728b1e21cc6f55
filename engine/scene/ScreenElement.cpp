/*
 * Manages the three heap arrays of a screen polygon. New arrays are taken over in SetData, which
 * releases the ones they replace; SetRect builds four corners and passes them on to it. Empty
 * frees everything and also serves the destructor. Arrays must come from NiContainerAlloc, because
 * they are released with NiContainerFree.
 */
#include "engine/scene/ScreenElement.h"

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPoint2.h"

namespace
{
constexpr uint16_t RECT_CORNERS = 4;
constexpr uint16_t MIN_POLYGON_CORNERS = 3;

// Frees the held array unless it is the one handed in.
template <class T>
void ReplaceArray(T*& pHeld, T* pNew)
{
    if (pHeld != pNew)
        NiContainerFree(pHeld);
    pHeld = pNew;
}
} // namespace

ScreenElement::~ScreenElement()
{
    Empty();
}

bool ScreenElement::SetData(uint16_t usCorners, Point2* pkCorners, ColorA* pkColors, Point2* pkTexture,
                            uint16_t usSets)
{
    // The fan of a rebuild counts corners - 2 triangles per element.
    if (usCorners && usCorners < MIN_POLYGON_CORNERS)
        return false;
    if (usCorners != m_usCorners)
    {
        // Arrays sized for the old count go, unless they are handed back.
        ReplaceArray(m_pkCorners, m_pkCorners == pkCorners ? pkCorners : nullptr);
        ReplaceArray(m_pkCornerColors, m_pkCornerColors == pkColors ? pkColors : nullptr);
        ReplaceArray(m_pkCornerTexture, m_pkCornerTexture == pkTexture ? pkTexture : nullptr);
        m_usCorners = usCorners;
    }
    // After a count change each held pointer is null or already the one passed in, so nothing is
    // freed twice. With an unchanged count, a null argument releases the held array.
    ReplaceArray(m_pkCorners, pkCorners);
    ReplaceArray(m_pkCornerColors, pkColors);
    ReplaceArray(m_pkCornerTexture, pkTexture);
    m_usCornerSets = usSets;
    return true;
}

void ScreenElement::SetRect(float fLeft, float fTop, float fWidth, float fHeight, ColorA* pkColors,
                            Point2* pkTexture, uint16_t usSets)
{
    // An element with four corners rewrites its own array, and SetData then sees the same pointer
    // and keeps it.
    Point2* pkCorners = m_usCorners == RECT_CORNERS && m_pkCorners
                            ? m_pkCorners
                            : static_cast<Point2*>(NiContainerAlloc(sizeof(Point2) * RECT_CORNERS));
    // Left 10, top 20, width 30 and height 40 give (10,20), (10,60), (40,60), (40,20).
    pkCorners[0] = Point2(fLeft, fTop);
    pkCorners[1] = Point2(fLeft, fTop + fHeight);
    pkCorners[2] = Point2(fLeft + fWidth, fTop + fHeight);
    pkCorners[3] = Point2(fLeft + fWidth, fTop);
    SetData(RECT_CORNERS, pkCorners, pkColors, pkTexture, usSets);
}

void ScreenElement::Empty()
{
    NiContainerFree(m_pkCorners);
    NiContainerFree(m_pkCornerColors);
    NiContainerFree(m_pkCornerTexture);
    m_pkCorners = nullptr;
    m_pkCornerColors = nullptr;
    m_pkCornerTexture = nullptr;
    m_usCorners = 0;
    m_usCornerSets = 0;
}
