#pragma once
// The 32 x 32 picture of the item cursor: the item's atlas cell resampled
// nearest-neighbour, the drag frame blended over it and the arrow laid on
// its top-left corner. Pictures are RGBA, rows top first.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TDragImage
{
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    // m_iWidth * m_iHeight * 4 bytes.
    std::vector<uint8_t> m_Pixels;

    bool IsValid() const
    {
        return m_iWidth > 0 && m_iHeight > 0 &&
               m_Pixels.size() == static_cast<size_t>(m_iWidth) * static_cast<size_t>(m_iHeight) * 4u;
    }
};

enum : int32_t
{
    DRAG_PICTURE_SIZE = 32,
};

// The cell (left, top, right, bottom in atlas pixels) is clipped to the
// atlas first; a cell that keeps no pixel gives a blank picture. A frame or
// arrow that is not valid is left out; with fewer than 32 bits per screen
// pixel every alpha becomes 255.
void BuildItemDragPicture(const TDragImage& kAtlas, const int32_t aiCell[4], const TDragImage* pFrame,
                          const TDragImage* pArrow, int iScreenBits, uint8_t aucOut[DRAG_PICTURE_SIZE * DRAG_PICTURE_SIZE * 4]);
