/*
 * Evaluates blends whose result is one cached value, for whichever value type the template is
 * given. SingleOrAverage lets BeginUpdate pick the path, then SingleValue asks the one entry or
 * AverageValues sums the weighted ones. Both work directly in m_kValue and copy it to the caller,
 * so cache and result agree whenever an entry was asked. NiBlendValueTraits supplies the typed
 * update call and the arithmetic of the sum, while NiKeyValueTraits supplies the invalid value,
 * the stream form and the debug text.
 */
#pragma once
// The member definitions of NiTBlendValueInterpolator, for the files of the
// classes that instantiate it (each instantiates its own explicitly).
#include "engine/scene/animation/NiBlendValueInterpolator.h"
#include "engine/scene/animation/NiKeyInterpolatorImpl.h"

// Per value kind: the entry's update, and the running sum of the average.
template <class TValue> struct NiBlendValueTraits;

template <> struct NiBlendValueTraits<float>
{
    static bool Update(NiInterpolator* pk, float fTime, NiObjectNET* pkTarget, float& f)
    {
        return pk->UpdateFloat(fTime, pkTarget, f);
    }
    static float Zero() { return 0.0f; }
    static void Add(float& fSum, float w, float f) { fSum += w * f; }
    static void Finish(float& fSum, float fTotal) { fSum /= fTotal; }
};

template <> struct NiBlendValueTraits<Point3>
{
    static bool Update(NiInterpolator* pk, float fTime, NiObjectNET* pkTarget, Point3& k)
    {
        return pk->UpdatePoint3(fTime, pkTarget, k);
    }
    static Point3 Zero() { return Point3(0.0f, 0.0f, 0.0f); }
    static void Add(Point3& kSum, float w, const Point3& k) { kSum += k * w; }
    static void Finish(Point3& kSum, float fTotal) { kSum *= 1.0f / fTotal; }
};

template <> struct NiBlendValueTraits<ColorA>
{
    static bool Update(NiInterpolator* pk, float fTime, NiObjectNET* pkTarget, ColorA& k)
    {
        return pk->UpdateColor(fTime, pkTarget, k);
    }
    static ColorA Zero() { return ColorA(0.0f, 0.0f, 0.0f, 0.0f); }
    static void Add(ColorA& kSum, float w, const ColorA& k)
    {
        kSum.r += w * k.r;
        kSum.g += w * k.g;
        kSum.b += w * k.b;
        kSum.a += w * k.a;
    }
    static void Finish(ColorA& kSum, float fTotal)
    {
        kSum.r /= fTotal;
        kSum.g /= fTotal;
        kSum.b /= fTotal;
        kSum.a /= fTotal;
    }
};

// Has no Zero, Add or Finish, so AverageValues cannot be instantiated for quaternions; the
// single-entry path needs Update alone.
template <> struct NiBlendValueTraits<Quaternion>
{
    static bool Update(NiInterpolator* pk, float fTime, NiObjectNET* pkTarget, Quaternion& k)
    {
        return pk->UpdateQuaternion(fTime, pkTarget, k);
    }
};

// ---------------------------------------------------------------------------
template <class TDerived, class TValue>
NiTBlendValueInterpolator<TDerived, TValue>::NiTBlendValueInterpolator()
    : m_kValue(NiKeyValueTraits<TValue>::Invalid())
{
}

template <class TDerived, class TValue>
NiTBlendValueInterpolator<TDerived, TValue>::NiTBlendValueInterpolator(bool bManagerControlled,
                                                                       float fWeightThreshold, uint8_t ucArraySize)
    : NiBlendInterpolator(bManagerControlled, fWeightThreshold, ucArraySize),
      m_kValue(NiKeyValueTraits<TValue>::Invalid())
{
}

template <class TDerived, class TValue>
NiObject* NiTBlendValueInterpolator<TDerived, TValue>::CreateClone(NiCloneContext& kContext)
{
    // TDerived must be default constructible and let this template reach its m_kValue. The cached
    // value is copied too, so the clone reports the same GetValue before its first update.
    TDerived* pkClone = new TDerived;
    CopyMembersTo(*pkClone, kContext);
    pkClone->m_kValue = m_kValue;
    return pkClone;
}

template <class TDerived, class TValue>
void NiTBlendValueInterpolator<TDerived, TValue>::LoadFromStream(NiSceneStream& kStream)
{
    NiBlendInterpolator::LoadFromStream(kStream);
    // The value follows the base members, the same order in which SaveToStream writes them.
    NiKeyValueTraits<TValue>::Read(kStream, m_kValue);
}

template <class TDerived, class TValue>
void NiTBlendValueInterpolator<TDerived, TValue>::SaveToStream(NiSceneStream& kStream)
{
    NiBlendInterpolator::SaveToStream(kStream);
    NiKeyValueTraits<TValue>::Write(kStream, m_kValue);
}

template <class TDerived, class TValue>
bool NiTBlendValueInterpolator<TDerived, TValue>::IsEqual(const NiObject* pOther) const
{
    // The base comparison has to pass first, because the cast below relies on pOther being of a
    // matching class.
    if (!NiBlendInterpolator::IsEqual(pOther))
        return false;
    return m_kValue == static_cast<const NiTBlendValueInterpolator*>(pOther)->m_kValue;
}

template <class TDerived, class TValue>
void NiTBlendValueInterpolator<TDerived, TValue>::AppendDebugLines(DebugLineList& lines) const
{
    NiBlendInterpolator::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader(GetClassName()));
    lines.Add(NiKeyValueTraits<TValue>::DebugLine(TDerived::VALUE_NAME, m_kValue));
}

// ---------------------------------------------------------------------------
template <class TDerived, class TValue>
bool NiTBlendValueInterpolator<TDerived, TValue>::SingleValue(float fTime, NiObjectNET* pkTarget, TValue& kValue)
{
    const float fEntryTime = GetSingleEntryTime(fTime);
    // Without an entry time the cache and kValue both keep what they held; only an entry that was
    // asked and failed makes them invalid.
    if (fEntryTime == INVALID_FLOAT)
        return false;
    if (NiBlendValueTraits<TValue>::Update(GetSingleInterpolator(), fEntryTime, pkTarget, m_kValue))
    {
        kValue = m_kValue;
        return true;
    }
    // The entry was given m_kValue itself to write to, so a failed update may have left something
    // in it.
    m_kValue = NiKeyValueTraits<TValue>::Invalid();
    kValue = m_kValue;
    return false;
}

template <class TDerived, class TValue>
bool NiTBlendValueInterpolator<TDerived, TValue>::SingleOrAverage(float fTime, NiObjectNET* pkTarget, TValue& kValue)
{
    // Must run before either path is taken: it also brings up to date the shares of weight that
    // AverageValues reads. With neither path chosen, the cache and kValue stay untouched.
    switch (BeginUpdate(fTime))
    {
    case PATH_SINGLE:
        return SingleValue(fTime, pkTarget, kValue);
    case PATH_BLEND:
        return AverageValues(fTime, pkTarget, kValue);
    default:
        return false;
    }
}

template <class TDerived, class TValue>
bool NiTBlendValueInterpolator<TDerived, TValue>::AverageValues(float fTime, NiObjectNET* pkTarget, TValue& kValue)
{
    using Traits = NiBlendValueTraits<TValue>;
    // The cache doubles as the running sum, so the previous value is gone from here on and each
    // exit below has to store a finished or invalid value.
    m_kValue = Traits::Zero();
    // Loses the weight of every entry that gives no value.
    float fTotal = 1.0f;
    bool bFound = false;
    for (uint8_t i = 0; i < GetArraySize(); i++)
    {
        const BlendItem& kItem = GetItem(i);
        const float w = kItem.m_fShareOfWeight;
        // Written as a negated test so that a NaN share is skipped as well. Skipped entries leave
        // fTotal alone, which is right only while the shares of the entries that are asked add up
        // to 1.
        if (!kItem.m_spInterpolator || !(w > 0.0f))
            continue;
        const float fEntryTime = GetEntryTime(i, fTime);
        TValue kEntry = NiKeyValueTraits<TValue>::Invalid();
        if (fEntryTime == INVALID_FLOAT || !Traits::Update(kItem.m_spInterpolator, fEntryTime, pkTarget, kEntry))
        {
            // With shares 0.5, 0.3 and 0.2 and the last entry failing, fTotal drops to 0.8. Floats
            // 10 and 20 from the others sum to 5 + 6 = 11, and Finish gives 11 / 0.8 = 13.75.
            fTotal -= w;
            continue;
        }
        Traits::Add(m_kValue, w, kEntry);
        bFound = true;
    }
    // Tested by flag and not by fTotal, which rounding may leave slightly off zero after every
    // share is subtracted. Returning here also keeps Finish from dividing by that remainder.
    if (!bFound)
    {
        m_kValue = NiKeyValueTraits<TValue>::Invalid();
        kValue = m_kValue;
        return false;
    }
    Traits::Finish(m_kValue, fTotal);
    kValue = m_kValue;
    return true;
}
