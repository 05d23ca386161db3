// The race-server client's sockets: POSIX datagram sockets, with the host
// name lookup on a thread of its own so that the frame loop never waits on a
// name server. This and platform/host/ are the only files that include the
// system's socket headers.
#include "game/udp.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

static_assert(sizeof(sockaddr_in) <= sizeof(UdpAddress::bytes));

static const char *s_error_name; // of the last call, NULL = none

// One host name lookup. The thread holds a reference of its own, so an
// abandoned lookup (another name asked for, or cleanup) ends quietly.
struct UdpLookup {
    std::string host;
    std::atomic<int> state{UDP_RESOLVE_PENDING};
    in_addr address{};
};
static std::shared_ptr<UdpLookup> s_lookup;

static const char *error_name(int code)
{
    switch (code) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return nullptr;
    case EFAULT: return "WSAEFAULT";
    case EINVAL: return "WSAEINVAL";
    case EINPROGRESS:
    case EALREADY: return "WSAEINPROGRESS";
    case ENOTSOCK:
    case EBADF: return "WSAENOTSOCK";
    case EMSGSIZE: return "WSAEMSGSIZE";
    case EOPNOTSUPP: return "WSAEOPNOTSUPP";
    case ENETDOWN: return "WSAENETDOWN";
    case ENETRESET: return "WSAENETRESET";
    // A peer's "port unreachable" reaches a datagram socket as ECONNREFUSED
    // here and as a connection reset on the platform the names come from.
    case ECONNRESET:
    case ECONNREFUSED: return "WSAECONNRESET";
    case EISCONN: return "WSAEISCONN";
    case ESHUTDOWN:
    case EPIPE: return "WSAESHUTDOWN";
    case ETIMEDOUT: return "WSAETIMEDOUT";
    default: return "Programmer too lazy error";
    }
}

static void set_error(int code)
{
    s_error_name = error_name(code);
}

const char *udp_error_name()
{
    return s_error_name;
}

// The port text as "%d" reads it: blanks, a sign, digits, anything after
// them ignored. 0 when no digits come or the number leaves the int range.
static int read_port(const char *text, long long *port)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    int negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    if (*text < '0' || *text > '9')
        return 0;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > (long long)INT_MAX + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return 0;
    *port = value;
    return 1;
}

static void run_lookup(std::shared_ptr<UdpLookup> lookup)
{
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    int state = UDP_RESOLVE_FAILED;
    if (getaddrinfo(lookup->host.c_str(), nullptr, &hints, &found) == 0) {
        for (addrinfo *a = found; a; a = a->ai_next) {
            if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
                lookup->address = ((const sockaddr_in *)a->ai_addr)->sin_addr;
                state = UDP_RESOLVE_DONE;
                break;
            }
        }
        freeaddrinfo(found);
    }
    lookup->state.store(state, std::memory_order_release);
}

// The lookup's state for the host, starting one when none runs for it.
static int lookup_host(const std::string &host, in_addr *out)
{
    if (s_lookup && s_lookup->host == host) {
        int state = s_lookup->state.load(std::memory_order_acquire);
        if (state == UDP_RESOLVE_PENDING)
            return state;
        *out = s_lookup->address;
        s_lookup.reset(); // the next connection looks the name up afresh
        return state;
    }
    s_lookup.reset();
    try {
        auto lookup = std::make_shared<UdpLookup>();
        lookup->host = host;
        std::thread(run_lookup, lookup).detach();
        s_lookup = std::move(lookup);
    } catch (...) {
        return UDP_RESOLVE_FAILED;
    }
    return UDP_RESOLVE_PENDING;
}

int udp_resolve(UdpAddress *address, const char *text, int default_port)
{
    s_error_name = nullptr;
    memset(address, 0, sizeof *address);
    address->length = sizeof(sockaddr_in);
    if (!text)
        return UDP_RESOLVE_FAILED;
    std::string host = text;
    long long port = default_port;
    const char *colon = strrchr(text, ':');
    long long given;
    if (colon && read_port(colon + 1, &given)) {
        host.resize(colon - text);
        port = given;
    }
    port &= 0xffff;
    if (port == 0 || host.empty())
        return UDP_RESOLVE_FAILED;

    in_addr found;
    int state = UDP_RESOLVE_DONE;
    if (inet_pton(AF_INET, host.c_str(), &found) != 1)
        state = lookup_host(host, &found);
    if (state != UDP_RESOLVE_DONE)
        return state;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr = found;
    memcpy(address->bytes, &sa, sizeof sa);
    return UDP_RESOLVE_DONE;
}

int udp_open()
{
    s_error_name = nullptr;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        set_error(errno);
        return -1;
    }
    int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        set_error(errno);
        close(s);
        return -1;
    }
    return s;
}

int udp_send(int socket, const void *bytes, int length, const UdpAddress *address)
{
    s_error_name = nullptr;
    socklen_t size = (socklen_t)address->length;
    if (address->length < 0 || size > sizeof address->bytes || length < 0) {
        set_error(EINVAL);
        return -1;
    }
    ssize_t sent = sendto(socket, bytes, (size_t)length, MSG_NOSIGNAL,
                          (const sockaddr *)address->bytes, size);
    if (sent < 0) {
        set_error(errno);
        return -1;
    }
    return (int)sent;
}

int udp_receive(int socket, void *buffer, int size, UdpAddress *sender)
{
    s_error_name = nullptr;
    if (size < 0) {
        set_error(EINVAL);
        return -1;
    }
    for (;;) {
        socklen_t from_size = sizeof sender->bytes;
        memset(sender, 0, sizeof *sender);
        // MSG_TRUNC gives the datagram's whole length, so one that did not
        // fit is seen and dropped rather than read cut short.
        ssize_t n = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC,
                             (sockaddr *)sender->bytes, &from_size);
        if (n < 0) {
            set_error(errno);
            return -1;
        }
        if (n > size)
            continue;
        sender->length = (int32_t)from_size;
        return (int)n;
    }
}

void udp_close(int socket)
{
    if (socket >= 0)
        close(socket);
}

void udp_cleanup()
{
    s_lookup.reset();
}

static const sockaddr_in *ipv4(const UdpAddress *address)
{
    if (address->length < (int32_t)sizeof(sockaddr_in) ||
        address->length > (int32_t)sizeof address->bytes)
        return nullptr;
    const sockaddr_in *sa = (const sockaddr_in *)address->bytes;
    return sa->sin_family == AF_INET ? sa : nullptr;
}

int udp_address_equal(const UdpAddress *a, const UdpAddress *b)
{
    const sockaddr_in *x = ipv4(a), *y = ipv4(b);
    return x && y && x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
}

int udp_address_port(const UdpAddress *address)
{
    const sockaddr_in *sa = ipv4(address);
    return sa ? ntohs(sa->sin_port) : 0;
}
