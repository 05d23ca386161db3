// Triangle meshes read from ".zm" files: cached by name, with "_lod" siblings
// chosen by distance, optional bone skinning, drawn through display lists,
// vertex arrays or immediate mode, reflective parts environment-mapped.
#pragma once

struct DataStream;

// One mesh part. A model is the chain of its parts in file order; the first
// part also carries the model-level fields (generation, lower-detail chain).
struct Model {
    const char *name;        // stored behind the record; every part carries the file's name
    Model *next;             // next part of the same model
    int generation;          // first part of a cached model; 0 = permanent
    int reflective;          // part: reflective; first part: any part of the model is
    unsigned display_list;   // 0 = none
    int vertex_count;        // V
    int triangle_count;      // T
    int bone_count;          // B
    float specular[4];       // r, g, b, then 1 (normal part) or the reflectivity
    float shininess;         // -1 marks a reflective part
    float *positions;        // V x 3 current, then V x 3 rest when B > 0
    float *normals;          // likewise
    float *tangents;         // likewise
    float *texcoords;        // V x 2 (u, v)
    float *weights;          // V x B, NULL without bones
    int *triangles;          // T x 3 vertex indices, counter-clockwise
    float lod_distance;      // 0 for the base model
    Model *lod_next;         // next lower-detail model, in increasing distance
};

extern int g_model_generation;       // raised by race set-up before loading a track
extern int g_model_vertices_drawn;   // per-frame counters, reset by the scene
extern int g_model_triangles_drawn;
void model_reset_counters();
// Level-of-detail distance scale and bias ("Model Geometric Detail",
// "--lod-scale", "--lod-bias").
extern float g_lod_scale;
extern float g_lod_bias;
void model_set_lod_scale(float scale);
void model_set_lod_bias(float bias);
// "--novertexarrays": draw with immediate-mode calls.
extern int g_no_vertex_arrays;
void model_set_no_vertex_arrays(int off);

// The cached model of a name, read with its "_lod" siblings on a miss; NULL
// when the file cannot be read.
Model *model_load(const char *name);
// Uncached readers. model_read_part reads one part after the file header.
Model *model_read_file(const char *name);
Model *model_read_part(DataStream *stream, const char *name, int bone_count);

// Positions, the eye and bone positions are three floats; a rotation is nine
// floats, row-major (world = M x model). The eye and rotation serve the
// reflective drawing only; the level of detail always measures from g_camera.
void model_draw(Model *model, const float eye[3], const float position[3],
                const float rotation[9]);
void model_draw_skinned(Model *model, const float eye[3], const float position[3],
                        const float rotation[9], const float *bone_rest,
                        const float *bone_current, const float *bone_rotations,
                        int bone_count);
void model_draw_reflective(Model *model, const float eye[3], const float position[3],
                           const float rotation[9]);
void model_draw_reflective_skinned(Model *model, const float eye[3],
                                   const float position[3], const float rotation[9],
                                   const float *bone_rest, const float *bone_current,
                                   const float *bone_rotations, int bone_count);

// The model of the lower-detail chain drawn for an object at position.
Model *model_choose_lod(Model *model, const float position[3]);

// Recomputes a part's current arrays from its rest arrays; does nothing unless
// bone_count equals the part's bone count.
void model_skin_part(Model *part, const float *bone_rest, const float *bone_current,
                     const float *bone_rotations, int bone_count);
void model_compute_tangents(Model *part);
// Texture coordinates of a polar environment map for the given view (the
// fixed-function path of reflective parts).
void model_env_map_texcoords(Model *part, const float eye[3], const float position[3],
                             const float rotation[9]);

void model_draw_part_arrays(const Model *part);
void model_draw_part_immediate(const Model *part);
void model_draw_wireframe(const Model *part);
void model_write_pov_mesh2(const Model *part, DataStream *stream);

const char *model_name(const Model *model);
int model_has_reflective(const Model *model);

void model_free_parts(Model *first);   // a part chain with its display lists
void model_free(Model *model);         // parts and the lower-detail chain
void model_new_generation();           // race set-up loading a track
void model_purge();                    // drops cached models of an older generation
