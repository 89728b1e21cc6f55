#pragma once
// The toolkit's image interface: a size, pixel data and load and conversion
// operations.
#include <cstdint>

#include "library/foundation/CQObject.h"

class CQImage : public CQObject
{
    QCLASS_DECLARE(CQImage)
public:
    CQImage() = default;
    ~CQImage() override = default;

    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual const uint8_t* GetData() const = 0;
    virtual bool Load(const char* pszPath) = 0;
    // To another pixel format (a format code of the drawing side).
    virtual bool Convert(int32_t iFormat) = 0;
};
