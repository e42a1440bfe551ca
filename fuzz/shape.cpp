// shape.cpp -- fuzz target "shape": the ".shp" collision shape reader.
//
// A shape that loads must keep the promises of bike/shape.h (finite
// centres, radius > 0, mu >= 0, stiffness > 0, damping >= 0, a finite
// bounding radius); a private copy is then placed once.
#include <cmath>

#include "bike/shape.h"
#include "fuzz_support.h"

FUZZ_TARGET(shape)
{
    fuzz_put("s.shp", data, size);
    collision_shape_cache_reset();
    const collision_shape* shape = load_collision_shape("@s.shp");
    if (shape) {
        if (shape->sphere_count < 0 || shape->sphere_count > shape_max_spheres ||
            !std::isfinite(shape->bounding_radius))
            fuzz_fail("sphere count or bounding radius out of range");
        for (int i = 0; i < shape->sphere_count; i++) {
            const shape_sphere& p = shape->spheres[i];
            if (!std::isfinite(p.centre.x) || !std::isfinite(p.centre.y) || !std::isfinite(p.centre.z) ||
                !(p.radius > 0) || !(p.mu >= 0) || !(p.stiffness > 0) || !(p.damping >= 0))
                fuzz_fail("sphere value out of range");
        }
        collision_shape* copy = copy_collision_shape("@s.shp");
        mat3 r{};
        r.m[0][0] = r.m[1][1] = r.m[2][2] = 1;
        place_collision_shape(copy, {1, 2, 3}, r);
        free_collision_shape(copy);
    }
    collision_shape_cache_reset();
    return 0;
}
