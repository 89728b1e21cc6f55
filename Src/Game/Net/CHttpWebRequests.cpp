/*
 * Downloads pages over HTTP on worker threads and delivers them on the thread that calls
 * HttpThink. HttpSaveFile checks the address, lists a request and starts its thread, which fetches
 * the page into the request's own memory and then sets its done flag. HttpThink takes finished
 * requests off the list, joins their threads, writes the files and runs the callbacks, so it has
 * to be called regularly. The lock guards the list and the numbering, while the done flag hands
 * result and page from worker to caller.
 */
#include "Src/Game/Net/CHttpWebRequests.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "platform/net/OSSocket.h"
#include "platform/os/OSThread.h"
#include "platform/os/OSTime.h"

// One download, owned by the request list until HttpThink or the destructor takes it off. The
// worker alone writes the result and the body until m_bDone is set; after that they belong to the
// caller's side.
struct CHttpWebRequests::TRequest
{
    TAddress m_Address;
    std::string m_strFile;
    TDoneFn m_pfnDone = nullptr;
    void* m_pUser = nullptr;
    // A copy, so the worker reads its limits without the lock.
    TLimits m_Limits;
    // Points at the owner's flag, so the owner has to join the thread before it goes away.
    const std::atomic<bool>* m_pCancel = nullptr;
    OSThread* m_pThread = nullptr;
    std::atomic<bool> m_bDone {false};
    int m_iResult = 0;
    std::string m_strBody;
};

namespace
{
// The longest wait of one receive, so that a cancel is seen soon.
const uint32_t HTTP_SLICE_MS = 50;

bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

uint32_t HttpTimeLeft(uint32_t uStart, uint32_t uSpan)
{
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms spent, which leaves 29968 of 30000.
    const uint32_t uSpent = OSTickCount() - uStart;
    return uSpent >= uSpan ? 0 : uSpan - uSpent;
}

// The value of the header line's field when its name is pszName (without
// regard to case), else null.
const char* HeaderValue(const std::string& strLine, const char* pszName)
{
    const size_t uName = std::strlen(pszName);
    // The size test comes first so that the index of the colon is inside the line. The colon has
    // to follow the name directly: "content-length: 12" yields "12", "Content-Length : 12" yields
    // null.
    if (strLine.size() <= uName || strncasecmp(strLine.c_str(), pszName, uName) != 0 || strLine[uName] != ':')
        return nullptr;
    const char* p = strLine.c_str() + uName + 1;
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// What the head of an answer says: its status and the length it announces
// (-1 when none). False when it is no HTTP/1.x head the client reads.
bool ReadHead(const std::string& strHead, int& riStatus, int64_t& riLength)
{
    riStatus = 0;
    riLength = -1;
    size_t uAt = strHead.find("\r\n");
    const std::string strStatus = strHead.substr(0, uAt);
    // In "HTTP/1.1 200 OK" the status starts at index 9, after the blank at 8. Twelve characters
    // are the least that can hold it, and the minor version at index 7 is not tested.
    if (strStatus.size() < 12 || strStatus.compare(0, 7, "HTTP/1.") != 0 || strStatus[8] != ' ')
        return false;
    for (int i = 9; i < 12; ++i)
        if (strStatus[size_t(i)] < '0' || strStatus[size_t(i)] > '9')
            return false;
    riStatus = std::atoi(strStatus.substr(9, 3).c_str());
    // uAt stands on the line break before the next header line. It is npos when the head is a
    // status line only, and the loop is then skipped.
    while (uAt != std::string::npos && uAt + 2 < strHead.size()) {
        const size_t uNext = strHead.find("\r\n", uAt + 2);
        const std::string strLine = strHead.substr(uAt + 2, uNext == std::string::npos ? std::string::npos : uNext - uAt - 2);
        uAt = uNext;
        if (const char* pszLength = HeaderValue(strLine, "Content-Length")) {
            int64_t iLength = 0;
            const char* p = pszLength;
            if (*p < '0' || *p > '9')
                return false;
            for (; *p >= '0' && *p <= '9'; ++p) {
                iLength = iLength * 10 + (*p - '0');
                // Tested after each digit, so the 64-bit value cannot overflow however many digits
                // are sent.
                if (iLength > 0x7fffffff)
                    return false;
            }
            while (*p == ' ' || *p == '\t')
                ++p;
            // Text after the digits, as in "12, 12", makes the head unreadable. A repeated header
            // passes only when it gives the same length again, so the end of the page is never
            // ambiguous.
            if (*p || (riLength >= 0 && riLength != iLength))
                return false;
            riLength = iLength;
        } else if (const char* pszCoding = HeaderValue(strLine, "Transfer-Encoding")) {
            // A 1.0 request gets the page as it is.
            if (strcasecmp(pszCoding, "identity") != 0)
                return false;
        }
    }
    return true;
}
}  // namespace

// Reads the address from left to right and fills out as it goes, so out is meaningful only when
// the result is true. The scheme has to be in lower case.
bool CHttpWebRequests::ParseAddress(const char* pszAddress, TAddress& out)
{
    static const char s_acScheme[] = "http://";
    if (!pszAddress || std::strncmp(pszAddress, s_acScheme, sizeof(s_acScheme) - 1) != 0)
        return false;
    const char* p = pszAddress + sizeof(s_acScheme) - 1;
    const char* pHost = p;
    while (IsHostChar(*p))
        ++p;
    if (p == pHost || p - pHost > 253)
        return false;
    out.m_strHost.assign(pHost, size_t(p - pHost));
    out.m_uPort = 80;
    if (*p == ':') {
        ++p;
        uint32_t uPort = 0;
        int iDigits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++iDigits) {
            uPort = uPort * 10 + uint32_t(*p - '0');
            // The sixth digit is refused even when it follows zeros: "00080" is port 80, "000080"
            // is not accepted. The range test also keeps uPort from overflowing.
            if (iDigits >= 5 || uPort > 65535)
                return false;
        }
        if (iDigits == 0 || uPort == 0)
            return false;
        out.m_uPort = uint16_t(uPort);
    }
    if (*p && *p != '/')
        return false;
    out.m_strPath = *p ? p : "/";
    // The path is copied into the request line as it stands. A blank or a line break in it would
    // end that line early or add header lines.
    for (unsigned char c : out.m_strPath)
        if (c <= 0x20 || c >= 0x7f)
            return false;
    return out.m_strPath.size() <= 4096;
}

CHttpWebRequests::CHttpWebRequests() = default;

CHttpWebRequests::CHttpWebRequests(const TLimits& kLimits) : m_Limits(kLimits)
{
}

CHttpWebRequests::~CHttpWebRequests()
{
    // Set before the joins, so that workers in their receive loop leave it within about one slice.
    // A worker still connecting or sending is waited for until that step returns.
    m_bCancel = true;
    std::vector<TRequest*> vecRequests;
    {
        std::lock_guard<std::mutex> kLock(m_Lock);
        vecRequests.swap(m_vecRequests);
    }
    for (TRequest* pRequest : vecRequests) {
        // The thread uses the request until it ends, so the join has to come before the delete.
        OSJoinThread(pRequest->m_pThread);
        delete pRequest;
    }
}

int CHttpWebRequests::HttpSaveFile(const char* pszAddress, const char* pszFile, TDoneFn pfnDone, void* pUser)
{
    TAddress kAddress;
    if (!ParseAddress(pszAddress, kAddress) || !pszFile || !*pszFile || !pfnDone)
        return HTTP_REFUSED;
    std::lock_guard<std::mutex> kLock(m_Lock);
    // Finished requests count until HttpThink removes them. With the limit at 8, a ninth is
    // refused even if all eight are done but not yet collected.
    if (m_vecRequests.size() >= m_Limits.m_uMaxRequests)
        return HTTP_REFUSED;
    TRequest* pRequest = new TRequest;
    pRequest->m_Address = kAddress;
    pRequest->m_strFile = pszFile;
    pRequest->m_pfnDone = pfnDone;
    pRequest->m_pUser = pUser;
    pRequest->m_Limits = m_Limits;
    pRequest->m_pCancel = &m_bCancel;
    pRequest->m_pThread = OSStartThread(&RunRequest, pRequest);
    // No thread took over the request, so it is still ours to delete.
    if (!pRequest->m_pThread) {
        delete pRequest;
        return HTTP_REFUSED;
    }
    m_vecRequests.push_back(pRequest);
    const int iNumber = m_iNextNumber;
    // Goes back to 0 after the largest int, so a number is never negative and cannot be mistaken
    // for HTTP_REFUSED.
    m_iNextNumber = m_iNextNumber == 0x7fffffff ? 0 : m_iNextNumber + 1;
    return iNumber;
}

void CHttpWebRequests::HttpThink()
{
    // The finished requests are moved out under the lock and handled after it is released. A
    // callback may therefore call HttpSaveFile, which takes the same lock, without a deadlock.
    std::vector<TRequest*> vecDone;
    {
        std::lock_guard<std::mutex> kLock(m_Lock);
        for (auto it = m_vecRequests.begin(); it != m_vecRequests.end();) {
            // Pairs with the release store in RunRequest: once true is seen here, the result and
            // the body are visible too.
            if ((*it)->m_bDone.load(std::memory_order_acquire)) {
                vecDone.push_back(*it);
                it = m_vecRequests.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (TRequest* pRequest : vecDone) {
        OSJoinThread(pRequest->m_pThread);
        int iResult = pRequest->m_iResult;
        // Only a complete page is written. If the write fails, its error replaces the success that
        // the callback would have been given.
        if (iResult == 0)
            iResult = WriteFile(pRequest->m_strFile, pRequest->m_strBody);
        pRequest->m_pfnDone(pRequest->m_pUser, iResult);
        delete pRequest;
    }
}

int CHttpWebRequests::GetRunningCount()
{
    std::lock_guard<std::mutex> kLock(m_Lock);
    // Includes requests that are done but still wait for HttpThink.
    return int(m_vecRequests.size());
}

void CHttpWebRequests::RunRequest(void* pContext)
{
    TRequest* pRequest = static_cast<TRequest*>(pContext);
    pRequest->m_iResult = Fetch(*pRequest);
    if (pRequest->m_iResult != 0)
        pRequest->m_strBody.clear();
    // Has to be the last access to the request, since HttpThink may take it over as soon as the
    // flag is seen.
    pRequest->m_bDone.store(true, std::memory_order_release);
}

// Sends the request and collects the answer until the page is whole, the connection ends or a
// limit is hit. Returns 0 with the page in m_strBody, or an error code. One start time serves the
// sending and all receives, so many small waits cannot add up past the total limit.
int CHttpWebRequests::Fetch(TRequest& kRequest)
{
    const TLimits& kLimits = kRequest.m_Limits;
    const uint32_t uStart = OSTickCount();
    const TAddress& kAddress = kRequest.m_Address;
    // Connecting gets the shorter of both limits, 10000 ms with the defaults.
    const int iSocket = OSSocketConnect(kAddress.m_strHost.c_str(), kAddress.m_uPort,
                                        std::min(kLimits.m_uConnectTimeoutMs, kLimits.m_uTotalTimeoutMs));
    if (iSocket == OS_SOCKET_NONE)
        return HTTP_CONNECT_FAILED;

    std::string strRequest = "GET ";
    strRequest.append(kAddress.m_strPath).append(" HTTP/1.0\r\nHost: ").append(kAddress.m_strHost);
    // The Host header names the port only when it is not 80. The longest text, ":65535", fits
    // acPort with its terminating null.
    if (kAddress.m_uPort != 80) {
        char acPort[8];
        std::snprintf(acPort, sizeof(acPort), ":%u", unsigned(kAddress.m_uPort));
        strRequest.append(acPort);
    }
    strRequest.append("\r\nUser-Agent: Quandor\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    if (!OSSocketSendAll(iSocket, strRequest.data(), strRequest.size(), HttpTimeLeft(uStart, kLimits.m_uTotalTimeoutMs))) {
        OSSocketClose(iSocket);
        return HTTP_SEND_FAILED;
    }

    std::string strHead;
    std::string& strBody = kRequest.m_strBody;
    bool bHead = true;
    int64_t iLength = -1;
    char acBuffer[4096];
    int iResult = 0;
    while (true) {
        if (kRequest.m_pCancel->load()) {
            iResult = HTTP_CANCELLED;
            break;
        }
        const uint32_t uLeft = HttpTimeLeft(uStart, kLimits.m_uTotalTimeoutMs);
        if (uLeft == 0) {
            iResult = bHead ? HTTP_TIMEOUT : HTTP_FILE_INCOMPLETE;
            break;
        }
        const int iRead = OSSocketReceive(iSocket, acBuffer, sizeof(acBuffer), std::min(uLeft, HTTP_SLICE_MS));
        // Only the slice ran out; the loop goes back to test the cancel flag and the total time.
        if (iRead == OS_SOCKET_TIMEOUT)
            continue;
        if (iRead == OS_SOCKET_ERROR) {
            iResult = bHead ? HTTP_BAD_RESPONSE : HTTP_FILE_INCOMPLETE;
            break;
        }
        // Without an announced length the closed connection marks the end of the page, so it
        // counts as success. With one, a shorter body is incomplete.
        if (iRead == OS_SOCKET_CLOSED) {
            if (bHead)
                iResult = HTTP_BAD_RESPONSE;
            else if (iLength >= 0 && int64_t(strBody.size()) < iLength)
                iResult = HTTP_FILE_INCOMPLETE;
            break;
        }
        if (bHead) {
            strHead.append(acBuffer, size_t(iRead));
            // The blank line that ends the head may be split between two receives, so the whole
            // text gathered so far is searched.
            const size_t uEnd = strHead.find("\r\n\r\n");
            if (uEnd == std::string::npos) {
                if (strHead.size() > kLimits.m_uMaxHeaderBytes) {
                    iResult = HTTP_BAD_RESPONSE;
                    break;
                }
                continue;
            }
            // One receive can bring the end of the head together with text that passes the limit,
            // so the size is tested here as well.
            if (uEnd > kLimits.m_uMaxHeaderBytes) {
                iResult = HTTP_BAD_RESPONSE;
                break;
            }
            int iStatus = 0;
            if (!ReadHead(strHead.substr(0, uEnd), iStatus, iLength)) {
                iResult = HTTP_BAD_RESPONSE;
                break;
            }
            if (iStatus != 200) {
                iResult = HTTP_REJECTED;
                break;
            }
            // Refuses an announced size over the limit before more of the page is received; -1,
            // for no length, passes.
            if (iLength > int64_t(kLimits.m_uMaxBodyBytes)) {
                iResult = HTTP_FILE_TOO_BIG;
                break;
            }
            bHead = false;
            // The receive that ended the head may already hold the start of the page. It begins 4
            // bytes after uEnd, past the two line breaks.
            strBody.assign(strHead, uEnd + 4, std::string::npos);
            strHead.clear();
        } else {
            strBody.append(acBuffer, size_t(iRead));
        }
        // Needed besides the announced length, because a page without one could otherwise grow
        // without end.
        if (strBody.size() > kLimits.m_uMaxBodyBytes) {
            iResult = HTTP_FILE_TOO_BIG;
            break;
        }
        // A page of the announced length is whole; what follows is not its.
        if (iLength >= 0 && int64_t(strBody.size()) >= iLength) {
            // With a length of 10 and 12 bytes received, the last 2 are cut. A length of 0 ends
            // here at once with an empty page.
            strBody.resize(size_t(iLength));
            break;
        }
    }
    OSSocketClose(iSocket);
    return iResult;
}

int CHttpWebRequests::WriteFile(const std::string& strFile, const std::string& strBody)
{
    if (!g_Files)
        return HTTP_FILE_WRITE_FAILED;
    // The page goes to a temporary name first, so a failed write does not leave half a page under
    // the final name.
    const std::string strTemporary = strFile + ".part";
    CQFile* pFile = g_Files->Open(strTemporary.c_str(), QFILE_WRITE | QFILE_CREATE_ALWAYS, QFILE_SHARE_ALL);
    if (!pFile)
        return HTTP_FILE_WRITE_FAILED;
    uint32_t uWritten = 0;
    // An empty page skips Write and still leaves an empty file. A short write counts as a failure.
    const bool bWritten = strBody.empty() ||
                          (pFile->Write(strBody.data(), uint32_t(strBody.size()), &uWritten) && uWritten == strBody.size());
    delete pFile;
    const size_t uSlash = strFile.find_last_of("/\\");
    // Rename is given the temporary file's full path but only the bare new name: "pages/news.txt"
    // becomes "news.txt".
    const std::string strName = uSlash == std::string::npos ? strFile : strFile.substr(uSlash + 1);
    if (!bWritten || !g_Files->Rename(strTemporary.c_str(), strName.c_str())) {
        // Removes the temporary file after a failed write or rename, so no partial file stays
        // behind.
        g_Files->Delete(strTemporary.c_str());
        return HTTP_FILE_WRITE_FAILED;
    }
    return 0;
}
