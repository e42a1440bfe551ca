// rider_loft.h -- swept super-ellipse surfaces for the rider's models.
//
// Owns: the loft, a closed or capped tube swept through a list of cross
// sections (stations), each a super-ellipse with its own centre and half
// extents, interpolated smoothly (Catmull-Rom) between stations; its
// normals come from the surface's own partial derivatives, so a loft is
// smooth across stations and across its texture seam.  A station whose
// extents are all 0 closes the tube there with a rounded pole.  Also the
// bone-weight clean-up every skinned rider vertex goes through, and the
// mirror copy that turns a right-side part into the left one.
// Promises: every triangle is wound counter-clockwise seen from outside
// (the side its normals face) and none is degenerate; the same form gives
// the same vertices.  Needs jm_writer.h.
#pragma once

#include "jm_writer.h"

constexpr int loft_max_bones = 64;   // most bones a weigher may fill

// One cross section.  The section's axis 1 is the form's `up` made
// perpendicular to the path, axis 2 = path direction x axis 1.
struct loft_station {
    vec3 c;       // section centre, ft
    float r1p;    // half extent along axis 1 on its positive side, ft
    float r1n;    // half extent along axis 1 on its negative side, ft
    float r2;     // half extent along axis 2 (both sides), ft
    int rows;     // quad rows from this station to the next (unused on the last)
};

// Bone weights of a rest-pose position; writes `bones` floats (any scale,
// not negative), cleaned up by loft_clean_weights afterwards.
typedef void (*loft_weigher)(vec3 pos, float* out);

struct loft_form {
    const loft_station* stations;   // at least 2
    int count;
    vec3 up;               // reference for section axis 1; never along the path
    float exponent;        // super-ellipse exponent of the sections (2: ellipse, more: boxier)
    float bend;            // axis-1 offset per squared axis-2 coordinate (arched sections), 1/ft
    int segments;          // quads around, >= 3
    float seam;            // turns from axis 1 toward axis 2 where s starts
    jm_uv_rect uv;         // s around from the seam, t along from the first station
    loft_weigher weigher;  // null for rigid models
};

// Appends the loft to a mesh (weights too when `bones` > 0 and a weigher
// is given); returns the first new vertex index.
int loft_add(jm_mesh& mesh, const loft_form& form, int bones);

// Texture t of station i's row (t runs by arc length along the surface's
// axis-2 side line, from uv.t0 at the first station to uv.t1 at the last).
float loft_station_t(const loft_form& form, int station);

// Keeps the four largest weights, drops tiny ones, and makes them sum to
// exactly 1 in steps of 1/10000 (so the file's six-decimal numbers are
// exact); all-zero input binds to `fallback_bone`.
void loft_clean_weights(float* weights, int bones, int fallback_bone);

// Appends a copy of vertices [first_vertex, end) and of the triangles from
// index first_index (into mesh.triangles) on, mirrored through x = 0: x
// and normal x negated, winding reversed, weights moved to the bones that
// bone_map gives (bone_map[b] = the mirror bone of b).
void loft_mirror_x(jm_mesh& mesh, int first_vertex, size_t first_index, const int* bone_map, int bones);
