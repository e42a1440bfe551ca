// model.cpp -- fuzz target "model": the ".jm" model reader (no GL).
//
// Every mesh the reader keeps must hold indices inside its vertices and
// finite numbers; skinned meshes are then skinned once on the CPU with
// identity bones, which must give back the rest pose's finiteness.
#include <cmath>

#include "fuzz_support.h"
#include "render/model.h"

static void check_finite(const float* v, size_t n)
{
    for (size_t i = 0; v && i < n; i++)
        if (!std::isfinite(v[i]))
            fuzz_fail("a kept number is not finite");
}

FUZZ_TARGET(model)
{
    fuzz_put("m.jm", data, size);
    model m{};
    if (!model_parse_file("@m.jm", &m, nullptr))
        return 0;
    for (int k = 0; k < m.mesh_count; k++) {
        mesh& me = m.meshes[k];
        size_t v = size_t(me.vertex_count);
        for (size_t i = 0; i < size_t(me.triangle_count) * 3; i++)
            if (me.triangles[i] >= v)
                fuzz_fail("triangle index past the vertices");
        check_finite(me.positions, v * 3);
        check_finite(me.normals, v * 3);
        check_finite(me.texcoords, v * 2);
        if (me.bone_count > 0 && me.bone_count <= model_max_bones && me.weights) {
            static model_bones bones;
            bones.count = me.bone_count;
            for (int b = 0; b < bones.count; b++) {
                bones.centre[b] = {0, 0, 0};
                bones.translation[b] = {0, 0, 0};
                for (int e = 0; e < 9; e++)
                    bones.rotation[b][e] = e % 4 == 0 ? 1.0f : 0.0f;
            }
            model_skin_mesh(&me, &bones);
        }
    }
    model_free_arrays(&m);
    return 0;
}
