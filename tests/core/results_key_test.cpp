// results_key_test.cpp -- the key that races again from the results: Enter,
// or Keypad Enter when a riding or single binding holds Enter; it acts
// only while the results show, offline, and with nothing else bound to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bike/bike.h"
#include "core/main_loop.h"
#include "core/startup_options.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "race/race_state.h"
#include "ui/settings.h"

namespace {

constexpr uint32_t enter_code = control_key_base + 0x1c;
constexpr uint32_t keypad_enter_code = control_key_base + 0x11c;
constexpr uint32_t throttle_code = control_key_base + 0x2d;   // "X"

struct ResultsKey : testing::Test {
    // The race_again hook is a lambda with no capture, so it can only count through static
    // storage; SetUp sets this back to zero for each test.
    static int restarts;
    loop_state L;
    bike* rider = nullptr;

    void SetUp() override
    {
        platform_install(&headless_window_ops);
        startup_options_defaults(&opts);
        settings_set_defaults(&settings);
        // menu_screen -1 means no menu is open (a later test sets 0 to open one); selected_camera
        // gets the same -1.
        memset(&ui_state, 0, sizeof ui_state);
        ui_state.menu_screen = -1;
        ui_state.selected_camera = -1;
        race_clear_slots();
        race.current_track = "test";
        race.results_final = false;
        // calloc zeroes the bike, so finished starts false and the rider counts as still riding;
        // TearDown frees it.
        rider = static_cast<bike*>(calloc(1, sizeof(bike)));
        race_place_slot(0, driver_local, rider);
        hooks = {};
        restarts = 0;
        hooks.race_again = [] { restarts++; };
        // Every binding starts at control_none, so the only holders of Enter or Keypad Enter are
        // the ones each test sets itself.
        memset(&bindings, 0, sizeof bindings);
        for (binding_row& r : bindings.rows)
            r.code = control_none;
        for (uint32_t& c : bindings.singles)
            c = control_none;
        for (uint32_t& c : bindings.pad_singles)
            c = control_none;
        for (uint32_t& c : bindings.menu_keys)
            c = control_none;
        // Row 2 is a riding row with throttle on its own key, so Enter stays free until
        // EnterBoundToRidingRidesAndKeypadEnterRacesAgain moves throttle onto it.
        bindings.rows[2] = {throttle_code, control_throttle, +1, 0};
        bindings.menu_keys[key_enter] = enter_code;
        bindings.menu_keys[key_keypad_enter] = keypad_enter_code;
        headless_settings hs{};
        hs.width = 640;
        hs.height = 480;
        hs.frame_cost = 0.02;
        headless_configure(hs);
        kobu_window* w = window_open_gl("Vortrak", 640, 480, 16, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
        // loop_init takes the window opened above, so the ASSERT must pass first.
        loop_init(&L, w);
    }
    void TearDown() override
    {
        race_clear_slots();
        race.results_final = false;
        hooks = {};
        free(rider);
    }
    void press(uint32_t code)
    {
        // A key-down stamped with the headless clock, then one loop pass, so the key has been
        // handled before restarts is checked.
        headless_push_event(code, true, headless_clock());
        loop_pass(&L);
    }
};
int ResultsKey::restarts = 0;

TEST_F(ResultsKey, EnterUnlessARidingOrSingleBindingHoldsIt)
{
    EXPECT_EQ(results_race_again_key(), enter_code);
    // Rows from riding_row_count on are pad rows; Enter bound there still moves the key to Keypad
    // Enter.
    bindings.rows[riding_row_count + 4] = {enter_code, control_shift, +1, 0};   // a pad row
    EXPECT_EQ(results_race_again_key(), keypad_enter_code);
    bindings.rows[riding_row_count + 4].code = control_none;
    // Enter is freed from the pad row and put on a pad single instead, which also gives Keypad
    // Enter.
    bindings.pad_singles[bind_pause] = enter_code;
    EXPECT_EQ(results_race_again_key(), keypad_enter_code);
    bindings.singles[bind_next] = keypad_enter_code;
    // With Enter and Keypad Enter both held by bindings, there is no key.
    EXPECT_EQ(results_race_again_key(), control_none);
}

TEST_F(ResultsKey, RacesAgainOnlyWhileTheResultsShow)
{
    press(enter_code);
    EXPECT_EQ(restarts, 0) << "riding";
    rider->finished = true;   // the player's own results show, not yet final
    press(enter_code);
    EXPECT_EQ(restarts, 1);
    rider->finished = false;
    race.results_final = true;
    press(keypad_enter_code);
    EXPECT_EQ(restarts, 1) << "Keypad Enter only stands in for a bound Enter";
    press(enter_code);
    EXPECT_EQ(restarts, 2);

    ui_state.menu_screen = 0;   // a menu takes its own keys
    // No check here: the single EXPECT after the online press covers both presses.
    press(enter_code);
    ui_state.menu_screen = -1;
    ui_state.server_address_set = true;   // an online race is the server's
    press(enter_code);
    EXPECT_EQ(restarts, 2);
}

TEST_F(ResultsKey, EnterBoundToRidingRidesAndKeypadEnterRacesAgain)
{
    bindings.rows[2].code = enter_code;   // throttle on Enter
    race.results_final = true;
    press(enter_code);
    EXPECT_EQ(restarts, 0);
    press(keypad_enter_code);
    EXPECT_EQ(restarts, 1);
}

}  // namespace
