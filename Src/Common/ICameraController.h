#pragma once
// What the application asks of the camera controller: the edge-scroll input
// of a frame and whether it is active (an inactive one stops scrolling). The
// camera subsystem implements it.
class ICameraController
{
public:
    virtual ~ICameraController() = default;

    // Each component -1, 0 or +1; y is +1 at the top edge.
    virtual void SetEdgeScroll(float fX, float fY) = 0;
    virtual void SetActive(bool bActive) = 0;
};
