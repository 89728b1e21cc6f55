#pragma once
// Drawing a text icon: the icon's rectangle of its texture, unscaled, with
// its top-left corner at the place the text gives it.
#include <cstdint>

#include "library/shell/draw/CQUIDraw.h"

class CQTexture;
struct TTextIconEntry;

// Nothing for a null texture or an empty rectangle. The handle is the draw
// object's element handle (0 the first time).
void DrawTextIcon(CQUI::Draw& kDraw, int32_t& iHandle, CQTexture* pTexture, const TTextIconEntry& kIcon, float fLeft,
                  float fTop, const ColorA* pColor = nullptr);
