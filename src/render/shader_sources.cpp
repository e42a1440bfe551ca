// shader_sources.cpp -- the GLSL of the seven programs.
//
// Model programs (1-5) share one vertex stage: rigid, or skinned with up to
// four (weight, bone) pairs carried in texture coordinate sets 2 (weights)
// and 3 (bone indices); the tangent of normal-mapped meshes arrives in set
// 1; it hands the eye-space position to the clip planes (the drawing of a
// rider seen from its own eyes uses one).  Lighting is per pixel from
// directional light 0 with the material and light colours of the
// fixed-function state, so the same GL state drives both the shader and
// the fixed-function paths.  Fog is exponential, per
// pixel, from the fixed-function fog colour and density.
#include "render/shader_sources.h"

// Every stage text begins with HEADER; MAX_BONE sizes the three bone uniform arrays, so the bone
// indices carried in texture coordinate set 3 must stay below 10.
#define HEADER "#define MAX_BONE 10\n"

// ---------------------------------------------------------------- vertex

#define MODEL_VERTEX(TANGENT)                                                     \
    HEADER                                                                        \
    "uniform int nbones;\n"                                                       \
    "uniform vec3 bone_c[MAX_BONE];\n"                                            \
    "uniform vec3 bone_t[MAX_BONE];\n"                                            \
    "uniform mat3 bone_r[MAX_BONE];\n"                                            \
    "varying vec3 normal;\n"                                                      \
    "varying vec3 viewer;\n" TANGENT                                              \
    "void main()\n"                                                               \
    "{\n"                                                                         \
    "    vec3 n = gl_Normal;\n"                                                   \
    "    vec3 t = gl_MultiTexCoord1.xyz;\n"                                       \
    "    vec4 v = gl_Vertex;\n"                                                   \
    "    if (nbones > 0) {\n"                                                     \
    "        vec3 sv = vec3(0.0);\n"                                              \
    "        vec3 sn = vec3(0.0);\n"                                              \
    "        vec3 st = vec3(0.0);\n"                                              \
    "        for (int i = 0; i < 4; i++) {\n"                                     \
    "            float w = gl_MultiTexCoord2[i];\n"                               \
    "            int b = int(gl_MultiTexCoord3[i]);\n"                            \
    "            sv += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);\n" \
    "            sn += w * (bone_r[b] * gl_Normal);\n"                            \
    "            st += w * (bone_r[b] * gl_MultiTexCoord1.xyz);\n"                \
    "        }\n"                                                                 \
    "        v = vec4(sv, 1.0);\n"                                                \
    "        n = sn;\n"                                                           \
    "        t = st;\n"                                                           \
    "    }\n"                                                                     \
    "    normal = gl_NormalMatrix * n;\n"                                         \
    "    vec4 eye = gl_ModelViewMatrix * v;\n"                                    \
    "    viewer = eye.xyz;\n"                                                     \
    "    gl_ClipVertex = eye;\n"                                                  \
    "    TANGENT_OUT\n"                                                           \
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"                                   \
    "    gl_FrontColor = gl_Color;\n"                                             \
    "    if (nbones > 0)\n"                                                       \
    "        gl_Position = gl_ModelViewProjectionMatrix * v;\n"                   \
    "    else\n"                                                                  \
    "        gl_Position = ftransform();\n"                                       \
    "}\n"

// MODEL_VERTEX splices its TANGENT argument in before main and always writes TANGENT_OUT inside
// main; here the macro expands to nothing, so the rigid and skinned paths compile without a
// tangent varying.
#define NO_TANGENT "#define TANGENT_OUT\n"
// Declares the same varying tangent that NORMAL_MAP declares on the fragment side, and fills it
// with the skinned or raw set-1 tangent turned into eye space like the normal.
#define WITH_TANGENT "varying vec3 tangent;\n#define TANGENT_OUT tangent = gl_NormalMatrix * t;\n"

// Skinning example: one pair with weight 1 on bone 0, bone_r identity, bone_c (1,0,0) and bone_t
// (1,0,0) leaves the vertex where it was; with nbones 0 the vertex goes through ftransform, which
// matches fixed-function transformation.
static const char model_vertex[] = MODEL_VERTEX(NO_TANGENT);
static const char model_vertex_tangent[] = MODEL_VERTEX(WITH_TANGENT);

// ---------------------------------------------------------------- fragment pieces

// Fog from the fragment's eye distance: 2^(-log2(e) density z) = e^(-density z).
#define FOG                                                                        \
    "vec3 fogged(vec3 c)\n"                                                        \
    "{\n"                                                                          \
    "    float z = gl_FragCoord.z / gl_FragCoord.w;\n"                             \
    "    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n" \
    "    return mix(gl_Fog.color.rgb, c, f);\n"                                    \
    "}\n"

// Per-pixel tangent frame: the normal map's texel * 2 - 1 in (t, b, n).
#define NORMAL_MAP                                                                 \
    "uniform sampler2D nmap;\n"                                                    \
    "varying vec3 tangent;\n"                                                      \
    "vec3 mapped_normal(vec3 n)\n"                                                 \
    "{\n"                                                                          \
    "    vec3 t = tangent - n * dot(n, tangent);\n"                                \
    "    if (dot(t, t) < 1e-12) return n;\n"                                       \
    "    t = normalize(t);\n"                                                      \
    "    vec3 b = cross(n, t);\n"                                                  \
    "    vec3 m = texture2D(nmap, gl_TexCoord[0].st).xyz * 2.0 - 1.0;\n"           \
    "    return normalize(m.x * t + m.y * b + m.z * n);\n"                         \
    "}\n"

// Ambient is material ambient times light 0's ambient plus the global ambient; its alpha is capped
// because the two terms can sum past 1. The texture scales ambient and diffuse only. The specular
// term is added afterwards, untinted by the texture, and only where the surface faces the light
// (ndl > 0). viewer is the eye-space position, so its reflection is compared with the light
// direction. Fog changes rgb and keeps alpha.
#define LIT_BODY(NORMAL, SPECULAR)                                                 \
    "void main()\n"                                                                \
    "{\n"                                                                          \
    "    vec3 n = normalize(normal);\n" NORMAL                                     \
    "    vec3 l = normalize(gl_LightSource[0].position.xyz);\n"                    \
    "    float ndl = dot(n, l);\n"                                                 \
    "    vec4 ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient +\n"  \
    "                   gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"       \
    "    ambient.a = min(ambient.a, 1.0);\n"                                       \
    "    vec4 diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"   \
    "    vec4 c = (ambient + diffuse * max(ndl, 0.0)) * texture2D(tex, gl_TexCoord[0].st);\n" \
    "    if (ndl > 0.0) {\n"                                                       \
    "        float rdl = max(dot(reflect(normalize(viewer), n), l), 0.0);\n" SPECULAR \
    "    }\n"                                                                      \
    "    gl_FragColor = vec4(fogged(c.rgb), c.a);\n"                               \
    "}\n"

// Phong highlight from the material: with rdl 0.9 and shininess 20, pow gives about 0.12 of the
// material and light specular colours.
#define MATERIAL_SPECULAR                                                          \
    "        c.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb *\n" \
    "                 pow(rdl, gl_FrontMaterial.shininess);\n"

// The specular map: colour in rgb, exponent in alpha (a * 128 + 1/8); the
// top of the range means "the material's own exponent".
#define MAPPED_SPECULAR                                                            \
    "        vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"                       \
    "        float e = s.a * 128.0 + 0.125;\n"                                     \
    "        if (e >= 127.875) e = gl_FrontMaterial.shininess;\n"                  \
    "        c.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, e);\n"

// These names must match the varyings written by MODEL_VERTEX; tex is the colour texture sampled
// by every model fragment program.
#define VARYINGS "varying vec3 normal;\nvarying vec3 viewer;\nuniform sampler2D tex;\n"

// Order matters in each assembly: FOG and NORMAL_MAP define fogged and mapped_normal before
// LIT_BODY's main calls them.
static const char lit_fragment[] = HEADER VARYINGS FOG LIT_BODY("", MATERIAL_SPECULAR);
// In mapped_normal, the interpolated tangent loses its component along n. A tangent that is zero
// or parallel to n returns n unchanged. A flat texel (0.5, 0.5, 1) decodes to m = (0, 0, 1) and
// also gives n back.
static const char norm_lit_fragment[] =
    HEADER VARYINGS FOG NORMAL_MAP LIT_BODY("    n = mapped_normal(n);\n", MATERIAL_SPECULAR);
// smap is declared ahead of the pieces because MAPPED_SPECULAR, inside LIT_BODY, samples it.
static const char norm_spec_lit_fragment[] =
    HEADER VARYINGS "uniform sampler2D smap;\n" FOG NORMAL_MAP
        LIT_BODY("    n = mapped_normal(n);\n", MAPPED_SPECULAR);

// Angular environment map: the reflected view direction in world axes.
#define ENV_BODY(NORMAL)                                                           \
    "uniform mat3 envmat;\n"                                                       \
    "void main()\n"                                                                \
    "{\n"                                                                          \
    "    vec3 n = normalize(normal);\n" NORMAL                                     \
    "    vec3 r = normalize(envmat * reflect(viewer, n));\n"                       \
    "    vec2 h = r.xz;\n"                                                         \
    "    float len = length(h);\n"                                                 \
    "    h = len > 1e-6 ? h / len : vec2(0.0);\n"                                  \
    "    vec2 st = h * acos(clamp(r.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;\n" \
    "    gl_FragColor = texture2D(tex, st) * gl_Color;\n"                          \
    "}\n"

// 0.15915494309189535 is 1/(2π), so the angle from the up axis maps to a radius of 0 to 0.5 around
// the map's centre. Straight up (h of length 0) lands at (0.5, 0.5); horizontal gives radius 0.25;
// straight down lands on the rim. The result is tinted by the vertex colour and is not fogged.
static const char env_fragment[] = HEADER VARYINGS ENV_BODY("");
// Takes its tangent from model_vertex_tangent, as every program with NORMAL_MAP must.
static const char norm_env_fragment[] = HEADER VARYINGS NORMAL_MAP ENV_BODY("    n = mapped_normal(n);\n");

// ---------------------------------------------------------------- ground

// Lighting the ground from its packed normal map: x and z in red and blue,
// the light factor in green.  Colour, normal-and-light and specular
// textures share one texture coordinate.
static const char terrain_vertex[] =
    HEADER
    "varying vec3 light;\n"
    "varying vec4 diffuse;\n"
    "varying vec4 ambient;\n"
    "varying vec3 viewer;\n"
    "void main()\n"
    "{\n"
    "    light = normalize(gl_LightSource[0].position.xyz);\n"
    "    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"
    "    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;\n"
    "    viewer = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// Red and blue map from 0..1 to -1..1, and y is rebuilt as the root of what remains, clamped at 0.
// For example, red = blue = 0.5 gives straight up. The normal goes through gl_NormalMatrix because
// the light direction is in eye space. Green scales diffuse and specular but not ambient. The
// specular texture gives intensity in red and exponent in green (× 128 + 0.125).
static const char terrain_fragment[] =
    HEADER
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "varying vec3 light;\n"
    "varying vec4 diffuse;\n"
    "varying vec4 ambient;\n"
    "varying vec3 viewer;\n" FOG
    "void main()\n"
    "{\n"
    "    vec4 p = texture2D(nmap, gl_TexCoord[0].st);\n"
    "    float x = p.r * 2.0 - 1.0;\n"
    "    float z = p.b * 2.0 - 1.0;\n"
    "    float len = p.g;\n"
    "    vec3 n = normalize(gl_NormalMatrix * vec3(x, sqrt(max(1.0 - x * x - z * z, 0.0)), z));\n"
    "    float ndl = dot(n, light);\n"
    "    vec4 c = (ambient + diffuse * max(ndl, 0.0) * len) * texture2D(tex, gl_TexCoord[0].st);\n"
    "    vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);\n"
    "    c.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, s.g * 128.0 + 0.125) * len;\n"
    "    gl_FragColor = vec4(fogged(c.rgb), c.a);\n"
    "}\n";

// Composing a ground detail texture's normals: the tile's normal map on
// unit 0 turned with the tile's rotation in the target, set in the frame of
// the terrain's packed normal (unit 1, addressed by texture matrix 1 from
// the vertex position), the packed light factor carried through in green.
static const char terrain_normals_vertex[] =
    HEADER
    "void main()\n"
    "{\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_TexCoord[1] = gl_TextureMatrix[1] * gl_Vertex;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// d is the screen direction in which s grows, with y flipped; it gives the tile's rotation in the
// target, and a zero derivative falls back to (1, 0), no turn. The tile normal is read with its up
// axis in blue and x mirrored, turned in xz by d, then set in a frame built from the base normal
// and the x axis. Horizontal length is capped at 126/128 so the y rebuilt later from x and z stays
// real: a pure (1, 0, 0) becomes x 0.984, stored as about 0.992. Green keeps the base's light
// factor, and alpha the tile's.
static const char terrain_normals_fragment[] =
    HEADER
    "uniform sampler2D tex;\n"
    "uniform sampler2D base;\n"
    "void main()\n"
    "{\n"
    "    vec2 d = vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s));\n"
    "    float dl = length(d);\n"
    "    d = dl > 0.0 ? d / dl : vec2(1.0, 0.0);\n"
    "    vec4 tile = texture2D(tex, gl_TexCoord[0].st);\n"
    "    vec3 n = tile.xzy * 2.0 - 1.0;\n"
    "    n.x = -n.x;\n"
    "    n.xz = vec2(d.x * n.x - d.y * n.z, d.y * n.x + d.x * n.z);\n"
    "    vec4 b = texture2D(base, gl_TexCoord[1].st);\n"
    "    float bx = b.r * 2.0 - 1.0;\n"
    "    float bz = b.b * 2.0 - 1.0;\n"
    "    vec3 r1 = vec3(bx, sqrt(max(1.0 - bx * bx - bz * bz, 0.0)), bz);\n"
    "    vec3 r0 = vec3(1.0, 0.0, 0.0);\n"
    "    vec3 r2 = normalize(cross(r0, r1));\n"
    "    r0 = normalize(cross(r1, r2));\n"
    "    n = normalize(mat3(r0, r1, r2) * n);\n"
    "    float h = length(n.xz);\n"
    "    if (h > 126.0 / 128.0) {\n"
    "        n.xz *= (126.0 / 128.0) / h;\n"
    "        n.y = 0.0;\n"
    "    }\n"
    "    vec3 o = (n + 1.0) * 0.5;\n"
    "    gl_FragColor = vec4(o.x, b.g, o.z, tile.a);\n"
    "}\n";

// Each entry pairs a name with a vertex and a fragment text. The two model vertex texts are each
// shared by several programs, and every fragment that includes NORMAL_MAP is paired with the
// tangent vertex text, since both sides declare varying tangent.
const shader_source shader_sources[7] = {
    {"lit", model_vertex, lit_fragment},
    {"env", model_vertex, env_fragment},
    {"norm_lit", model_vertex_tangent, norm_lit_fragment},
    {"norm_env", model_vertex_tangent, norm_env_fragment},
    {"norm_spec_lit", model_vertex_tangent, norm_spec_lit_fragment},
    {"terrain_normals", terrain_normals_vertex, terrain_normals_fragment},
    {"terrain", terrain_vertex, terrain_fragment},
};
