// Engine voices in the game: the master gain and per-slot volume rules of
// a frame, and a race whose bikes are all heard through the mixer, the
// viewed one loudest, with their voices gone when the bikes go.
#include <cstdlib>

#include "core/engine_voices.h"
#include "platform/mixer.h"
#include "platform/sound.h"
#include "race_fixture.h"
#include "sound/engine_sound.h"

namespace {

struct EngineVoices : RaceFixture {};

TEST_F(EngineVoices, MasterGainAndSlotVolumesFollowTheFrame)
{
    setup({lineup_human, 7, 7});
    settings.volume = 10;
    settings.comp_volume = 8;
    // Each case changes one condition of the riding baseline. Pausing, editing or a menu over the
    // player's own bike silences the engines, while a menu over a watched robot keeps them at a
    // quarter.
    loop_state L = {};
    struct {
        const char* what;
        bool paused;
        view_mode_t view;
        int menu;
        driver_kind_t viewed_driver;
        float master;
    } cases[] = {
        {"riding", false, view_ride, -1, driver_local, 1},
        {"paused", true, view_ride, -1, driver_local, 0},
        {"editing", false, view_editor, -1, driver_local, 0},
        {"a menu over the player's own bike", false, view_ride, 2, driver_local, 0},
        {"a menu over a robot being watched", false, view_track_camera, 2, driver_robot, 0.25f},
    };
    for (const auto& c : cases) {
        L.paused = c.paused;
        L.view_mode = c.view;
        ui_state.menu_screen = c.menu;
        race.driver_kind[race.viewed_slot] = c.viewed_driver;
        EXPECT_FLOAT_EQ(engine_voice_master(&L), c.master) << c.what;
    }
    race.driver_kind[race.viewed_slot] = driver_local;
    ui_state.menu_screen = -1;
    // Any slot with a bike other than the viewed one. The lineup of three fills slots 0 to 2, so
    // this is 1 when slot 0 is viewed and 0 otherwise.
    int other = race.viewed_slot == 0 ? 1 : 0;
    EXPECT_FLOAT_EQ(engine_voice_volume(race.viewed_slot, 1), 1.0f);
    EXPECT_FLOAT_EQ(engine_voice_volume(other, 1), 0.8f);
    // Online warm-up: another local slot is not heard.
    ui_state.connected = ui_state.warmup = true;
    // Making the other slot local mutes it only while connected and in warm-up. The flags are
    // cleared afterwards so later checks run offline again.
    race.driver_kind[other] = driver_local;
    EXPECT_FLOAT_EQ(engine_voice_volume(other, 1), 0.0f);
    ui_state.connected = ui_state.warmup = false;
}

TEST_F(EngineVoices, EveryBikeIsHeardTheViewedOneLoudest)
{
    ASSERT_TRUE(audio_open_readback(88320, 690));
    engine_voices_install();
    setup({lineup_human, 7, 7});
    settings.volume = 10;
    settings.comp_volume = 8;
    loop_state L = {};
    L.view_mode = view_ride;
    ui_state.menu_screen = -1;
    int v = race.viewed_slot;
    ASSERT_NE(race.bikes[v], nullptr);
    // The listener sits on the viewed bike's frame with its right along +x, so that bike is the
    // nearest voice.
    ui_state.listener_position = body_position(race.bikes[v]->bodies[body_frame]);
    ui_state.listener_right = {1, 0, 0};
    int heard = 0, peak = 0;
    // Sixty frames, each mixed as four blocks of 690 samples, give 165,600 samples, and more than
    // 10,000 of them must be non-zero.
    for (int frame = 0; frame < 60; frame++) {
        engine_voices_frame(&L);
        for (int b = 0; b < 4; b++) {
            const int16_t* block = audio_mix_block();
            ASSERT_NE(block, nullptr);
            for (int i = 0; i < 690; i++) {
                heard += block[i] != 0;
                peak = std::max(peak, std::abs(int(block[i])));
            }
        }
    }
    EXPECT_GT(heard, 10000);
    int voices = 0;
    // Exactly the slots with bikes carry a voice, and every voice but the viewed one's is quieter.
    for (int slot = 0; slot < max_slots; slot++) {
        const engine_sound* s = engine_voice(slot);
        if (!race.bikes[slot]) {
            EXPECT_EQ(s, nullptr) << slot;
            continue;
        }
        ASSERT_NE(s, nullptr) << slot;
        ASSERT_NE(s->voice, nullptr) << slot;
        voices++;
        if (slot != v) {
            EXPECT_LT(s->voice->volume, engine_voice(v)->voice->volume) << slot;
        }
    }
    EXPECT_EQ(voices, 3);
    // Freeing the bikes must also drop every slot's voice.
    race_free_bikes();
    for (int slot = 0; slot < max_slots; slot++)
        EXPECT_EQ(engine_voice(slot), nullptr);
    audio_close();
}

}  // namespace
