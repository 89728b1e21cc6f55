#pragma once
// Small functions of the base application that other subsystems share.
class CQSID;
class CQVarObject;
class Color;
class GpuTexture;
class NiTexture;

// The named value as a float; false (out unchanged) when absent or not
// convertible.
bool GetVarFloat(CQVarObject* pVars, float& rfOut, const CQSID& sidName);
// Each component limited to at most 1.
void ClampColor(const Color& kIn, Color& kOut);
// The device texture behind a scene-engine texture; null without one.
GpuTexture* D3DTextureOf(NiTexture* pkTexture);
