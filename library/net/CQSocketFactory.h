#pragma once
// CQSocketFactory: the process's one socket factory. It holds the start-up
// of the socket layer, creates sockets and keeps the library network error
// code of the last operation of the sockets and addresses.
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class CQSocket;

// The factory's interface: its destructor, GetLastError and CreateSocket.
class IQSocketFactory : public CQHeapObject
{
public:
    virtual ~IQSocketFactory() = default;
    virtual int GetLastError() = 0;
    virtual CQSocket* CreateSocket(int iFamily, int iKind) = 0;
};

class CQSocketFactory : public IQSocketFactory
{
public:
    // Codes set by the layer itself; the others come from the platform's
    // error through MapWinsockError.
    enum : int32_t
    {
        CODE_NONE = 0,
        CODE_MISSING_ARGUMENT = 2,
        CODE_OTHER_READY = 6,
        CODE_BAD_FAMILY = 23,
        CODE_RECV_TIMEOUT = 39,
        CODE_SEND_TIMEOUT = 40,
        CODE_STREAM_CLOSED = 41,
        CODE_ACCEPT_TIMEOUT = 57,
        CODE_CONNECT_TIMEOUT = 58,
    };
    enum : int { FAMILY_IP = 0, FAMILY_IPX = 1, KIND_STREAM = 0, KIND_DATAGRAM = 1 };

    // Destroys an existing factory first (its clean-up runs before this
    // start-up), then starts the layer for version 2.2.
    CQSocketFactory();
    ~CQSocketFactory() override;
    CQSocketFactory(const CQSocketFactory&) = delete;
    CQSocketFactory& operator=(const CQSocketFactory&) = delete;

    // The stored code when it is not 0, else the thread's platform error
    // mapped through MapWinsockError.
    int GetLastError() override;
    // Family and kind indices 0 or 1; null on a bad index, when the layer
    // refuses, and for IPX (code 23).
    CQSocket* CreateSocket(int iFamily, int iKind) override;

    int32_t GetStoredCode() const { return m_iError; }

    // The library code of a Winsock error number (-1 for unknown ones).
    static int MapWinsockError(int iWinsockError);
    // Sets the current factory's code; nothing without a factory.
    static void SetCode(int32_t iCode);

    static CQSocketFactory* s_pInstance;

private:
    int32_t m_iError = 0;
};
