// Runtime settings: derived at start-up from the settings (config_derive_runtime)
// and then overridden by the command line; read by the lower layers, which
// cannot see the settings store itself.
#pragma once

extern int g_verbose;                  // 0; 1 "--debug", 2 "--super-debug"
extern float g_terrain_detail;         // geometric error scale of the terrain mesh
extern int g_ground_texture_size;      // ground texture side in texels
extern int g_ground_texture_reduction; // ground texture levels dropped, 0..10
extern int g_model_texture_reduction;  // model texture levels dropped, 0..10
extern float g_lod_scale;              // model level-of-detail distance scale
extern float g_lod_bias;               // model level-of-detail distance bias
extern int g_no_vertex_arrays;         // "--novertexarrays"
extern int g_roost_frequency;          // roost tries per wheel per tick, in percent
extern float g_erode;                  // "--erode" factor, 0..1
extern int g_learn_lines;              // 0 with "--nolearn"

// Set only by the command line.
extern int g_flat_shading;             // "--fugly"
extern int g_editor_enabled;           // "--editor"
