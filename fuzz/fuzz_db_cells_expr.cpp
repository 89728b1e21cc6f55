// Expression and cost cells of the database (DbCellsExpr.h) on their own.
#include "fuzz/DbCellsExpr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    FuzzExpressionAndCostCells(pData, uSize);
    return 0;
}
