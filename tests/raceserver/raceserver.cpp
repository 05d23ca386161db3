// A race server on loopback to run the game against, by hand or from a test:
// the tests' own server ticking 128 times a second in real time, with riders
// of its own that ride round a script of packed states. Nothing of the game
// is in it.
//
//   raceserver [--port N] [--track DIR] [--hash HEX40] [--laps N]
//              [--first-tick T] [--start-tick T] [--script FILE] [--chat TEXT]
//              [--seconds S] [--until-empty]
//
// The script's lines: "bot SLOT BIKE NUMBER NAME" makes a rider in a slot;
// "state SLOT HEX78" adds a packed state to that rider's round, one state
// every fourth tick, played over and over. "--first-tick" is the server's
// tick at open (1 unless told), "--start-tick" the race's start on that
// clock. "--chat" greets every client that starts racing. "--until-empty"
// ends the run once a client has left and none is left. What happens goes to
// standard output, a line each:
//
//   port N                    listening
//   started SLOT              a client acknowledged the start
//   racing SLOT               a client has sent states for two seconds
//   left SLOT disconnect=D hellos=H states=N state_tick=T server_tick=S state=HEX
//                             a client went (D: it said so); its last state
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/race_server.h"

namespace {

volatile sig_atomic_t s_stop;

void on_stop(int)
{
    s_stop = 1;
}

constexpr int TICKS_PER_SECOND = 128;
constexpr int STATE_INTERVAL = 4;
// Message kinds counted in a client's report.
constexpr int KIND_HELLO = 0, KIND_STATE = 11;

struct Bot {
    int slot;
    std::vector<std::vector<uint8_t>> states;
};

// What the server knew of a client before it forgot it.
struct Seen {
    int present = 0;
    int started = 0;
    int racing = 0;
    uint32_t first_state_tick = 0;
    RsRider last;
};

Bot *bot_of(std::vector<Bot> &bots, int slot)
{
    for (Bot &b : bots)
        if (b.slot == slot)
            return &b;
    return nullptr;
}

int read_script(const char *name, RaceServer *server, std::vector<Bot> *bots)
{
    std::ifstream in(name);
    if (!in) {
        fprintf(stderr, "raceserver: can't read '%s'\n", name);
        return 0;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        std::istringstream words(line);
        std::string what, bike, plate, hex, name_word, rider_name;
        int slot = -1;
        words >> what >> slot;
        if (what.empty() || what[0] == '#')
            continue;
        if (what == "bot" && (words >> bike >> plate)) {
            while (words >> name_word)
                rider_name += (rider_name.empty() ? "" : " ") + name_word;
            if (race_server_add_bot(server, slot, bike + "\n" + plate + "\n" + rider_name)) {
                bots->push_back({slot, {}});
                continue;
            }
        } else if (what == "state" && (words >> hex)) {
            std::vector<uint8_t> state(RS_STATE_BYTES);
            Bot *bot = bot_of(*bots, slot);
            if (bot && race_server_read_hex(hex, state.data(), state.size())) {
                bot->states.push_back(state);
                continue;
            }
        }
        fprintf(stderr, "raceserver: %s:%d: bad line\n", name, number);
        return 0;
    }
    return 1;
}

void report(RaceServer *server, Seen seen[RS_SLOTS], int disconnects_before, const char *chat)
{
    for (int slot = 0; slot < RS_SLOTS; slot++) {
        const RsRider &r = server->riders[slot];
        Seen &s = seen[slot];
        if (r.kind == RS_CLIENT) {
            s.present = 1;
            s.last = r;
            if (r.phase == RS_STARTED && !s.started) {
                s.started = 1;
                printf("started %d\n", slot);
                if (chat)
                    race_server_chat(server, slot, chat);
            }
            if (r.has_state && !s.first_state_tick)
                s.first_state_tick = r.state_tick ? r.state_tick : 1;
            if (!s.racing && s.first_state_tick &&
                r.state_tick >= s.first_state_tick + 2 * TICKS_PER_SECOND) {
                s.racing = 1;
                printf("racing %d\n", slot);
            }
        } else if (s.present) {
            printf("left %d disconnect=%d hellos=%d states=%d state_tick=%u server_tick=%u "
                   "state=%s\n",
                   slot, server->disconnects > disconnects_before, s.last.received[KIND_HELLO],
                   s.last.received[KIND_STATE], s.last.state_tick, server->tick,
                   race_server_hex(s.last.state, RS_STATE_BYTES).c_str());
            s = Seen();
        }
    }
    fflush(stdout);
}

int clients(const RaceServer *server)
{
    int n = 0;
    for (const RsRider &r : server->riders)
        n += r.kind == RS_CLIENT;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    RsConfig config;
    const char *script = nullptr, *chat = nullptr;
    double seconds = 0;
    int until_empty = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--until-empty") {
            until_empty = 1;
            continue;
        }
        if (!v) {
            fprintf(stderr, "raceserver: '%s' wants a value\n", a.c_str());
            return 2;
        }
        i++;
        if (a == "--port")
            config.port = atoi(v);
        else if (a == "--track")
            config.track = v;
        else if (a == "--hash" && race_server_read_hex(v, config.track_hash, 20))
            continue;
        else if (a == "--laps")
            config.laps = atoi(v);
        else if (a == "--first-tick")
            config.first_tick = (uint32_t)atol(v);
        else if (a == "--start-tick")
            config.start_tick = atoi(v);
        else if (a == "--script")
            script = v;
        else if (a == "--chat")
            chat = v;
        else if (a == "--seconds")
            seconds = atof(v);
        else {
            fprintf(stderr, "raceserver: bad option '%s'\n", a.c_str());
            return 2;
        }
    }

    static RaceServer server;
    if (!race_server_open(&server, config)) {
        fprintf(stderr, "raceserver: can't open a socket\n");
        return 1;
    }
    std::vector<Bot> bots;
    if (script && !read_script(script, &server, &bots))
        return 1;
    signal(SIGINT, on_stop);
    signal(SIGTERM, on_stop);
    printf("port %d\n", server.port);
    fflush(stdout);

    static Seen seen[RS_SLOTS];
    int left = 0;
    auto step = std::chrono::nanoseconds(1000000000 / TICKS_PER_SECOND);
    auto start = std::chrono::steady_clock::now(), next = start;
    while (!s_stop) {
        int disconnects = server.disconnects;
        race_server_poll(&server);
        left |= server.disconnects > disconnects;
        report(&server, seen, disconnects, chat);
        uint32_t tick = server.tick + 1;
        for (const Bot &b : bots)
            if (tick % STATE_INTERVAL == 0 && !b.states.empty()) {
                size_t k = (tick / STATE_INTERVAL) % b.states.size();
                race_server_set_state(&server, b.slot, tick, b.states[k].data());
            }
        race_server_tick(&server);
        if (until_empty && left && !clients(&server))
            break;
        if (seconds > 0 && std::chrono::steady_clock::now() - start >
                               std::chrono::duration<double>(seconds))
            break;
        next += step;
        std::this_thread::sleep_until(next);
    }
    race_server_close(&server);
    return 0;
}
