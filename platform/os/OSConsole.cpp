/*
 * Writes text straight to file descriptor 2, past the stdio buffers, and reads a trace switch from
 * the environment.
 */
#include "platform/os/OSConsole.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

void OSConsoleWrite(const char* pText, size_t uLength)
{
    while (pText && uLength > 0) {
        ssize_t iWritten = write(2, pText, uLength);
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
            break;
        pText += iWritten;
        uLength -= static_cast<size_t>(iWritten);
    }
}

bool OSIsDebugTraceForced()
{
    // Looked up on the first call only; later environment changes have no effect.
    static const bool s_bForced = getenv("QUANDOR_DEBUG_TRACE") != nullptr;
    return s_bForced;
}
