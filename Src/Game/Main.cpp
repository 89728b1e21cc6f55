// The quandor executable. Until the game's process entry exists it brings up
// what is built and says so.
#include "platform/os/OSFpu.h"

#include <cstdio>

int main()
{
    OSSetDeterministicFpState();
    printf("Quandor for Linux\n");
    printf("  floating-point state: %s\n", OSIsDeterministicFpState() ? "deterministic" : "NOT deterministic");
    printf("The game itself is not there yet: this build holds the engine foundation only.\n");
    return 0;
}
