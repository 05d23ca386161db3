// The race-server client: joins a race server over UDP, walks through its
// handshake to a race, sends the own rider's state every fourth tick and
// puts the other riders' states onto their bikes and into their snapshot
// rings, and keeps a small reliable channel (rider descriptions, chat, lap
// times, server options) each way. One connection at a time; everything runs
// on the game thread inside the simulation step, and no call waits.
//
// Offline (no server text) nothing here does anything: no socket, no client
// id, no grid slot, no server clock.
#pragma once
#include <cstdint>

#include "game/netmsg.h" // NET_SLOTS, g_net_riders
#include "game/udp.h"

// "None" in client-id and grid-slot variables.
constexpr int NET_NONE = NET_SLOTS;

enum NetState {
    NET_STATE_HELLO = 0,
    NET_STATE_CLIENT_INFO = 3,
    NET_STATE_TRACK_ACK = 5,
    NET_STATE_BIKE_ACK = 7,
    NET_STATE_START_ACK = 9,
    NET_STATE_RACING = 11,
    NET_STATE_RESTART_ACK = 14,
    NET_STATE_DISCONNECTING = 15,
};

// Disconnect messages sent without an answer before the client gives up.
constexpr int NET_DISCONNECT_TRIES = 5;
// A watching client shows the other riders this many ticks in the past.
constexpr int NET_HISTORY_DELAY = 127;
// Server ticks beyond this are refused, so the running estimate and the
// race clock never leave the int range (about 97 days of racing).
constexpr uint32_t NET_SERVER_TICK_MAX = 1u << 30;

// ---- What the rest of the game reads ----

// The datagram socket; -1 offline. "Online" means a socket is open.
extern int g_net_socket;
// The server address text being joined; NULL means no network activity.
extern const char *g_net_server;
extern NetState g_net_state;
// This player's client id (also its rider slot) and grid slot; NET_NONE when
// it has none (a client without a grid slot watches).
extern int g_net_client_id;
extern int g_net_grid_slot;
// Running estimate of the server's tick (the frame loop's time warp aims at
// it); 0 before the first server tick of a race.
extern int g_net_server_tick;
// Per rider slot: the race tick of the newest state applied, and the lag in
// ticks as the server measured it (the own entry: the measured round trip).
extern int g_net_rider_tick[NET_SLOTS];
extern int g_net_rider_lag[NET_SLOTS];

// The announced race: its id (0 = none yet), duration in ticks, laps, start
// tick and track directory (interned).
extern uint32_t g_net_race_id;
extern int g_net_race_ticks;
extern int g_net_race_laps;
extern int g_net_start_delay;
extern const char *g_net_track_name;
// The grid codes of a network race (GRID_HUMAN at the own id, GRID_NETWORK at
// every announced player's); race set-up given this list sets up a network
// race.
extern int g_net_participants[NET_SLOTS];
// The server's kind-13 value, stored only.
extern uint32_t g_net_server_value;

// ---- The driver ----

// Once per simulation step, before sim_tick: resolves and opens the socket
// when a server was named, receives and handles every pending datagram,
// resends the reliable head, paces the handshake and, racing, reports laps,
// sends the own state and changed rider details.
void net_tick();
// Reads and handles every pending datagram.
void net_receive_all();
// One datagram through the simulated lag and loss ("--fake-lag",
// "--fake-loss") when either is set; else udp_receive.
int net_recv(int socket, void *buffer, int size, UdpAddress *sender);

// ---- Connecting and leaving ----

// Starts joining the server named by the text ("host" or "host:port", the
// default port 19800): the next step resolves it and says hello. A
// connection already open is left first.
void net_connect(const char *server);
// The server password (from the command line), or NULL. It only ever goes
// out as the client info's proof; it is never logged, shown or saved.
void net_set_password(const char *password);
// Back to offline: the socket closed, every value of the connection cleared,
// both reliable queues and the held datagrams freed.
void net_reset();
// With a socket open, one disconnect message ("Disconnecting\n") and then
// offline: when an offline race starts and at shutdown.
void net_leave();
// The Multiplayer screen's Disconnect: the client says goodbye until the
// server answers (at most NET_DISCONNECT_TRIES times); before the welcome
// it is offline at once ("Disconnected\n").
void net_disconnect();

// ---- Messages the menus and the console send ----

// The Multiplayer screen's Request Restart: one restart request when racing
// ("Requesting restart\n"). 1 when it went out.
int net_request_restart();
// Chat: the first NET_CHAT_MAX characters of the line queued on the reliable
// channel. 0 when no socket is open.
int net_queue_chat(const char *line);
// The local rider's description changed (the Bike Setup screen): it goes to
// the server once that screen and the list chooser are closed.
void net_mark_info_dirty();
extern int g_net_info_dirty;

// The client info message; "Sending client info\n" when it went out.
void net_send_client_info();
// The own state message, when this client rides (a grid slot, a client id,
// its bike) and the race tick is a multiple of 4.
void net_send_state();

// A server's lap times (the NET_REL_LAP_TIMES payload): each crossing of
// another rider of this race within the course goes into that bike's gate
// log and moves its next gate on; then the standings.
void net_apply_lap_times(const uint8_t *payload, int length);

// ---- The frame loop ----

// The online frame advance stretched toward the server's clock: slower when
// ahead of it, faster when behind (much faster before the start).
double net_stretch_advance(double dt);
