#pragma once
// A camera's view volume: for a perspective camera the bounds of x/z and y/z
// on the plane at depth 1, for an orthographic one the bounds of x and y.

class CQString;

class ViewFrustum
{
public:
    float m_fLeft = -0.5f;
    float m_fRight = 0.5f;
    float m_fTop = 0.5f;
    float m_fBottom = -0.5f;
    float m_fNear = 1.0f;
    float m_fFar = 2.0f;
    bool m_bOrtho = false;

    // Appends "m_kViewFrustum = (N=..,F=..,L=..,R=..,T=..,B=..,O=..)".
    void DebugText(CQString& kText) const;
};
