#pragma once
// The processor identification instruction.
#include <cstdint>

// The four result registers (eax, ebx, ecx, edx) of one leaf; false when the
// processor has no identification instruction.
bool OSCpuId(uint32_t uiLeaf, uint32_t auiRegisters[4]);
