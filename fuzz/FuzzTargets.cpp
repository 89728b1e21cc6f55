// The entry of quandor_fuzz: runs the fuzz target its program name gives
// (fuzz_<name>, a link to this program), or QUANDOR_FUZZ_TARGET's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// FuzzTargets.inc is expanded twice, here to declare each target's functions and below to fill the
// table. The init function is weak, so a target that defines none still links and its address is
// null.
#define QUANDOR_FUZZ_TARGET(name)                                                  \
    extern "C" int QuandorFuzzOne_##name(const uint8_t* pData, size_t uSize);      \
    extern "C" int QuandorFuzzInit_##name(int* pArgc, char*** pArgv) __attribute__((weak));
#include "FuzzTargets.inc"
#undef QUANDOR_FUZZ_TARGET

namespace
{
struct FuzzTarget
{
    const char* m_pszName;
    int (*m_pfnOne)(const uint8_t*, size_t);
    int (*m_pfnInit)(int*, char***);
};

const FuzzTarget s_aTargets[] = {
#define QUANDOR_FUZZ_TARGET(name) {#name, QuandorFuzzOne_##name, QuandorFuzzInit_##name},
#include "FuzzTargets.inc"
#undef QUANDOR_FUZZ_TARGET
};

// Set once by LLVMFuzzerInitialize, which libFuzzer calls before the first input;
// LLVMFuzzerTestOneInput uses it without a null check.
const FuzzTarget* s_pTarget = nullptr;

const FuzzTarget* FindTarget(const char* pszName)
{
    for (const FuzzTarget& Target : s_aTargets)
        if (std::strcmp(Target.m_pszName, pszName) == 0)
            return &Target;
    return nullptr;
}
}

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    const char* pszName = std::getenv("QUANDOR_FUZZ_TARGET");
    // An empty variable counts as unset. The fallback is the program path after its last slash,
    // used whole: "out/abc" looks up "abc".
    if (!pszName || !*pszName)
    {
        const char* pszProgram = (*pArgc > 0 && (*pArgv)[0]) ? (*pArgv)[0] : "";
        const char* pszSlash = std::strrchr(pszProgram, '/');
        pszName = pszSlash ? pszSlash + 1 : pszProgram;
    }
    s_pTarget = FindTarget(pszName);
    if (!s_pTarget)
    {
        std::fprintf(stderr, "quandor_fuzz: no fuzz target \"%s\"; run it as one of:\n", pszName);
        for (const FuzzTarget& Target : s_aTargets)
            std::fprintf(stderr, "  %s\n", Target.m_pszName);
        std::exit(2);
    }
    // A null init function means the target needs no setup, which counts as success.
    return s_pTarget->m_pfnInit ? s_pTarget->m_pfnInit(pArgc, pArgv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    return s_pTarget->m_pfnOne(pData, uSize);
}
