#pragma once
// Small helpers the interface's script module, the chat and the batched shot
// effects share: the end of a wide text, trimming a wide text, and linear
// colour keys for a colour interpolator.
#include <cstdint>

#include "library/foundation/CQString.h"

class NiColorInterpolator;
struct ColorKey;

// The last count characters of the text; the whole text when it is shorter,
// empty for no text or a count of 0 or below.
CQStringW WideStringRight(int iCount, const char16_t* pszText);
// Spaces, tabs, carriage returns and line feeds go from both ends.
void WideStringTrim(CQStringW& strText);
// A count of 0 clears the keys of the interpolator's colour data (when it has
// any) and makes no data. Otherwise the interpolator gets colour data when it
// has none, the data takes copies of the keys as linear keys (none for a null
// array), and the key cursor goes back to 0.
void SetColorDataKeys(NiColorInterpolator* pInterpolator, const ColorKey* pKeys, uint32_t uCount);
