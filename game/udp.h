// The datagram sockets of the race-server client: resolving the server's
// address, a non-blocking IPv4 socket, single datagrams, and the short error
// name of the last failed call for the caller to show. Nothing here prints.
#pragma once
#include <cstdint>

// A peer address: the socket address's length in bytes (16 for IPv4) and the
// socket address itself (family, port in network order, four address bytes).
struct UdpAddress {
    int32_t length;
    alignas(8) uint8_t bytes[32];
};

// udp_resolve's results. A host name is looked up on a thread of its own, so
// the first call for it returns UDP_RESOLVE_PENDING at once; the caller asks
// again with the same text on later frames until the answer is there.
enum UdpResolveResult {
    UDP_RESOLVE_FAILED = 0,
    UDP_RESOLVE_DONE = 1,
    UDP_RESOLVE_PENDING = 2,
};

// "host" or "host:port": the part after the last colon is a decimal port when
// it reads as one (its low 16 bits), else the whole text is the host and the
// default port applies. A port of 0, given or default, is refused. A dotted
// IPv4 address is done at once; a name gives PENDING until its lookup ends
// (the first IPv4 address is taken). The address record is zeroed first.
int udp_resolve(UdpAddress *address, const char *text, int default_port);

// A new non-blocking IPv4 datagram socket, or -1 with the error name set.
int udp_open();
// One datagram; bytes sent, or -1 (a send that would block leaves no name).
int udp_send(int socket, const void *bytes, int length, const UdpAddress *address);
// One datagram into the buffer with its sender; its length, or -1. -1 with no
// error name means nothing is pending. A datagram longer than size is dropped
// unread and the next one is taken.
int udp_receive(int socket, void *buffer, int size, UdpAddress *sender);
void udp_close(int socket);
// Ends the socket layer at shutdown; a lookup still running is abandoned.
void udp_cleanup();

// The error name of the last resolve, open, send or receive ("WSAEINVAL" ...),
// or NULL when it succeeded or failed without one.
const char *udp_error_name();

// 1 when both are the same IPv4 family, port and address.
int udp_address_equal(const UdpAddress *a, const UdpAddress *b);
// The port in host order; 0 for a record that holds no IPv4 address.
int udp_address_port(const UdpAddress *address);
