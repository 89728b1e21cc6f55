/*
 * Builds each shared name once, on the first call to its function, and hands out references to
 * that object.
 */
#include "library/shell/draw/CQDrawNames.h"

#include "library/foundation/CQSID.h"

const CQSID& ColorName()
{
    static const CQSID s_kName("cDrawInterfaceModul");
    return s_kName;
}

const CQSID& StampName()
{
    static const CQSID s_kName("dwLastDrawRqStamp");
    return s_kName;
}

const CQSID& HandleName()
{
    static const CQSID s_kName("dwCacheHandle");
    return s_kName;
}
