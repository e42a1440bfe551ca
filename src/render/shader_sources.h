// shader_sources.h -- GLSL 1.10 texts of the seven programs (internal to
// shaders.cpp).  Each program's vertex and fragment text is put together
// from the pieces below; every text begins with "#define MAX_BONE 10".
#pragma once

struct shader_source {
    const char* name;       // for log lines
    const char* vertex;     // whole vertex program text
    const char* fragment;   // whole fragment program text
};

// Slots 1..7 in order.
extern const shader_source shader_sources[7];
