// A skirmish started from the menu, with the default data on an X server of
// its own: the main building, clicked, offers the Trooper and makes one; a
// drag around the building and the Trooper beside it selects the Trooper
// (units before buildings) and the command panel shows its Move, Attack and
// Stop icons; a right click on the ground, then Move and a left
// click, each send one action event for it to that point (the game's demo
// recording, written when the map is left, holds them), and it walks there
// with its green ring (in the view, where the camera puts the point, and on
// the minimap). The ground is drawn with its texture in the view; the
// selected commander stands in its ring, and its health bar shows above it
// while Alt is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/Game/App/GameWindowRun.h"

namespace SelectionProcess
{
// One white region of a black and white picture: its box and centroid.
struct TBlob
{
    int m_iX = 0, m_iY = 0, m_iW = 0, m_iH = 0;
    double m_dX = 0.0, m_dY = 0.0;
    long m_lArea = 0;
};

// The white regions of at least iMinArea pixels ("id: WxH+X+Y cx,cy area
// gray(255)" lines of ImageMagick's connected components).
std::vector<TBlob> WhiteBlobs(const std::string& strMask, int iMinArea)
{
    const std::string strOut = GameProcess::CommandOutput(
        "convert " + strMask + " -define connected-components:verbose=true -connected-components 8 null: 2>&1");
    std::vector<TBlob> blobs;
    std::istringstream lines(strOut);
    std::string strLine;
    while (std::getline(lines, strLine)) {
        TBlob b;
        char acColor[32] = {};
        if (std::sscanf(strLine.c_str(), " %*d: %dx%d+%d+%d %lf,%lf %ld %31s", &b.m_iW, &b.m_iH, &b.m_iX, &b.m_iY,
                        &b.m_dX, &b.m_dY, &b.m_lArea, acColor) == 8 &&
            std::string(acColor).find("255") != std::string::npos && b.m_lArea >= iMinArea)
            blobs.push_back(b);
    }
    return blobs;
}

bool Near(const TBlob& a, const TBlob& b, double dReach)
{
    return std::hypot(a.m_dX - b.m_dX, a.m_dY - b.m_dY) <= dReach;
}

// The blobs of one list that no blob of the other stands within a pixel of.
std::vector<TBlob> Unmatched(const std::vector<TBlob>& of, const std::vector<TBlob>& against)
{
    std::vector<TBlob> out;
    for (const TBlob& a : of) {
        bool bMatched = false;
        for (const TBlob& b : against)
            bMatched = bMatched || Near(a, b, 1.0);
        if (!bMatched)
            out.push_back(a);
    }
    return out;
}

// The blob of a non-empty list nearest to, or farthest from, another.
TBlob Nearest(const std::vector<TBlob>& blobs, const TBlob& to)
{
    return *std::min_element(blobs.begin(), blobs.end(), [&](const TBlob& a, const TBlob& b) {
        return std::hypot(a.m_dX - to.m_dX, a.m_dY - to.m_dY) < std::hypot(b.m_dX - to.m_dX, b.m_dY - to.m_dY);
    });
}
TBlob Farthest(const std::vector<TBlob>& blobs, const TBlob& from)
{
    return *std::max_element(blobs.begin(), blobs.end(), [&](const TBlob& a, const TBlob& b) {
        return std::hypot(a.m_dX - from.m_dX, a.m_dY - from.m_dY) < std::hypot(b.m_dX - from.m_dX, b.m_dY - from.m_dY);
    });
}

// "x,y (area)" of each blob, for failure messages.
std::string Describe(const std::vector<TBlob>& blobs)
{
    std::ostringstream out;
    for (const TBlob& b : blobs)
        out << b.m_dX << "," << b.m_dY << " (" << b.m_lArea << ") ";
    return out.str();
}

using TRGB = GameProcess::TScreenRGB;

constexpr bool IsNearColour(const TRGB& p, int r, int g, int b, int iTolerance)
{
    return std::abs(p.r - r) <= iTolerance && std::abs(p.g - g) <= iTolerance && std::abs(p.b - b) <= iTolerance;
}

struct TEllipse
{
    double m_dX = 0.0, m_dY = 0.0, m_dA = 1.0, m_dB = 1.0;
    bool Holds(double dX, double dY) const
    {
        const double u = (dX - m_dX) / m_dA, v = (dY - m_dY) / m_dB;
        return u * u + v * v <= 1.0;
    }
};

// The in-game view's axes: it heads north (+y) and looks down by 40
// degrees; right is +x.
struct TViewAxes
{
    static constexpr double kPitch = 40.0 * M_PI / 180.0;
    double m_adDir[3] = {0.0, std::cos(kPitch), -std::sin(kPitch)};
    double m_adRight[3] = {1.0, 0.0, 0.0};
    double m_adUp[3] = {0.0, std::sin(kPitch), std::cos(kPitch)};
};

// The frustum at unit depth: the map's field of view of 60 degrees across
// the window's width, at its aspect of 4:3.
constexpr double kHalfWidth = 0.57735026918962576;  // tan 30 degrees
constexpr double kHalfHeight = 0.75 * kHalfWidth;

// A window pixel and the ground point the click there picked: the ray
// through the eye, along the pixel's direction in the frustum.
struct TViewRay
{
    TViewRay(int iX, int iY, const double* pdPoint)
    {
        const TViewAxes k;
        const double a = kHalfWidth * (2.0 * iX / 1280.0 - 1.0), b = kHalfHeight * (1.0 - 2.0 * iY / 960.0);
        for (int c = 0; c < 3; ++c) {
            m_adPoint[c] = pdPoint[c];
            m_adDir[c] = k.m_adDir[c] + a * k.m_adRight[c] + b * k.m_adUp[c];
        }
    }
    static double EyeHeight() { return 4500.0 * std::sin(TViewAxes::kPitch); }
    double m_adPoint[3] = {}, m_adDir[3] = {};
};

inline double Dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The in-game view as the camera controller sets it up: it heads north
// (+y), looks down by 40 degrees at a target on the plane z = 0 from 4,500
// units, so the eye stands 4,500 x sin 40 degrees high, and its frustum
// spans 60 degrees across the 1280 x 960 window (tan 30 degrees either side
// at unit depth, three quarters of that up and down). A recorded ground
// point and the pixel clicked for it put the eye on the ray back through
// that pixel, at that height.
struct TKnownView : TViewAxes
{
    double m_adEye[3] = {};

    TKnownView() = default;
    TKnownView(int iX, int iY, const double* pdPoint)
    {
        double adRay[3];
        Ray(iX + 0.5, iY + 0.5, adRay);
        const double t = (pdPoint[2] - 4500.0 * std::sin(kPitch)) / adRay[2];
        for (int c = 0; c < 3; ++c)
            m_adEye[c] = pdPoint[c] - t * adRay[c];
    }
    // The direction through a window pixel, at unit depth.
    void Ray(double dX, double dY, double* pdRay) const
    {
        const double a = (dX / 1280.0 * 2.0 - 1.0) * kHalfWidth, b = (1.0 - dY / 960.0 * 2.0) * kHalfHeight;
        for (int c = 0; c < 3; ++c)
            pdRay[c] = m_adDir[c] + a * m_adRight[c] + b * m_adUp[c];
    }
    // The point of the plane z = dZ that the pixel shows.
    void Ground(double dX, double dY, double dZ, double* pdPoint) const
    {
        double adRay[3];
        Ray(dX, dY, adRay);
        const double t = (dZ - m_adEye[2]) / adRay[2];
        for (int c = 0; c < 3; ++c)
            pdPoint[c] = m_adEye[c] + t * adRay[c];
    }
    void Project(const double* pdWorld, double& dX, double& dY) const
    {
        double adRel[3];
        for (int c = 0; c < 3; ++c)
            adRel[c] = pdWorld[c] - m_adEye[c];
        const double dDepth = Dot3(adRel, m_adDir);
        dX = (Dot3(adRel, m_adRight) / dDepth / kHalfWidth + 1.0) / 2.0 * 1280.0;
        dY = (1.0 - Dot3(adRel, m_adUp) / dDepth / kHalfHeight) / 2.0 * 960.0;
    }
    // Window pixels per world unit on the plane 1,000 units before the eye,
    // where the health bars stand.
    static double BarPixelsPerUnit() { return 1280.0 / (2.0 * kHalfWidth * 1000.0); }
    // The picture of a circle on the ground around the point: half axes the
    // larger reach of the two sides along x and along y.
    TEllipse GroundEllipse(const double* pdCentre, double dRadius) const
    {
        TEllipse kE;
        Project(pdCentre, kE.m_dX, kE.m_dY);
        kE.m_dA = kE.m_dB = 0.0;
        for (int i = 0; i < 4; ++i) {
            double adSide[3] = {pdCentre[0], pdCentre[1], pdCentre[2]};
            adSide[i / 2] += i % 2 ? -dRadius : dRadius;
            double dX = 0.0, dY = 0.0;
            Project(adSide, dX, dY);
            double& rdHalf = i / 2 ? kE.m_dB : kE.m_dA;
            rdHalf = std::max(rdHalf, std::hypot(dX - kE.m_dX, dY - kE.m_dY));
        }
        return kE;
    }
};

// The view whose eye stands where two rays come closest, and how far apart
// they pass there.
struct TEye : TKnownView
{
    TEye(const TViewRay& r1, const TViewRay& r2)
    {
        double w[3];
        for (int c = 0; c < 3; ++c)
            w[c] = r1.m_adPoint[c] - r2.m_adPoint[c];
        const double a = Dot3(r1.m_adDir, r1.m_adDir), b = Dot3(r1.m_adDir, r2.m_adDir);
        const double c2 = Dot3(r2.m_adDir, r2.m_adDir), d = Dot3(r1.m_adDir, w), e = Dot3(r2.m_adDir, w);
        const double dDen = a * c2 - b * b;
        const double s = (b * e - c2 * d) / dDen, t = (a * e - b * d) / dDen;
        double dGap2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double q1 = r1.m_adPoint[c] + s * r1.m_adDir[c], q2 = r2.m_adPoint[c] + t * r2.m_adDir[c];
            m_adEye[c] = 0.5 * (q1 + q2);
            dGap2 += (q1 - q2) * (q1 - q2);
        }
        m_dGap = std::sqrt(dGap2);
    }
    double m_dGap = 0.0;
};

class SelectionRun : public GameProcess::WindowRun
{
protected:
    SelectionRun() : WindowRun("selection_process") {}

    TRGB Pixel(const std::string& strShot, int iX, int iY)
    {
        return GameProcess::ScreenRGB(strShot, iX, iY);
    }
    size_t LogCount(const std::string& strText)
    {
        const std::string strLog = GameProcess::ReadText(m_strLog);
        size_t n = 0;
        for (size_t u = strLog.find(strText); u != std::string::npos; u = strLog.find(strText, u + 1))
            ++n;
        return n;
    }
    // A console line typed into the console once it has opened, which
    // closes again (the log tells each); then the view settles.
    void Console(const GameProcess::XvfbServer& screen, GameProcess::Child& game, const std::string& strKeys,
                 const std::string& strEcho)
    {
        const size_t uEchoes = LogCount(strEcho), uClosed = LogCount("Console window closed");
        const size_t uOpened = LogCount("Console window opened");
        screen.Run("xdotool key --delay 60 grave");
        for (int i = 0; i < 600 && LogCount("Console window opened") <= uOpened && game.Running(); ++i)
            Wait(100);
        screen.Run("xdotool key --delay 60 " + strKeys + " Return");
        for (int i = 0; i < 60 && LogCount(strEcho) <= uEchoes && game.Running(); ++i)
            Wait(250);
        screen.Run("xdotool key --delay 60 grave");
        for (int i = 0; i < 60 && LogCount("Console window closed") <= uClosed && game.Running(); ++i)
            Wait(250);
        for (int i = 0; i < 20 && game.Running(); ++i) {
            const std::string strBefore = Shoot(screen, 0, 0, 1280, 700);
            Wait(600);
            if (Changed(strBefore, Shoot(screen, 0, 0, 1280, 700)) < 200)
                break;
        }
    }
    // The squares of the minimap (0..256 x 704..960 of the window) in the
    // local faction's colour: player 1's of the default data's
    // ui.PlayerColors.
    std::vector<TBlob> MinimapSquares(const GameProcess::XvfbServer& screen)
    {
        const std::string strShot = Shoot(screen, 0, 704, 256, 256);
        const std::string strMask = strShot + ".mask.png";
        GameProcess::CommandOutput("convert " + strShot +
                                   " -fuzz 10% -fill black +opaque 'rgb(204,26,26)' -fill white -opaque 'rgb(204,26,26)' " +
                                   strMask);
        return WhiteBlobs(strMask, 4);
    }
    // Where the view changes when the console hides the objects: white on
    // black. A loaded machine can shoot the view before it settles: when
    // more than half of it changed, the pair is taken again.
    std::string ObjectsMask(const GameProcess::XvfbServer& screen, GameProcess::Child& game)
    {
        std::string strShown, strHidden;
        for (int iTry = 0; iTry < 3 && game.Running(); ++iTry) {
            strShown = Shoot(screen, 0, 0, 1280, 700);
            Console(screen, game, "r f space o b j", "> rf obj");
            // Slow builds draw the changed view a while later.
            strHidden = Shoot(screen, 0, 0, 1280, 700);
            for (int i = 0; i < 40 && Changed(strShown, strHidden) < 400 && game.Running(); ++i) {
                Wait(500);
                strHidden = Shoot(screen, 0, 0, 1280, 700);
            }
            Console(screen, game, "r f space o b j", "> rf obj");
            for (int i = 0; i < 40 && Changed(strShown, Shoot(screen, 0, 0, 1280, 700)) >= 400 && game.Running(); ++i)
                Wait(500);
            if (Changed(strShown, strHidden) < 1280 * 700 / 2)
                break;
            Wait(2000);
        }
        const std::string strObjects = m_Dir.Root() + "/objects" + std::to_string(++m_iMasks) + ".png";
        GameProcess::CommandOutput("compare -fuzz 3% " + strShown + " " + strHidden +
                                   " -compose src -highlight-color white -lowlight-color black " + strObjects);
        return strObjects;
    }
    // The icon's colour in the middle of the panel's first-row button k.
    TRGB PanelIcon(const std::string& strShot, int k) { return Pixel(strShot, 919 + 38 * k, 865); }
    void Click(const GameProcess::XvfbServer& screen, int iX, int iY, int iButton)
    {
        Pointer(screen, iX, iY);
        Wait(300);
        screen.Run("xdotool click " + std::to_string(iButton));
        Wait(300);
    }
    // A left drag from the first corner to the second. The button goes up
    // only once the view shows the drag's translucent green rectangle
    // reaching the second corner (a slow frame draws it late): 5 pixels
    // inside that corner, green gains on red by more than 30 over the
    // picture before the press (waited for up to 90 s).
    bool Drag(const GameProcess::XvfbServer& screen, GameProcess::Child& game, int iLeft, int iTop, int iRight,
              int iBottom)
    {
        const int iX = iRight - 5, iY = iBottom - 5;
        const TRGB kBefore = Pixel(Shoot(screen, 0, 0, 1280, 700), iX, iY);
        Pointer(screen, iLeft, iTop);
        Wait(300);
        screen.Run("xdotool mousedown 1");
        Wait(300);
        Pointer(screen, (iLeft + iRight) / 2, (iTop + iBottom) / 2);
        Wait(300);
        Pointer(screen, iRight, iBottom);
        bool bShown = false;
        for (int i = 0; i < 180 && !bShown && game.Running(); ++i) {
            Wait(500);
            const TRGB p = Pixel(Shoot(screen, 0, 0, 1280, 700), iX, iY);
            bShown = p.g - p.r > kBefore.g - kBefore.r + 30;
        }
        screen.Run("xdotool mouseup 1");
        return bShown;
    }
    // The icon's colour in the middle of the Stop button, above the panel's
    // right end.
    TRGB StopIcon(const std::string& strShot) { return Pixel(strShot, 1261, 775); }
    // Until the panel's first buttons show the icons of the given colours and
    // the Stop button its own (waited for up to 90 s); the last shot.
    std::string WaitForIcons(const GameProcess::XvfbServer& screen, GameProcess::Child& game,
                             const std::vector<TRGB>& icons, bool& bShown)
    {
        std::string strPanel;
        bShown = false;
        for (int i = 0; i < 180 && !bShown && game.Running(); ++i) {
            Wait(500);
            strPanel = Shoot(screen);
            bShown = IsNearColour(StopIcon(strPanel), 60, 200, 60, 6);
            for (size_t k = 0; k < icons.size(); ++k)
                bShown = bShown && IsNearColour(PanelIcon(strPanel, int(k)), icons[k].r, icons[k].g, icons[k].b, 6);
        }
        return strPanel;
    }
    // Whether the game's arrow cursor has its tip at the window pixel: the
    // white of its head inside, the black of its outline at the left edge
    // (data/textures/cursors/DefCursor.bmp).
    bool ArrowAt(const GameProcess::XvfbServer& screen, int iX, int iY)
    {
        const std::string strRGB = screen.RGB(m_iOriginX + iX, m_iOriginY + iY, 6, 16);
        if (strRGB.empty())
            return false;
        const auto At = [&](int x, int y) {
            const auto* p = reinterpret_cast<const unsigned char*>(strRGB.data()) + (size_t(y) * 6 + x) * 3;
            return TRGB{p[0], p[1], p[2]};
        };
        return IsNearColour(At(2, 10), 255, 255, 255, 24) && IsNearColour(At(3, 12), 255, 255, 255, 24) &&
               IsNearColour(At(4, 14), 255, 255, 255, 24) && IsNearColour(At(0, 10), 0, 0, 0, 24) &&
               IsNearColour(At(0, 12), 0, 0, 0, 24);
    }
    // Until the game has drawn iFrames more frames, seen through its cursor,
    // which it draws where the pointer is: the pointer goes back and forth
    // between two spots of the view's ground clear of the base, and each move
    // counts once the arrow shows at its new spot (the first move from
    // elsewhere counts none). Each frame adds at most 0.1 s to the game's
    // clock; a move comes 0.12 s after the arrow was seen at the other spot,
    // so that the frames counted add at least 0.1 s each. False when the
    // frames did not come in time.
    bool WaitForFrames(const GameProcess::XvfbServer& screen, GameProcess::Child& game, int iFrames,
                       int iSeconds = 300)
    {
        const auto end = Deadline(iSeconds);
        for (int iSeen = m_iSpot < 0 ? -1 : 0; iSeen < iFrames; ++iSeen) {
            std::this_thread::sleep_until(m_Seen + std::chrono::milliseconds(120));
            m_iSpot = (m_iSpot + 1) % 2;
            Pointer(screen, s_aiSpots[m_iSpot][0], s_aiSpots[m_iSpot][1]);
            for (; !ArrowAt(screen, s_aiSpots[m_iSpot][0], s_aiSpots[m_iSpot][1]); Wait(20))
                if (!Before(end, game))
                    return false;
            m_Seen = std::chrono::steady_clock::now();
        }
        return true;
    }
    // The pointer back in the middle of the view, once the arrow has left
    // its spot.
    void RestPointer(const GameProcess::XvfbServer& screen, GameProcess::Child& game)
    {
        const int iSpot = m_iSpot;
        m_iSpot = -1;
        Pointer(screen, 640, 480);
        if (iSpot < 0)
            return;
        const auto end = Deadline(120);
        while (ArrowAt(screen, s_aiSpots[iSpot][0], s_aiSpots[iSpot][1]) && Before(end, game))
            Wait(20);
    }
    // Until the minimap's squares stay the same over 16 frames of the game
    // (at least 1.6 s of its clock; looked at every 8), for up to 300 s. Its
    // picture is rebuilt every 0.75 s of that clock: the first and the last
    // look show rebuilds at least 0.75 s apart, in which a unit that walks on
    // at its pace of 300 units a second moves two minimap pixels, however
    // slowly a loaded machine draws. The pointer then rests in the middle.
    void WaitForStillSquares(const GameProcess::XvfbServer& screen, GameProcess::Child& game)
    {
        std::vector<TBlob> last = MinimapSquares(screen);
        int iStillFrames = 0;
        for (const auto end = Deadline(300); iStillFrames < 16 && Before(end, game);) {
            if (!WaitForFrames(screen, game, 8, 120)) {
                EXPECT_FALSE(game.Running()) << "the game's cursor did not come to its spots";
                break;
            }
            const std::vector<TBlob> now = MinimapSquares(screen);
            bool bSame = !last.empty() && now.size() == last.size();
            for (size_t k = 0; bSame && k < now.size(); ++k)
                bSame = Near(now[k], last[k], 0.01);
            iStillFrames = bSame ? iStillFrames + 8 : 0;
            last = now;
        }
        RestPointer(screen, game);
    }
    // Until the selected unit's ring stands at the clicked pixel, where the
    // ground it was sent to shows (waited for up to 300 s: a loaded machine
    // walks it in slow motion): green near the pixel, within the ring's
    // reach of 100 units plus its stopping distance, and none in the band
    // around that, where a ring still on its way would show.
    void WaitForRingAt(const GameProcess::XvfbServer& screen, GameProcess::Child& game, int iX, int iY)
    {
        const TEllipse kNear{double(iX), double(iY), 60.0, 45.0}, kAround{double(iX), double(iY), 180.0, 135.0};
        for (const auto end = Deadline(300); Before(end, game); Wait(500)) {
            const std::string strShot = Shoot(screen, 0, 0, 1280, 700);
            if (GreenPixels(strShot, kNear, nullptr) >= 15 && GreenPixels(strShot, kAround, &kNear) == 0)
                return;
        }
    }
    // The Leave button ends the map, which writes the demo recording.
    std::string LeaveAndReadDemo(const GameProcess::XvfbServer& screen, GameProcess::Child& game)
    {
        const std::string strDemo = m_Dir.Root() + "/local/Capture/Demo.exd";
        std::filesystem::remove(strDemo);
        Click(screen, 1160, 40, 1);
        for (int i = 0; i < 60 && !std::filesystem::exists(strDemo) && game.Running(); ++i)
            Wait(500);
        Wait(500);
        return GameProcess::ReadText(strDemo);
    }
    // Pixels inside the ellipse (and outside the excluded one, and left of
    // column iLeftOf or from column iRightFrom on when they are given) whose
    // green exceeds red and blue by more than 40.
    // The shot's box as 8-bit RGB rows, or empty when it cannot be read.
    static std::string CropRGB(const std::string& strShot, int iX0, int iY0, int iW, int iH)
    {
        const std::string strRGB = GameProcess::CommandOutput(
            "convert " + strShot + " -crop " + std::to_string(iW) + "x" + std::to_string(iH) + "+" +
            std::to_string(iX0) + "+" + std::to_string(iY0) + " +repage -depth 8 rgb:- 2>/dev/null");
        return strRGB.size() == size_t(iW) * size_t(iH) * 3 ? strRGB : std::string();
    }
    long GreenPixels(const std::string& strShot, const TEllipse& kIn, const TEllipse* pOut, int iLeftOf = -1,
                     int iRightFrom = -1)
    {
        const int iX0 = std::max(0, int(kIn.m_dX - kIn.m_dA)), iY0 = std::max(0, int(kIn.m_dY - kIn.m_dB));
        const int iX1 = std::min(1280, int(kIn.m_dX + kIn.m_dA) + 1), iY1 = std::min(700, int(kIn.m_dY + kIn.m_dB) + 1);
        if (iX1 <= iX0 || iY1 <= iY0)
            return -1;
        const int iW = iX1 - iX0, iH = iY1 - iY0;
        const std::string strRGB = CropRGB(strShot, iX0, iY0, iW, iH);
        if (strRGB.empty())
            return -1;
        long n = 0;
        for (int y = 0; y < iH; ++y)
            for (int x = 0; x < iW; ++x) {
                const double dX = iX0 + x + 0.5, dY = iY0 + y + 0.5;
                if (!kIn.Holds(dX, dY) || (pOut && pOut->Holds(dX, dY)) ||
                    (iLeftOf >= 0 && iX0 + x >= iLeftOf) || (iRightFrom >= 0 && iX0 + x < iRightFrom))
                    continue;
                const auto* p = reinterpret_cast<const unsigned char*>(strRGB.data()) + (size_t(y) * iW + x) * 3;
                n += p[1] > p[0] + 40 && p[1] > p[2] + 40 ? 1 : 0;
            }
        return n;
    }
    // A wait's end, so many seconds from now, however slowly each look at
    // the screen goes; whether it is still ahead while the game runs.
    static std::chrono::steady_clock::time_point Deadline(int iSeconds)
    {
        return std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
    }
    static bool Before(std::chrono::steady_clock::time_point end, GameProcess::Child& game)
    {
        return std::chrono::steady_clock::now() < end && game.Running();
    }
    // The longest row of pixels in the health bar's filled colour,
    // ui.ProgressColors.health.left (40, 220, 40), within the window box.
    int LongestBarRow(const std::string& strShot, int iX0, int iY0, int iX1, int iY1)
    {
        iX0 = std::max(0, iX0), iY0 = std::max(0, iY0), iX1 = std::min(1280, iX1), iY1 = std::min(700, iY1);
        if (iX1 <= iX0 || iY1 <= iY0)
            return -1;
        const int iW = iX1 - iX0, iH = iY1 - iY0;
        const std::string strRGB = CropRGB(strShot, iX0, iY0, iW, iH);
        if (strRGB.empty())
            return -1;
        int iLongest = 0;
        for (int y = 0; y < iH; ++y)
            for (int x = 0, iRun = 0; x < iW; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(strRGB.data()) + (size_t(y) * iW + x) * 3;
                iRun = std::abs(p[0] - 40) <= 8 && std::abs(p[1] - 220) <= 8 && std::abs(p[2] - 40) <= 8 ? iRun + 1 : 0;
                iLongest = std::max(iLongest, iRun);
            }
        return iLongest;
    }
    // The ground shows its texture's warm sand (red over blue), not the
    // blue-grey clear colour, at points clear of the objects and panels, and
    // the minimap shows the local faction's squares.
    void ExpectGroundDrawn(const std::string& strView, const std::vector<TBlob>& squares)
    {
        for (const auto& [iX, iY] : {std::pair{200, 600}, std::pair{1000, 300}, std::pair{640, 200}, std::pair{300, 150}}) {
            const TRGB p = Pixel(strView, iX, iY);
            EXPECT_GT(p.r, p.b + 8) << iX << "," << iY << ": " << p.r << "," << p.g << "," << p.b;
        }
        ASSERT_FALSE(squares.empty());
    }
    // The text after the key up to the end of its line.
    static std::string Field(const std::string& strText, const std::string& strKey)
    {
        const size_t u = strText.find(strKey);
        if (u == std::string::npos)
            return "";
        return strText.substr(u + strKey.size(), strText.find('\n', u) - u - strKey.size());
    }

    int m_iMasks = 0;
    // The pointer's spot of the two the frames are counted at, or -1.
    static constexpr int s_aiSpots[2][2] = {{1100, 150}, {1140, 150}};
    int m_iSpot = -1;
    std::chrono::steady_clock::time_point m_Seen;
};

}  // namespace SelectionProcess

using SelectionProcess::SelectionRun;
using SelectionProcess::TBlob;

// The window is 1280 x 960 at one pixel per interface unit. The command
// panel's first row of 38-pixel buttons starts at (900, 846); the icons are
// the cells of data/textures/ui/actions.dds: Move's grey (128, 128, 128),
// Attack's red (220, 60, 60) inside a 2-pixel black border. A two-player
// random map is 128 cells of 200 units: the 256-pixel minimap shows 100
// units a pixel, world (x, y) at (x / 100, 256 - y / 100) of its square.
TEST_F(SelectionRun, ADragSelectsTheCommanderAndARightClickSendsItToTheGround)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game));

    // The objects are where the view changes when the console hides them:
    // the main building and, smaller, the commander below it.
    const std::string strObjects = ObjectsMask(screen, game);
    std::vector<TBlob> objects = SelectionProcess::WhiteBlobs(strObjects, 200);
    ASSERT_GE(objects.size(), 2u) << GameProcess::ReadText(m_strLog);
    TBlob kCommander = objects.front();
    for (const TBlob& b : objects)
        if (b.m_lArea < kCommander.m_lArea)
            kCommander = b;

    // Nothing selected: the panel's first two buttons are empty.
    std::string strPanel = Shoot(screen);
    EXPECT_FALSE(SelectionProcess::IsNearColour(Pixel(strPanel, 919, 865), 128, 128, 128, 6));
    EXPECT_FALSE(SelectionProcess::IsNearColour(Pixel(strPanel, 957, 865), 220, 60, 60, 6));

    const std::vector<TBlob> before = MinimapSquares(screen);
    ASSERT_NO_FATAL_FAILURE(ExpectGroundDrawn(strPanel, before));

    // A drag 30 pixels around the commander's picture selects it: Move and
    // Attack.
    const int iLeft = kCommander.m_iX - 30, iTop = kCommander.m_iY - 30;
    const int iRight = kCommander.m_iX + kCommander.m_iW + 30, iBottom = kCommander.m_iY + kCommander.m_iH + 30;
    EXPECT_TRUE(Drag(screen, game, iLeft, iTop, iRight, iBottom)) << "no drag rectangle";
    bool bIcons = false;
    strPanel = WaitForIcons(screen, game, {{128, 128, 128}, {220, 60, 60}}, bIcons);
    ASSERT_TRUE(bIcons) << "commander at " << kCommander.m_dX << "," << kCommander.m_dY;

    // Its green ring shows round it (where the camera puts it is checked
    // below, once the recorded point fixes the eye; a slow frame draws it
    // late: waited for up to 90 s).
    const SelectionProcess::TEllipse kAroundPicture{kCommander.m_dX, kCommander.m_dY, 80.0, 60.0};
    std::string strSelected = Shoot(screen, 0, 0, 1280, 700);
    for (const auto end = Deadline(90); GreenPixels(strSelected, kAroundPicture, nullptr) < 15 && Before(end, game);) {
        Wait(500);
        strSelected = Shoot(screen, 0, 0, 1280, 700);
    }

    // While Alt is held its health bar shows above its picture: a row of the
    // bar's filled colour at least as wide as a bar's least width, 30 units
    // on the plane 1,000 units before the eye; none once Alt is up.
    const int iBarX0 = kCommander.m_iX - 40, iBarX1 = kCommander.m_iX + kCommander.m_iW + 40;
    const int iBarY0 = kCommander.m_iY - 40, iBarY1 = kCommander.m_iY + kCommander.m_iH / 2;
    const int iBarWidth = int(30.0 * SelectionProcess::TKnownView::BarPixelsPerUnit()) - 2;
    screen.Run("xdotool keydown alt");
    int iBar = 0;
    for (const auto end = Deadline(90); iBar < iBarWidth && Before(end, game);) {
        Wait(500);
        iBar = LongestBarRow(Shoot(screen, 0, 0, 1280, 700), iBarX0, iBarY0, iBarX1, iBarY1);
    }
    screen.Run("xdotool keyup alt");
    EXPECT_GE(iBar, iBarWidth) << "above the commander at " << kCommander.m_dX << "," << kCommander.m_dY;
    int iBarAfter = iBar;
    for (const auto end = Deadline(90); iBarAfter >= 5 && Before(end, game);) {
        Wait(500);
        iBarAfter = LongestBarRow(Shoot(screen, 0, 0, 1280, 700), iBarX0, iBarY0, iBarX1, iBarY1);
    }
    EXPECT_LT(iBarAfter, 5) << "the bar stayed with Alt up";

    // A right click on the ground below and right of it.
    const int iTargetX = int(kCommander.m_dX) + 130, iTargetY = int(kCommander.m_dY) + 110;
    Click(screen, iTargetX, iTargetY, 3);
    Pointer(screen, 640, 480);

    // Once the squares stand still: those of now that were not there before,
    // and those of before that are gone. Squares that touch merge, so a
    // square that comes or goes can change a neighbour's too.
    WaitForStillSquares(screen, game);
    const std::string strArrived = Shoot(screen, 0, 0, 1280, 700);
    const std::vector<TBlob> after = MinimapSquares(screen);
    const std::vector<TBlob> arrived = SelectionProcess::Unmatched(after, before);
    const std::vector<TBlob> gone = SelectionProcess::Unmatched(before, after);
    const std::string strSquares =
        "before: " + SelectionProcess::Describe(before) + "; after: " + SelectionProcess::Describe(after);
    ASSERT_FALSE(arrived.empty()) << strSquares;

    // Leaving the map writes the demo recording.
    const std::string strRecording = LeaveAndReadDemo(screen, game);
    ASSERT_FALSE(strRecording.empty()) << GameProcess::ReadText(m_strLog);

    // Exactly one event, for one actor, at a ground point.
    size_t uEvents = 0;
    for (size_t u = strRecording.find("[#"); u != std::string::npos; u = strRecording.find("[#", u + 2))
        ++uEvents;
    EXPECT_EQ(uEvents, 1u) << strRecording;
    EXPECT_NE(strRecording.find("actors_count = char: 1"), std::string::npos) << strRecording;
    const size_t uPoint = strRecording.find("pt = xpoint3: ");
    ASSERT_NE(uPoint, std::string::npos) << strRecording;
    double dX = 0.0, dY = 0.0, dZ = 0.0;
    ASSERT_EQ(std::sscanf(strRecording.c_str() + uPoint + 14, "%lf,%lf,%lf", &dX, &dY, &dZ), 3) << strRecording;

    // A square that came stands where the point is on the minimap, and one
    // that went stood well away from it: the commander's.
    TBlob kPoint;
    kPoint.m_dX = dX / 100.0;
    kPoint.m_dY = 256.0 - dY / 100.0;
    const TBlob kMoved = SelectionProcess::Nearest(arrived, kPoint);
    EXPECT_TRUE(SelectionProcess::Near(kMoved, kPoint, 2.0))
        << "point " << dX << "," << dY << " at " << kPoint.m_dX << "," << kPoint.m_dY << "; " << strSquares;
    ASSERT_FALSE(gone.empty()) << strSquares;
    const TBlob kLeft = SelectionProcess::Farthest(gone, kMoved);
    EXPECT_GT(std::hypot(kLeft.m_dX - kMoved.m_dX, kLeft.m_dY - kMoved.m_dY), 2.5) << strSquares;

    // The ring, 2 x the commander's radius across, lies within 150 units of
    // the ground under the commander: green inside that ellipse, none from
    // 250 to 450 units. Before the move the commander stood on the ground
    // its picture's lowest middle pixel shows (at the point's level); after
    // it, the ring lies round the point and no longer there.
    const double adPoint[3] = {dX, dY, dZ};
    const SelectionProcess::TKnownView kView(iTargetX, iTargetY, adPoint);
    double adStart[3] = {};
    kView.Ground(kCommander.m_dX, kCommander.m_iY + kCommander.m_iH, dZ, adStart);
    // That ground is where the minimap's square was before the move.
    EXPECT_LT(std::hypot(adStart[0] / 100.0 - kLeft.m_dX, 256.0 - adStart[1] / 100.0 - kLeft.m_dY), 1.5)
        << "the commander's ground " << adStart[0] << "," << adStart[1] << "; " << strSquares;
    // Before the move the commander's picture gives the ring's middle
    // column, after it the point's picture.
    double dPointX = 0.0, dPointY = 0.0;
    kView.Project(adPoint, dPointX, dPointY);
    const struct
    {
        const double* pdAt;
        const std::string* pstrShot;
        double dMiddle;
    } aRings[2] = {{adStart, &strSelected, kCommander.m_iX + 0.5 * kCommander.m_iW}, {adPoint, &strArrived, dPointX}};
    for (const auto& [pdAt, pstrShot, dMiddle] : aRings) {
        const SelectionProcess::TEllipse kRing = kView.GroundEllipse(pdAt, 150.0);
        const SelectionProcess::TEllipse kNear = kView.GroundEllipse(pdAt, 250.0);
        EXPECT_GE(GreenPixels(*pstrShot, kRing, nullptr), 15L)
            << "no ring at " << kRing.m_dX << "," << kRing.m_dY << " in " << *pstrShot;
        // The ring is wider than the commander: it shows left and right of
        // a picture of the commander's width standing there, not only at
        // its foot.
        const double dHalf = 0.5 * kCommander.m_iW;
        EXPECT_GE(GreenPixels(*pstrShot, kRing, nullptr, int(std::floor(dMiddle - dHalf))), 3L) << *pstrShot;
        EXPECT_GE(GreenPixels(*pstrShot, kRing, nullptr, -1, int(std::ceil(dMiddle + dHalf))), 3L) << *pstrShot;
        EXPECT_EQ(GreenPixels(*pstrShot, kView.GroundEllipse(pdAt, 450.0), &kNear), 0L)
            << "green far from " << kRing.m_dX << "," << kRing.m_dY << " in " << *pstrShot;
    }
    EXPECT_EQ(GreenPixels(strArrived, kView.GroundEllipse(adStart, 150.0), nullptr), 0L) << "the ring stayed";
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}

// The window is 1280 x 960 at one pixel per interface unit. The command
// panel's first row of 38-pixel buttons starts at (900, 846), the Stop
// button above its right end at (1242, 756); the icons are the cells of
// data/textures/ui/actions.dds: Move's grey (128, 128, 128), Attack's red
// (220, 60, 60), Stop's green (60, 200, 60), the Trooper's production dark
// grey (76, 76, 76), each inside a 2-pixel black border. A
// two-player random map is 128 cells of 200 units: the 256-pixel minimap
// shows 100 units a pixel, world (x, y) at (x / 100, 256 - y / 100) of its
// square.
//
// The in-game view looks down at 40 degrees from 4,500 units, heading north
// (+y), through the frustum of the map's 60-degree field of view over the
// whole window; its target is on the plane z = 0, so the eye stands
// 4,500 x sin 40 degrees high. Each recorded ground point and the pixel
// clicked for it fix a ray through the eye.
// The Trooper's body is a box of 100 x 100 x 60 units on the ground at its
// position (tools/make_default_models.py), its ring 200 units across.
// A suite of its own, whose process has its own time limit. The run has to
// end well before the computer player's first attack reaches the local
// base, some eight minutes into the game: its waits look at the screen
// cheaply and count the game's frames rather than seconds. On a heavily
// loaded machine the game walks in slow motion: after each move the run
// waits for the Trooper's ring at the clicked pixel first.
class TrooperSelectionRun : public SelectionRun
{
};

TEST_F(TrooperSelectionRun, ABuiltTrooperIsDragSelectedAndWalksWhereARightClickAndMoveSendIt)
{
    GameProcess::XvfbServer screen;
    ASSERT_TRUE(screen.Ready());
    GameProcess::Child game(GameArgs(), GameEnv(screen), m_strLog);
    ASSERT_TRUE(game.Started());
    ASSERT_NO_FATAL_FAILURE(FindWindow(screen, game));
    ASSERT_NO_FATAL_FAILURE(StartSkirmish(screen, game));

    // The objects: the main building and, smaller, the commander below it.
    const std::string strObjects = ObjectsMask(screen, game);
    std::vector<TBlob> objects = SelectionProcess::WhiteBlobs(strObjects, 200);
    ASSERT_GE(objects.size(), 2u) << GameProcess::ReadText(m_strLog);
    TBlob kBase = objects.front();
    for (const TBlob& b : objects)
        if (b.m_lArea > kBase.m_lArea)
            kBase = b;

    // Nothing selected: the panel's first two buttons and Stop are empty.
    std::string strPanel = Shoot(screen);
    EXPECT_FALSE(SelectionProcess::IsNearColour(PanelIcon(strPanel, 0), 128, 128, 128, 6));
    EXPECT_FALSE(SelectionProcess::IsNearColour(PanelIcon(strPanel, 1), 220, 60, 60, 6));
    EXPECT_FALSE(SelectionProcess::IsNearColour(StopIcon(strPanel), 60, 200, 60, 6));

    const std::vector<TBlob> before = MinimapSquares(screen);
    ASSERT_NO_FATAL_FAILURE(ExpectGroundDrawn(strPanel, before));

    // A click on the main building selects it; its panel offers the
    // Trooper, whose button is clicked; the Trooper comes out a while later
    // (its production time; slow builds run the game in slow motion).
    Click(screen, int(kBase.m_dX), int(kBase.m_dY), 1);
    int iProduce = -1;
    for (int i = 0; i < 20 && iProduce < 0 && game.Running(); ++i) {
        Wait(500);
        strPanel = Shoot(screen);
        for (int k = 0; k < 10 && iProduce < 0; ++k)
            if (SelectionProcess::IsNearColour(PanelIcon(strPanel, k), 76, 76, 76, 6))
                iProduce = k;
    }
    ASSERT_GE(iProduce, 0) << "no Trooper button for the building at " << kBase.m_dX << "," << kBase.m_dY;
    // The commander, the smallest object, stands below the building.
    TBlob kCommander = objects.front();
    for (const TBlob& b : objects)
        if (b.m_lArea < kCommander.m_lArea)
            kCommander = b;

    // It comes out to a point of the building's bound circle, which may lie
    // behind the building's picture: it is seen where the view around the
    // building changes, or where the minimap's squares change (its square is
    // drawn over the building's). Then it walks until its square stands
    // still.
    const int iAroundX = std::max(0, kBase.m_iX - 150), iAroundY = std::max(0, kBase.m_iY - 150);
    const int iAroundW = std::min(1280 - iAroundX, kBase.m_iW + 300);
    const int iAroundH = std::min(700 - iAroundY, kBase.m_iH + 300);
    Click(screen, 919 + 38 * iProduce, 865, 1);
    Pointer(screen, 1100, 150);
    Wait(1000);
    const std::string strAround = Shoot(screen, iAroundX, iAroundY, iAroundW, iAroundH);
    bool bOut = false;
    for (int i = 0; i < 300 && !bOut && game.Running(); ++i) {
        Wait(1000);
        bOut = Changed(strAround, Shoot(screen, iAroundX, iAroundY, iAroundW, iAroundH)) > 200;
        const std::vector<TBlob> now = MinimapSquares(screen);
        bool bSame = now.size() == before.size();
        for (size_t k = 0; bSame && k < now.size(); ++k)
            bSame = SelectionProcess::Near(now[k], before[k], 0.5) && now[k].m_lArea == before[k].m_lArea;
        bOut = bOut || !bSame;
    }
    ASSERT_TRUE(bOut) << GameProcess::ReadText(m_strLog);
    Pointer(screen, 640, 480);
    WaitForStillSquares(screen, game);

    // Where it shows, it is what the objects gained, clear of the building.
    const std::string strWithTrooper = ObjectsMask(screen, game);
    const std::string strNew = m_Dir.Root() + "/trooper.png";
    GameProcess::CommandOutput("convert " + strWithTrooper + " " + strObjects +
                               " -compose difference -composite " + strWithTrooper +
                               " -compose multiply -composite -morphology open square:1 " + strNew);
    bool bSeen = false;
    TBlob kTrooper;
    for (const TBlob& b : SelectionProcess::WhiteBlobs(strNew, 60))
        if ((!bSeen || b.m_lArea > kTrooper.m_lArea) &&
            (b.m_iX >= kBase.m_iX + kBase.m_iW || b.m_iX + b.m_iW <= kBase.m_iX || b.m_iY >= kBase.m_iY + kBase.m_iH)) {
            kTrooper = b;
            bSeen = true;
        }

    // A drag around the building and its bound circle, above the
    // commander, selects the Trooper (units before buildings), wherever on
    // the circle it stands: Move, Attack, Stop.
    const int iDragTop = std::max(0, kBase.m_iY - 60);
    const int iDragBottom = std::min(kBase.m_iY + kBase.m_iH + 50, kCommander.m_iY - 5);
    ASSERT_GT(iDragBottom, kBase.m_iY + kBase.m_iH + 20) << "the commander stands too near the building";
    EXPECT_TRUE(Drag(screen, game, kBase.m_iX - 80, iDragTop, kBase.m_iX + kBase.m_iW + 80, iDragBottom))
        << "no drag rectangle";
    bool bIcons = false;
    strPanel = WaitForIcons(screen, game, {{128, 128, 128}, {220, 60, 60}}, bIcons);
    ASSERT_TRUE(bIcons) << "building at " << kBase.m_dX << "," << kBase.m_dY;

    // A right click on the ground sends it there; then Move and a left
    // click on the ground send it on. Each time it walks until its square
    // on the minimap stands still.
    const int iBaseX = int(kBase.m_dX), iBaseY = int(kBase.m_dY);
    const int aiClicks[2][2] = {{iBaseX + 230, iBaseY + 70}, {iBaseX - 230, iBaseY + 110}};
    std::string astrArrived[2], astrArrivedObjects[2];
    for (int iMove = 0; iMove < 2; ++iMove) {
        if (iMove == 0) {
            Click(screen, aiClicks[0][0], aiClicks[0][1], 3);
        } else {
            Click(screen, 919, 865, 1);
            Wait(500);
            Click(screen, aiClicks[1][0], aiClicks[1][1], 1);
        }
        Pointer(screen, 640, 480);
        WaitForRingAt(screen, game, aiClicks[iMove][0], aiClicks[iMove][1]);
        WaitForStillSquares(screen, game);
        astrArrived[iMove] = Shoot(screen);
        astrArrivedObjects[iMove] = ObjectsMask(screen, game);
    }
    const std::vector<TBlob> after = MinimapSquares(screen);

    // Leaving the map writes the demo recording.
    const std::string strRecording = LeaveAndReadDemo(screen, game);
    ASSERT_FALSE(strRecording.empty()) << GameProcess::ReadText(m_strLog);

    // Three events: the production and, for the Trooper alone, the two
    // moves, of one action, each at a ground point.
    std::vector<std::string> events;
    for (size_t u = strRecording.find("[#"); u != std::string::npos;) {
        const size_t uNext = strRecording.find("[#", u + 2);
        events.push_back(strRecording.substr(u, uNext == std::string::npos ? std::string::npos : uNext - u));
        u = uNext;
    }
    ASSERT_EQ(events.size(), 3u) << strRecording;
    EXPECT_EQ(Field(events[1], "action_id = "), Field(events[2], "action_id = ")) << strRecording;
    EXPECT_NE(Field(events[0], "action_id = "), Field(events[1], "action_id = ")) << strRecording;
    double adPoints[2][3] = {};
    for (int iMove = 0; iMove < 2; ++iMove) {
        const std::string& strEvent = events[size_t(iMove) + 1];
        EXPECT_NE(strEvent.find("actors_count = char: 1"), std::string::npos) << strEvent;
        const size_t uPoint = strEvent.find("pt = xpoint3: ");
        ASSERT_NE(uPoint, std::string::npos) << strEvent;
        ASSERT_EQ(std::sscanf(strEvent.c_str() + uPoint + 14, "%lf,%lf,%lf", &adPoints[iMove][0], &adPoints[iMove][1],
                              &adPoints[iMove][2]),
                  3)
            << strEvent;
    }
    EXPECT_EQ(Field(events[1], "actor_0 = "), Field(events[2], "actor_0 = ")) << strRecording;

    // The two rays through the clicked pixels toward the recorded points
    // meet at the eye the camera's numbers give.
    const SelectionProcess::TViewRay kRay1(aiClicks[0][0], aiClicks[0][1], adPoints[0]);
    const SelectionProcess::TViewRay kRay2(aiClicks[1][0], aiClicks[1][1], adPoints[1]);
    const SelectionProcess::TEye kEye(kRay1, kRay2);
    EXPECT_LT(kEye.m_dGap, 25.0) << "the rays pass " << kEye.m_dGap << " units apart";
    EXPECT_NEAR(kEye.m_adEye[2], SelectionProcess::TViewRay::EyeHeight(), 60.0);

    // After each move the Trooper stands at its point, in the view and on
    // the minimap, and its green ring with it (and no longer where it was).
    double adWas[2] = {kTrooper.m_dX, kTrooper.m_dY};
    for (int iMove = 0; iMove < 2; ++iMove) {
        double dX = 0.0, dY = 0.0;
        kEye.Project(adPoints[iMove], dX, dY);
        EXPECT_NEAR(dX, aiClicks[iMove][0], 6.0);
        EXPECT_NEAR(dY, aiClicks[iMove][1], 6.0);
        // The ring (200 units across) lies within 150 units of the point:
        // inside that ellipse green shows; 250 units and more away on the
        // ground, and where the Trooper was, none.
        const SelectionProcess::TEllipse kRing = kEye.GroundEllipse(adPoints[iMove], 150.0);
        const SelectionProcess::TEllipse kAround = kEye.GroundEllipse(adPoints[iMove], 250.0);
        EXPECT_GE(GreenPixels(astrArrived[iMove], kRing, nullptr), 15L) << "move " << iMove << " to " << dX << "," << dY;
        EXPECT_EQ(GreenPixels(astrArrived[iMove], kEye.GroundEllipse(adPoints[iMove], 450.0), &kAround), 0L)
            << "move " << iMove;
        // (Before the first move only where it showed.)
        const SelectionProcess::TEllipse kWas{adWas[0], adWas[1] + 10.0, kRing.m_dA, kRing.m_dB};
        if (iMove > 0 || bSeen) {
            EXPECT_EQ(GreenPixels(astrArrived[iMove], kWas, nullptr), 0L) << "move " << iMove;
        }
        // Its picture stands over the point: the middle of its body (a box
        // 60 units high on the ground) is drawn within 12 pixels of an
        // object's middle, which is part of the object (so that it is no
        // outline, such as a ring seen moving between the mask's shots).
        const double adBody[3] = {adPoints[iMove][0], adPoints[iMove][1], adPoints[iMove][2] + 30.0};
        double dBodyX = 0.0, dBodyY = 0.0;
        kEye.Project(adBody, dBodyX, dBodyY);
        const std::vector<TBlob> drawn = SelectionProcess::WhiteBlobs(astrArrivedObjects[iMove], 60);
        bool bAt = false;
        for (const TBlob& b : drawn)
            bAt = bAt || (std::hypot(b.m_dX - dBodyX, b.m_dY - dBodyY) <= 12.0 && b.m_lArea < kBase.m_lArea / 2 &&
                          Pixel(astrArrivedObjects[iMove], int(b.m_dX), int(b.m_dY)).r == 255);
        EXPECT_TRUE(bAt) << "move " << iMove << ": nothing drawn at " << dBodyX << "," << dBodyY << " in "
                         << astrArrivedObjects[iMove] << ": " << SelectionProcess::Describe(drawn);
        adWas[0] = dX;
        adWas[1] = dY;
    }
    // The commander stayed where it stood.
    bool bCommanderStays = false;
    for (const TBlob& b : SelectionProcess::WhiteBlobs(astrArrivedObjects[1], 60))
        bCommanderStays = bCommanderStays || SelectionProcess::Near(b, kCommander, 6.0);
    EXPECT_TRUE(bCommanderStays) << "the commander left " << kCommander.m_dX << "," << kCommander.m_dY;
    bool bOnMinimap = false;
    for (const TBlob& a : after)
        bOnMinimap = bOnMinimap || std::hypot(a.m_dX - adPoints[1][0] / 100.0, a.m_dY - (256.0 - adPoints[1][1] / 100.0)) < 2.0;
    EXPECT_TRUE(bOnMinimap) << "no square at " << adPoints[1][0] << "," << adPoints[1][1];
    EXPECT_TRUE(game.Running()) << GameProcess::ReadText(m_strLog);
}
