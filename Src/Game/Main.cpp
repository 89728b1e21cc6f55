// The quandor executable. Until the game's process entry exists it brings up
// what is built (the memory manager, the deterministic float and its
// floating-point state check) and says that the game itself is missing.
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

#include <cstdio>

namespace
{
bool CheckAllocator()
{
    if (!g_Allocator)
        return false;
    const uint32_t uSystemBefore = g_Allocator->CurrentSystemMemory();
    void* apBlocks[64];
    for (int i = 0; i < 64; ++i)
        apBlocks[i] = g_Allocator->Alloc(static_cast<size_t>(8 + i * 600));
    bool bOk = true;
    for (int i = 0; i < 64; ++i) {
        bOk = bOk && apBlocks[i] != nullptr;
        g_Allocator->Free(apBlocks[i]);
    }
    return bOk && g_Allocator->CurrentSystemMemory() == uSystemBefore;
}

bool CheckDeterministicFloat(CQString& sSample)
{
    CQDeterministic::Enter();
    const TFixp fRoot = FixpSqrt(FixpFromInt(2));
    const TFixp fSine = FixpSin(g_fixpHalfPi);
    CQDeterministic::Leave();
    sSample.Format("sqrt(2) = %s, sin(pi/2) = %s", FixpToText(fRoot).GetText(), FixpToText(fSine).GetText());
    return fRoot.m_uBits == 0x3FB504F3u && fSine.m_uBits == g_fixpOne.m_uBits
        && CQDeterministic::IsDeterministicState();
}
}

int main()
{
    printf("Quandor for Linux\n");
#if QUANDOR_SYSTEM_ALLOCATOR
    const char* pszAllocator = "system allocator";
#else
    const char* pszAllocator = "pooled allocator";
#endif
    const bool bAllocator = CheckAllocator();
    printf("  memory manager (%s): %s\n", pszAllocator, bAllocator ? "ok" : "FAILED");
    CQString sSample;
    const bool bFloat = CheckDeterministicFloat(sSample);
    printf("  deterministic float: %s (%s)\n", bFloat ? "ok" : "FAILED", sSample.GetText());
    printf("The game itself is not there yet: this build holds the engine foundation\n"
           "(memory, strings, ids, variants, files and pak archives, logic maths) and\n"
           "the first pieces of the scene engine. There is no window, map or game to play.\n");
    return bAllocator && bFloat ? 0 : 1;
}
