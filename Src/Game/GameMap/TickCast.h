#pragma once
// TickCast: the cross cast from an object to one of the tick's interfaces
// (TickParts.h), as dynamic_cast gives it, but resolved once per dynamic
// type: the offset between the two parts of an object is fixed by its type,
// so later casts of that type are a type look-up and an add. The passes cast
// every object several times a step.
#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

template <class TTo, class TFrom>
TTo* TickCast(TFrom* pObject)
{
    if (!pObject)
        return nullptr;
    struct TEntry
    {
        const std::type_info* m_pType;
        std::ptrdiff_t m_iOffset;
        bool m_bCasts;
    };
    thread_local std::vector<TEntry> s_vecEntries;
    thread_local size_t s_uLast = 0;
    const std::type_info* pType = &typeid(*pObject);
    char* pBytes = reinterpret_cast<char*>(pObject);
    auto hit = [pBytes](const TEntry& kEntry) -> TTo* {
        return kEntry.m_bCasts ? reinterpret_cast<TTo*>(pBytes + kEntry.m_iOffset) : nullptr;
    };
    if (s_uLast < s_vecEntries.size() && s_vecEntries[s_uLast].m_pType == pType)
        return hit(s_vecEntries[s_uLast]);
    for (size_t i = 0; i < s_vecEntries.size(); i++)
    {
        if (s_vecEntries[i].m_pType == pType)
        {
            s_uLast = i;
            return hit(s_vecEntries[i]);
        }
    }
    TTo* pResult = dynamic_cast<TTo*>(pObject);
    const std::ptrdiff_t iOffset = pResult ? reinterpret_cast<char*>(pResult) - pBytes : 0;
    s_vecEntries.push_back({pType, iOffset, pResult != nullptr});
    s_uLast = s_vecEntries.size() - 1;
    return pResult;
}
