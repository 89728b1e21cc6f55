#pragma once
// One flat polygon of screen geometry: corners in screen coordinates in
// drawing order, optional corner colours and texture coordinates (set-major:
// set s of corner v at s x corners + v). Elements live in the process-wide
// ScreenElementPool; an element in the pool has no corners.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class ColorA;
class Point2;

class ScreenElement : public CQHeapObject
{
public:
    ScreenElement() = default;
    virtual ~ScreenElement();
    ScreenElement(const ScreenElement&) = delete;
    ScreenElement& operator=(const ScreenElement&) = delete;

    // Takes over the arrays (NiContainerAlloc). A changed corner count
    // releases every held array first; then each array that differs from
    // the held one replaces it. One or two corners make no polygon: false,
    // and nothing is taken or changed.
    bool SetData(uint16_t usCorners, Point2* pkCorners, ColorA* pkColors, Point2* pkTexture, uint16_t usSets);
    // The rectangle (left, top), (left, top + height), (left + width,
    // top + height), (left + width, top); colours and coordinates taken over.
    void SetRect(float fLeft, float fTop, float fWidth, float fHeight, ColorA* pkColors, Point2* pkTexture,
                 uint16_t usSets);
    // Releases the arrays; no corners.
    void Empty();

    uint16_t m_usCorners = 0;
    uint16_t m_usCornerSets = 0;
    Point2* m_pkCorners = nullptr;
    ColorA* m_pkCornerColors = nullptr;
    Point2* m_pkCornerTexture = nullptr;
};
