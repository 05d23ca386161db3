#include "sim/world.h"

#include "platform/log.h"

dWorldID g_world;
dJointGroupID g_contact_group;

static int s_ode_started;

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
    g_world = dWorldCreate();
    dWorldSetGravity(g_world, 0, -32, 0);
    g_contact_group = dJointGroupCreate(0);
    return 1;
}

void world_destroy_contact_group()
{
    if (g_contact_group)
        dJointGroupDestroy(g_contact_group);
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
