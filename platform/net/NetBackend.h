#pragma once
// IPv4 sockets behind one small interface, with two backends: POSIX sockets
// and an in-memory network on a virtual clock (NetMemory.h). Every call goes
// through the process's current backend, which passes sends and connects
// through the destination guard and the fault shim (NetFaults.h) first.
//
// Errors are Winsock numbers (NET_WSAE...), kept per thread as Winsock keeps
// them: a call that fails sets it, NetGetLastError reads it.
#include <cstddef>
#include <cstdint>

// The SOCKADDR_IN record: family, port and address in network byte order,
// eight bytes of zero padding. 16 bytes.
struct NetSockAddr
{
    uint16_t m_uFamily = 0;
    uint16_t m_uPortN = 0;
    uint32_t m_uAddrN = 0;
    uint8_t m_aucZero[8] = {};
};
static_assert(sizeof(NetSockAddr) == 16, "the record is SOCKADDR_IN's");

enum : uint16_t { NET_AF_INET = 2 };
enum : int { NET_STREAM = 1, NET_DGRAM = 2 };
// Message flags, Winsock's values (Linux uses the same).
enum : int { NET_MSG_OOB = 1, NET_MSG_PEEK = 2, NET_MSG_DONTROUTE = 4 };
enum : int { NET_OPT_BROADCAST = 1, NET_OPT_KEEPALIVE = 2, NET_OPT_REUSEADDR = 3 };
enum : int { NET_WAIT_READ = 1, NET_WAIT_WRITE = 2, NET_WAIT_EXCEPT = 4 };
enum : uint32_t { NET_WAIT_FOREVER = 0xFFFFFFFFu };

// Winsock error numbers.
enum : int
{
    NET_WSAEINTR = 10004,
    NET_WSAEACCES = 10013,
    NET_WSAEFAULT = 10014,
    NET_WSAEINVAL = 10022,
    NET_WSAEMFILE = 10024,
    NET_WSAEWOULDBLOCK = 10035,
    NET_WSAEINPROGRESS = 10036,
    NET_WSAEALREADY = 10037,
    NET_WSAENOTSOCK = 10038,
    NET_WSAEDESTADDRREQ = 10039,
    NET_WSAEMSGSIZE = 10040,
    NET_WSAEPROTOTYPE = 10041,
    NET_WSAENOPROTOOPT = 10042,
    NET_WSAEPROTONOSUPPORT = 10043,
    NET_WSAESOCKTNOSUPPORT = 10044,
    NET_WSAEOPNOTSUPP = 10045,
    NET_WSAEPFNOSUPPORT = 10046,
    NET_WSAEAFNOSUPPORT = 10047,
    NET_WSAEADDRINUSE = 10048,
    NET_WSAEADDRNOTAVAIL = 10049,
    NET_WSAENETDOWN = 10050,
    NET_WSAENETUNREACH = 10051,
    NET_WSAENETRESET = 10052,
    NET_WSAECONNABORTED = 10053,
    NET_WSAECONNRESET = 10054,
    NET_WSAENOBUFS = 10055,
    NET_WSAEISCONN = 10056,
    NET_WSAENOTCONN = 10057,
    NET_WSAESHUTDOWN = 10058,
    NET_WSAETOOMANYREFS = 10059,
    NET_WSAETIMEDOUT = 10060,
    NET_WSAECONNREFUSED = 10061,
    NET_WSAEHOSTDOWN = 10064,
    NET_WSAEHOSTUNREACH = 10065,
    NET_WSAEPROCLIM = 10067,
    NET_WSASYSNOTREADY = 10091,
    NET_WSAVERNOTSUPPORTED = 10092,
    NET_WSANOTINITIALISED = 10093,
    NET_WSAEDISCON = 10101,
    NET_WSAEINVALIDPROVIDER = 10105,
    NET_WSASYSCALLFAILURE = 10107,
};

class NetBackend
{
public:
    virtual ~NetBackend() = default;

    // A socket handle (>= 0), or -1.
    virtual int Open(int iType) = 0;
    virtual void Close(int iHandle) = 0;
    virtual bool Bind(int iHandle, const NetSockAddr& kAddress) = 0;
    virtual bool Listen(int iHandle, int iBacklog) = 0;
    // A new handle, or -1 (NET_WSAEWOULDBLOCK when none waits).
    virtual int Accept(int iHandle, NetSockAddr* pPeer) = 0;
    // False with NET_WSAEWOULDBLOCK while a non-blocking connect goes on.
    virtual bool Connect(int iHandle, const NetSockAddr& kAddress) = 0;
    // Byte counts, or -1.
    virtual int Send(int iHandle, const void* pData, size_t uSize, int iFlags) = 0;
    virtual int Recv(int iHandle, void* pBuffer, size_t uSize, int iFlags) = 0;
    virtual int SendTo(int iHandle, const void* pData, size_t uSize, int iFlags, const NetSockAddr& kTo) = 0;
    // A datagram longer than the buffer fills it, is discarded and fails
    // with NET_WSAEMSGSIZE.
    virtual int RecvFrom(int iHandle, void* pBuffer, size_t uSize, int iFlags, NetSockAddr* pFrom) = 0;
    virtual bool SetBlocking(int iHandle, bool bBlocking) = 0;
    virtual bool SetOption(int iHandle, int iOption, int iValue) = 0;
    // The pending error of a socket (SO_ERROR) as a Winsock number.
    virtual int GetSocketError(int iHandle) = 0;
    virtual bool GetSockName(int iHandle, NetSockAddr& rkAddress) = 0;
    // Waits for NET_WAIT_ bits: 1 with the ready bits in riReady, 0 when the
    // time ran out, -1 on an error.
    virtual int Wait(int iHandle, int iEvents, uint32_t uMs, int& riReady) = 0;
    // Milliseconds of the backend's clock, wrapping at 2^32.
    virtual uint32_t NowMs() = 0;
    // True for a backend whose traffic cannot leave the process.
    virtual bool IsLocalOnly() const { return false; }
};

// The current backend (the guard and fault shim over the inner backend).
NetBackend& NetGetBackend();
// Replaces the inner backend (null: POSIX sockets again). Not owned. Only
// while no socket of the old one is open.
void NetSetInnerBackend(NetBackend* pBackend);
NetBackend& NetGetPosixBackend();

int NetGetLastError();
void NetSetLastError(int iError);
// The Winsock number of a POSIX errno value.
int NetErrorFromErrno(int iErrno);

// The start-up count of the socket layer: any version is taken (2.2 for the
// session's factory, 1.1 for the online client). While the count is 0,
// Open fails with NET_WSANOTINITIALISED.
int NetStartup(uint16_t uVersion);
void NetCleanup();
int NetStartupCount();
// Call serials of the last start-up and the last clean-up (rising, 0: never).
uint32_t NetLastStartupSerial();
uint32_t NetLastCleanupSerial();

// Host byte order helpers of the records.
uint16_t NetHostToNet16(uint16_t u);
uint32_t NetHostToNet32(uint32_t u);
inline uint16_t NetNetToHost16(uint16_t u) { return NetHostToNet16(u); }
inline uint32_t NetNetToHost32(uint32_t u) { return NetHostToNet32(u); }
NetSockAddr NetMakeAddress(uint32_t uHostAddress, uint16_t uHostPort);

// The IPv4 addresses of the machine's interfaces that are up (getifaddrs),
// host byte order; at most uMax, their count.
int NetLocalAddresses(uint32_t* puAddresses, int iMax);
// The first IPv4 address of a host name or dotted text (getaddrinfo), host
// byte order; false when it does not resolve.
bool NetLookup(const char* pszHost, uint32_t& ruAddress);
// inet_addr: the dotted text's address in network byte order, 0xFFFFFFFF
// when it is not one.
uint32_t NetParseDotted(const char* pszText);
// inet_ntoa of a network-order address into 16 bytes.
void NetFormatDotted(uint32_t uAddrN, char (&acText)[16]);
