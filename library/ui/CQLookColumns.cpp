/*
 * Turns look-table text into typed values: colours and rectangles come from a named cell of a row,
 * integer lists from a plain string, and the bool result tells whether the read succeeded.
 */
#include "library/ui/CQLookColumns.h"

#include <cerrno>
#include <cstdlib>

#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVectorVariants.h"

bool ReadLookColor(CQVarObject& row, const char* pszColumn, ColorA& kOut)
{
    float af[4];
    if (!row.GetColorA(CQSID(pszColumn), af))
        return false;
    kOut = ColorA(af[0], af[1], af[2], af[3]);
    return true;
}

bool ReadLookRect(CQVarObject& row, const char* pszColumn, CQWnd::TRect& rcOut)
{
    // Cells are text: "left,top,widthxheight" needs the rectangle's own parser.
    CQString strCell;
    lrect kRect;
    if (!row.GetStr(strCell, CQSID(pszColumn)) || strCell.IsEmpty() || !kRect.Parse(strCell))
        return false;
    const int32_t* ai = kRect.m_aiValues;
    rcOut = {ai[0], ai[1], ai[2], ai[3]};
    return true;
}

bool ReadLookIntList(const char* pszText, std::vector<int32_t>& kOut)
{
    // The list is emptied before anything can fail, so after a false it holds the numbers read up
    // to the bad spot: "3,x" leaves {3}.
    kOut.clear();
    if (!pszText)
        return false;
    const char* p = pszText;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return true;
    // Each look has a handful of rows: a longer list is not a look.
    while (kOut.size() < 4096)
    {
        char* pEnd = nullptr;
        // strtol reports overflow through errno but does not reset it, so an old ERANGE would
        // reject a good number.
        errno = 0;
        const long lValue = strtol(p, &pEnd, 10);
        if (pEnd == p || errno == ERANGE || lValue < INT32_MIN || lValue > INT32_MAX)
            return false;
        kOut.push_back(int32_t(lValue));
        p = pEnd;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            return true;
        if (*p != ',')
            return false;
        ++p;
    }
    // Reached when a comma follows the 4096th number.
    return false;
}
