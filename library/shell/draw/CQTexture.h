#pragma once
// The toolkit's texture: an image the interface draws, known by its size.
#include <cstdint>

#include "library/foundation/CQObject.h"

class CQTexture : public CQRefObject
{
    QCLASS_DECLARE(CQTexture)
public:
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
};
