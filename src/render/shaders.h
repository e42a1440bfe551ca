// shaders.h -- the seven GLSL programs and the current program slot.
//
// Owns: a fixed table of programs, compiled through the ARB shader-object
// interface in GLSL 1.10 when the shader setting is on and the driver can
// multitexture with four units, and the slot of the program in use.  Slot
// 0 is the fixed-function pipeline; every failure leaves shaders off and
// the fixed-function paths serve.
// Needs: probe_gl (gl.h) to have run on a live context.
// Promises: use_program skips redundant switches and counts the others;
// uniform locations are looked up once per program.
#pragma once

#include "base/vec.h"

enum program_slot {
    program_fixed = 0,            // the fixed-function pipeline
    program_lit = 1,              // textured models, per-pixel light and fog
    program_env = 2,              // environment-mapped models
    program_norm_lit = 3,         // lit with a normal map
    program_norm_env = 4,         // environment-mapped with a normal map
    program_norm_spec_lit = 5,    // lit with normal and specular maps
    program_terrain_normals = 6,  // composing ground detail normal maps
    program_terrain = 7,          // lighting the ground from its packed normal map
};
constexpr int program_slots = 8;
constexpr int shader_max_bones = 10;   // bones a skinned draw may hand the shaders

// Compiles and links slots 1..7 in order; on any failure deletes what was
// built and returns false.  Needs has_vertex_shader and has_fragment_shader.
bool build_programs();
void use_program(int slot);            // 0..7; others ignored
int  current_program();
unsigned program_handle(int slot);     // program object of slots 1..7, else 0
// Program switches since the last reset (statistics), and the reset.
int  program_switches();
void program_switches_reset();

// The transpose of the camera's rotation as "envmat" in slots 2 and 4,
// then back to slot 0.  rotation holds the camera's three axes as rows.
void set_env_matrix(const float rotation[9]);
// Bones of a skinned draw for the current slot (1..7 only): "nbones" and,
// for count > 0, "bone_c", "bone_t" and "bone_r" (row-major 3 x 3 each).
// More than shader_max_bones is refused (false); the caller then skins on
// the CPU.  True also when there was nothing to set (slot 0).
bool set_bones(int count, const vec3* centres, const vec3* translations, const float* rotations);
void delete_programs();
