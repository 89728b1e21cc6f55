/*
 * Fills a buffer from getrandom, which may hand out fewer bytes than asked.
 */
#include "platform/os/OSRandom.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

bool OSRandomBytes(void* pBuffer, size_t uBytes)
{
    uint8_t* p = static_cast<uint8_t*>(pBuffer);
    size_t uGot = 0;
    while (uGot < uBytes) {
        const ssize_t n = getrandom(p + uGot, uBytes - uGot, 0);
        // A signal that came before any byte is no failure: ask again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        uGot += static_cast<size_t>(n);
    }
    return true;
}
