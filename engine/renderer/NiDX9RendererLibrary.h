#pragma once
// The renderer library's start-up and shut-down: display formats, the
// shader framework's pools, the vertex converters, the shader registry and
// the program creators. A started flag makes both safe to call twice.
void NiDX9RendererStartup();
void NiDX9RendererShutdown();
bool NiDX9RendererIsStarted();
