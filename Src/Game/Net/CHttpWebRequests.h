#pragma once
// The application's web requests: plain HTTP/1.0 GET of "http://host[:port]/
// path" addresses over the platform's sockets. Each request runs on a thread
// of its own with bounded waits and sizes; its page is kept in memory and,
// inside HttpThink on the caller's thread, written to its file (a temporary
// file, then a rename) before its completion callback runs. Destruction
// cancels what still runs and waits for it; no callback runs then.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Src/Game/Net/IWebRequests.h"

struct OSThread;

class CHttpWebRequests : public IWebRequests
{
public:
    // Completion results besides 0 (success).
    enum : int
    {
        HTTP_CONNECT_FAILED = 6,   // the name does not resolve or nobody answers
        HTTP_BAD_RESPONSE = 7,     // no HTTP answer, or one the client does not read
        HTTP_REJECTED = 8,         // an answer other than 200
        HTTP_TIMEOUT = 9,          // no (further) answer in time
        HTTP_SEND_FAILED = 10,
        HTTP_CANCELLED = 11,
        HTTP_FILE_WRITE_FAILED = 13,
        HTTP_FILE_INCOMPLETE = 15, // the connection ended before the announced length
        HTTP_FILE_TOO_BIG = 16,    // the page is larger than the limit
    };
    enum : int { HTTP_REFUSED = -1 };

    struct TLimits
    {
        uint32_t m_uMaxBodyBytes = 1024 * 1024;
        uint32_t m_uMaxHeaderBytes = 16 * 1024;
        uint32_t m_uConnectTimeoutMs = 10000;
        // From the start of the request to its last byte.
        uint32_t m_uTotalTimeoutMs = 30000;
        // At most this many requests at once; more are refused.
        uint32_t m_uMaxRequests = 8;
    };

    // A readable address: host of letters, digits, '.' and '-', a port of
    // 1 to 65535 (80 when absent) and a path of printable characters without
    // blanks ("/" when absent).
    struct TAddress
    {
        std::string m_strHost;
        uint16_t m_uPort = 80;
        std::string m_strPath;
    };
    static bool ParseAddress(const char* pszAddress, TAddress& out);

    CHttpWebRequests();
    explicit CHttpWebRequests(const TLimits& kLimits);
    ~CHttpWebRequests() override;
    CHttpWebRequests(const CHttpWebRequests&) = delete;
    CHttpWebRequests& operator=(const CHttpWebRequests&) = delete;

    // HTTP_REFUSED for an address it does not read, an empty file name or
    // too many requests; else the request's number (0 or more).
    int HttpSaveFile(const char* pszAddress, const char* pszFile, TDoneFn pfnDone, void* pUser) override;
    // Ends the requests that have finished: files, then callbacks, in the
    // order the requests were made.
    void HttpThink() override;
    int GetRunningCount();

private:
    struct TRequest;
    static void RunRequest(void* pContext);
    static int Fetch(TRequest& kRequest);
    static int WriteFile(const std::string& strFile, const std::string& strBody);

    TLimits m_Limits;
    std::mutex m_Lock;
    std::vector<TRequest*> m_vecRequests;
    std::atomic<bool> m_bCancel {false};
    int m_iNextNumber = 0;
};
