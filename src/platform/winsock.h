// Windows only: Winsock is started once per process, on first use, by whoever needs a socket.
#pragma once

namespace kovra::platform {

// Whether WSAStartup succeeded (it is called once, the first time).
bool winsock_ready();

}  // namespace kovra::platform
