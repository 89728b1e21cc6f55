/*
 * Reads and writes the control registers of the SSE and x87 units, and sets or checks one fixed
 * state for both. The registers belong to the calling thread, so a change here does not reach
 * threads already running.
 */
#include "platform/os/OSFpu.h"

#include <xmmintrin.h>

namespace
{
constexpr uint32_t MXCSR_EXCEPTION_MASKS = 0x1F80;
constexpr uint16_t X87_RC_MASK = 0x0C00;
constexpr uint16_t X87_PC_MASK = 0x0300;
constexpr uint16_t X87_PC_EXTENDED = 0x0300;
constexpr uint16_t X87_DEFAULT = 0x037F;
}

uint32_t OSGetMXCSR()
{
    return _mm_getcsr();
}

void OSSetMXCSR(uint32_t uValue)
{
    _mm_setcsr(uValue);
}

uint16_t OSGetX87ControlWord()
{
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

void OSSetX87ControlWord(uint16_t uValue)
{
    __asm__ __volatile__("fldcw %0" : : "m"(uValue));
}

void OSSetDeterministicFpState()
{
    // Replaces the whole register: rounding, FTZ and DAZ bits become zero and the sticky exception
    // flags are cleared.
    OSSetMXCSR(MXCSR_EXCEPTION_MASKS);
    OSSetX87ControlWord(X87_DEFAULT);
}

bool OSIsDeterministicFpState()
{
    const uint32_t m = OSGetMXCSR();
    const uint16_t cw = OSGetX87ControlWord();
    // Exception masks and flags are not compared, so an earlier inexact result does not make this
    // false.
    return (m & (MXCSR_RC_MASK | MXCSR_FTZ | MXCSR_DAZ)) == 0
        && (cw & X87_RC_MASK) == 0 && (cw & X87_PC_MASK) == X87_PC_EXTENDED;
}
