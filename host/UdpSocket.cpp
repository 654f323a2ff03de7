#include "UdpSocket.h"

#include "error.h"

#include <ws2tcpip.h>

namespace host {

namespace {

// The descriptions Windows gives the failures a UDP port can meet, for a
// system whose message table has none for them (Wine's has few).
const wchar_t* winsockDescription(int error) {
    switch (error) {
    case WSAEACCES: return L"An attempt was made to access a socket in a way forbidden by its access permissions.";
    case WSAEINVAL: return L"An invalid argument was supplied.";
    case WSAEMSGSIZE:
        return L"A message sent on a datagram socket was larger than the internal message buffer or some other "
               L"network limit, or the buffer used to receive a datagram into was smaller than the datagram itself.";
    case WSAEADDRINUSE: return L"Only one usage of each socket address (protocol/network address/port) is normally permitted.";
    case WSAEADDRNOTAVAIL: return L"The requested address is not valid in its context.";
    case WSAENETDOWN: return L"A socket operation encountered a dead network.";
    case WSAENETUNREACH: return L"A socket operation was attempted to an unreachable network.";
    case WSAEHOSTUNREACH: return L"A socket operation was attempted to an unreachable host.";
    case WSAECONNRESET: return L"An existing connection was forcibly closed by the remote host.";
    case WSAENOBUFS:
        return L"An operation on a socket could not be performed because the system lacked sufficient buffer space or "
               L"because a queue was full.";
    case WSAEMFILE: return L"Too many open sockets.";
    case WSANOTINITIALISED: return L"Either the application has not called WSAStartup, or WSAStartup failed.";
    default: return nullptr;
    }
}

}  // namespace

std::wstring describeSocketError(int error) {
    const HRESULT code = HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    std::wstring text = platform::systemMessage(code);
    if (text.empty()) {
        if (const wchar_t* known = winsockDescription(error)) text = known;
    }
    return text.empty() ? platform::messageOf(code) : text;
}

void raiseSocketError(const wchar_t* what) { raiseSocketError(what, WSAGetLastError()); }

void raiseSocketError(const wchar_t* what, int error) {
    throw platform::Error(HRESULT_FROM_WIN32(static_cast<DWORD>(error)), std::wstring(what) + L": " + describeSocketError(error));
}

WinsockSession::WinsockSession() {
    WSADATA data{};
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
        throw platform::Error(HRESULT_FROM_WIN32(static_cast<DWORD>(error)), L"Winsock: " + describeSocketError(error));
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

UdpSocket::UdpSocket(const Ipv4Endpoint& local, Sharing sharing) : socket_(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
    if (!socket_) raiseSocketError(L"cannot open a UDP socket");
    const BOOL on = TRUE;
    const sockaddr_in address = toSockaddr(local);
    const bool shared = sharing == Sharing::shared;
    if ((shared && setsockopt(get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) ==
                       SOCKET_ERROR) ||
        bind(get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        const std::wstring what = L"cannot bind to " + local.text();
        // What a port that another program keeps to itself answers, and
        // one in a range the system has excluded (for its virtual networks).
        if (error == WSAEACCES)
            throw platform::Error(HRESULT_FROM_WIN32(static_cast<DWORD>(error)),
                                  what + L": another program holds this port without sharing it, or the system "
                                         L"reserves it (" +
                                      describeSocketError(error) + L")");
        raiseSocketError(what.c_str(), error);
    }
}

Ipv4Endpoint UdpSocket::local() const {
    sockaddr_in address{};
    int size = sizeof address;
    if (getsockname(get(), reinterpret_cast<sockaddr*>(&address), &size) == SOCKET_ERROR)
        raiseSocketError(L"getsockname");
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

void UdpSocket::allowBroadcast() {
    const BOOL on = TRUE;
    if (setsockopt(get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR)
        raiseSocketError(L"SO_BROADCAST");
}

void UdpSocket::joinGroup(std::uint32_t group) {
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = htonl(group);
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&membership),
                   sizeof membership) == SOCKET_ERROR)
        raiseSocketError((L"cannot join the multicast group " + ipv4Text(group)).c_str());
}

void UdpSocket::loopMulticast() {
    const DWORD value = 1;
    if (setsockopt(get(), IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&value), sizeof value) ==
        SOCKET_ERROR)
        raiseSocketError(L"IP_MULTICAST_LOOP");
}

void UdpSocket::connect(const Ipv4Endpoint& peer) {
    const sockaddr_in address = toSockaddr(peer);
    if (::connect(get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
        raiseSocketError((L"cannot connect to " + peer.text()).c_str());
}

std::uint32_t localAddressToward(const Ipv4Endpoint& peer) {
    // Connecting a datagram socket only picks the route.
    UdpSocket probe(Ipv4Endpoint{0, 0});
    probe.connect(peer);
    return probe.local().address;
}

void UdpSocket::notify(HWND window, UINT message) {
    if (WSAAsyncSelect(get(), window, message, FD_READ) == SOCKET_ERROR) raiseSocketError(L"WSAAsyncSelect");
}

void UdpSocket::sendTo(const Ipv4Endpoint& to, const std::uint8_t* data, int size) {
    const sockaddr_in address = toSockaddr(to);
    if (sendto(get(), reinterpret_cast<const char*>(data), size, 0, reinterpret_cast<const sockaddr*>(&address),
               sizeof address) == SOCKET_ERROR)
        raiseSocketError((L"cannot send to " + to.text()).c_str());
}

int UdpSocket::receiveFrom(std::uint8_t* buffer, int capacity, Ipv4Endpoint& from) {
    for (;;) {
        sockaddr_in address{};
        int size = sizeof address;
        const int received = recvfrom(get(), reinterpret_cast<char*>(buffer), capacity, 0,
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
