#pragma once
// The windows a drag on the map shows: a rectangle and a free-hand lasso.
// Both answer which map objects lie inside them; points are screen pixels,
// as the input events give them. They never consume input.
#include <cstdint>
#include <vector>

#include "library/shell/draw/CQWndUI.h"

class CMapObject;
class NiCamera;

class CBaseSelectionUI : public CQWndUI
{
    QCLASS_DECLARE(CBaseSelectionUI)
public:
    bool OnEvent(CQEvent*) override { return true; }

    virtual void Begin(int32_t, int32_t) {}
    virtual void Extend(int32_t, int32_t) {}
    // The object's position projected by the camera (the application's when
    // null); an object behind the camera is outside.
    virtual bool ContainsObject(CMapObject* pObject, NiCamera* pkCamera = nullptr);
    virtual bool ContainsPoint(int32_t, int32_t) { return false; }
    virtual bool IsSmallerThan(int32_t) { return false; }

protected:
    // Screen pixels to virtual units of the desktop, truncated.
    void PixelToVirtual(int32_t& iX, int32_t& iY) const;
};

class CRectSelectionUI : public CBaseSelectionUI
{
    QCLASS_DECLARE(CRectSelectionUI)
public:
    void Begin(int32_t iX, int32_t iY) override;
    void Extend(int32_t iX, int32_t iY) override;
    // Right and bottom edges excluded.
    bool ContainsPoint(int32_t iX, int32_t iY) override;
    bool IsSmallerThan(int32_t iSize) override;

private:
    // The window's rectangle is in virtual units; containment uses these
    // pixels, so the two agree whatever the screen size.
    void PlaceWindow();

    int32_t m_iStartX = 0, m_iStartY = 0;
    int32_t m_iEndX = 0, m_iEndY = 0;
};

class CLassoSelectionUI : public CBaseSelectionUI
{
    QCLASS_DECLARE(CLassoSelectionUI)
public:
    struct TPoint
    {
        int32_t iX;
        int32_t iY;
    };
    // Longest stroke kept, in pixels.
    static constexpr double MAX_PATH_LENGTH = 3500.0;

    bool ChildrenReady() override;
    void DrawText(float fTime) override;
    // Starts the path at the drag's start point.
    void Begin(int32_t iX, int32_t iY) override;
    void Extend(int32_t iX, int32_t iY) override;
    // Even-odd rule over the closed path.
    bool ContainsPoint(int32_t iX, int32_t iY) override;
    bool IsSmallerThan(int32_t iSize) override;
    virtual void Trim();

    const std::vector<TPoint>& GetPath() const { return m_kPath; }

private:
    double PathLength() const;

    bool m_bFlag = false;
    std::vector<TPoint> m_kPath;
    ColorA m_kPathColor{0.0f, 1.0f, 0.0f, 1.0f};
    ColorA m_kCloseColor{0.0f, 0.862745f, 0.0f, 0.470588f};
};
