#pragma once
// Small conversions of the shell: angles, ranges, colours and an integer
// setting with a default.
#include <cstdint>

class Color;
class CQSID;
class CQVarObject;

// Rounded to float after the multiplication and again after the division.
float DegToRad(double dDegrees);
float RemapF(float fValue, float fFromLow, float fFromHigh, float fToLow, float fToHigh);
// 0x00RRGGBB, each component times 255 and truncated, unclamped.
uint32_t ColorToRGB(const Color& color);
void ColorFromBytes(Color& color, uint8_t uRed, uint8_t uGreen, uint8_t uBlue);
int GetIntDefault(CQVarObject& object, const CQSID& sidName, int iDefault);
