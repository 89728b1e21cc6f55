#pragma once
// Stream sockets over TCP: a connection to a host and port, sends and
// receives that wait at most a given time, and a listening socket on the
// loopback address (for local servers and tests). Every call that waits
// takes a timeout in milliseconds; none blocks longer.
#include <cstddef>
#include <cstdint>

// A closed or failed socket.
enum : int { OS_SOCKET_NONE = -1 };

enum : int
{
    OS_SOCKET_CLOSED = 0,    // the peer closed the connection (receive)
    OS_SOCKET_ERROR = -1,
    OS_SOCKET_TIMEOUT = -2,
};

// Resolves the host and connects; OS_SOCKET_NONE when the name does not
// resolve, nobody answers or the time runs out.
int OSSocketConnect(const char* pszHost, uint16_t uPort, uint32_t uTimeoutMs);
// Sends every byte; false on an error or when the time runs out.
bool OSSocketSendAll(int iSocket, const void* pData, size_t uSize, uint32_t uTimeoutMs);
// Receives at most uCapacity bytes: their count, OS_SOCKET_CLOSED,
// OS_SOCKET_ERROR or OS_SOCKET_TIMEOUT.
int OSSocketReceive(int iSocket, void* pBuffer, size_t uCapacity, uint32_t uTimeoutMs);
void OSSocketClose(int iSocket);

// Listens on 127.0.0.1 at the port (0: one the system picks); the port it
// listens on goes to ruPort. OS_SOCKET_NONE on failure.
int OSSocketListenLoopback(uint16_t uPort, uint16_t& ruPort);
// The next connection, or OS_SOCKET_NONE when none comes in time.
int OSSocketAccept(int iListener, uint32_t uTimeoutMs);
