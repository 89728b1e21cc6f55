#pragma once
// Calendar times and their packed u64 form. The packing is a mixed-radix count
// of milliseconds in which every month has 31 days and every year 12 months:
// it orders like the calendar time and unpacks exactly, but it is not elapsed
// time.
#include <cstdint>

// The broken-down time of file times; eight 16-bit fields in this order.
struct TSystemTime
{
    uint16_t m_uYear;
    uint16_t m_uMonth;          // 1-12
    uint16_t m_uDayOfWeek;      // ignored by the packing
    uint16_t m_uDay;            // 1-31
    uint16_t m_uHour;           // 0-23
    uint16_t m_uMinute;         // 0-59
    uint16_t m_uSecond;         // 0-59
    uint16_t m_uMilliseconds;   // 0-999
};

uint64_t PackDateTime(const TSystemTime& time);
// Fills every field but the day of week, which keeps its value; returns the year.
uint16_t UnpackDateTime(uint64_t uPacked, TSystemTime* pTime);
