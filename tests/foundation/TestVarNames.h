#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/CQVarObject.h"

// The names the object's iterator chain shows, in order.
inline std::vector<std::string> VisibleNames(CQVarObject& object)
{
    std::vector<std::string> names;
    CQVarIterator* pChain = nullptr;
    object.CreateIterator(pChain);
    while (pChain)
    {
        names.push_back(pChain->GetName().GetText().GetText());
        CQVarIterator::NextVisible(pChain);
    }
    return names;
}

// The named integer; a failure of the test (and -999) when it cannot be had.
inline int IntOf(CQVarObject& object, const char* pszName)
{
    int iValue = -999;
    EXPECT_TRUE(object.GetInt(CQSID(pszName), iValue)) << pszName;
    return iValue;
}
