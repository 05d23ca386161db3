#include "assets/runtime.h"

// The values before start-up derives them; those of a default config.
int g_verbose = 0;
float g_terrain_detail = 0.125f;
int g_ground_texture_size = 256;
int g_ground_texture_reduction = 0;
int g_model_texture_reduction = 0;
float g_lod_scale = 1.0f;
float g_lod_bias = 0.0f;
int g_no_vertex_arrays = 0;
int g_roost_frequency = 100;
float g_erode = 0.0f;
int g_learn_lines = 1;

int g_flat_shading = 0;
int g_practice_robots = 0;
int g_editor_enabled = 0;
int g_accurate_skip = 0;
int g_rotate_lineup = 0;
double g_net_fake_lag = 0.0;
double g_net_fake_loss = 0.0;
int g_print_orientation = 0;
