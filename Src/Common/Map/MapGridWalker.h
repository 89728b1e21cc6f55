#pragma once
// The walk of a ray over the square tiles of a grid (the map's patches, or
// the cells of one patch), written once for hardware floats and for TFixp:
// both forms take the same steps in the same order. The walk box is
// (x0 tile, y0 tile, low) to (x1 tile, y1 tile, high); tiles [x0, x1) x
// [y0, y1).
#include <cstdint>

#include "library/foundation/TFixp.h"
#include "Src/Common/Map/MapUtilities.h"

template <class T>
struct TPickScalar;

template <>
struct TPickScalar<float>
{
    static float Of(double d) { return static_cast<float>(d); }
    static float FromInt(int i) { return static_cast<float>(i); }
    static int Trunc(float f) { return FloatToIntTrunc(f); }
    static float Sqrt(float f) { return FloatOfFixp(FixpSqrt(FixpOfFloat(f))); }
};

template <>
struct TPickScalar<TFixp>
{
    static TFixp Of(double d) { return FixpFromDouble(d); }
    static TFixp FromInt(int i) { return FixpFromInt(i); }
    static int Trunc(TFixp x) { return FixpToIntTrunc(x); }
    static TFixp Sqrt(TFixp x) { return FixpSqrt(x); }
};

template <class T>
class TGridWalker
{
public:
    using S = TPickScalar<T>;

    // False when the walk ends at once (the ray misses the box, or starts in
    // a tile outside the bounds).
    bool Start(const T* pOrigin, const T* pDirection, T tTile, int x0, int y0, int x1, int y1, T tLow, T tHigh,
               T tLimit)
    {
        const T tEps = S::Of(0.0001);
        for (int i = 0; i < 3; i++)
        {
            m_aDir[i] = pDirection[i];
            m_aEntry[i] = pOrigin[i];
        }
        m_tTile = tTile;
        m_x0 = x0, m_y0 = y0, m_x1 = x1, m_y1 = y1;
        m_tLimit = tLimit;
        m_tWalked = S::FromInt(0);
        m_aLow[0] = S::FromInt(x0) * tTile;
        m_aLow[1] = S::FromInt(y0) * tTile;
        m_aLow[2] = tLow;
        m_aHigh[0] = S::FromInt(x1) * tTile;
        m_aHigh[1] = S::FromInt(y1) * tTile;
        m_aHigh[2] = tHigh;
        m_bEnded = false;
        m_bLast = false;
        // Onto the box, face by face: min x, min y, low z, then max x, max
        // y, high z.
        for (int i = 0; i < 3; i++)
        {
            if (m_aEntry[i] < m_aLow[i] && !ClipOnto(i, m_aLow[i], m_aDir[i] > tEps))
                return End();
        }
        for (int i = 0; i < 3; i++)
        {
            if (m_aEntry[i] > m_aHigh[i] && !ClipOnto(i, m_aHigh[i], m_aDir[i] < -tEps))
                return End();
        }
        const T tZero = S::FromInt(0);
        m_x = S::Trunc(m_aEntry[0] / tTile);
        m_y = S::Trunc(m_aEntry[1] / tTile);
        if (m_aDir[0] < tZero && m_aEntry[0] == m_aHigh[0])
            m_x--;
        if (m_aDir[1] < tZero && m_aEntry[1] == m_aHigh[1])
            m_y--;
        if (!Inside(m_x, m_y))
            return End();
        Step();
        return true;
    }

    // Moves to the next tile; false when the walk has ended.
    bool Next()
    {
        if (m_bEnded || m_bLast)
            return End();
        for (int i = 0; i < 3; i++)
            m_aEntry[i] = m_aExit[i];
        m_x = m_nx;
        m_y = m_ny;
        Step();
        return true;
    }

    int X() const { return m_x; }
    int Y() const { return m_y; }
    const T* Entry() const { return m_aEntry; }
    const T* Exit() const { return m_aExit; }

private:
    bool End()
    {
        m_bEnded = true;
        return false;
    }
    bool Inside(int x, int y) const { return x >= m_x0 && x < m_x1 && y >= m_y0 && y < m_y1; }

    bool ClipOnto(int iAxis, T tPlane, bool bTowardBox)
    {
        if (!bTowardBox)
            return false;
        const T t = (tPlane - m_aEntry[iAxis]) / m_aDir[iAxis];
        for (int i = 0; i < 3; i++)
            m_aEntry[i] = i == iAxis ? tPlane : m_aEntry[i] + t * m_aDir[i];
        return true;
    }

    // The distance along the ray to the next line of the axis, -1 for none.
    // Rounding can leave the entry a hair beyond the line it crossed; that
    // distance counts as 0, so the walk still crosses the line.
    T LineDistance(int iAxis, T tNear, T tFar) const
    {
        const T tEps = S::Of(0.0001);
        const T tZero = S::FromInt(0);
        T t;
        if (m_aDir[iAxis] > tEps)
            t = (tFar - m_aEntry[iAxis]) / m_aDir[iAxis];
        else if (m_aDir[iAxis] < -tEps)
            t = (tNear - m_aEntry[iAxis]) / m_aDir[iAxis];
        else
            return S::FromInt(-1);
        return t < tZero ? tZero : t;
    }

    void Step()
    {
        const T tZero = S::FromInt(0);
        const T tx = LineDistance(0, S::FromInt(m_x) * m_tTile, S::FromInt(m_x + 1) * m_tTile);
        const T ty = LineDistance(1, S::FromInt(m_y) * m_tTile, S::FromInt(m_y + 1) * m_tTile);
        T t;
        m_nx = m_x;
        m_ny = m_y;
        // Through a corner (tx = ty) the walk steps in x, then in y at
        // distance 0.
        if (tx >= tZero && (tx <= ty || ty < tZero))
        {
            m_nx += m_aDir[0] > tZero ? 1 : -1;
            t = tx;
        }
        else if (ty >= tZero)
        {
            m_ny += m_aDir[1] > tZero ? 1 : -1;
            t = ty;
        }
        else
        {
            t = LineDistance(2, m_aLow[2], m_aHigh[2]);
            m_bLast = true;
        }
        for (int i = 0; i < 3; i++)
            m_aExit[i] = m_aEntry[i] + t * m_aDir[i];
        m_tWalked = m_tWalked + t;
        if (!(m_tWalked < m_tLimit) || !Inside(m_nx, m_ny))
            m_bLast = true;
    }

    T m_aDir[3];
    T m_aEntry[3];
    T m_aExit[3];
    T m_aLow[3];
    T m_aHigh[3];
    T m_tTile;
    T m_tLimit;
    T m_tWalked;
    int m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
    int m_x = 0, m_y = 0, m_nx = 0, m_ny = 0;
    bool m_bEnded = true;
    bool m_bLast = true;
};
