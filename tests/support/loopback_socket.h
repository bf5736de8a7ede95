// Plain TCP sockets on 127.0.0.1 for the fake services of the tests, the same calls on every
// system (loopback_socket_linux.cpp, loopback_socket_windows.cpp).
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra::testing {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// A socket listening on 127.0.0.1 at `port` (0: any free port); its port in `bound_port`.
// kNoSocket when that fails.
SocketHandle listen_on_loopback(int port, int& bound_port);

// Whether the socket has something to read (or a connection to accept) within `ms`.
bool readable_within(SocketHandle socket, int ms);

// The next connection of a listening socket, or kNoSocket.
SocketHandle accept_connection(SocketHandle listening);

// Bytes received into `buffer`: 0 at the end of the stream, below 0 on an error.
long receive_some(SocketHandle socket, char* buffer, std::size_t size);

// Sends all bytes; false when the connection broke.
bool send_all(SocketHandle socket, std::string_view bytes);

// Ends the sending direction, so that the peer reads the end of the stream.
void stop_sending(SocketHandle socket);

void close_socket(SocketHandle socket);

}  // namespace kovra::testing
