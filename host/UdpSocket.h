#pragma once
// UDP over Winsock, as the host's Art-Net ports need it: the library for
// the life of an object, and a socket that closes itself. Failures throw
// platform::Error with the Winsock error's number and text.

#include "Ipv4.h"
#include "owners.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

namespace host {

class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

// A socket, which fails as INVALID_SOCKET; closing keeps the last error.
using unique_socket = platform::unique_any<SOCKET, &closesocket, -1>;

class UdpSocket {
public:
    // Whether other programs may bind the same port too (every Art-Net
    // program on a computer listens on 6454).
    enum class Sharing { exclusive, shared };

    // A socket bound to `local` (port 0: any free one).
    explicit UdpSocket(const Ipv4Endpoint& local, Sharing sharing = Sharing::exclusive);
    UdpSocket(UdpSocket&& other) noexcept = default;
    UdpSocket& operator=(UdpSocket&&) = delete;

    SOCKET get() const noexcept { return socket_.get(); }
    Ipv4Endpoint local() const;

    void allowBroadcast();
    // Datagrams to the multicast group arrive too, on the interface that
    // the route to the group names.
    void joinGroup(std::uint32_t group);
    // What this socket sends to a group reaches the group's members on
    // this computer as well.
    void loopMulticast();
    // From now on only datagrams from `peer` arrive.
    void connect(const Ipv4Endpoint& peer);
    // Datagrams and closing arrive as `message` to `window`; the socket
    // becomes non-blocking.
    void notify(HWND window, UINT message);

    void sendTo(const Ipv4Endpoint& to, const std::uint8_t* data, int size);
    // One datagram into `buffer`: its size, or -1 once none is waiting.
    // A datagram larger than the buffer is read and reported as its size
    // plus one, never truncated silently.
    int receiveFrom(std::uint8_t* buffer, int capacity, Ipv4Endpoint& from);

private:
    unique_socket socket_;
};

// The address this computer sends from to reach `peer` (nothing is sent).
std::uint32_t localAddressToward(const Ipv4Endpoint& peer);

// A Winsock error's description: the system's, or where its message table
// has none (Wine's has few), the one Windows gives.
std::wstring describeSocketError(int error);

// The Winsock error as an Error: its number (as an HRESULT), and `what`
// with the system's description ("cannot bind to 127.0.0.1:6454: ...").
[[noreturn]] void raiseSocketError(const wchar_t* what);
// The same for a Winsock error read before.
[[noreturn]] void raiseSocketError(const wchar_t* what, int error);

sockaddr_in toSockaddr(const Ipv4Endpoint& endpoint);

}  // namespace host
