// Cliff geometry of the patch builder: lip copies that pull the higher
// terrain half a cell over the lower cell, the cell-top triangles, the
// segments of the lip line joined into chains, the strips of eight rows
// hanging from each chain, and the cliff-face meshes per water basin.
#include <cmath>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/MapScene/TerrainPatchGeometry.h"
#include "Src/Common/Terrain/TerrainMaterials.h"
#include "library/foundation/CQNoise.h"

namespace
{
constexpr float kCliffStep = 100.0f;
constexpr int kStripRows = 8;
// Lip directions 1 to 4.
constexpr int kLipDx[5] = {0, 0, 1, 0, -1};
// Paired with kLipDx this gives 1 as -y, 2 as +x, 3 as +y and 4 as -x. Index 0 is no direction,
// because slot 0 of a layer holds the unmoved vertex.
constexpr int kLipDy[5] = {0, -1, 0, 1, 0};
// Cell corners 0 to 3 from the cell's own vertex.
constexpr int kCornerDx[4] = {0, 1, 1, 0};
constexpr int kCornerDy[4] = {0, 0, 1, 1};

Point3 CliffUnit(Point3 p)
{
    p.Unitize();
    return p;
}

Point3 CliffHorizontal(const Point3& n)
{
    return CliffUnit(Point3(n.x, n.y, 0.0f));
}
}   // namespace

// Pushes the vertex along kHorizontal by the noise at its own position times m_fRoughness. The
// absolute value keeps all pushes on one side, and since the noise depends on position alone,
// vertices with equal position and direction stay together.
void CTerrainPatchBuilder::RoughenCliffVertex(TTerrainVertex& v)
{
    if (v.uFlags & TTerrainVertex::FIXED)
        return;
    const PerlinNoise* pNoise = m_pMap ? m_pMap->GetNoise() : nullptr;
    if (pNoise && m_fRoughness != 0.0f)
    {
        const float n = std::fabs(
            PerlinNoise::Fractal3(*pNoise, v.kPos.x * 0.005f, v.kPos.y * 0.005f, v.kPos.z * 0.0025f, 1.5f, 2.0f));
        v.kPos += v.kHorizontal * (n * m_fRoughness);
    }
    // Set even when there is no noise, so a vertex is handled once; a second push would start from
    // the moved position.
    v.uFlags |= TTerrainVertex::FIXED;
}

// Returns the lip copy of a layer's vertex in one direction, making it on first use. Cells that
// meet at a grid vertex thus share one index and one roughened position, which AddCliffSegment
// needs to join segments by exact position. Returns -1 and sets m_bOverflow when the layer has no
// vertex or the array is full.
int CTerrainPatchBuilder::LipVertex(int gx, int gy, int iLayer, int iDirection)
{
    const int iSource = LayerSlots(gx, gy, iLayer)[0];
    // Several layers can hold the same source vertex, so the search goes by source and reuses a
    // copy made under another layer.
    for (int k = 0; k < 4; k++)
    {
        const int32_t* pSlots = LayerSlots(gx, gy, k);
        if (pSlots[0] == iSource && pSlots[iDirection] >= 0)
            return pSlots[iDirection];
    }
    if (iSource < 0 || m_iVertexCount >= VERTEX_CAPACITY)
    {
        m_bOverflow = true;
        return -1;
    }
    const int iNew = m_iVertexCount++;
    TTerrainVertex& v = m_pVertices[iNew];
    v = m_pVertices[iSource];
    const float dx = static_cast<float>(kLipDx[iDirection]);
    const float dy = static_cast<float>(kLipDy[iDirection]);
    // From (400, 600, 300), direction 2 gives (500, 600, 250) before roughening, with the normal
    // tilted 45 degrees towards +x.
    v.kPos.x += dx * kCliffStep;
    v.kPos.y += dy * kCliffStep;
    v.kPos.z -= kCliffStep * 0.5f;
    v.kNormal = CliffUnit(Point3(dx, dy, 1.0f));
    v.kTangent = CliffUnit(v.kNormal.Cross(Point3(0.0f, 1.0f, 0.0f)));
    v.kBitangent = -CliffUnit(v.kNormal.Cross(v.kTangent));
    v.kHorizontal = CliffHorizontal(v.kNormal);
    v.afColor[1] = 1.0f;
    // This copies FIXED as well, so the lip of an already fixed vertex is not pushed by the call
    // below. BuildCliffFaces finds the lip line by TOP_ROW.
    v.uFlags = m_pVertices[iSource].uFlags | TTerrainVertex::TOP_ROW;
    RoughenCliffVertex(v);
    LayerSlots(gx, gy, iLayer)[iDirection] = iNew;
    return iNew;
}

// Makes a new vertex halfway between two others. Unlike LipVertex it keeps no record, so the same
// pair asked for twice gives two vertices. A -1 from a failed LipVertex comes out as -1 again.
// Fields that are not averaged, such as the key and grid position, come from a.
int CTerrainPatchBuilder::MidVertex(int a, int b)
{
    if (a < 0 || b < 0 || m_iVertexCount >= VERTEX_CAPACITY)
    {
        m_bOverflow = true;
        return -1;
    }
    const int iNew = m_iVertexCount++;
    const TTerrainVertex& va = m_pVertices[a];
    const TTerrainVertex& vb = m_pVertices[b];
    TTerrainVertex v = va;
    v.kPos = (va.kPos + vb.kPos) * 0.5f;
    for (int c = 0; c < 4; c++)
        v.afColor[c] = (va.afColor[c] + vb.afColor[c]) * 0.5f;
    v.afLayerUV[0] = (va.afLayerUV[0] + vb.afLayerUV[0]) * 0.5f;
    v.afLayerUV[1] = (va.afLayerUV[1] + vb.afLayerUV[1]) * 0.5f;
    v.kNormal = CliffUnit(va.kNormal + vb.kNormal);
    v.kTangent = CliffUnit(va.kTangent + vb.kTangent);
    v.kBitangent = CliffUnit(va.kBitangent + vb.kBitangent);
    v.kHorizontal = CliffHorizontal(v.kNormal);
    // Only flags carried by both ends survive. FIXED is cleared so that the midpoint gets its own
    // push, on top of the average of ends that may already have been pushed.
    v.uFlags = (va.uFlags & vb.uFlags) & ~static_cast<uint32_t>(TTerrainVertex::FIXED);
    RoughenCliffVertex(v);
    m_pVertices[iNew] = v;
    return iNew;
}

// Records one directed piece of the lip line and links it to the pieces already there. A negative
// index is dropped quietly, as the helper that returned it has already set m_bOverflow.
void CTerrainPatchBuilder::AddCliffSegment(int iStart, int iEnd, float fBottomStart, float fBottomEnd,
                                           float fLightStart, float fLightEnd)
{
    if (iStart < 0 || iEnd < 0)
        return;
    const TTerrainVertex& a = m_pVertices[iStart];
    const TTerrainVertex& b = m_pVertices[iEnd];
    // The same two end positions are taken once; the reversed pair counts as another segment.
    for (const auto& sp : m_vecSegments)
    {
        if (sp->kStart == a.kPos && sp->kEnd == b.kPos)
            return;
    }
    // Each segment is allocated on its own, so the pNext and pPrevious pointers stay valid while
    // m_vecSegments grows.
    auto spNew = std::make_unique<TCliffSegment>();
    TCliffSegment& s = *spNew;
    s.fTopLightStart = a.afColor[0];
    s.fTopLightEnd = b.afColor[0];
    s.fBottomLightStart = fLightStart;
    s.fBottomLightEnd = fLightEnd;
    s.kStart = a.kPos;
    s.kEnd = b.kPos;
    s.kStartNormal = a.kNormal;
    s.kEndNormal = b.kNormal;
    s.kStartDirection = a.kHorizontal;
    s.kEndDirection = b.kHorizontal;
    s.fBottomStart = fBottomStart;
    s.fBottomEnd = fBottomEnd;
    // Low means a drop of less than 200 at that end: top 250 over bottom 100 is low, top 300 over
    // bottom 100 is not. BuildCliffStrips leaves the columns of low ends unroughened.
    s.bLowStart = a.kPos.z - 200.0f < fBottomStart;
    s.bLowEnd = fBottomEnd > b.kPos.z - 200.0f;
    s.usStartVertex = static_cast<uint16_t>(iStart);
    s.usEndVertex = static_cast<uint16_t>(iEnd);
    TCliffSegment* pAfter = nullptr;
    TCliffSegment* pBefore = nullptr;
    // Only free ends are linked, so a segment has at most one neighbour on each side even where
    // several lip lines touch. Among several candidates the last in the vector wins.
    for (const auto& sp : m_vecSegments)
    {
        if (sp->kStart == s.kEnd && !sp->pPrevious)
            pAfter = sp.get();
        if (sp->kEnd == s.kStart && !sp->pNext)
            pBefore = sp.get();
    }
    if (pAfter)
    {
        s.pNext = pAfter;
        pAfter->pPrevious = &s;
    }
    if (pBefore)
    {
        s.pPrevious = pBefore;
        pBefore->pNext = &s;
    }
    s.bVisited = false;
    m_vecSegments.push_back(std::move(spNew));
}

// Covers one low cell with the overhang of its higher neighbours. The cell is examined in four
// rotations, and the numbered rules are separate tests, not alternatives. Cells of the last row
// and column return true untouched, because the corners at x + 1 and y + 1 are read. Elsewhere the
// result is false once m_bOverflow is set, even by an earlier cell.
bool CTerrainPatchBuilder::BuildCellCliffs(int x, int y)
{
    if (x >= m_pMap->GetCellsX() - 1 || y >= m_pMap->GetCellsY() - 1)
        return true;
    for (int i = 0; i < 4 && !m_bOverflow; i++)
    {
        int gx[4], gy[4];
        float h[4][4];
        int v[4][4];
        float fBottom[4], fLight[4];
        // Corners and layers turn together: at i = 1, n = 0 is cell corner 1 and m = 0 is layer 1.
        // The rules can thus be written for one orientation, with h[n][n] serving as the cell's
        // own level at corner n.
        for (int n = 0; n < 4; n++)
        {
            const int c = (i + n) % 4;
            gx[n] = x + kCornerDx[c];
            gy[n] = y + kCornerDy[c];
            for (int m = 0; m < 4; m++)
            {
                const int iLayer = (i + m) % 4;
                h[n][m] = m_pMap->GetVertexHeight(gx[n], gy[n], iLayer);
                v[n][m] = LayerSlots(gx[n], gy[n], iLayer)[0];
            }
            const float fLowest = m_pMap->GetVertexHeightLowest(gx[n], gy[n]);
            // With a lowest height of 200 the bottom is 100, so the foot of the cliff ends below
            // the low ground.
            fBottom[n] = fLowest - kCliffStep;
            TGridCell kLow{gx[n], gy[n]};
            // The light at the foot is read at the grid point connected to the lowest layer; on
            // equal heights the first layer wins.
            for (int k = 0; k < 4; k++)
            {
                if (m_pMap->GetVertexHeight(gx[n], gy[n], k) == fLowest)
                {
                    kLow = m_pMap->GetCliffConnection(gx[n], gy[n], k);
                    break;
                }
            }
            const uint8_t* pucLighting = m_pMap->GetLighting();
            fLight[n] = pucLighting ? static_cast<float>(pucLighting[m_pMap->VertexIndex(kLow.x, kLow.y)]) / 255.0f : 1.0f;
        }
        const float b0 = fBottom[0], b1 = fBottom[1], b2 = fBottom[2], b3 = fBottom[3];
        const float m01 = (b0 + b1) / 2.0f, m02 = (b0 + b2) / 2.0f, m03 = (b0 + b3) / 2.0f;
        const float l0 = fLight[0], l1 = fLight[1], l2 = fLight[2], l3 = fLight[3];
        const float l01 = (l0 + l1) / 2.0f, l02 = (l0 + l2) / 2.0f, l03 = (l0 + l3) / 2.0f;
        // Each direction points into the cell, away from one side: Di from A-B, Di1 from B-C, Di2
        // from C-D and Di3 from D-A. At i = 0 they are 3, 4, 1 and 2, that is +y, -x, -y and +x.
        const int Di = ((i + 2) % 4) + 1, Di1 = ((i + 3) % 4) + 1, Di2 = (i % 4) + 1, Di3 = ((i + 1) % 4) + 1;
        // Heights and vertices by their names: A = P0 ... D = P3.
        const float(&A)[4] = h[0];
        const float(&B)[4] = h[1];
        const float(&C)[4] = h[2];
        const float(&D)[4] = h[3];
        const int vA3 = v[0][3], vA2 = v[0][2], vB2 = v[1][2], vC3 = v[2][3], vC2 = v[2][2];
        const int vD0 = v[3][0], vD2 = v[3][2], vD3 = v[3][3];
        // Lip(V, d) of the layer m at corner n.
        auto Lip = [&](int n, int m, int d) { return LipVertex(gx[n], gy[n], (i + m) % 4, d); };
        // A failure only sets the flag: the remaining rules of this rotation still run, and the
        // outer loop stops before the next one.
        auto Tri = [&](int a, int b, int c) {
            if (!AddTriangle(a, b, c))
                m_bOverflow = true;
        };
        auto Seg = [&](int s, int e, float fb0, float fb1, float fl0, float fl1) {
            AddCliffSegment(s, e, fb0, fb1, fl0, fl1);
        };

        // Side A-B is higher and the raised level turns at neither corner. With A[3] and B[2] at
        // 100 and A[0], A[1], B[0] and B[1] at 0, this adds two lips, their midpoint, three
        // triangles and two segments. The line runs from A to B, so its end lip can be the start
        // lip of the next cell along.
        if (A[1] != A[3] && A[3] > A[0] && B[2] > B[1] && B[0] != B[2])   // 1
        {
            const int F = Lip(0, 3, Di), G = Lip(1, 2, Di), H = MidVertex(F, G);
            Tri(vA3, vB2, H), Tri(vA3, H, F), Tri(vB2, G, H);
            Seg(F, H, b0, m01, l0, l01), Seg(H, G, m01, b1, l01, l1);
        }
        // Only the diagonal neighbour at A matters here. Both lips come from the same vertex, so
        // the line turns around that corner and uses A's bottom and light throughout.
        if (A[2] > A[0] && A[3] != A[2] && A[1] != A[2])   // 2
        {
            const int G = Lip(0, 2, Di), H = Lip(0, 2, Di3), I = MidVertex(G, H);
            Tri(vA2, H, I), Tri(vA2, I, G);
            Seg(G, I, b0, b0, l0, l0), Seg(I, H, b0, b0, l0, l0);
        }
        // One raised level at B borders both A-B and B-C, and the line cuts across from A's lip to
        // C's.
        if (A[1] != A[3] && A[3] > A[0] && B[2] == B[0] && B[2] > B[1] && C[1] != C[3] && C[3] > C[2])   // 3
        {
            const int J = Lip(0, 3, Di), K = Lip(2, 3, Di1);
            Tri(vA3, vB2, J), Tri(J, vB2, K), Tri(K, vB2, vC3);
            Seg(J, K, b0, b2, l0, l2);
        }
        if (A[1] != A[3] && A[3] > A[0] && B[2] == B[0] && B[2] > B[1] && C[3] == C[1] && C[3] > C[2] &&
            D[2] != D[0] && D[3] < D[0])   // 4
        {
            const int J = Lip(0, 3, Di), K = Lip(3, 0, Di2), L = MidVertex(vA3, vB2);
            Tri(vA3, L, J), Tri(vA3, vB2, L), Tri(vB2, vC3, L), Tri(L, vC3, vD0), Tri(L, vD0, K);
            Seg(J, L, b0, m03, l0, l03), Seg(L, K, m03, b3, l03, l3);
        }
        // Raised at all four corners: two triangles cap the whole cell, and no lip line is made.
        if (A[3] == A[1] && A[3] > A[0] && B[2] == B[0] && B[2] > B[1] && C[3] == C[1] && C[3] > C[2] &&
            D[2] == D[0] && D[3] < D[2])   // 5
        {
            Tri(vA3, vB2, vC3), Tri(vA3, vC3, vD2);
        }
        // The step runs out at B, where both heights agree, so the line ends on B's plain vertex
        // instead of a lip. Rule 7 is the same with the step running out at A.
        if (A[1] != A[3] && A[3] > A[0] && B[2] == B[1])   // 6
        {
            const int J = Lip(0, 3, Di), K = MidVertex(J, vB2);
            Tri(vA3, vB2, K), Tri(vA3, K, J);
            Seg(J, K, b0, m01, l0, l01), Seg(K, vB2, m01, b1, l01, l1);
        }
        if (B[2] > B[1] && B[0] != B[2] && A[3] == A[0])   // 7
        {
            const int J = Lip(1, 2, Di), K = MidVertex(vA3, J);
            Tri(vA3, vB2, K), Tri(vB2, J, K);
            Seg(vA3, K, b0, m01, l0, l01), Seg(K, J, m01, b1, l01, l1);
        }
        // Raised at A and B but level at C, so the line crosses from A's lip to C's plain vertex.
        // Rule 9 mirrors this, and rule 10 has plain vertices at both ends.
        if (A[1] != A[3] && A[3] > A[0] && B[2] == B[0] && B[2] > B[1] && C[3] == C[2])   // 8
        {
            const int J = Lip(0, 3, Di), K = MidVertex(J, vC3);
            Tri(vA3, vB2, K), Tri(vA3, K, J), Tri(vB2, vC3, K);
            Seg(J, K, b0, m02, l0, l02), Seg(K, vC3, m02, b2, l02, l2);
        }
        if (A[3] == A[0] && B[2] == B[0] && B[2] > B[1] && C[1] != C[3] && C[3] > C[2])   // 9
        {
            const int J = Lip(2, 3, Di1), K = MidVertex(vA3, J);
            Tri(vA3, vB2, K), Tri(vB2, vC3, K), Tri(vC3, J, K);
            Seg(vA3, K, b0, m02, l0, l02), Seg(K, J, m02, b2, l02, l2);
        }
        if (A[3] == A[0] && B[2] == B[0] && B[2] > B[1] && C[3] == C[2])   // 10
        {
            const int J = MidVertex(vA3, vC3);
            Tri(vA3, vB2, J), Tri(vB2, vC3, J);
            Seg(vA3, J, b0, m02, l0, l02), Seg(J, vC3, m02, b2, l02, l2);
        }
        // A and B are raised while C and D are level with the cell, so the line lies along C-D.
        // Rules 12 and 13 put a lip at D or at C where the raised ground continues past that
        // corner.
        if (A[3] == A[1] && A[3] > A[0] && B[2] == B[0] && B[2] > B[1] && C[3] == C[2] && D[3] == D[2])   // 11
        {
            const int J = MidVertex(vA3, vC2);
            Tri(vD3, vA3, J), Tri(vA3, vB2, J), Tri(vB2, vC2, J);
            Seg(vD3, J, b3, m02, l3, l02), Seg(J, vC2, m02, b2, l02, l2);
        }
        if (A[3] == A[1] && A[3] > A[0] && B[2] == B[0] && B[2] > B[1] && C[3] == C[2] && D[2] != D[0] &&
            D[3] < D[2])   // 12
        {
            const int J = Lip(3, 2, Di3), K = MidVertex(vA3, vC2);
            Tri(vD2, K, J), Tri(vD2, vA3, K), Tri(vA3, vB2, K), Tri(vB2, vC2, K);
            Seg(J, K, b3, m02, l3, l02), Seg(K, vC2, m02, b2, l02, l2);
        }
        if (A[3] == A[1] && A[3] > A[0] && B[2] == B[0] && B[2] > B[1] && C[1] != C[3] && C[3] > C[2] &&
            D[3] == D[2])   // 13
        {
            const int J = Lip(2, 3, Di1), K = MidVertex(vA3, vC3);
            Tri(vD2, vA3, K), Tri(vA3, vB2, K), Tri(vB2, vC3, K), Tri(J, K, vC3);
            Seg(vD2, K, b3, m02, l3, l02), Seg(K, J, m02, b2, l02, l2);
        }
        // A, B and D are raised but C is not: the cap slopes down to C's own vertex and needs no
        // lip line.
        if (A[3] == A[1] && A[3] > A[0] && B[2] == B[0] && B[2] > B[1] && C[3] == C[1] && C[3] <= C[2] &&
            D[2] == D[0] && D[3] < D[2])   // 14
        {
            Tri(vA3, vB2, vC2), Tri(vA3, vC2, vD2);
        }
    }
    return !m_bOverflow;
}

// Joins the segments into chains and hangs a grid of vertices under each, one column per segment
// start and one closing column per chain. A negative fSize selects texture coordinates in world
// units divided by its magnitude; otherwise they are relative to the cliff's height. Returns false
// before any vertex is added when room is lacking.
bool CTerrainPatchBuilder::BuildCliffStrips(float fSize)
{
    m_vecChains.clear();
    m_vecChainLengths.clear();
    m_vecChainRings.clear();
    for (auto& sp : m_vecSegments)
        sp->bDone = false;
    const size_t uSegments = m_vecSegments.size();
    for (auto& sp : m_vecSegments)
    {
        if (sp->bDone)
            continue;
        TCliffSegment* pFrom = sp.get();
        TCliffSegment* pStart = pFrom;
        size_t uSteps = 0;
        // Walks back to the first segment of the chain, stopping on a closed ring just before it
        // returns to pFrom. The step count bounds the walk if the links loop without meeting
        // pFrom.
        while (pStart->pPrevious && !pStart->pPrevious->bVisited && pStart->pPrevious->usGroup == pFrom->usGroup &&
               pStart->pPrevious != pFrom && uSteps++ < uSegments)
            pStart = pStart->pPrevious;
        // Cutting this link opens a ring at pStart, so the pNext walks below come to an end.
        if (pStart->pPrevious)
        {
            pStart->pPrevious->pNext = nullptr;
            pStart->pPrevious = nullptr;
        }
        TCliffSegment* pLast = pStart;
        int iLength = 1;
        uSteps = 0;
        while (pLast->pNext && !pLast->pNext->bVisited && pLast->pNext->usGroup == pFrom->usGroup &&
               pLast->pNext != pStart && uSteps++ < uSegments)
        {
            pLast = pLast->pNext;
            iLength++;
        }
        if (pLast->pNext)
        {
            pLast->pNext->pPrevious = nullptr;
            pLast->pNext = nullptr;
        }
        for (TCliffSegment* p = pStart; p; p = p->pNext)
            p->bDone = p->bVisited = true;
        m_vecChains.push_back(pStart);
        m_vecChainLengths.push_back(iLength);
    }

    const int n = static_cast<int>(uSegments);
    // Chains of 3 and 5 segments give n = 8 and L = 10, hence 80 vertices. Two triangles in each
    // of the seven row gaps make 14 per segment, here 112.
    const int L = n + static_cast<int>(m_vecChains.size());
    m_iStripStart = m_iVertexCount;
    m_iStripColumns = L;
    if (L == 0)
        return true;
    if (m_iVertexCount + kStripRows * L > VERTEX_CAPACITY || m_iTriangleCount + 14 * n > TRIANGLE_CAPACITY)
        return false;
    const bool bHeightMapping = fSize < 0.0f;
    const float fScale = std::fabs(fSize);
    const int V = m_iVertexCount;
    // Rows run across all chains: with V = 1000 and L = 10, row 2 of column 3 is vertex 1023.
    auto At = [&](int r, int k) { return V + r * L + k; };

    int k = 0;
    for (TCliffSegment* pChain : m_vecChains)
    {
        float u = 0.0f;
        int iFirstColumn = k;
        TCliffSegment* pSeg = pChain;
        TCliffSegment* pLastSeg = pChain;
        // One column: at a segment's start, or the chain's end column.
        auto Column = [&](int iColumn, const Point3& kTop, float fBottom, float fTopLight, float fBottomLight,
                          const Point3& kDirection, bool bLow, uint16_t usFrom, bool bEdge, const Point3& kTopNormal) {
            const TTerrainVertex& kFrom = m_pVertices[usFrom];
            const float fHeight = kTop.z - fBottom;
            // Row 1 lies 50 units under the lip, but no deeper than a fourteenth of the height: a
            // cliff 1400 high gives 1/28, one 350 high gives 1/14.
            const float afFractions[kStripRows] = {
                0.0f, std::fmin(50.0f / fHeight, 1.0f / 14.0f), 1.0f / 7.0f, 2.0f / 7.0f, 3.0f / 7.0f, 4.0f / 7.0f,
                5.0f / 7.0f, 1.0f};
            for (int r = 0; r < kStripRows; r++)
            {
                const float f = afFractions[r];
                TTerrainVertex& v = m_pVertices[At(r, iColumn)];
                v = TTerrainVertex();
                const float z = kTop.z + f * (fBottom - kTop.z);
                v.kPos = Point3(kTop.x, kTop.y, z);
                v.uFlags = TTerrainVertex::CLIFF_FACE;
                v.uKey = kFrom.uKey;
                v.iGridX = kFrom.iGridX;
                v.iGridY = kFrom.iGridY;
                v.kHorizontal = kDirection;
                v.fFraction = f;
                v.afCliffUV[0] = u;
                v.afCliffUV[1] = bHeightMapping ? -z / fScale : f;
                v.afColor[0] = fTopLight + f * (fBottomLight - fTopLight);
                v.afColor[3] = 1.0f;
                if (bEdge)
                {
                    // An outer column has faces on one side only and takes the direction as its
                    // normal; row 0 replaces that just below.
                    v.uFlags |= TTerrainVertex::STRIP_END;
                    v.kNormal = kDirection;
                }
                // Row 0 must stay on the lip vertex it aliases, so only the rows under it are
                // pushed.
                if (f > 0.0f && !bLow)
                    RoughenCliffVertex(v);
                if (r == 0)
                {
                    v.uFlags |= TTerrainVertex::TOP_ROW;
                    v.kNormal = kTopNormal;
                    m_pAliases[At(r, iColumn)] = usFrom;
                }
            }
        };
        for (; pSeg; pSeg = pSeg->pNext)
        {
            Column(k, pSeg->kStart, pSeg->fBottomStart, pSeg->fTopLightStart, pSeg->fBottomLightStart,
                   pSeg->kStartDirection, pSeg->bLowStart, pSeg->usStartVertex, pSeg == pChain, pSeg->kStartNormal);
            for (int r = 0; r < kStripRows - 1; r++)
            {
                // Column k + 1 is filled by the next turn or, after the last segment, by the
                // closing Column call. The results go unchecked because room was tested
                // beforehand.
                AddTriangle(At(r, k), At(r, k + 1), At(r + 1, k + 1));
                AddTriangle(At(r, k), At(r + 1, k + 1), At(r + 1, k));
            }
            const float fLength = (pSeg->kEnd - pSeg->kStart).Length();
            // With fSize -200 a segment 100 long adds 0.5; with a positive fSize it adds 0.25 on a
            // cliff 400 high at its start.
            u += bHeightMapping ? fLength / fScale : fLength / (pSeg->kStart.z - pSeg->fBottomStart);
            pLastSeg = pSeg;
            k++;
        }
        Column(k, pLastSeg->kEnd, pLastSeg->fBottomEnd, pLastSeg->fTopLightEnd, pLastSeg->fBottomLightEnd,
               pLastSeg->kEndDirection, pLastSeg->bLowEnd, pLastSeg->usEndVertex, true, pLastSeg->kEndNormal);
        const bool bRing = pLastSeg->kEnd == pChain->kStart;
        m_vecChainRings.push_back(bRing);
        if (bRing)
        {
            // The closing column lies on the first one but has a different u, so it keeps its own
            // vertices and refers back by alias. Row 0 is left out because it aliases the lip
            // vertex.
            for (int r = 1; r < kStripRows; r++)
                m_pAliases[At(r, k)] = static_cast<uint16_t>(At(r, iFirstColumn));
        }
        m_pAliases[At(0, k)] = pLastSeg->usEndVertex;
        k++;
    }
    m_iVertexCount += kStripRows * L;
    return true;
}

// Gathers the cliff triangles into one mesh per water basin, beginning with basin 0 and following
// GetNextPatchWater until it returns 0. It reads the strips' flags and aliases, so it has to run
// after BuildCliffStrips. A basin without triangles adds no mesh.
void CTerrainPatchBuilder::BuildCliffFaces(BaseMap& kMap, int iPatchX, int iPatchY, bool bKeep,
                                           const TPatchDecalRecord* pDecals)
{
    uint16_t usBasin = 0;
    do
    {
        TSplatMesh kMesh;
        kMesh.uKey = usBasin;
        // Maps builder vertices to this mesh's own numbering, with -1 for those not yet taken, so
        // each basin needs a fresh one.
        std::vector<int32_t> vecLocal(static_cast<size_t>(m_iVertexCount), -1);
        for (int t = 0; t < m_iTriangleCount; t++)
        {
            const uint16_t* p = GetTriangle(t);
            bool bFace = false;
            for (int c = 0; c < 3; c++)
            {
                const TTerrainVertex& v = m_pVertices[p[c]];
                // One matching corner is enough, so a triangle whose corners carry different
                // basins can enter several meshes.
                if ((v.uFlags & TTerrainVertex::CLIFF_FACE) && (v.uKey & 0xFF) == usBasin)
                    bFace = true;
            }
            if (!bFace)
                continue;
            const float cx = (m_pVertices[p[0]].kPos.x + m_pVertices[p[1]].kPos.x + m_pVertices[p[2]].kPos.x) * 0.33333334f;
            const float cy = (m_pVertices[p[0]].kPos.y + m_pVertices[p[1]].kPos.y + m_pVertices[p[2]].kPos.y) * 0.33333334f;
            // The rect is half open: a centre on the lower edge is in and one on the upper edge is
            // out, so two patches sharing an edge do not both take the triangle.
            if (cx < static_cast<float>(m_aiWorldRect[0]) || cx >= static_cast<float>(m_aiWorldRect[2]) ||
                cy < static_cast<float>(m_aiWorldRect[1]) || cy >= static_cast<float>(m_aiWorldRect[3]))
                continue;
            kMesh.AddTriangle(p, vecLocal);
        }
        if (!kMesh.vecIndices.empty())
        {
            const size_t n = kMesh.vecSource.size();
            const bool e = !bKeep && usBasin != 0;
            kMesh.vecPositions.resize(n);
            kMesh.vecNormals.resize(n);
            kMesh.vecTangents.resize(n);
            kMesh.vecBitangents.resize(n);
            kMesh.vecColors.resize(4 * n);
            kMesh.vecUV0.resize(2 * n);
            kMesh.vecUV1.resize(2 * n);
            for (size_t i = 0; i < n; i++)
            {
                const uint16_t usIndex = kMesh.vecSource[i];
                const TTerrainVertex& v = m_pVertices[usIndex];
                const uint16_t usAlias = m_pAliases[usIndex];
                const bool bAliasTop =
                    usAlias != 0xFFFF && (m_pVertices[usAlias].uFlags & TTerrainVertex::TOP_ROW) != 0;
                const bool bFace = (v.uFlags & TTerrainVertex::CLIFF_FACE) != 0;
                kMesh.vecPositions[i] = v.kPos;
                kMesh.vecNormals[i] = v.kNormal;
                kMesh.vecColors[4 * i + 0] = v.afColor[0];
                kMesh.vecColors[4 * i + 1] = v.afColor[1];
                kMesh.vecColors[4 * i + 2] = 1.0f;
                // Alpha is 0 on the lip line and on vertices outside the face, and 1 further down,
                // so it rises across the first row gap.
                kMesh.vecColors[4 * i + 3] = bFace && !bAliasTop ? 1.0f : 0.0f;
                kMesh.vecUV0[2 * i] = v.afCliffUV[0];
                kMesh.vecUV0[2 * i + 1] = v.afCliffUV[1];
                kMesh.vecUV1[2 * i] = e ? 1.0f : 0.0f;
                kMesh.vecUV1[2 * i + 1] = e ? DecalMaskValue(v, pDecals) : 0.0f;
                // For a normal of +x the inner product gives +y, the bitangent is (0, 0, -1) and
                // the tangent is -y. The bitangent thus runs down the face, the way v grows.
                const Point3 kBitangent = -CliffUnit(v.kNormal.Cross(CliffUnit(v.kNormal.Cross(Point3(0.0f, 0.0f, -1.0f)))));
                kMesh.vecBitangents[i] = kBitangent;
                kMesh.vecTangents[i] = CliffUnit(kBitangent.Cross(v.kNormal));
            }
            m_vecCliffFaces.push_back(std::move(kMesh));
        }
        usBasin = kMap.GetNextPatchWater(iPatchX, iPatchY, usBasin);
    } while (usBasin != 0);
}
