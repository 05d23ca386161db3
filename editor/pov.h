// POV-Ray export of the loaded track: "track.pov" in the per-user track
// folder, declarations only (no camera, lights or sky). It declares one mesh
// per distinct statue model, `statues` (a union of the placed statues with
// their textures), `billboards` (a union of calls of macros named after the
// billboards' textures, which the including scene provides) and `ground` (a
// height field over "track_height.png", written beside it from the current
// heights).
#pragma once

struct DataStream;

// The height image the ground reads, beside "track.pov".
constexpr const char POV_HEIGHT_IMAGE[] = "track_height.png";

// Writes "@" + g_track_dir + "/track.pov" and the height image from
// g_terrain, the statues and the billboards. 1 on success; else the reason is
// on the message line ("Can't open 'track.pov'") and any old export is kept.
// Sets nothing outside this module.
int pov_export();

// Writes the POV-Ray identifier made from a file name: without a leading '@',
// from its last '/' on (the slash included) and without the extension after
// that; '_' before a leading digit, every byte other than an ASCII letter or
// digit as '_'. A name that leaves nothing gives "_".
void pov_write_ident(DataStream *s, const char *name);
