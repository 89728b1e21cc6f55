#pragma once
// The scanf conversions the physics description reader relies on, in the "C"
// locale whatever the process's locale is. Each skips leading white space as
// scanf does and returns the number of bytes consumed, 0 when nothing matched
// (the value is then left as it was).
#include <cstdint>

int PhysDescScanFloat(const char* pszText, float* pfValue);   // "%f"
int PhysDescScanInt(const char* pszText, int32_t* piValue);   // "%d", saturated to int32
int PhysDescScanShort(const char* pszText, int16_t* piValue); // "%hd", saturated to int16
// Up to n floats in a row ("%f%f..."); stops at the first that fails and
// returns how many were stored.
int PhysDescScanFloats(const char* pszText, float* pfValues, int n);
