// The socket layer on loopback: resolving server texts, datagrams both ways
// with their senders, the error names of real failures, and the sender
// comparison the client's spoofing check rests on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "game/udp.h"

namespace {

// Asks again, as the frame loop would, until the lookup has an answer.
int resolve_wait(UdpAddress *address, const char *text, int default_port)
{
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int r;
    while ((r = udp_resolve(address, text, default_port)) == UDP_RESOLVE_PENDING &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return r;
}

std::string ip_of(const UdpAddress &a)
{
    const sockaddr_in *sa = (const sockaddr_in *)a.bytes;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text);
    return text;
}

// A plain socket on 127.0.0.1 standing in for a server.
struct Peer {
    int fd = -1;
    int port = 0;
    Peer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof sa;
        bind(fd, (sockaddr *)&sa, sizeof sa);
        getsockname(fd, (sockaddr *)&sa, &size);
        port = ntohs(sa.sin_port);
    }
    ~Peer() { close(fd); }
    UdpAddress address() const
    {
        UdpAddress a;
        EXPECT_EQ(udp_resolve(&a, ("127.0.0.1:" + std::to_string(port)).c_str(), 1),
                  UDP_RESOLVE_DONE);
        return a;
    }
    // Waits for one datagram; its bytes and the sender's port.
    std::string receive(int *from_port = nullptr)
    {
        char buffer[4096];
        sockaddr_in from = {};
        socklen_t size = sizeof from;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, (sockaddr *)&from, &size);
        if (from_port)
            *from_port = ntohs(from.sin_port);
        return n < 0 ? std::string("<none>") : std::string(buffer, (size_t)n);
    }
    void send(int to_port, const std::string &bytes)
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)to_port);
        sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr *)&to, sizeof to);
    }
};

// The socket's own port, once a send has bound it.
int local_port(int s)
{
    sockaddr_in sa = {};
    socklen_t size = sizeof sa;
    getsockname(s, (sockaddr *)&sa, &size);
    return ntohs(sa.sin_port);
}

// A datagram to arrive on a non-blocking socket: loopback delivers at once,
// but the receive must not be asked before the send has gone through.
int receive_wait(int s, void *buffer, int size, UdpAddress *sender)
{
    for (int i = 0; i < 2000; i++) {
        int n = udp_receive(s, buffer, size, sender);
        if (n >= 0 || udp_error_name())
            return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

} // namespace

TEST(Udp, ServerTextsGivePortsOrAreRefused)
{
    struct Case {
        const char *text;
        int default_port;
        int result;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:20000", 19800, UDP_RESOLVE_DONE, 20000},
        {"127.0.0.1", 19800, UDP_RESOLVE_DONE, 19800},
        {"10.1.2.3:20000junk", 19800, UDP_RESOLVE_DONE, 20000}, // read as "%d" reads
        {"127.0.0.1:70000", 19800, UDP_RESOLVE_DONE, 4464},      // low 16 bits
        {"127.0.0.1: 21", 19800, UDP_RESOLVE_DONE, 21},
        // Port 0, given, wrapped or default, has no server behind it.
        {"127.0.0.1:0", 19800, UDP_RESOLVE_FAILED, 0},
        {"127.0.0.1:65536", 19800, UDP_RESOLVE_FAILED, 0},
        {"127.0.0.1", 0, UDP_RESOLVE_FAILED, 0},
        {"", 19800, UDP_RESOLVE_FAILED, 0},
        {":20000", 19800, UDP_RESOLVE_FAILED, 0},
        // Not a port after the last colon: the whole text is the host name.
        {"127.0.0.1:x", 19800, UDP_RESOLVE_FAILED, 0},
        {"127.0.0.1:99999999999", 19800, UDP_RESOLVE_FAILED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        UdpAddress a;
        memset(&a, 0xee, sizeof a);
        ASSERT_EQ(resolve_wait(&a, c.text, c.default_port), c.result);
        EXPECT_EQ(a.length, 16);
        EXPECT_EQ(udp_address_port(&a), c.port);
        if (c.result == UDP_RESOLVE_DONE) {
            EXPECT_EQ(ip_of(a), std::string(c.text).substr(0, std::string(c.text).find(':')));
        }
    }
    EXPECT_EQ(udp_error_name(), nullptr); // a failed resolve has no error name
}

TEST(Udp, NameLookupAnswersOnALaterCallWithoutWaiting)
{
    UdpAddress a, b;
    // The first call only starts the lookup, however fast the name is found.
    EXPECT_EQ(udp_resolve(&a, "localhost:20000", 19800), UDP_RESOLVE_PENDING);
    ASSERT_EQ(resolve_wait(&a, "localhost:20000", 19800), UDP_RESOLVE_DONE);
    ASSERT_EQ(udp_resolve(&b, "127.0.0.1:20000", 19800), UDP_RESOLVE_DONE);
    EXPECT_TRUE(udp_address_equal(&a, &b));
    // Done once, the next connection looks the name up afresh.
    EXPECT_EQ(udp_resolve(&a, "localhost", 19800), UDP_RESOLVE_PENDING);
    ASSERT_EQ(resolve_wait(&a, "localhost", 19800), UDP_RESOLVE_DONE);
    EXPECT_EQ(udp_address_port(&a), 19800);

    // A lookup left running by another name or by the cleanup ends unseen.
    EXPECT_EQ(udp_resolve(&a, "localhost", 19800), UDP_RESOLVE_PENDING);
    EXPECT_EQ(udp_resolve(&a, "no-such-host.invalid", 19800), UDP_RESOLVE_PENDING);
    udp_cleanup();
    EXPECT_EQ(resolve_wait(&a, "no-such-host.invalid", 19800), UDP_RESOLVE_FAILED);
    EXPECT_EQ(resolve_wait(&a, "localhost:7", 19800), UDP_RESOLVE_DONE);
    EXPECT_EQ(udp_address_port(&a), 7);
}

TEST(Udp, DatagramsGoBothWaysWithTheirSender)
{
    Peer server, stranger;
    int s = udp_open();
    ASSERT_GE(s, 0);
    char buffer[1024];
    UdpAddress from;
    // Nothing pending: -1 at once, and no error name.
    EXPECT_EQ(udp_receive(s, buffer, 1023, &from), -1);
    EXPECT_EQ(udp_error_name(), nullptr);

    UdpAddress to = server.address();
    EXPECT_EQ(udp_send(s, "\x00hello", 6, &to), 6);
    int client_port = 0;
    EXPECT_EQ(server.receive(&client_port), std::string("\x00hello", 6));
    EXPECT_EQ(client_port, local_port(s));

    server.send(client_port, std::string("\x02welcome", 8));
    ASSERT_EQ(receive_wait(s, buffer, 1023, &from), 8);
    EXPECT_EQ(std::string(buffer, 8), std::string("\x02welcome", 8));
    EXPECT_EQ(from.length, 16);
    EXPECT_TRUE(udp_address_equal(&from, &to));

    // Another sender on the same host: a different port, not the server.
    stranger.send(client_port, "x");
    ASSERT_EQ(receive_wait(s, buffer, 1023, &from), 1);
    EXPECT_FALSE(udp_address_equal(&from, &to));
    EXPECT_EQ(udp_address_port(&from), stranger.port);

    // One that does not fit is dropped whole; the next one is read.
    server.send(client_port, std::string(2000, 'b'));
    server.send(client_port, "small");
    ASSERT_EQ(receive_wait(s, buffer, 1023, &from), 5);
    EXPECT_EQ(std::string(buffer, 5), "small");
    server.send(client_port, std::string(1023, 'c'));
    EXPECT_EQ(receive_wait(s, buffer, 1023, &from), 1023);
    udp_close(s);
}

TEST(Udp, FailedCallsNameTheirError)
{
    Peer server;
    UdpAddress to = server.address();
    int s = udp_open();
    ASSERT_GE(s, 0);
    std::vector<char> huge(70000, 'x');
    EXPECT_EQ(udp_send(s, huge.data(), (int)huge.size(), &to), -1);
    EXPECT_STREQ(udp_error_name(), "WSAEMSGSIZE");
    // The next call that works clears the name.
    EXPECT_EQ(udp_send(s, "ok", 2, &to), 2);
    EXPECT_EQ(udp_error_name(), nullptr);
    udp_close(s);

    // A descriptor that is no socket, and none at all.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    char buffer[16];
    UdpAddress from;
    for (int fd : {pipe_ends[0], -1}) {
        EXPECT_EQ(udp_send(fd, "ok", 2, &to), -1);
        EXPECT_STREQ(udp_error_name(), "WSAENOTSOCK");
        EXPECT_EQ(udp_receive(fd, buffer, sizeof buffer, &from), -1);
        EXPECT_STREQ(udp_error_name(), "WSAENOTSOCK");
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(Udp, AddressesAreEqualOnlyInFamilyPortAndAddress)
{
    UdpAddress base;
    ASSERT_EQ(udp_resolve(&base, "127.0.0.1:5000", 1), UDP_RESOLVE_DONE);
    struct Case {
        const char *what;
        void (*change)(UdpAddress *);
        bool equal;
    };
    const Case cases[] = {
        {"same", [](UdpAddress *) {}, true},
        {"port", [](UdpAddress *a) { ((sockaddr_in *)a->bytes)->sin_port = htons(5001); }, false},
        {"address",
         [](UdpAddress *a) { ((sockaddr_in *)a->bytes)->sin_addr.s_addr = htonl(0x7f000002); },
         false},
        {"family", [](UdpAddress *a) { ((sockaddr_in *)a->bytes)->sin_family = AF_UNIX; }, false},
        {"length", [](UdpAddress *a) { a->length = 0; }, false},
        // Bytes past the IPv4 address are not part of it.
        {"padding", [](UdpAddress *a) { a->bytes[12] = 0x55; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UdpAddress other = base;
        c.change(&other);
        EXPECT_EQ(udp_address_equal(&base, &other) == 1, c.equal);
        EXPECT_EQ(udp_address_equal(&other, &base) == 1, c.equal);
    }
}
