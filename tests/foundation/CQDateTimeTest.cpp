/*
 * Checks the packing of a date and time into one count of milliseconds and the way back. The
 * packing gives each month 31 days, so it needs no calendar: values sort by date, but the
 * difference between two of them is not always the real time between them. The tests cover the
 * weight of the fields, the round trip at the ends of the ranges, and the order of packed values.
 */
#include <gtest/gtest.h>

#include "library/foundation/CQDateTime.h"

namespace
{
// Takes plain ints so the cases need no casts; values must fit 16 bits, which 65535 as a year just
// does. The day of the week comes last and may be left out, since the packing doesn't carry it.
TSystemTime MakeTime(int y, int mo, int d, int h, int mi, int s, int ms, int dow = 0)
{
    TSystemTime t;
    t.m_uYear = static_cast<uint16_t>(y);
    t.m_uMonth = static_cast<uint16_t>(mo);
    t.m_uDayOfWeek = static_cast<uint16_t>(dow);
    t.m_uDay = static_cast<uint16_t>(d);
    t.m_uHour = static_cast<uint16_t>(h);
    t.m_uMinute = static_cast<uint16_t>(mi);
    t.m_uSecond = static_cast<uint16_t>(s);
    t.m_uMilliseconds = static_cast<uint16_t>(ms);
    return t;
}
}

TEST(CQDateTime, MonthsOfThirtyOneDays)
{
    // Day 29 of February exists in the packing, and day 31 of any month.
    EXPECT_EQ(PackDateTime(MakeTime(2007, 2, 28, 23, 59, 59, 999)) + 1, PackDateTime(MakeTime(2007, 2, 29, 0, 0, 0, 0)));
    // Days 28 to 31 of February and then March 1 make 4 steps of 86,400,000 ms, which is
    // 345,600,000.
    EXPECT_EQ(PackDateTime(MakeTime(2007, 3, 1, 0, 0, 0, 0)) - PackDateTime(MakeTime(2007, 2, 28, 0, 0, 0, 0)),
              345600000u);
    // Month and day count from 1 and are packed less one, so the first day of year 0 gives 0.
    EXPECT_EQ(PackDateTime(MakeTime(0, 1, 1, 0, 0, 0, 0)), 0u);
    EXPECT_EQ(PackDateTime(MakeTime(2007, 12, 31, 23, 59, 59, 999)) + 1, PackDateTime(MakeTime(2008, 1, 1, 0, 0, 0, 0)));
    // The weight of each field, spelled out.
    EXPECT_EQ(PackDateTime(MakeTime(1, 2, 3, 4, 5, 6, 7)),
              ((((((1ull * 12 + 1) * 31 + 2) * 24 + 4) * 60 + 5) * 60 + 6) * 1000 + 7));
}

TEST(CQDateTime, UnpackGivesTheFieldsBackAndKeepsTheDayOfWeek)
{
    // The set includes the smallest and the largest year of 16 bits and February 31, which has to
    // come back unchanged instead of turning into a day in March.
    const TSystemTime cases[] = {
        MakeTime(0, 1, 1, 0, 0, 0, 0),          MakeTime(2007, 2, 31, 23, 59, 59, 999),
        MakeTime(1999, 12, 31, 12, 30, 45, 500), MakeTime(65535, 12, 31, 23, 59, 59, 999),
        MakeTime(2024, 7, 15, 1, 2, 3, 4),
    };
    for (const TSystemTime& in : cases) {
        // No case has a 9 in any field, so a field that unpacking failed to write would show. The
        // 5 must survive, because the packed value says nothing about the day of the week.
        TSystemTime out = MakeTime(9, 9, 9, 9, 9, 9, 9, 5);
        EXPECT_EQ(UnpackDateTime(PackDateTime(in), &out), in.m_uYear);
        EXPECT_EQ(out.m_uYear, in.m_uYear);
        EXPECT_EQ(out.m_uMonth, in.m_uMonth);
        EXPECT_EQ(out.m_uDay, in.m_uDay);
        EXPECT_EQ(out.m_uHour, in.m_uHour);
        EXPECT_EQ(out.m_uMinute, in.m_uMinute);
        EXPECT_EQ(out.m_uSecond, in.m_uSecond);
        EXPECT_EQ(out.m_uMilliseconds, in.m_uMilliseconds);
        EXPECT_EQ(out.m_uDayOfWeek, 5);
    }
}

TEST(CQDateTime, PackedValuesOrderLikeTheCalendar)
{
    // From the second entry on, each one raises a single larger unit and leaves the smaller ones
    // at their start, so a wrong weight between two neighbouring units breaks the order.
    const TSystemTime ordered[] = {
        MakeTime(2006, 12, 31, 23, 59, 59, 999), MakeTime(2007, 1, 1, 0, 0, 0, 0), MakeTime(2007, 1, 1, 0, 0, 0, 1),
        MakeTime(2007, 1, 1, 0, 0, 1, 0),        MakeTime(2007, 1, 1, 0, 1, 0, 0), MakeTime(2007, 1, 1, 1, 0, 0, 0),
        MakeTime(2007, 1, 2, 0, 0, 0, 0),        MakeTime(2007, 2, 1, 0, 0, 0, 0),
    };
    for (size_t i = 1; i < sizeof(ordered) / sizeof(ordered[0]); ++i)
        EXPECT_LT(PackDateTime(ordered[i - 1]), PackDateTime(ordered[i])) << i;
}
