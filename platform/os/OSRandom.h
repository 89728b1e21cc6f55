#pragma once
// Bytes from the operating system's random source, for values another
// machine must not guess (never for the simulation).
#include <cstddef>

// False when the source gave fewer bytes than asked; the rest stays as it was.
bool OSRandomBytes(void* pBuffer, size_t uBytes);
