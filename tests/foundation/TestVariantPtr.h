#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "library/foundation/CQVariant.h"

struct VariantDeleter
{
    void operator()(CQVariant* p) const { delete p; }
};
using VariantPtr = std::unique_ptr<CQVariant, VariantDeleter>;

// A new variant of the named class; a failure of the test when none is made.
inline VariantPtr Make(const char* pszClass)
{
    VariantPtr p(CreateVariantByName(pszClass));
    EXPECT_NE(p, nullptr) << pszClass;
    return p;
}
