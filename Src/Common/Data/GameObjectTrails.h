#pragma once
// The "trails" text of a game object: attachment blocks "{ node = ...
// model = ... scale = ... }", one key a line, '^' standing for a line break.
// Keys match without case; "scale" is read (default 1.0) but not applied.
#include <cstddef>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

struct TTrailRecord
{
    CQString m_strNode;
    CQString m_strModel;
    float m_fScale = 1.0f;
};
using TTrailList = std::vector<TTrailRecord, CQSTLAllocator<TTrailRecord>>;

enum : size_t
{
    TRAILS_MAX_BLOCKS = 256,
    TRAILS_MAX_TEXT = 255,   // characters of a key or a value
};

// The blocks in text order. A block past the 256th and a key or value longer
// than 255 characters are dropped; the result tells whether anything was.
bool ParseTrails(const char* pszText, size_t uLength, TTrailList& out);
