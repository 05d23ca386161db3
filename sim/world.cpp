/*
 * Owns the physics world, its contact joint group and the race values that the gate step and other
 * simulation code read as globals. The setters overwrite clock, standings and finish tick, so
 * readers see whatever was stored last. world_create has to run before either handle is used;
 * world_destroy releases both and shuts ODE down, after which world_create can start it again.
 */
#include "sim/world.h"

#include <cmath>
#include <cstring>

#include "platform/log.h"

dWorldID g_world;
dJointGroupID g_contact_group;

SimClock g_sim_clock;
SimStandings g_sim_standings = {{}, 0, SIM_LAP_UNDECIDED};
int g_sim_finish_tick = -1;

static int s_ode_started;

void world_set_clock(int tick, int start_tick, int ready_tick)
{
    g_sim_clock.tick = tick;
    g_sim_clock.start_tick = start_tick;
    g_sim_clock.ready_tick = ready_tick;
}

void world_set_standings(const Bike *const *order, int count, int final_lap)
{
    count = count < 0 ? 0 : count > SIM_RIDER_SLOTS ? SIM_RIDER_SLOTS : count;
    // Clears every slot first, so entries past count are null instead of bikes left from a longer
    // order.
    memset(g_sim_standings.order, 0, sizeof g_sim_standings.order);
    for (int i = 0; i < count; i++)
        g_sim_standings.order[i] = order[i];
    g_sim_standings.count = count;
    g_sim_standings.final_lap = final_lap;
}

void world_set_finish_tick(int tick)
{
    g_sim_finish_tick = tick < 0 ? -1 : tick;
}

void world_contact_init(dContact *contact, int mode, double mu, double k, double c)
{
    memset(contact, 0, sizeof *contact);
    contact->surface.mode = mode;
    contact->surface.mu = mu;
    contact->surface.mu2 = mu;
    // Spring k and damping c become ODE's per-step softness: k = 0, c = 4 gives d = 4, soft_erp 0,
    // soft_cfm 0.25.
    double d = SIM_STEP * k + c;
    if (d > 0 && std::isfinite(d) && k >= 0 && c >= 0) {
        contact->surface.soft_erp = SIM_STEP * k / d;
        contact->surface.soft_cfm = 1 / d;
    } else {
        contact->surface.soft_erp = 0;
        contact->surface.soft_cfm = 1;
    }
}

int world_create()
{
    // ODE's tables must exist before the first world is made.
    if (!s_ode_started) {
        if (!dInitODE2(0)) {
            kora_log("Physics library failed to start\n");
            return 0;
        }
        s_ode_started = 1;
    }
    g_sim_finish_tick = -1;
    g_world = dWorldCreate();
    dWorldSetGravity(g_world, 0, -32, 0);
    g_contact_group = dJointGroupCreate(0);
    return 1;
}

void world_destroy_contact_group()
{
    if (g_contact_group)
        dJointGroupDestroy(g_contact_group);
    // Nulling the handle makes a repeated call do nothing.
    g_contact_group = 0;
}

void world_destroy()
{
    world_destroy_contact_group();
    if (g_world)
        dWorldDestroy(g_world);
    g_world = 0;
    // Closed only after the world is gone: ODE frees its shared tables here.
    if (s_ode_started)
        dCloseODE();
    s_ode_started = 0;
}
