#pragma once
// Writes bitmap font files ("tnof", version 2: float widths) from a
// TrueType face rendered by FreeType: one range of characters, each glyph
// with its lead (left bearing), body (bitmap width) and trail (the rest of
// the linear advance), and a bitmap of size rows x body bytes.
#include <cstdint>
#include <string>
#include <vector>

struct TTnofGlyphWidths
{
    uint16_t m_uCode;
    float m_fLead;
    float m_fBody;
    float m_fTrail;
};

struct TTnofFont
{
    std::vector<uint8_t> m_kBytes;
    std::vector<TTnofGlyphWidths> m_kWidths;
    uint16_t m_uLineHeight = 0;
};

// Characters uFirst .. uEnd - 1 of the face at iPixelSize; false when the
// face does not open.
bool WriteTnofFont(const char* pszFacePath, const char* pszFaceName, int iPixelSize, uint16_t uFirst,
                   uint16_t uEnd, TTnofFont& kOut);
