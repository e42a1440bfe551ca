// grid.cpp -- the starting grid and placement on the ground (see grid.h).
#include "race/grid.h"

#include <algorithm>
#include <cmath>

#include "bike/bike.h"
#include "bike/collision.h"
#include "terrain/height_field.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// The ground height placement starts from: the sample at the grid point
// nearest below (x, z), indices truncated and clamped into the grid.
static float grid_sample(float x, float z)
{
    const height_field& hf = track.ground;
    if (hf.size < 1 || !(hf.spacing > 0))
        return 0;
    float fc = x / hf.spacing, fr = z / hf.spacing;
    int col = std::isfinite(fc) ? static_cast<int>(std::clamp(fc, 0.0f, float(hf.size - 1))) : 0;
    int row = std::isfinite(fr) ? static_cast<int>(std::clamp(fr, 0.0f, float(hf.size - 1))) : 0;
    return terrain_vertex(hf, col, row).y;
}

void grid_position(int k, float* x, float* z, float* heading)
{
    int gates = track.gates.start_count;
    if (gates > 0) {
        const starting_gate& g = track.gates.starts[k % gates];
        float row = static_cast<float>(k / gates) + grid_row_offset;
        *heading = g.angle;
        *x = g.position.x + std::sin(g.angle) * row * grid_row_length;
        *z = g.position.z + std::cos(g.angle) * row * grid_row_length;
        return;
    }
    *heading = 0;
    *x = track.ground.world_size / 2 + grid_spacing_no_gates * static_cast<float>(k);
    *z = track.ground.world_size / 2;
}

void place_on_grid(bike* b, float x, float z, float heading)
{
    float y = grid_sample(x, z);
    for (int probe = 0;; probe++) {
        reset_bike_pose(b);
        orient_bike(b, 0, 1, 0, heading);
        move_bike(b, x, y, z);
        y += placement_raise;
        if (probe + 1 >= placement_max_probes || !terrain_pass(b))
            break;
    }
}
