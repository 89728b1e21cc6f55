#pragma once
// The floating-point unit's state. Logic code needs SSE round-to-nearest with
// neither flush-to-zero nor denormals-are-zero (MXCSR), and the x87 unit at
// full 64-bit significand precision with round-to-nearest for the
// extended-precision number parser.
#include <cstdint>

uint32_t OSGetMXCSR();
void OSSetMXCSR(uint32_t uValue);
uint16_t OSGetX87ControlWord();
void OSSetX87ControlWord(uint16_t uValue);

// Puts both units into the deterministic state, exceptions masked.
void OSSetDeterministicFpState();
// True when MXCSR rounds to nearest without FTZ or DAZ and the x87 unit
// rounds to nearest at extended precision.
bool OSIsDeterministicFpState();

constexpr uint32_t MXCSR_RC_MASK = 0x6000;
constexpr uint32_t MXCSR_FTZ = 0x8000;
constexpr uint32_t MXCSR_DAZ = 0x0040;
