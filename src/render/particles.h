// particles.h -- the roost particles: dirt thrown by the wheels, flying
// under gravity and drag until they fall back into the ground.
//
// Owns: the pool of roost_particle_count particles with its free and
// active lists.  Each particle owns one of the track's roost billboards
// (track.roost_first + its number) and moves, grows and fades it; the
// billboard drawing shows it.
// Needs: the loaded track's roost billboards (terrain/track.h), the
// ground (terrain_height over the global `terrain`), the roost kinds of
// the tile table (a particle copies what it needs of its kind, so a tile
// table freed with the track leaves nothing dangling).  No GL.
// Promises: spawning never allocates and fails quietly when the pool is
// empty or no track is loaded; the step is a plain function of the pool,
// the ground and the kinds copied at spawn, so a replay moves the same
// particles the same way.  A particle whose position stops being a finite
// number is freed, so nothing can keep a particle alive for ever.
// Main thread only.
//
// Global: `particles`, the one pool.  The bike layer spawns into it
// through the dirt sink installed by particles_install and race setup
// steps it through its services, neither of which carries a context.
//
// Lifecycle: particles_reset after every track load (race setup) binds the
// pool to the new track's roost billboards; until then, and after the
// track is released, spawn refuses and the step does nothing.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "terrain/track.h"

struct roost_type;

constexpr int particle_pool_size = roost_particle_count;   // 2000
constexpr float particle_gravity = 32.0f;                  // ft/s^2, downward

struct particle {
    vec3 position;        // ft, world
    vec3 velocity;        // ft/s
    int billboard;        // index into track.billboards
    float grow;           // size growth, ft per second (the kind's)
    float drag;           // velocity damping per second (the kind's)
    int8_t fade[4];       // r, g, b, a change per step (the kind's)
    int next;             // next particle of the free or active list, -1 = end
};

struct particle_pool {
    particle items[particle_pool_size];
    int free_head;        // first free particle, -1 = none
    int active_head;      // most recently spawned live particle, -1 = none
    int active_count;
    int billboard_first;  // track.roost_first the pool was bound to, -1 = unbound
    int billboard_limit;  // track.billboards.count when bound (guards a shrunk array)
};

extern particle_pool particles;

// Frees every particle and binds the pool to the loaded track's roost
// billboards, making them invisible; without roost billboards the pool
// stays unbound.
void particles_reset();
// Starts a particle at position with velocity, sized, textured and
// coloured by the kind.  False (nothing changed) when the pool is empty or
// unbound, or kind is null.
bool spawn_particle(vec3 position, vec3 velocity, const roost_type* kind);
// One simulation step (tick_period) of every live particle.
void update_particles();
int particles_active();

// Installs spawn_particle as the bike layer's dirt sink.
void particles_install();
