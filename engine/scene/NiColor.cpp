/*
 * Streams colours as consecutive floats, formats them as debug text and packs a ColorA into one
 * 32-bit integer. Loading and saving use the same component order, r first, so each reads back
 * what the other wrote; the only state is the colour itself.
 */
#include "engine/scene/NiColor.h"

#include "engine/scene/NiSceneStream.h"
#include "library/foundation/CQString.h"

void Color::DebugText(const char* pszName, CQString& kText) const
{
    CQString kLine;
    kLine.Format("%s = (%5.3f,%5.3f,%5.3f)", pszName, (double)r, (double)g, (double)b);
    kText.AppendString(kLine);
}

uint32_t ColorA::ToARGB() const
{
    uint32_t uiA = (uint32_t)(int)(a * 255.0f);
    uint32_t uiR = (uint32_t)(int)(r * 255.0f);
    uint32_t uiG = (uint32_t)(int)(g * 255.0f);
    uint32_t uiB = (uint32_t)(int)(b * 255.0f);
    // For (1, 0.5, 0, 1) the parts are 255, 127, 0 and 255, giving 0xFFFF7F00. A red of 2.0
    // becomes 0x1FE, whose top bit lands in alpha.
    return (((uiA << 8 | uiR) << 8 | uiG) << 8) | uiB;
}

void ColorA::DebugText(const char* pszName, CQString& kText) const
{
    CQString kLine;
    kLine.Format("%s = (%5.3f,%5.3f,%5.3f,%5.3f)", pszName, (double)r, (double)g, (double)b, (double)a);
    kText.AppendString(kLine);
}

void Color::LoadFromStream(NiSceneStream& kStream)
{
    float afValue[3];
    kStream.ReadFloats(afValue, 3);
    *this = Color(afValue[0], afValue[1], afValue[2]);
}

void Color::SaveToStream(NiSceneStream& kStream) const
{
    const float afValue[3] = {r, g, b};
    kStream.WriteFloats(afValue, 3);
}

void ColorA::LoadFromStream(NiSceneStream& kStream)
{
    float afValue[4];
    kStream.ReadFloats(afValue, 4);
    *this = ColorA(afValue[0], afValue[1], afValue[2], afValue[3]);
}

void ColorA::SaveToStream(NiSceneStream& kStream) const
{
    const float afValue[4] = {r, g, b, a};
    kStream.WriteFloats(afValue, 4);
}
