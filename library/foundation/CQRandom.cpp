/*
 * Supplies random numbers from two generators, one stepping a per-thread word and one holding a
 * 624-word block inside the object, and turns their draws into integer or float ranges. The range
 * functions work on any CQRandom through its virtual Next and, for RandomFloat, Max. Seeding or
 * loading must come before drawing for a chosen sequence, and each draw advances the state, so the
 * order of calls decides the results.
 */
#include "library/foundation/CQRandom.h"

#include <bit>
#include <cstring>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/TFixp.h"

namespace
{
thread_local uint32_t t_uRandState = 1;
}

void QSRand(uint32_t uSeed)
{
    t_uRandState = uSeed;
}

uint32_t QRand()
{
    t_uRandState = t_uRandState * 214013u + 2531011u;
    // From state 1 the new state is 2745024, and its bits 16 to 30 give 41.
    return (t_uRandState >> 16) & 0x7FFFu;
}

void CQRandom::Seed(uint32_t uSeed)
{
    m_uSeed = uSeed;
    // The sequence belongs to the thread, not the object: seeding one plain CQRandom restarts it
    // for all others on this thread.
    QSRand(uSeed);
}

uint32_t CQRandom::Next()
{
    return QRand();
}

uint32_t CQRandom::Max()
{
    return QRAND_MAX;
}

bool CQRandom::LoadState(CQVarObject&)
{
    return false;
}

bool CQRandom::SaveState(CQVarObject&)
{
    return false;
}

CQMTRandom::CQMTRandom()
{
    memset(m_auState, 0, sizeof(m_auState));
}

void CQMTRandom::Seed(uint32_t uSeed)
{
    m_uSeed = uSeed;
    m_auState[0] = uSeed;
    for (uint32_t i = 1; i < MT_N; ++i)
        m_auState[i] = m_auState[i - 1] * 69069u;
    // Marks the block as used up, so the first draw regenerates it before returning anything.
    m_uIndex = MT_N;
}

uint32_t CQMTRandom::Next()
{
    const uint32_t uUpper = 0x80000000u;
    const uint32_t uLower = 0x7FFFFFFFu;
    if (m_uIndex >= MT_N)
    {
        uint32_t k = 0;
        for (; k < MT_N - MT_M; ++k)
        {
            uint32_t y = (m_auState[k] & uUpper) | (m_auState[k + 1] & uLower);
            m_auState[k] = m_auState[k + MT_M] ^ (y >> 1) ^ m_auMag01[y & 1];
        }
        for (; k < MT_N - 1; ++k)
        {
            uint32_t y = (m_auState[k] & uUpper) | (m_auState[k + 1] & uLower);
            // From k = 227 on, the partner word wraps to the front (227 + 397 - 624 = 0) and is
            // one already renewed in this pass, so the loops must run in ascending order.
            m_auState[k] = m_auState[k + MT_M - MT_N] ^ (y >> 1) ^ m_auMag01[y & 1];
        }
        uint32_t y = (m_auState[MT_N - 1] & uUpper) | (m_auState[0] & uLower);
        m_auState[MT_N - 1] = m_auState[MT_M - 1] ^ (y >> 1) ^ m_auMag01[y & 1];
        m_uIndex = 0;
    }
    uint32_t y = m_auState[m_uIndex++];
    // Tempering changes only the returned copy; the stored word stays as the next regeneration
    // needs it.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint32_t CQMTRandom::Max()
{
    return 0xFFFFFFFFu;
}

bool CQMTRandom::LoadState(CQVarObject& source)
{
    static_assert(sizeof(m_auState) == CQVarObject::QVAR_MEM_STATE_SIZE, "state block size");
    mem block;
    int iIndex = 0;
    int iMag01a = 0;
    int iMag01b = 0;
    // A block of another size would overrun the state or leave part of it stale.
    if (!source.GetVar(CQSID("vector"), block) || block.GetSize() != sizeof(m_auState) ||
        !source.GetInt(CQSID("index"), iIndex) || !source.GetInt(CQSID("mag01a"), iMag01a) ||
        !source.GetInt(CQSID("mag01b"), iMag01b))
        return false;
    // Members change only after every read has succeeded, so a failed load leaves the generator as
    // it was. m_uSeed is not restored.
    memcpy(m_auState, block.GetBytes(), sizeof(m_auState));
    // Any index past the end makes the next draw regenerate.
    m_uIndex = static_cast<uint32_t>(iIndex);
    m_auMag01[0] = static_cast<uint32_t>(iMag01a);
    m_auMag01[1] = static_cast<uint32_t>(iMag01b);
    return true;
}

bool CQMTRandom::SaveState(CQVarObject& target)
{
    target.SetMem(m_auState, CQSID("vector"));
    target.SetInt(CQSID("index"), static_cast<int>(m_uIndex));
    target.SetInt(CQSID("mag01a"), static_cast<int>(m_auMag01[0]));
    target.SetInt(CQSID("mag01b"), static_cast<int>(m_auMag01[1]));
    return true;
}

uint32_t RandomRange(uint32_t uHigh, CQRandom& generator, uint32_t uLow)
{
    if (uLow == uHigh)
        return uLow;
    // Both ends are included: for 5 to 10 the span is 6, and a draw of 20 gives 5 + 20 % 6 = 7.
    uint32_t uSpan = uHigh - uLow + 1;
    // The full 32-bit range wraps the span to 0.
    if (uSpan == 0)
        return uLow + generator.Next();
    return uLow + generator.Next() % uSpan;
}

namespace
{
TFixp FixpOfFloat(float f)
{
    // Carries the float's bit pattern over unchanged; no numeric conversion takes place.
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}
float FloatOfFixp(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}
// low + fraction * (high - low), the draw already turned into a fraction.
float Spread(TFixp xFraction, float fLow, float fHigh)
{
    const TFixp xLow = FixpOfFloat(fLow);
    const TFixp xSpan = FixpOfFloat(fHigh) - xLow;
    return FloatOfFixp(xLow + xFraction * xSpan);
}
} // namespace

float RandomFloat(CQRandom& generator, float fLow, float fHigh)
{
    if (fLow == fHigh)
        return fLow;
    // Next first: the draw happens before Max is asked, as for every caller.
    const double dDraw = static_cast<double>(generator.Next());
    const double dMax = static_cast<double>(generator.Max());
    const double dLow = fLow;
    return static_cast<float>(dLow + (dDraw / dMax) * (static_cast<double>(fHigh) - dLow));
}

float RandomRangeF(CQRandom& generator, float fLow, float fHigh)
{
    if (fLow == fHigh)
        return fLow;
    // The remainder runs from 0 to 1000000, so the fraction can reach exactly 1; a remainder of
    // 250000 between 2 and 4 gives 2.5.
    const TFixp xDraw = FixpFromUInt(generator.Next() % 1000001u);
    return Spread(xDraw / FixpFromUInt(1000000u), fLow, fHigh);
}
