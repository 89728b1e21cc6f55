#pragma once
// The compiled form of a program: instructions that call registered program
// functions with arguments taken from the program's variable table, and
// branches chosen by the function's result id.
#include <cstdint>
#include <vector>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

class CQPrg;
class CQVariant;

// A program function: receives the program, returns a result id.
using TPrgFunction = CQSID (*)(CQPrg& program);

// The null value marks a default branch.
struct TPrgBranch
{
    bool m_bNegate = false;
    CQSID m_sidValue;
    uint32_t m_uTarget = 0;
};

// A null name marks an unnamed constant. The value is owned.
struct TPrgVariable
{
    CQSID m_sidName;
    CQVariant* m_pValue = nullptr;
};

// An instruction with neither function nor branches ends the program.
struct TPrgInstruction
{
    CQSID m_sidLabel;
    CQString m_strName;
    TPrgFunction m_pfnFunction = nullptr;
    std::vector<uint32_t> m_Arguments;  // indices into the variable table
    std::vector<TPrgBranch> m_Branches;
};
