#pragma once
// Pooled objects of this kind know whether they are on their pool's free
// array, so a return is checked without searching it.
struct NiD3DPoolEntry
{
    bool m_bPoolFree = false;
};
