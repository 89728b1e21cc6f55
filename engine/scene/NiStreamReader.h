#pragma once
// Bounded little-endian reader over the bytes of one scene file. Every read
// checks the bytes that remain; the first short read marks the reader failed,
// and from then on every read delivers zeros, so a loader that reads past the
// end of a damaged file never touches memory outside the buffer.
#include <cstddef>
#include <cstdint>

class NiStreamReader
{
public:
    NiStreamReader() = default;
    NiStreamReader(const void* pvData, size_t uSize) { Reset(pvData, uSize); }

    void Reset(const void* pvData, size_t uSize);

    size_t GetPosition() const { return m_uPos; }
    size_t GetRemaining() const { return m_uSize - m_uPos; }
    bool HasFailed() const { return m_bFailed; }
    // Marks the input as not valid (a value read from it is out of range).
    void Fail() { m_bFailed = true; }

    // False, zero-filled and failed when fewer than uBytes remain.
    bool Read(void* pvDest, size_t uBytes);
    bool ReadU8(uint8_t& ucValue);
    bool ReadU16(uint16_t& usValue);
    bool ReadU32(uint32_t& uiValue);
    bool ReadI32(int32_t& iValue);
    bool ReadFloat(float& fValue);

    // True when uCount elements of uElementSize bytes remain to be read;
    // otherwise the reader fails. Checked before anything is allocated for them.
    bool CanRead(uint64_t uCount, uint64_t uElementSize);
    // A u32 count followed by that many elements of uElementSize bytes.
    bool ReadCount(uint32_t& uiCount, uint32_t uElementSize);

    // Reads bytes up to a line feed or until uSize - 1 characters are stored;
    // carriage returns are dropped, the line feed is consumed and not stored.
    // Returns the bytes consumed.
    size_t ReadTextLine(char* pcBuffer, size_t uSize);

private:
    const uint8_t* m_pucData = nullptr;
    size_t m_uSize = 0;
    size_t m_uPos = 0;
    bool m_bFailed = false;
};
