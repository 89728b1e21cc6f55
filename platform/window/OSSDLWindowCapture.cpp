// Reading back what the X server shows of an SDL window, so that a program
// can check the frame a player sees rather than its own back buffer. Apart
// from the event source because Xlib's macros clash with common names.
#include "platform/window/OSSDLEventSource.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace
{
#if defined(SDL_VIDEO_DRIVER_X11)
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The 8-bit channel of a pixel under a visual's mask.
uint32_t Channel(unsigned long ulPixel, unsigned long ulMask)
{
    if (!ulMask)
        return 0;
    int iShift = 0;
    while (!(ulMask & 1ul))
    {
        ulMask >>= 1;
        ulPixel >>= 1;
        ++iShift;
    }
    const unsigned long ulValue = ulPixel & ulMask;
    return uint32_t((ulValue * 255ul) / ulMask);
}
#endif
}  // namespace

bool OSSDLEventSource::ReadNativeWindowPixels(OSWindowHandle hWindow, std::vector<uint32_t>& auiPixels, int& iWidth,
                                              int& iHeight)
{
    iWidth = iHeight = 0;
    auiPixels.clear();
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!HasVideo() || !hWindow)
        return false;
    SDL_SysWMinfo kInfo;
    SDL_VERSION(&kInfo.version);
    if (!SDL_GetWindowWMInfo(reinterpret_cast<SDL_Window*>(hWindow), &kInfo) || kInfo.subsystem != SDL_SYSWM_X11)
        return false;
    Display* pDisplay = kInfo.info.x11.display;
    const Window uWindow = kInfo.info.x11.window;
    XSync(pDisplay, False);
    XWindowAttributes kAttributes;
    if (!XGetWindowAttributes(pDisplay, uWindow, &kAttributes) || kAttributes.map_state != IsViewable)
        return false;
    // A window partly off the screen has no image there: the request fails
    // with an error that must not end the process.
    int (*pfnOld)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreXError);
    XImage* pImage = XGetImage(pDisplay, uWindow, 0, 0, unsigned(kAttributes.width), unsigned(kAttributes.height),
                               AllPlanes, ZPixmap);
    XSync(pDisplay, False);
    XSetErrorHandler(pfnOld);
    if (!pImage)
        return false;
    iWidth = kAttributes.width;
    iHeight = kAttributes.height;
    auiPixels.resize(size_t(iWidth) * size_t(iHeight));
    for (int iY = 0; iY < iHeight; ++iY)
        for (int iX = 0; iX < iWidth; ++iX)
        {
            const unsigned long ulPixel = XGetPixel(pImage, iX, iY);
            auiPixels[size_t(iY) * size_t(iWidth) + size_t(iX)] =
                0xFF000000u | Channel(ulPixel, pImage->red_mask) << 16 | Channel(ulPixel, pImage->green_mask) << 8 |
                Channel(ulPixel, pImage->blue_mask);
        }
    XDestroyImage(pImage);
    return true;
#else
    (void)hWindow;
    return false;
#endif
}
