#pragma once
// The online services client's web requests as the application uses them:
// a page downloaded into a file without blocking, and the layer's work,
// inside which completion callbacks run. The client implements it.
#include <cstdint>

class IWebRequests
{
public:
    // The result: 0 for success, else an error code.
    using TDoneFn = void (*)(void* pUser, int iResult);

    virtual ~IWebRequests() = default;

    // Downloads the address into the file (a path of the game's file
    // system); a result of at least 0 means the request was accepted.
    virtual int HttpSaveFile(const char* pszAddress, const char* pszFile, TDoneFn pfnDone, void* pUser) = 0;
    virtual void HttpThink() = 0;
};
