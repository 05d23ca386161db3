// The track objects' ".zm" models. Units are feet, y up, the ground at
// y = 0; each model's texture is one image whose regions the comments name
// (t = 0 is the image's top row).
//
// startgate.zm  the start-gate barrier: a plate hinged along the x axis
//               through the origin, lying flat toward +z (the riders' side)
//               in its fallen pose; the gate drop turns it about x, raising
//               it toward the riders before the start. Plate faces use the
//               whole of "startgate.ppm", edges and the hinge bar its left
//               strip.
// haybale.zm    a straw bale 3.5 x 1.5 x 1.8 ft on the ground: sides and top
//               the top half of the texture, the ends the bottom half.
// tree.zm       a conifer 17 ft tall: bark u 0..0.25, needles u 0.25..1;
//               tree_lod6.zm (from 64 ft) and tree_lod8.zm (from 256 ft) are
//               its lower-detail siblings.
// banner.zm     a 10 x 3 ft banner between two posts, facing +z and readable
//               from both sides; the cloth is the whole texture, the posts
//               its bottom-left corner.
#include <string>
#include <vector>

#include "tools/mkdata/mesh.h"
#include "tools/mkdata/mkdata.h"

static std::vector<MeshPart> start_gate()
{
    MeshPart plate;
    plate.shininess = 24;
    plate.specular[0] = plate.specular[1] = plate.specular[2] = 0.4;
    const Region edge = {0, 0, 0.05, 1};
    BoxRegions faces = mesh_all_faces(edge);
    faces.top = WHOLE;
    faces.bottom = WHOLE;
    // 3.2 ft across with its bar: one rider's place in a row of gates 3.3 ft
    // apart.
    mesh_box(plate, {-1.5, 0, 0.1}, {1.5, 0.12, 1.7}, faces);
    // The hinge bar along x at the plate's foot.
    mesh_tube(plate, {-1.6, 0.08, 0.08}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3.2, 0.08, 8, edge);
    return {plate};
}

static std::vector<MeshPart> hay_bale()
{
    MeshPart bale;
    bale.shininess = 4;
    bale.specular[0] = bale.specular[1] = bale.specular[2] = 0.05;
    const Region side = {0, 0, 1, 0.5}, end = {0, 0.5, 1, 1};
    BoxRegions faces = mesh_all_faces(side);
    faces.right = faces.left = end;
    mesh_box(bale, {-1.75, 0, -0.9}, {1.75, 1.5, 0.9}, faces);
    return {bale};
}

struct TreeDetail {
    int trunk_sides, cone_sides, cones;
};

static std::vector<MeshPart> tree(TreeDetail d)
{
    const Region bark = {0, 0, 0.25, 1}, needles = {0.25, 0, 1, 1};
    MeshPart trunk, crown;
    trunk.shininess = 4;
    trunk.specular[0] = trunk.specular[1] = trunk.specular[2] = 0.05;
    crown.shininess = 8;
    crown.specular[0] = crown.specular[1] = crown.specular[2] = 0.1;
    mesh_tube(trunk, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 4, 0.5, d.trunk_sides, bark);
    // Tiers from the widest up; fewer tiers draw one taller cone.
    const double tiers[3][3] = {{3, 4.5, 8}, {7, 3.5, 7}, {11, 2.2, 6}};
    if (d.cones == 1)
        mesh_cone(crown, {0, 3, 0}, 4.5, 14, d.cone_sides, needles);
    else
        for (int i = 0; i < d.cones; i++)
            mesh_cone(crown, {0, tiers[i][0], 0}, tiers[i][1], tiers[i][2], d.cone_sides, needles);
    return {trunk, crown};
}

static std::vector<MeshPart> banner()
{
    MeshPart cloth, posts;
    cloth.shininess = 6;
    cloth.specular[0] = cloth.specular[1] = cloth.specular[2] = 0.1;
    posts.shininess = 32;
    posts.specular[0] = posts.specular[1] = posts.specular[2] = 0.5;
    mesh_quad(cloth, {-5, 1.5, 0.02}, {10, 0, 0}, {0, 3, 0}, WHOLE);
    // The back shows the same picture the right way round.
    mesh_quad(cloth, {5, 1.5, -0.02}, {-10, 0, 0}, {0, 3, 0}, WHOLE);
    const Region corner = {0, 0.95, 0.05, 1};
    mesh_box(posts, {-5.25, 0, -0.125}, {-5, 5, 0.125}, mesh_all_faces(corner));
    mesh_box(posts, {5, 0, -0.125}, {5.25, 5, 0.125}, mesh_all_faces(corner));
    return {cloth, posts};
}

int mkdata_write_models(const std::string &out)
{
    const struct {
        const char *name;
        std::vector<MeshPart> parts;
    } models[] = {
        {"startgate.zm", start_gate()},
        {"haybale.zm", hay_bale()},
        {"tree.zm", tree({8, 12, 3})},
        {"tree_lod6.zm", tree({5, 7, 2})},
        {"tree_lod8.zm", tree({3, 5, 1})},
        {"banner.zm", banner()},
    };
    int ok = 1;
    for (const auto &m : models)
        ok = mkdata_write_file(out + "/" + m.name, mesh_zm_text(m.parts)) && ok;
    return ok;
}
