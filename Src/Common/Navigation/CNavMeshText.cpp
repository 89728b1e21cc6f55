// The text dump of the navigation mesh: its vertices with their polygons and
// its polygons with their edge rings.
#include <cstdio>
#include <cstring>

#include "Src/Common/Navigation/CNavMesh.h"
#include "library/foundation/TFixp.h"

namespace
{
// Dumps the mesh as readable text for inspection. The string version walks the vertex slots, then
// the polygon slots, from 1 up to their high marks and skips the free or removed ones, so numbers
// in the dump may have gaps. The buffer version calls it and copies out as much as fits.
void TextAppendf(std::string& text, const char* pszFormat, int a, int b = 0, int c = 0, int d = 0)
{
    char acLine[96];
    std::snprintf(acLine, sizeof(acLine), pszFormat, a, b, c, d);
    text += acLine;
}

// Coordinates go through the fixed-point type, so the printed integers follow its truncation and
// not a direct float cast.
int TextTrunc(float f)
{
    return FixpToIntTrunc(FixpFromDouble(static_cast<double>(f)));
}
}

std::string CNavMesh::ToString() const
{
    std::string text = "Vertices\n--------\n";
    for (uint32_t n = 1; n <= m_uVertexHigh; n++)
    {
        const TNavVertex& v = GetVertex(n);
        if (IsVertexFree(v))
            continue;
        char acLine[96];
        std::snprintf(acLine, sizeof(acLine), "[%2d] (%d, %d, %d) used in ", static_cast<int>(n), TextTrunc(v.x),
                      TextTrunc(v.y), TextTrunc(v.z));
        text += acLine;
        // Empty before the first entry and a comma afterwards, which gives "3, 7" with nothing
        // trailing.
        const char* pszSeparator = "";
        for (uint32_t u = v.firstUse; u; u = GetUse(u).next)
        {
            text += pszSeparator;
            TextAppendf(text, "%d", static_cast<int>(GetUse(u).poly));
            pszSeparator = ", ";
        }
        text += "\n";
    }
    text += "\nPolys\n-----\n";
    for (uint32_t n = 1; n <= m_uPolyHigh; n++)
    {
        const TNavPoly& p = GetPoly(n);
        if (p.flags & NAVPOLY_REMOVED)
            continue;
        TextAppendf(text, "[%2d] ", static_cast<int>(n));
        const char* pszSeparator = "";
        // The edges form a closed ring, so the loop ends on returning to the first edge; a ring
        // that never came back would not terminate.
        uint32_t e = p.firstEdge;
        do
        {
            text += pszSeparator;
            TextAppendf(text, "%d (link: %d)", static_cast<int>(GetEdge(e).vertex), static_cast<int>(GetEdge(e).link));
            pszSeparator = ", ";
            e = GetEdge(e).next;
        } while (e != p.firstEdge);
        text += "\n";
    }
    return text;
}

char* CNavMesh::ToString(char* pszBuffer, size_t uBufferSize) const
{
    if (!pszBuffer || uBufferSize == 0)
        return pszBuffer;
    const std::string text = ToString();
    // One byte is kept for the terminator: a buffer of 8 takes at most 7 characters. Size 0 has
    // already returned, so the subtraction cannot wrap.
    const size_t uLength = text.size() < uBufferSize - 1 ? text.size() : uBufferSize - 1;
    std::memcpy(pszBuffer, text.data(), uLength);
    pszBuffer[uLength] = 0;
    return pszBuffer;
}
