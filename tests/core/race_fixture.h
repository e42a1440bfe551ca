// race_fixture.h -- a race on the generated tracks, for the race setup and
// tick tests.
//
// The game root is the build's generated data (with "rabbithill" and its
// 40 starting gates); the home root is a scratch folder that also holds a
// small flat field without starting gates ("flat").  Each test gets a
// fresh physics world, the headless wiring and its world record, the race
// state at its start-up values, and service tables that record the calls
// made into them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/physics_world.h"
#include "bike/shape.h"
#include "core/game.h"
#include "core/race_setup.h"
#include "core/startup_options.h"
#include "core/wiring.h"
#include "core/world_tick.h"
#include "data/file_index.h"
#include "data/paths.h"
#include "platform/headless.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/race_objects.h"
#include "race/race_services.h"
#include "race/rules.h"
#include "flat_track.h"
#include "terrain/track.h"
#include "data_roots.h"
#include "test_support.h"
#include "ui/settings.h"

// What the recording services saw, in order.
inline std::vector<std::string> service_calls;
inline std::vector<demo_bike> demo_bikes_left;   // handed out by playback_next_bike

inline void note(const std::string& s) { service_calls.push_back(s); }

// Every service table race setup and the tick use, as one set for the tests.
struct service_tables {
    robot_ops robots;
    demo_ops demos;
    voice_ops voices;
    series_ops series;
    message_ops messages;
    presentation_ops presentation;
};

// Installs each table of the set; null empties them all.
inline void install_services(const service_tables* t)
{
    robot_ops_install(t ? &t->robots : nullptr);
    demo_ops_install(t ? &t->demos : nullptr);
    voice_ops_install(t ? &t->voices : nullptr);
    series_ops_install(t ? &t->series : nullptr);
    message_ops_install(t ? &t->messages : nullptr);
    presentation_ops_install(t ? &t->presentation : nullptr);
}

inline service_tables recording_services()
{
    service_tables s = {};
    s.robots.lines_save = [] { note("lines_save"); };
    s.robots.lines_free = [] { note("lines_free"); };
    s.robots.lines_load = [](const char* t, int set) {
        note(std::string("lines_load ") + t + " " + std::to_string(set));
    };
    s.robots.lines_analyse = [] { note("lines_analyse"); };
    s.robots.lines_stamp = [](int32_t stamp) { note("lines_stamp " + std::to_string(stamp)); };
    s.robots.robots_reset = [] { note("robots_reset"); };
    s.robots.robot_personality = [](bike* b, const char* name) {
        note("personality " + std::to_string(b->slot) + " " + name);
    };
    s.demos.playback_open = [] {
        note("playback_open");
        return true;
    };
    s.demos.playback_track = [] { return "rabbithill"; };
    s.demos.playback_bike_count = [] { return static_cast<int>(demo_bikes_left.size()); };
    s.demos.playback_next_bike = [](demo_bike* out) {
        if (demo_bikes_left.empty())
            return false;
        *out = demo_bikes_left.front();
        demo_bikes_left.erase(demo_bikes_left.begin());
        return true;
    };
    s.demos.playback_close = [] { note("playback_close"); };
    s.demos.recording_start = [] { note("recording_start"); };
    s.demos.recording_stop = [] { note("recording_stop"); };
    s.demos.record_frame = [] { note("record_frame"); };
    s.demos.play_frame = [] { note("play_frame"); };
    s.series.record_event = [] { note("series_record_event"); };
    s.presentation.counters_advance = [] { note("track_reload"); };
    s.presentation.purge_textures = [] { note("purge_textures"); };
    s.presentation.purge_models = [] { note("purge_models"); };
    s.messages.console_print = [](const char* text) { note(std::string("message ") + text); };
    return s;
}

struct RaceFixture : ::testing::Test {
    scratch_data_roots roots{VK_GAME_DIR};
    const scratch_dir& scratch = roots.dir;
    const std::string& home = roots.home;
    world sim = {};

    void SetUp() override
    {
        set_env("KOBU_LOGFILE", (scratch / "log.txt").c_str());
        write_file(home + "/.keep", "");
        log_reset_for_tests();
        headless_configure({});
        platform_install(&headless_window_ops);
        roots.reset();
        ASSERT_TRUE(write_flat_track(home.c_str(), "flat", 7, 4.0f));
        ASSERT_TRUE(game_data_check());
        startup_options_defaults(&opts);
        settings_set_defaults(&settings);
        derive_detail_settings(settings, &opts);
        discover_tracks(file_name_list(), &tracks, 0);
        choose("rabbithill");
        ASSERT_TRUE(physics_world_create());
        wire_simulation(wiring_choice{false});
        sim = simulation_world(opts);
        race_setup_init();
        setup_defaults(&player_setup);
        service_calls.clear();
        demo_bikes_left.clear();
        service_tables s = recording_services();
        install_services(&s);
    }
    void TearDown() override
    {
        race_free_bikes();
        if (track.name)
            release_track();
        race_set_track(nullptr);
        physics_world_destroy();
        install_services(nullptr);
        track_list_free(&tracks);
        selected_track = -1;
        log_printf(nullptr);
        log_reset_for_tests();
        platform_install(nullptr);
        set_env("KOBU_LOGFILE", nullptr);
    }

    void choose(const char* dir)
    {
        selected_track = -1;
        for (int i = 0; i < tracks.count; i++)
            if (!std::strcmp(tracks.dirs[i], dir))
                selected_track = i;
        ASSERT_GE(selected_track, 0) << dir;
    }

    // A race with the given codes in slots 0, 1, ...; laps-only, 3 laps.
    void setup(std::vector<int> codes, int laps = 3, int duration = 0)
    {
        int lineup[max_slots] = {};
        for (size_t i = 0; i < codes.size() && i < max_slots; i++)
            lineup[i] = codes[i];
        race_setup(lineup, false, false, duration, laps, 0);
    }

    // One tick of the fixture's world.
    void tick() { simulation_tick(sim); }
    // The starting-gate bar stage alone at the current tick.
    void step_bars() { gate_bars_step(&race.gate_bars, &track, race.tick, race.race_start_tick); }

    int bike_count() const
    {
        int n = 0;
        for (bike* b : race.bikes)
            n += b != nullptr;
        return n;
    }
};

inline vec3 frame_of(const bike* b) { return body_position(b->bodies[body_frame]); }
