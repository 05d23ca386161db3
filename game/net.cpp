#include "game/net.h"

int g_net_socket = -1;
const char *g_net_server;
int g_net_client_id = NET_NONE;
int g_net_grid_slot = NET_NONE;
int g_net_server_tick;
int g_net_rider_tick[NET_SLOTS];
int g_net_start_delay;
const char *g_net_track_name;
int g_net_participants[NET_SLOTS];
