#include "assets/runtime.h"

// The values a default config derives, so code run before start-up (and
// tests) sees the same settings as a fresh install.
int g_verbose = 0;
float g_terrain_detail = 0.0025f; // 0.125 / ground detail 50
int g_ground_texture_size = 128;  // "128x128"
int g_ground_texture_reduction = 1; // 10 - 9 levels
int g_model_texture_reduction = 1;  // 10 - 9
float g_lod_scale = 1.0f;           // model detail 50
float g_lod_bias = 0.0f;
int g_no_vertex_arrays = 0;
int g_roost_frequency = 250;
float g_erode = 0.0f;
int g_learn_lines = 1;

int g_flat_shading = 0;
int g_editor_enabled = 0;
