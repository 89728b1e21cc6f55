#pragma once
// A float's shortest decimal and the double nearest it, from integers
// alone: no text, and nothing that depends on the floating-point environment.
#include <cstdint>

// Sets *pdNearest to the double nearest uDigits * 10^iExp10 (ties to even)
// and returns true; returns false where the value lies outside what the
// method covers (no digits, a power of ten outside its table, more than 32
// bits of digits under a negative power, or a product too close to call).
bool NearestDoubleOfDecimal(uint64_t uDigits, int iExp10, double* pdNearest);

// The decimal that std::to_chars writes for a positive finite float in its
// plain form, as digits and the power of ten of the last one: the shortest
// that reads back as the float and, of those, the nearest (ties to even);
// a whole number written in full where that is no longer. False where the
// float is not positive and finite.
bool ShortestDecimalOfFloat(uint32_t uBits, uint64_t* puDigits, int* piExp10);
