#include "UdpSocket.h"

#include "error.h"

namespace host {

void raiseSocketError(const wchar_t* what) {
    const HRESULT code = HRESULT_FROM_WIN32(static_cast<DWORD>(WSAGetLastError()));
    throw platform::Error(code, std::wstring(what) + L": " + platform::message_of(code));
}

WinsockSession::WinsockSession() {
    WSADATA data{};
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
        const HRESULT code = HRESULT_FROM_WIN32(static_cast<DWORD>(error));
        throw platform::Error(code, L"Winsock: " + platform::message_of(code));
    }
}

WinsockSession::~WinsockSession() { WSACleanup(); }

sockaddr_in toSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

UdpSocket::UdpSocket(const Ipv4Endpoint& local, Sharing sharing) {
    socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket_ == INVALID_SOCKET) raiseSocketError(L"cannot open a UDP socket");
    const BOOL on = TRUE;
    const sockaddr_in address = toSockaddr(local);
    const bool shared = sharing == Sharing::shared;
    if ((shared && setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) ==
                       SOCKET_ERROR) ||
        bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
        WSASetLastError(error);
        raiseSocketError((L"cannot bind to " + local.text()).c_str());
    }
}

UdpSocket::~UdpSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

Ipv4Endpoint UdpSocket::local() const {
    sockaddr_in address{};
    int size = sizeof address;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == SOCKET_ERROR)
        raiseSocketError(L"getsockname");
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

void UdpSocket::allowBroadcast() {
    const BOOL on = TRUE;
    if (setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR)
        raiseSocketError(L"SO_BROADCAST");
}

void UdpSocket::connect(const Ipv4Endpoint& peer) {
    const sockaddr_in address = toSockaddr(peer);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        raiseSocketError((L"cannot connect to " + peer.text()).c_str());
}

std::uint32_t localAddressToward(const Ipv4Endpoint& peer) {
    // Connecting a datagram socket only picks the route.
    UdpSocket probe(Ipv4Endpoint{0, 0});
    probe.connect(peer);
    return probe.local().address;
}

void UdpSocket::notify(HWND window, UINT message) {
    if (WSAAsyncSelect(socket_, window, message, FD_READ) == SOCKET_ERROR) raiseSocketError(L"WSAAsyncSelect");
}

void UdpSocket::sendTo(const Ipv4Endpoint& to, const std::uint8_t* data, int size) {
    const sockaddr_in address = toSockaddr(to);
    if (sendto(socket_, reinterpret_cast<const char*>(data), size, 0, reinterpret_cast<const sockaddr*>(&address),
               sizeof address) == SOCKET_ERROR)
        raiseSocketError((L"cannot send to " + to.text()).c_str());
}

int UdpSocket::receiveFrom(std::uint8_t* buffer, int capacity, Ipv4Endpoint& from) {
    for (;;) {
        sockaddr_in address{};
        int size = sizeof address;
        const int received = recvfrom(socket_, reinterpret_cast<char*>(buffer), capacity, 0,
                                      reinterpret_cast<sockaddr*>(&address), &size);
        from = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
        if (received != SOCKET_ERROR) return received;
        switch (WSAGetLastError()) {
        case WSAEWOULDBLOCK: return -1;
        case WSAEMSGSIZE: return capacity + 1;
        // An earlier datagram of ours was refused somewhere: nothing to read.
        case WSAECONNRESET: continue;
        default: raiseSocketError(L"cannot receive");
        }
    }
}

}  // namespace host
