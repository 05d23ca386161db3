// What a bike is drawn and collides with: the seven shape instances, the four
// skins with their normal and specular maps, the part models (a skin may
// choose variant models by its name; a missing variant or resource falls back
// to the model's own skin set) and the number plate texture. Textures and
// models are made only where a GL context exists; shapes always load.
#pragma once

struct Bike;
struct BikeModel;
struct Model;

// Loads every resource of a new bike made from model m into b. Skin names may
// be NULL; each is first passed through bike_skin_accept.
void bike_load_resources(Bike *b, const BikeModel *m, const char *number, const char *rider_skin,
                         const char *head_skin, const char *bike_skin, const char *wheels_skin);
// Releases what the bike owns of them: the shape instances and the plate texture.
void bike_free_resources(Bike *b);

// A skin name the bike may use: an "@" name without "..", that passes the
// confinement check and that the catalogue holds. Else NULL (the model's own
// skin), so names from demo headers and the race server open nothing else.
const char *bike_skin_accept(const char *name);

// A part model for a skin: its variant when the skin names one, else the
// plain model; NULL with a warning line (when warn) when nothing loads.
Model *bike_load_part_model(const char *model_name, const char *skin_name, int warn);
// The variant name a skin selects: for "@crf250_frame.zm" and
// "@crf250-red-team.png", "@crf250_frame-red" + suffix. NULL when the model
// name has no extension or the skin's file name lacks two '-'. free() it.
char *bike_skin_variant_name(const char *model_name, const char *skin_name, const char *suffix);
// name without tail, then suffix, when name ends with tail; else NULL. free() it.
char *bike_replace_suffix(const char *name, const char *tail, const char *suffix);
// The first of the skin's and then the second name's "_norm" (or "_spec")
// ".seq", ".png", ".ppm" companions that loads; 0 when none does, or when
// the shader path lacks the texture units for it (2 for normal maps, 3 for
// specular maps).
unsigned bike_load_normal_map(const char *skin_name, const char *second_name);
unsigned bike_load_specular_map(const char *skin_name, const char *second_name);
