// bike_art.h -- the pieces the bike art modules share.
//
// Owns: the description of one asset stem (which catalogue record it
// takes its geometry from, its make, engine kind and styling), the layout
// of the 512 x 512 paint texture (named pixel regions that the models map
// their parts onto and the painter fills), the colour schemes of the makes
// and the outlines of the shrouds, side panels and side number plates,
// which the models and the painter must agree on.  Also the mesh helpers
// the part builders use beyond jm_writer.h: grids with computed normals,
// swept tubes, hexahedra, flat rings and plates.
// Needs: the bike catalogue (stock geometry), jm_writer.h, paint.h.
// Promises: plain arithmetic in a fixed order, so the same stem gives the
// same model and texture every run.
//
// Bike space is the catalogue's build pose: x to the rider's right, y up,
// z rearward, the ground at y = 0.  Every part is built there and moved
// into its body's frame (minus the body's centre) when it is finished.
#pragma once

#include <string>
#include <vector>

#include "base/vec.h"
#include "bike/catalogue.h"
#include "jm_writer.h"
#include "paint.h"

// ---- stems

enum bike_make { make_red, make_green, make_yellow, make_blue, make_orange };

struct bike_stem {
    std::string stem;           // asset stem, e.g. "crf450v2013"
    const bike_model* model;    // first catalogue record using the stem
    bike_make make;             // colours, and the orange make's steel frame
    bool two_stroke;            // "250" and "125" classes: expansion chamber
    bool recent;                // the 2010 and 2013 styling (sharper panels)
    float engine_scale;         // crankcase and cylinder size, 1 for a 450
    std::string label;          // displacement shown on the shrouds, e.g. "250F"
};

// The stem of a record ("@crf450v2013_frame.jm" gives "crf450v2013").
std::string bike_stem_name(const bike_model& m);
bike_stem bike_stem_make(const bike_model& m);

// ---- paint texture layout

constexpr int paint_size = 512;   // paint textures are paint_size x paint_size
constexpr int wheel_tex_size = 256;

struct pixel_rect {
    int x0, y0, x1, y1;   // pixels, top-left origin, x1 and y1 exclusive
};

enum paint_region {
    region_shroud_right, region_shroud_left,   // outer faces, painted to the outline
    region_panel_right, region_panel_left,     // rear side panels
    region_front_fender, region_rear_fender,   // top surfaces: s across, t front to back
    region_seat,                               // s around the seat from its right side, t along
    region_guard,                              // fork guards
    region_plain_base, region_plain_panel,     // flat main and side panel colours
    // Swatches for metal, rubber and engine parts.
    swatch_frame, swatch_engine, swatch_alloy, swatch_black, swatch_chrome, swatch_header,
    swatch_silencer, swatch_radiator, swatch_spring, swatch_fork, swatch_pad, swatch_chain,
    swatch_rubber, swatch_cover, swatch_clamp, swatch_spare,
    paint_region_count
};
extern const pixel_rect paint_regions[paint_region_count];

enum wheel_region {
    wheel_tyre, wheel_knob, wheel_rim, wheel_hub, wheel_spoke, wheel_disc, wheel_sprocket, wheel_region_count
};
extern const pixel_rect wheel_regions[wheel_region_count];

// Texture rectangle of a pixel rectangle on a square texture of `size`,
// pulled in by `inset` pixels so mip levels don't bleed in from neighbours.
jm_uv_rect bike_uv(const pixel_rect& r, int size, float inset);
jm_uv_rect paint_uv(paint_region r);   // inset for swatches, hairline for painted regions
jm_uv_rect wheel_uv(wheel_region r);

// ---- colour schemes

struct paint_scheme {
    paint_colour base;      // shrouds, fenders
    paint_colour second;    // graphics
    paint_colour dark;      // graphic shadows and outlines
    paint_colour panel;     // rear side panels
    paint_colour fender;    // both fenders
    paint_colour seat;      // seat sides
    paint_colour seat_top;  // seat top band
    paint_colour frame;     // frame tubes
    paint_colour engine;    // crankcase and cylinder
    paint_colour fork;      // outer fork tubes
    paint_colour guard;     // fork guards
    paint_colour spring;    // shock spring
    float plate_background[3], plate_foreground[3];   // number plate colours, 0..1
};

// variant 0 is the stock look, 1 and 2 the "-alt1" and "-alt2" paints;
// special is the one-off special-edition paint of a record whose paint
// texture is not named after its stem.
paint_scheme bike_scheme(bike_make make, int variant, bool special);

// ---- outlines shared by the models and the painter

// A flat panel standing on one side of the bike: an outline in the bike's
// (z, y) plane, placed on a plane that is `x_rear` out from the centre at
// the outline's rearmost point and leans out by `toe` ft per ft toward the
// front; `thickness` thick toward the outside.
struct panel_outline {
    std::vector<float> zy;   // z, y pairs, ft
    float x_rear;            // ft from the centre plane at the rearmost z
    float toe;               // lateral lean per ft forward (positive: front further out)
    float thickness;         // ft
};

panel_outline bike_shroud_outline(const bike_stem& s);
panel_outline bike_side_panel_outline(const bike_stem& s);
// The side number plate: four corners (z, y) on the side panel's outer face.
void bike_side_plate_corners(const bike_stem& s, float zy[8]);

// Where bike point (z, y) of a panel lands in its region on one side
// (side +1 right, -1 left); matches how the model maps the panel's face.
void panel_pixel(const panel_outline& o, const pixel_rect& r, int side, float z, float y, float* px, float* py);

// ---- mesh helpers (bike_mesh.cpp); each appends and returns the first new vertex

// rows x cols points, row-major.  Normals from the neighbouring points;
// triangles wound so that (column direction) x (row direction) faces out.
// With wrap the last column joins the first (a closed tube); s runs over
// the columns, t over the rows, within uv.
int bike_add_grid(jm_mesh& m, const std::vector<vec3>& pts, int rows, int cols, bool wrap, jm_uv_rect uv);

struct tube_style {
    int sides = 8;              // section points
    float squareness = 0.0f;    // 0 round section, toward 1 a rounded rectangle
    const vec3* across = nullptr;   // the section's width axis; null: transported along the path
    bool caps = false;          // flat end caps
};
// A tube along a path; width and height (half sizes of the section, ft)
// per path point, or one value for all.  s around, t along by arc length.
int bike_add_tube(jm_mesh& m, const std::vector<vec3>& path, const std::vector<float>& width,
                  const std::vector<float>& height, const tube_style& style, jm_uv_rect uv);
// A Catmull-Rom curve through the knots, `steps` points per span.
std::vector<vec3> bike_smooth_path(const std::vector<vec3>& knots, int steps);

// Eight corners indexed i + 2j + 4k along three right-handed directions;
// bit f of skip_faces leaves out face f (-i, +i, -j, +j, -k, +k).
int bike_add_hexa(jm_mesh& m, const vec3 c[8], jm_uv_rect uv, int skip_faces = 0);
// A box from a to b, `across` giving its width axis: half width w, half
// height h (at a) tapering to w1, h1 (at b).
int bike_add_beam(jm_mesh& m, vec3 a, vec3 b, vec3 across, float w, float h, float w1, float h1, jm_uv_rect uv);
// A flat ring facing both ways along axis, `thickness` apart; every odd
// outer point at r_tooth (teeth, petals).  s around, t from inner to outer.
int bike_add_ring(jm_mesh& m, vec3 centre, vec3 axis, float r_in, float r_out, float r_tooth, int segments,
                  float thickness, jm_uv_rect uv);
// A convex plate: outline (u, v pairs, counter-clockwise) in the plane of
// unit axes u and v at origin, the face toward u x v, `thickness` thick.
// The face maps the outline's bounds onto `face` (s along u, t along v);
// the back and the edges take `back`.
int bike_add_plate(jm_mesh& m, vec3 origin, vec3 u, vec3 v, const float* outline, int points, float thickness,
                   jm_uv_rect face, jm_uv_rect back);
// A side panel (see panel_outline) on one side; its outer face maps the
// outline's bounds onto `face` so that it reads from outside on both sides.
int bike_add_side_piece(jm_mesh& m, const panel_outline& o, int side, jm_uv_rect face, jm_uv_rect edge);
// The panel's plane: its point at the rearmost z, the axes along it (u
// toward the front on the right, toward the rear on the left; v up) and the
// outward normal, all for `offset` ft outside its inner face.
void panel_frame(const panel_outline& o, int side, float offset, vec3* origin, vec3* u, vec3* v, vec3* n);

// A flat part extruded across x from x0 to x1, its outline in (z, y)
// pairs (either winding); both sides map onto `face`.
void bike_add_slab_x(jm_mesh& m, const std::vector<float>& zy, float x0, float x1, jm_uv_rect face, jm_uv_rect edge);
// A thin arched sheet (fenders): rows along a centre line, each `half_width`
// to either side in x and `drop` lower at the edges; the top maps onto
// `top` (s across, t along), the underside onto `under`.
void bike_add_sheet(jm_mesh& m, const std::vector<vec3>& centre, const std::vector<float>& half_width, float drop,
                    float thickness, jm_uv_rect top, jm_uv_rect under);

// Materials.
jm_mesh bike_material(float shininess, float specular);
jm_mesh bike_env_material(float strength);

// Moves a model built in bike space into a body frame, and rounds its
// numbers to what the files need (1e-4 ft, 1e-3 on normals, 1e-4 on
// texture coordinates) so they stay compact.
void bike_to_body(jm_model& model, vec3 centre);

// ---- the parts (bike_frame.cpp, bike_running_gear.cpp, bike_wheels.cpp)

jm_model bike_frame_model(const bike_stem& s);
jm_model bike_fork_upper_model(const bike_stem& s);
jm_model bike_fork_lower_model(const bike_stem& s);
jm_model bike_swingarm_model(const bike_stem& s);
jm_model bike_side_plates_model(const bike_stem& s);
jm_model bike_front_plate_model(const bike_stem& s);
jm_model bike_wheel_model(const wheel_spec& w, bool rear);

// ---- textures (bike_paint.cpp, bike_wheels.cpp)

canvas bike_paint_canvas(const bike_stem& s, const paint_scheme& scheme);
canvas bike_wheel_canvas(int variant);   // 0 stock, 1 and 2 the alternatives
// The ".info" side text of a paint texture: its number plate colours.
std::string bike_paint_info(const paint_scheme& scheme);
