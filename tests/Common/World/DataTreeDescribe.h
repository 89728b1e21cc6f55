/*
 * Turns variable trees into one-line texts, so that a test can compare whole trees as strings.
 * DescribeTree joins its items with spaces, and DescribeItem calls it again for a subtree, so the
 * nesting of the data sets the depth of the recursion. Values go through DescribeValue, which
 * takes the numbers of the classes it knows and the value's own text for the rest.
 */
#pragma once
// Trees and values as short texts for comparisons: a value is its class and
// its numbers or its text, "class(a,b)"; an entry is "[type ]name[ = value]"
// with "{...}" for its children.
#include <cstdio>
#include <cstring>
#include <string>

#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

// A result of 0 means that the class is not in the table, and the caller then falls back to the
// value's text.
inline int DescribedNumberCount(const char* pszClass)
{
    static const struct
    {
        const char* m_pszClass;
        int m_nValues;
    } s_aCounts[] = {{"int", 1}, {"fixp", 1}, {"FLOAT", 1}, {"int2", 2}, {"fixed2", 2}, {"int3", 3},
                     {"fixed3", 3}, {"int4", 4}, {"fixed4", 4}, {"lrect", 4}, {"xrect", 4}};
    for (const auto& c : s_aCounts)
        if (std::strcmp(c.m_pszClass, pszClass) == 0)
            return c.m_nValues;
    return 0;
}

inline std::string DescribeValue(const CQVariant* pValue)
{
    if (!pValue)
        return "none";
    const char* pszClass = pValue->GetClass()->m_pszName;
    std::string out = std::string(pszClass) + "(";
    const int nValues = DescribedNumberCount(pszClass);
    // Integer classes exactly, the others as their doubles.
    const bool bIntegers = std::strncmp(pszClass, "int", 3) == 0 || std::strcmp(pszClass, "lrect") == 0;
    if (nValues > 0)
    {
        // Four places match the largest count in the table; a class with more values would need
        // larger arrays here.
        double ad[4] = {};
        int ai[4] = {};
        pValue->GetDoubles(nValues, ad);
        pValue->GetInts(nValues, ai);
        for (int i = 0; i < nValues; ++i)
        {
            // Nine significant digits are enough to tell any two floats apart.
            char szNumber[64];
            if (bIntegers)
                std::snprintf(szNumber, sizeof szNumber, "%s%d", i ? "," : "", ai[i]);
            else
                std::snprintf(szNumber, sizeof szNumber, "%s%.9g", i ? "," : "", ad[i]);
            out += szNumber;
        }
    }
    else
    {
        out += pValue->ToValueText().GetText();
    }
    return out + ")";
}

inline std::string DescribeName(const CQSID& sid)
{
    // A null name prints as "-", so the entry keeps a visible place in the text.
    if (sid.IsNull())
        return "-";
    return sid.GetText().GetText();
}

inline std::string DescribeTree(const CQVarTree& tree);

inline std::string DescribeItem(const TVarTreeItem& item)
{
    std::string out;
    if (!item.m_sidType.IsNull())
        out += DescribeName(item.m_sidType) + " ";
    out += DescribeName(item.m_sidName);
    if (item.m_pValue)
        out += " = " + DescribeValue(item.m_pValue);
    if (item.m_pSubtree)
        out += " {" + DescribeTree(*item.m_pSubtree) + "}";
    return out;
}

inline std::string DescribeTree(const CQVarTree& tree)
{
    std::string out;
    for (int i = 0; i < tree.GetItemCount(); ++i)
    {
        if (i)
            out += " ";
        out += DescribeItem(*tree.GetItem(i));
    }
    return out;
}
