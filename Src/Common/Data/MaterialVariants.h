#pragma once
// Shader-name variants: a base material name with the suffixes "_HO" (8),
// "_Trans" (1), "_Shadows" (4) and "_Tint" (2), appended in that order.
#include <cstdint>

class CQString;

// False for an empty base.
bool MakeMaterialVariantName(CQString& out, const char* pszBase, uint32_t uFlags);
// The flags of every suffix found anywhere in the name, and the name up to
// the earliest of them; false for an empty name.
bool ParseMaterialVariant(uint32_t& uFlags, const char* pszName, CQString& base);
// True when the text begins with the prefix, ignoring case.
bool TextBeginsWithNoCase(const char* pszPrefix, const char* pszText);
