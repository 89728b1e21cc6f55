#pragma once
// The toolkit's plain image: a name and a size and pixels that stay empty.
// Nothing reads images through it; widgets take their images as textures of
// their painter, so loading and conversion are refused.
#include "library/foundation/CQString.h"
#include "library/ui/CQImage.h"

class CQBitmap : public CQImage
{
    QCLASS_DECLARE(CQBitmap)
public:
    CQBitmap() = default;
    ~CQBitmap() override = default;

    int32_t GetWidth() const override { return m_iWidth; }
    int32_t GetHeight() const override { return m_iHeight; }
    const uint8_t* GetData() const override { return m_pData; }
    // Both false: the toolkit loads images as painter textures.
    bool Load(const char* pszPath) override;
    bool Convert(int32_t iFormat) override;

    CQString m_strName;

private:
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    const uint8_t* m_pData = nullptr;
};
