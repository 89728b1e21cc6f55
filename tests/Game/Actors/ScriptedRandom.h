#pragma once
// Generators the tests put in place of the map's: one answers a list of
// values in turn (0 while the list is empty), the other one value; both
// count their draws.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/foundation/CQRandom.h"

class ScriptedRandom : public CQMTRandom
{
public:
    uint32_t Next() override
    {
        ++m_iDraws;
        return m_Values.empty() ? 0u : m_Values[static_cast<size_t>(m_iDraws - 1) % m_Values.size()];
    }
    std::vector<uint32_t> m_Values;
    int m_iDraws = 0;
};

class CountingRandom : public CQMTRandom
{
public:
    uint32_t Next() override
    {
        ++m_iDraws;
        return m_uValue;
    }
    uint32_t m_uValue = 0;
    int m_iDraws = 0;
};
