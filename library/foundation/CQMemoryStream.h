#pragma once
// A property object whose values go sequentially to and from a byte buffer:
// each SetVar appends the value's raw bytes, each GetVar reads the next value
// back into a variant of the same type. Names are ignored and nothing but the
// raw values is stored, so the reader must ask for the types the writer wrote.
#include <cstdint>

#include "library/foundation/CQVarObject.h"

class CQMemoryStream : public CQVarObject
{
    QCLASS_DECLARE(CQMemoryStream)
public:
    // The buffer is not owned: the caller keeps it alive and sizes it.
    CQMemoryStream(void* pBuffer = nullptr, uint32_t uSize = 0);
    ~CQMemoryStream() override = default;

    // Writes the value's raw bytes at the position and advances past them.
    // False (nothing written) when the variant has no raw form or the bytes
    // do not fit before the end of the buffer.
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    // Hands the variant the bytes from the position to the end and advances
    // by the raw size it then reports. False (position unchanged) when the
    // variant refuses them or reports more bytes than were left: a short or
    // oversized record fails instead of running past the end.
    bool GetVar(CQSID sidName, CQVariant& out) override;

    uint8_t* GetBuffer() const { return m_pBuffer; }
    uint32_t GetSize() const { return m_uSize; }
    uint32_t GetPosition() const { return m_uPosition; }
    // Clamped to the size.
    void SetPosition(uint32_t uPosition) { m_uPosition = uPosition < m_uSize ? uPosition : m_uSize; }

private:
    uint8_t* m_pBuffer;
    uint32_t m_uSize;
    uint32_t m_uPosition;
};
