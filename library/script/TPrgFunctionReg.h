#pragma once
// The registry of program functions: one static record per function, each
// linked at the head of one global list during static initialisation (so
// the list runs from the last registered record to the first).
#include <cstdint>

#include "library/script/TPrgInstruction.h"

struct TPrgFunctionReg
{
    const char* m_pszName;
    TPrgFunction m_pfnFunction;
    // The argument count in both bytes (0x101 for one argument, 0x202 for two).
    uint32_t m_uSignature;
    TPrgFunctionReg* m_pNext;

    TPrgFunctionReg(const char* pszName, TPrgFunction pfnFunction, uint32_t uSignature);
};

// The head of the list (the last registered record).
TPrgFunctionReg* GetPrgFunctionList();
// The record of that name (exact), or null.
const TPrgFunctionReg* FindPrgFunction(const char* pszName);

// The result ids of the engine's functions.
const CQSID& PrgResultZero();
const CQSID& PrgResultNonZero();
// Marks suspended steps in the program history.
const CQSID& PrgResultSuspend();
