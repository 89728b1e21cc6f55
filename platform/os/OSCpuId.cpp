#include "platform/os/OSCpuId.h"

#include <cpuid.h>

bool OSCpuId(uint32_t uiLeaf, uint32_t auiRegisters[4])
{
    // Every x86-64 processor has the instruction; __get_cpuid only refuses a
    // leaf above the highest one of its range.
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid(uiLeaf, a, b, c, d);
    auiRegisters[0] = a;
    auiRegisters[1] = b;
    auiRegisters[2] = c;
    auiRegisters[3] = d;
    return true;
}
