#pragma once
// Bounded reader over the bytes of one image file, in both byte orders. Every
// read checks the bytes that remain; the first short read marks it failed and
// later reads give zeros (and Take gives null), so a decoder never touches
// memory outside the file.
#include <cstddef>
#include <cstdint>

class NiImageInput
{
public:
    NiImageInput(const uint8_t* pucData, size_t uSize) : m_pucData(pucData), m_uSize(uSize) {}

    size_t GetPosition() const { return m_uPos; }
    size_t GetRemaining() const { return m_uSize - m_uPos; }
    size_t GetSize() const { return m_uSize; }
    bool HasFailed() const { return m_bFailed; }
    void Fail() { m_bFailed = true; }

    // uCount elements of uElementSize bytes remain; otherwise fails.
    bool CanRead(uint64_t uCount, uint64_t uElementSize);
    // A pointer to the next uBytes, which are consumed; null and failed when
    // fewer remain.
    const uint8_t* Take(uint64_t uBytes);
    bool Skip(uint64_t uBytes) { return Take(uBytes) != nullptr || !uBytes; }
    // Moves to an absolute position inside the file.
    bool Seek(uint64_t uPosition);
    // The bytes at an absolute range, without moving; null when outside.
    const uint8_t* At(uint64_t uPosition, uint64_t uBytes) const;

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    int32_t ReadI32() { return (int32_t)ReadU32(); }
    uint16_t ReadU16BE();
    uint32_t ReadU32BE();

private:
    const uint8_t* m_pucData;
    size_t m_uSize;
    size_t m_uPos = 0;
    bool m_bFailed = false;
};
