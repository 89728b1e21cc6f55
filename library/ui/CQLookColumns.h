#pragma once
// Cells of the look tables: a colour, a rectangle or a list of integers read
// from a row; an empty, missing or malformed cell leaves the value.
#include <cstdint>
#include <vector>

#include "engine/scene/NiColor.h"
#include "library/shell/CQWnd.h"

class CQVarObject;

bool ReadLookColor(CQVarObject& row, const char* pszColumn, ColorA& kOut);
bool ReadLookRect(CQVarObject& row, const char* pszColumn, CQWnd::TRect& rcOut);
// Comma-separated integers; false for anything else.
bool ReadLookIntList(const char* pszText, std::vector<int32_t>& kOut);
