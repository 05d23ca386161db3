// The five GLSL programs of the shader path, in fixed slots, compiled through
// the ARB shader-object calls.
#pragma once

enum {
    SHADER_FIXED = 0,          // no program
    SHADER_LIT = 1,            // "lit": per-pixel lighting with fog
    SHADER_ENV = 2,            // "env": environment map
    SHADER_NORM_LIT = 3,       // "norm_lit"
    SHADER_NORM_ENV = 4,       // "norm_env"
    SHADER_NORM_SPEC_LIT = 5,  // "norm_spec_lit": with a specular map
    SHADER_SLOTS = 6
};

extern unsigned g_shader_programs[SHADER_SLOTS];  // slot 0 always 0
extern unsigned g_shader_vertex[SHADER_SLOTS];
extern unsigned g_shader_fragment[SHADER_SLOTS];
extern int g_shader_current;       // the slot in use
extern int g_shader_switches;      // program switches this frame, reset by the scene
void shader_reset_counters();
extern int g_shader_envmat_loc[2]; // "envmat" of slots 2 and 4; -1 until looked up

// Compiles the five programs when both shader flags are set; 1 on success.
// On failure the programs are gone and the shader flags are cleared.
int shader_init();
int shader_compile_program(int slot, const char *vertex_source,
                           const char *fragment_source, const char *name);
// Makes slot 0..5 current unless it already is (one switch); others ignored.
void shader_use(int slot);
// Loads a row-major 3x3 rotation into "envmat" of slots 2 and 4, then slot 0.
void shader_set_env_matrix(const float m[9]);
unsigned shader_program(int slot);  // handle of slot 1..5, else 0
void shader_delete_all();
