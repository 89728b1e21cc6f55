#include "Src/Common/Data/DataChecksumMode.h"

namespace
{
// Only the database's load thread sums its data, and only while nothing
// else reads expression values.
bool s_bDataChecksumMode = false;
}

bool IsDataChecksumMode()
{
    return s_bDataChecksumMode;
}

void SetDataChecksumMode(bool bOn)
{
    s_bDataChecksumMode = bOn;
}
