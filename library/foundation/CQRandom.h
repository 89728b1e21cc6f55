#pragma once
// Random generators behind one interface: the classic 15-bit runtime
// generator and a Mersenne Twister (MT19937) whose whole state can be saved
// into and restored from a property object.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class CQVarObject;

// The classic runtime generator: state = state * 214013 + 2531011, result
// bits 16 to 30. The state is per thread and starts at 1.
enum : uint32_t { QRAND_MAX = 32767 };
void QSRand(uint32_t uSeed);
uint32_t QRand();

class CQRandom : public CQHeapObject
{
public:
    CQRandom() = default;

    // Stores the seed and seeds the runtime generator.
    virtual void Seed(uint32_t uSeed);
    virtual uint32_t Next();
    virtual uint32_t Max();
    virtual bool LoadState(CQVarObject& source);
    virtual bool SaveState(CQVarObject& target);
    virtual ~CQRandom() = default;

    uint32_t GetSeed() const { return m_uSeed; }

protected:
    uint32_t m_uSeed = 0;
};

class CQMTRandom : public CQRandom
{
public:
    enum : uint32_t
    {
        MT_N = 624,
        MT_M = 397,
        MT_MATRIX_A = 0x9908B0DFu,
    };

    CQMTRandom();

    // state[0] = seed, state[i] = state[i - 1] * 69069.
    void Seed(uint32_t uSeed) override;
    uint32_t Next() override;
    uint32_t Max() override;
    // "vector" (the state words as a memory block), "index", "mag01a",
    // "mag01b". LoadState takes nothing unless all four are present and the
    // block has the state's size.
    bool LoadState(CQVarObject& source) override;
    bool SaveState(CQVarObject& target) override;

    uint32_t GetIndex() const { return m_uIndex; }

protected:
    uint32_t m_auState[MT_N];
    uint32_t m_uIndex = MT_N + 1;  // unseeded
    uint32_t m_auMag01[2] = {0, MT_MATRIX_A};
};

// low when low equals high (no draw), else low + Next mod (high - low + 1).
uint32_t RandomRange(uint32_t uHigh, CQRandom& generator, uint32_t uLow);

// Floats between low and high: low when they are equal (no draw).
// RandomFloat: low + (Next / Max) * (high - low) in IEEE double, rounded once
// to float at the end, so every machine agrees.
float RandomFloat(CQRandom& generator, float fLow, float fHigh);
// RandomRangeF: low + ((Next mod 1000001) / 1000000) * (high - low), each step
// one binary32 operation in the order written.
float RandomRangeF(CQRandom& generator, float fLow, float fHigh);
