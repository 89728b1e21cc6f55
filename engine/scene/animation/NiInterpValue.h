/*
 * Lets code templated on a value type work with interpolators without branching on the kind.
 * Serves decides whether an interpolator fits, Update forwards to the one virtual update of that
 * kind, and ToPose converts the value to the form a pose interpolator keeps.
 */
#pragma once
// One value kind of the interpolator controllers: which interpolators serve
// it, how one is asked for it and what a pose interpolator stores of it.
#include <cstdint>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/animation/NiInterpolator.h"

// Declared without a body, so using a value type that has no specialization below fails to
// compile.
template <class TValue> struct NiInterpValue;

template <> struct NiInterpValue<float>
{
    // Accepts null and answers false, which makes it the check to run before Update: Update
    // dereferences the pointer unchecked.
    static bool Serves(const NiInterpolator* pk) { return pk && pk->IsFloatValue(); }
    static bool Update(NiInterpolator* pk, float fTime, NiObjectNET* pkTarget, float& f)
    {
        return pk->UpdateFloat(fTime, pkTarget, f);
    }
    static float ToPose(float f) { return f; }
};

template <> struct NiInterpValue<Point3>
{
    static bool Serves(const NiInterpolator* pk) { return pk && pk->IsPoint3Value(); }
    static bool Update(NiInterpolator* pk, float fTime, NiObjectNET* pkTarget, Point3& k)
    {
        return pk->UpdatePoint3(fTime, pkTarget, k);
    }
    // Hands back the argument itself, so the result lives no longer than the value passed in.
    static const Point3& ToPose(const Point3& k) { return k; }
};

template <> struct NiInterpValue<bool>
{
    static bool Serves(const NiInterpolator* pk) { return pk && pk->IsBoolValue(); }
    static bool Update(NiInterpolator* pk, float fTime, NiObjectNET* pkTarget, bool& b)
    {
        return pk->UpdateBool(fTime, pkTarget, b);
    }
    // Bool interpolators keep a byte (2 = none).
    static uint8_t ToPose(bool b) { return b ? 1 : 0; }
};

template <> struct NiInterpValue<ColorA>
{
    static bool Serves(const NiInterpolator* pk) { return pk && pk->IsColorValue(); }
    static bool Update(NiInterpolator* pk, float fTime, NiObjectNET* pkTarget, ColorA& k)
    {
        return pk->UpdateColor(fTime, pkTarget, k);
    }
    static const ColorA& ToPose(const ColorA& k) { return k; }
};
