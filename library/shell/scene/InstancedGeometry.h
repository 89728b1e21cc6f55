#pragma once
// The batched geometry of instanced particles: one triangle list holding n
// copies of a template, each copy numbered by an extra texture-coordinate
// set, so that the shader can place it.
#include <cstdint>

class NiTriShape;

// Copies of the template's vertices moved by its world transform (normals,
// binormals and tangents turned only), its texture sets plus one of (c, 0)
// for copy c, its colours, and triangles offset by c times the vertex
// count; the template's properties and extra data are shared with the
// result. Null when the copies would not fit 16-bit counts.
NiTriShape* CreateInstancedGeometry(const NiTriShape* pkTemplate, uint32_t uiCount);
