#pragma once
// HLSL of the DX9 profiles compiled for the GL backend: the DX9 sampling is
// rewritten, the HLSL front end makes SPIR-V and SPIR-V becomes GLSL 330
// with its constant table (GpuShaderBlob). Vertex inputs are matched to
// declarations by semantic, stage outputs to stage inputs by name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The stage a profile names ("vs_2_0" -> 1, "ps_3_0" -> 2), 0 for others.
uint32_t HlslProfileStage(const char* pcTarget);

// Appends the stored blob to kCode and returns true; false with the front
// end's or our own message in kErrors.
bool HlslCompile(const char* pcSource, size_t uLength, const char* pcEntry, const char* pcTarget,
                 std::vector<uint8_t>& kCode, std::string& kErrors);
