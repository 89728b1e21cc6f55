/*
 * Creates the program's sockets through the platform back end and answers for why the last
 * operation failed. The error has two sources: a code stored in the current factory, which wins
 * while it is not 0, and the platform's own error number, translated by a table. CreateSocket
 * clears the stored code and SetCode replaces it, so an old reason does not hide a newer platform
 * error.
 */
#include "library/net/CQSocketFactory.h"

#include "library/net/CQWinSocket.h"
#include "platform/net/NetBackend.h"

CQSocketFactory* CQSocketFactory::s_pInstance = nullptr;

CQSocketFactory::CQSocketFactory()
{
    delete s_pInstance;
    s_pInstance = this;
    m_iError = 0;
    NetStartup(0x0202);
}

CQSocketFactory::~CQSocketFactory()
{
    NetCleanup();
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void CQSocketFactory::SetCode(int32_t iCode)
{
    // Storing 0 is meaningful too: it hands GetLastError back to the platform's error.
    if (s_pInstance)
        s_pInstance->m_iError = iCode;
}

int CQSocketFactory::GetLastError()
{
    // A stored 39 is returned as 39 whatever the platform says; with 0 stored, NET_WSAETIMEDOUT
    // comes back as 55.
    return m_iError != 0 ? m_iError : MapWinsockError(NetGetLastError());
}

CQSocket* CQSocketFactory::CreateSocket(int iFamily, int iKind)
{
    // Cleared before the checks: a bad index or a refused Open sets no code, so GetLastError then
    // reports the platform's number.
    m_iError = 0;
    if (iFamily < 0 || iFamily > 1 || iKind < 0 || iKind > 1)
        return nullptr;
    if (iFamily == FAMILY_IPX)
    {
        m_iError = CODE_BAD_FAMILY;
        return nullptr;
    }
    const int hSocket = NetGetBackend().Open(iKind == KIND_STREAM ? NET_STREAM : NET_DGRAM);
    if (hSocket < 0)
        return nullptr;
    return new CQWinSocket(hSocket, iFamily, iKind);
}

int CQSocketFactory::MapWinsockError(int iWinsockError)
{
    struct TEntry
    {
        int m_iWinsock;
        int m_iCode;
    };
    static const TEntry s_akTable[] = {
        {0, 0},
        {NET_WSAEINTR, 8},
        {NET_WSAEACCES, 11},
        {NET_WSAEFAULT, 5},
        {NET_WSAEINVAL, 10},
        {NET_WSAEMFILE, 29},
        {NET_WSAEWOULDBLOCK, 30},
        {NET_WSAEINPROGRESS, 35},
        {NET_WSAEALREADY, 47},
        {NET_WSAENOTSOCK, 9},
        {NET_WSAEMSGSIZE, 31},
        {NET_WSAEPROTOTYPE, 25},
        {NET_WSAENOPROTOOPT, 20},
        {NET_WSAEPROTONOSUPPORT, 24},
        {NET_WSAESOCKTNOSUPPORT, 26},
        {NET_WSAEPFNOSUPPORT, 54},
        {NET_WSAEAFNOSUPPORT, 23},
        {NET_WSAEADDRINUSE, 43},
        {NET_WSAEADDRNOTAVAIL, 89},
        {NET_WSAENETDOWN, 6},
        {NET_WSAENETUNREACH, 46},
        {NET_WSAENETRESET, 53},
        {NET_WSAECONNABORTED, 56},
        {NET_WSAECONNRESET, 12},
        {NET_WSAENOBUFS, 13},
        {NET_WSAEISCONN, 52},
        {NET_WSAENOTCONN, 14},
        {NET_WSAESHUTDOWN, 16},
        {NET_WSAETOOMANYREFS, 51},
        {NET_WSAEOPNOTSUPP, 15},
        {NET_WSAETIMEDOUT, 55},
        {NET_WSAECONNREFUSED, 44},
        {NET_WSAEHOSTDOWN, 45},
        {NET_WSAEHOSTUNREACH, 32},
        {NET_WSAEPROCLIM, 36},
        {NET_WSASYSNOTREADY, 3},
        {NET_WSAVERNOTSUPPORTED, 34},
        {NET_WSANOTINITIALISED, 1},
        {NET_WSAEDISCON, 50},
        {NET_WSAEINVALIDPROVIDER, 49},
        {NET_WSASYSCALLFAILURE, 48},
    };
    for (const TEntry& kEntry : s_akTable)
        if (kEntry.m_iWinsock == iWinsockError)
            return kEntry.m_iCode;
    // Differs from the 0 of the first entry, so an unlisted error is not taken for success.
    return -1;
}
