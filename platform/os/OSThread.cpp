#include "platform/os/OSCritSection.h"

#include <sys/syscall.h>
#include <unistd.h>

uint32_t OSCurrentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
