#pragma once
// Comparisons of the names that animation files carry, where an absent name
// (null) equals only another absent one.
#include <cstring>

inline bool NiSameText(const char* pcA, const char* pcB)
{
    if (!pcA || !pcB)
        return pcA == pcB;
    return std::strcmp(pcA, pcB) == 0;
}

// ASCII letters without regard to case; absent names match nothing.
inline bool NiSameTextIgnoringCase(const char* pcA, const char* pcB)
{
    if (!pcA || !pcB)
        return false;
    for (; *pcA && *pcB; pcA++, pcB++)
    {
        const char a = *pcA >= 'A' && *pcA <= 'Z' ? (char)(*pcA + 32) : *pcA;
        const char b = *pcB >= 'A' && *pcB <= 'Z' ? (char)(*pcB + 32) : *pcB;
        if (a != b)
            return false;
    }
    return *pcA == *pcB;
}
