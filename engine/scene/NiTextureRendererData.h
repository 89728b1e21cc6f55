#pragma once
// The renderer's object for a texture. Besides its size it answers whether it
// shows a substitute image; a texture whose data does is not shared through a
// texture palette.
#include "engine/scene/NiRendererData.h"

class NiTextureRendererData : public NiRendererData
{
public:
    virtual bool IsReplacement() const { return false; }
};
