#pragma once
// The value scanner of the data-tree format: one value text into a typed
// variant. Words are only looked up, never added to the id table.

class CQVariant;

// A new variant owned by the caller, or null:
//   'word'        a `sid` when the text is a known id, else a `str`
//   "text"        a `text`
//   class: arg    a variant of that registered variant class parsed from
//                 arg; null when it does not parse
//   1 to 4 numbers separated by ',' ("x" after the third: a rectangle left,
//                 top, width x height): int, int2..int4, lrect when all are
//                 whole, else fixp, fixed2..fixed4, xrect. An integer part
//                 outside the 32-bit range makes the text no number.
//   #12           the numeric id as a `sid`
//   other text    a `sid` when it is a known id, else a `str`
CQVariant* ScanDataValue(const char* pszText);
