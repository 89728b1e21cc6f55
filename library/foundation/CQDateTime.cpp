/*
 * Folds the fields from year to milliseconds into one number, and unpacks them by dividing by
 * products of the same radices. Month and day count from zero inside it, hence the minus and plus
 * one.
 */
#include "library/foundation/CQDateTime.h"

uint64_t PackDateTime(const TSystemTime& time)
{
    uint64_t v = time.m_uYear;
    v = v * 12 + (static_cast<uint64_t>(time.m_uMonth) - 1);
    v = v * 31 + (static_cast<uint64_t>(time.m_uDay) - 1);
    v = v * 24 + time.m_uHour;
    v = v * 60 + time.m_uMinute;
    v = v * 60 + time.m_uSecond;
    return v * 1000 + time.m_uMilliseconds;
}

uint16_t UnpackDateTime(uint64_t uPacked, TSystemTime* pTime)
{
    pTime->m_uMilliseconds = static_cast<uint16_t>(uPacked % 1000);
    pTime->m_uSecond = static_cast<uint16_t>(uPacked / 1000 % 60);
    pTime->m_uMinute = static_cast<uint16_t>(uPacked / 60000 % 60);
    pTime->m_uHour = static_cast<uint16_t>(uPacked / 3600000 % 24);
    pTime->m_uDay = static_cast<uint16_t>(uPacked / 86400000 % 31 + 1);
    // The divisors are 31 days of 86400000 ms, and 12 such months for the year below.
    pTime->m_uMonth = static_cast<uint16_t>(uPacked / 2678400000ull % 12 + 1);
    pTime->m_uYear = static_cast<uint16_t>(uPacked / 32140800000ull);
    return pTime->m_uYear;
}
