#pragma once
// A draw host that hands the painters the renderer a test sets.
#include "engine/scene/NiRenderer.h"
#include "library/shell/draw/CQDrawHost.h"

class RendererDrawHost : public CQDrawHost
{
public:
    NiRenderer* GetRenderer() override { return m_pkRenderer; }
    NiRenderer* m_pkRenderer = nullptr;
};
