// particles.cpp -- the roost particle pool and its step.
#include "render/particles.h"

#include <cmath>

#include "base/tick_period.h"
#include "bike/dirt.h"
#include "terrain/height_field.h"
#include "terrain/tiles.h"
#include "terrain/track.h"

// One step of the particles lasts one tick, in seconds.
constexpr float step_seconds = float(tick_period);

// Until particles_reset runs, both lists are empty and no billboards are bound, so spawning fails.
particle_pool particles = {{}, -1, -1, 0, -1, 0};

// True only while the pool's billboards still start at the track's roost_first and all fit in the
// track's current billboard count; after a track change both spawning and stepping stop until
// particles_reset.
static bool bound()
{
    return particles.billboard_first >= 0 && particles.billboard_first == track.roost_first &&
           particles.billboard_first + particle_pool_size <= track.billboards.count;
}

static billboard* billboard_of(const particle& p)
{
    if (p.billboard < 0 || p.billboard >= track.billboards.count)
        return nullptr;
    return &track.billboards.items[p.billboard];
}

// Pushing from the last index down to the first leaves the free list in order 0, 1, 2 and so on.
// Each particle gets billboard first + i and that billboard's texture is set to 0, as it is when a
// particle dies.
void particles_reset()
{
    particles.free_head = -1;
    particles.active_head = -1;
    particles.active_count = 0;
    particles.billboard_first = -1;
    particles.billboard_limit = 0;
    int first = track.roost_first;
    // Particles are bound only when the whole pool's range of billboards exists.
    bool have = first >= 0 && first + particle_pool_size <= track.billboards.count;
    for (int i = particle_pool_size - 1; i >= 0; i--) {
        particle& p = particles.items[i];
        p = particle{};
        p.billboard = have ? first + i : -1;
        p.next = particles.free_head;
        particles.free_head = i;
        if (billboard* b = billboard_of(p))
            b->texture = 0;
    }
    if (have) {
        particles.billboard_first = first;
        particles.billboard_limit = track.billboards.count;
    }
}

bool spawn_particle(vec3 position, vec3 velocity, const roost_type* kind)
{
    // Fails when there is no kind, no free particle, or the billboard range no longer matches.
    if (!kind || particles.free_head < 0 || !bound())
        return false;
    int i = particles.free_head;
    particle& p = particles.items[i];
    billboard* b = billboard_of(p);
    if (!b)
        return false;
    // The particle is popped from the free list and pushed onto the front of the active list.
    particles.free_head = p.next;
    p.position = position;
    p.velocity = velocity;
    p.grow = kind->grow;
    p.drag = kind->drag;
    p.fade[0] = kind->fade_r, p.fade[1] = kind->fade_g, p.fade[2] = kind->fade_b, p.fade[3] = kind->fade_a;
    p.next = particles.active_head;
    particles.active_head = i;
    particles.active_count++;
    b->position = position;
    b->size = kind->size;
    b->texture = kind->texture;
    b->r = kind->r, b->g = kind->g, b->b = kind->b, b->a = kind->a;
    return true;
}

// The result is clamped to 0 .. 255. For example, 250 + 10 gives 255 and 5 - 8 gives 0.
static uint8_t faded(uint8_t channel, int8_t change)
{
    int v = int(channel) + int(change);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

static float ground_at(float x, float z) { return track.ground.heights ? terrain_height(track.ground, x, z) : 0.0f; }

// Moves one particle a step; false when it has died.
static bool step(particle& p, billboard& b)
{
    // Order of the step: position moves with the old velocity, then drag scales the velocity, then
    // gravity applies. For example, drag 2 with a step of 0.01 s keeps 0.98 of the velocity each
    // step.
    p.position = vec3_add(p.position, vec3_scale(p.velocity, step_seconds));
    p.velocity = vec3_sub(p.velocity, vec3_scale(p.velocity, step_seconds * p.drag));
    p.velocity.y -= particle_gravity * step_seconds;
    b.position = p.position;
    b.size += step_seconds * p.grow;
    b.r = faded(b.r, p.fade[0]);
    b.g = faded(b.g, p.fade[1]);
    b.b = faded(b.b, p.fade[2]);
    b.a = faded(b.a, p.fade[3]);
    // A non-finite position ends the particle.
    if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z))
        return false;
    // A rising particle may pass through a hill; only a falling one lands.
    return !(p.velocity.y < 0 && ground_at(p.position.x, p.position.z) > p.position.y);
}

void update_particles()
{
    if (!bound())
        return;
    // prev is the last particle kept, so a removed one can be unlinked. next is saved first
    // because p.next is reused for the free list.
    int prev = -1;
    int i = particles.active_head;
    while (i >= 0) {
        particle& p = particles.items[i];
        int next = p.next;
        billboard* b = billboard_of(p);
        if (b && step(p, *b)) {
            prev = i;
        } else {
            if (b)
                b->texture = 0;
            if (prev < 0)
                particles.active_head = next;
            else
                particles.items[prev].next = next;
            p.next = particles.free_head;
            particles.free_head = i;
            particles.active_count--;
        }
        i = next;
    }
}

int particles_active() { return particles.active_count; }

static bool sink_spawn(vec3 start, vec3 velocity, const roost_type* kind)
{
    return spawn_particle(start, velocity, kind);
}

void particles_install()
{
    // The sink is static so the pointer given to dirt_sink_install stays valid for the rest of the
    // program.
    static const dirt_sink sink = {sink_spawn};
    dirt_sink_install(&sink);
}
