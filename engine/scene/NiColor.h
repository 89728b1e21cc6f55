#pragma once
// Hardware-float colours: Color (r, g, b) and ColorA (r, g, b, a).
#include <cstdint>

class CQString;
class NiSceneStream;

class Color
{
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    constexpr Color() = default;
    constexpr Color(float fR, float fG, float fB) : r(fR), g(fG), b(fB) {}

    constexpr bool operator==(const Color& kC) const { return r == kC.r && g == kC.g && b == kC.b; }
    constexpr bool operator!=(const Color& kC) const { return !(*this == kC); }

    // Three floats: r, g, b.
    void LoadFromStream(NiSceneStream& kStream);
    void SaveToStream(NiSceneStream& kStream) const;

    // Appends "name = (r,g,b)" with three decimals.
    void DebugText(const char* pszName, CQString& kText) const;
};

class ColorA
{
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr ColorA() = default;
    constexpr ColorA(float fR, float fG, float fB, float fA) : r(fR), g(fG), b(fB), a(fA) {}

    // Each component exactly equal.
    constexpr bool Equals(const ColorA& kC) const { return r == kC.r && g == kC.g && b == kC.b && a == kC.a; }
    constexpr bool operator==(const ColorA& kC) const { return Equals(kC); }
    constexpr bool operator!=(const ColorA& kC) const { return !Equals(kC); }

    // 0xAARRGGBB from the components times 255, truncated; nothing is
    // clamped or masked, so components belong in [0, 1].
    uint32_t ToARGB() const;

    // Four floats r, g, b, a.
    void LoadFromStream(NiSceneStream& kStream);
    void SaveToStream(NiSceneStream& kStream) const;

    // Appends "name = (r,g,b,a)" with three decimals.
    void DebugText(const char* pszName, CQString& kText) const;
};
