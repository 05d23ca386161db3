// The race-server client's state as the rest of the game reads it. The client
// itself (connecting, the handshake, sending and applying rider states) fills
// these in; until it connects the game is offline: no socket, no client id,
// no grid slot, no server clock.
#pragma once
#include "game/netmsg.h" // NET_SLOTS, g_net_riders

// "None" in client-id and grid-slot variables.
constexpr int NET_NONE = NET_SLOTS;

// The datagram socket; -1 offline.
extern int g_net_socket;
// The server address text; NULL means no network activity at all.
extern const char *g_net_server;
// This player's client id (also its rider slot) and grid slot; NET_NONE when
// it has none (a client without a grid slot watches).
extern int g_net_client_id;
extern int g_net_grid_slot;
// Running estimate of the server's tick; 0 before the first server tick.
extern int g_net_server_tick;
// The race tick of the newest state applied to each rider slot.
extern int g_net_rider_tick[NET_SLOTS];

// The announced race: its start tick and track directory (interned).
extern int g_net_start_delay;
extern const char *g_net_track_name;
// The grid codes of a network race; race set-up given this list sets up a
// network race.
extern int g_net_participants[NET_SLOTS];
