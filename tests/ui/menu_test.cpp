// The menu pages and their key state machine, without a window.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bike/setup.h"
#include "ui/config.h"
#include "ui/menu.h"

namespace {

// Every fixed menu key gets a code of 5000 plus its enum value, which keeps these codes apart from
// the printable characters below 256 that type() sends as plain text.
constexpr uint32_t key_code(menu_fixed_key k) { return 5000u + k; }
// These are the codes the tests press. click is the code for the pointer's left button, so
// menu_key acts at m.cursor_x and m.cursor_y.
const uint32_t up = key_code(mk_up), down = key_code(mk_down), left = key_code(mk_left),
               right = key_code(mk_right), enter = key_code(mk_enter), esc = key_code(mk_esc),
               click = key_code(mk_cursor_left);

// Numbering starts at 1: numbered("bike", 3) gives bike1, bike2, bike3. The same helper builds the
// 45 bike names and the "Gate 1" to "Gate 40" labels.
std::vector<std::string> numbered(const char* stem, int count)
{
    std::vector<std::string> v;
    for (int i = 1; i <= count; i++)
        v.push_back(stem + std::to_string(i));
    return v;
}

// menu_init is given the addresses of s and b, so every edit made through menu_key lands directly
// in these two members, where the tests read it back.
struct MenuTest : ::testing::Test {
    game_settings s;
    bike_setup b;
    menu_state m;
    std::vector<std::string> bike_names = numbered("bike", 45);
    // These pointers refer to the strings inside bike_names, so bike_names must not change after
    // SetUp has filled this vector.
    std::vector<const char*> bike_labels;
    const char* tracks[3] = {"Rabbit Hill", "Stadium", "Woods"};
    const char* track_dirs[3] = {"rabbithill", "stadium", "woods"};
    const char* video[3] = {"Default Fullscreen", "Windowed", "800x600"};

    void SetUp() override
    {
        // The defaults are set before menu_init because the tests rely on starting values such as
        // 5 laps, Novice skill and the number 999.
        config_defaults(&s, &b);
        for (const std::string& n : bike_names)
            bike_labels.push_back(n.c_str());
        // Lists that are not set here, such as the demos, stay empty. Bikes and video modes carry
        // no data array (nullptr); the tracks carry the directory names that the chooser stores in
        // s.track.
        menu_lists lists{};
        lists.bikes = {bike_labels.data(), nullptr, static_cast<int>(bike_labels.size())};
        lists.tracks = {tracks, track_dirs, 3};
        lists.video_modes = {video, nullptr, 3};
        menu_init(&m, &s, &b, lists);
        // These key codes are written after menu_init, so they are the codes menu_key compares
        // against.
        for (int k = 0; k < menu_fixed_key_count; k++)
            m.keys[k] = key_code(static_cast<menu_fixed_key>(k));
        // With "bike1" as the current bike, the bike chooser opens on its first page.
        strcpy(b.bike, "bike1");
    }

    // The page is rebuilt from m on every call, so its labels and values always match the state at
    // that moment.
    menu_page page(int mode)
    {
        menu_page p;
        menu_page_build(m, mode, &p);
        return p;
    }
    std::vector<std::string> labels(int mode)
    {
        menu_page p = page(mode);
        std::vector<std::string> v;
        for (int i = 0; i < p.count; i++)
            v.push_back(p.items[i].label);
        return v;
    }
    // Opens a page with the item of that label selected.
    void select(int mode, const char* label)
    {
        // The mode is set first because the item index is looked up on the page of that mode.
        menu_set_mode(&m, mode);
        menu_page p = page(mode);
        for (int i = 0; i < p.count; i++)
            if (strcmp(p.items[i].label, label) == 0) {
                m.item = i;
                return;
            }
        // FAIL records a fatal failure and returns from this helper only; the calling test keeps
        // running.
        FAIL() << "no item " << label;
    }
    std::string value()
    {
        menu_page p = page(m.mode);
        char out[160];
        // Formats the selected item's value as the page would display it, into a buffer of 160
        // bytes.
        menu_item_value(m, p.items[m.item], out, sizeof out);
        return out;
    }
    void press(uint32_t code, int times = 1)
    {
        for (int i = 0; i < times; i++)
            menu_key(&m, code);
    }
    void type(const char* text)
    {
        // The cast to unsigned char stops bytes above 127 from turning into huge codes when they
        // widen to uint32_t.
        for (; *text; text++)
            menu_key(&m, static_cast<unsigned char>(*text));
    }
};

// ---- pages ---------------------------------------------------------------------

TEST_F(MenuTest, PagesListTheirItemsInOrderWithTheRegistryLabels)
{
    using V = std::vector<std::string>;
    struct page_case {
        int mode;
        const char* title;
        V items;
    };
    const page_case cases[] = {
        {menu_main, "",
         {"New Race", "Playback Race", "Points Series", "Time Trial", "Multiplayer", "Bike Setup",
          "Graphics/Sound Setup", "Customize Controls", "Quit"}},
        {menu_time_trial, "Time Trial",
         {"Back to Main Menu", "Start", "Track", "Ghost Fade Distance", "Backing Up Aborts Attempt"}},
        {menu_bike_setup, "Bike Setup",
         {"Back to Main Menu", "Suspension and Gearing", "Advanced Stability Setup", "Bike", "Name", "Number",
          "Riding Gear", "Helmet", "Bike Graphics", "Wheel Graphics", "Stability", "Auto Clutch RPMs",
          "Braking Torque (Front)", "Braking Torque (Rear)", "Max Dab Speed (MPH)", "Arcade Physics",
          "Front Brake", "Rear Brake", "Stop Wheelies", "Automatic Shifting", "Dab When Stopped",
          "Sticky Sit/Dab", "Realign After Fall", "Reversed Steering", "Lean Indicator"}},
        {menu_suspension, "Suspension and Gearing",
         {"Back to Bike Setup Menu", "Fork Compression Damping", "Fork Rebound Damping", "Fork Spring Rate",
          "Fork Preload", "Fork Oil Level", "Shock Compression Damping", "Shock Rebound Damping",
          "Shock Spring Rate", "Shock Preload", "Countershaft Sprocket", "Rear Sprocket", "Rider Vertical Spring",
          "Rider Vertical Damping", "Rider Forward Spring", "Rider Forward Damping", "Rider Mass Distribution"}},
        {menu_stability, "Advanced Stability Setup",
         {"Back to Bike Setup Menu", "Leveling", "Roll Damping", "Roll Limit Angle", "Roll Limit Factor",
          "Steering Damping", "Steering Strength", "Max Steering Force", "Direct Steering", "Slow Damping Speed",
          "Slow Damping Factor", "Landing Damping Falloff", "Landing Damping Factor", "Full Lock Speed",
          "Restricted Lock Speed", "Restricted Lock Angle"}},
        {menu_graphics, "Graphics/Sound Setup",
         {"Back to Main Menu", "Advanced Graphics Setup", "Use Compatibility Settings", "Use High FPS Settings",
          "Use Normal Settings", "Use High Detail Settings", "Current Settings: Custom", "Video Mode",
          "Switch To Selected Mode Now", "Hide 1st Person Rider", "Rigid 3rd person camera", "Field Of View",
          "1st Person Height", "1st Person Angle", "3rd Person Height", "3rd Person Distance", "Volume",
          "Competitor Volume", "Some settings will not take effect until next restart"}},
        {menu_advanced_graphics, "Advanced Graphics Setup",
         {"Back to Graphics/Sound Menu", "Ground Geometric Detail", "Ground Texture Levels",
          "Ground Texture Resolution", "Enable Ground Mipmaps", "Compress Textures", "Terrain Rendering Method",
          "Use Shader Programs", "Model Geometric Detail", "Model Texture Detail", "Roost Density",
          "Enable Lens Flares", "Enable Reflections"}},
        {menu_multiplayer, "Multiplayer",
         {"Back to Main Menu", "Connect", "Request Restart", "Server", "Online races are not available yet"}},
        {menu_series_list, "Points Series", {"Back to Main Menu", "Points series are not available yet"}},
    };
    // Preset 2 is "Normal" in the preset line table further down. A roost density of 990 moves the
    // settings off that preset, so the graphics page is expected to show "Current Settings:
    // Custom" even though the fov change alone would not.
    graphics_preset_apply(&s, 2);
    s.fov = 90;   // not a preset setting: the line still matches
    s.roost_density = 990;
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_STREQ(page(c.mode).title, c.title);
        EXPECT_EQ(labels(c.mode), c.items);
    }

    // The New Race page has seven fixed items followed by one row per starting gate, 40 rows in
    // all.
    V race = {"Back to Main Menu", "Start", "Track", "Record Demo", "Robot Skill", "Minutes", "Laps"};
    for (const std::string& g : numbered("Gate ", 40))
        race.push_back(g);
    EXPECT_EQ(labels(menu_new_race), race);

    // The Controls page has the back button, a heading row with tab-separated columns, one row per
    // entry of binding_defaults, and then Restore Defaults.
    V controls = {"Back to Main Menu", "Control\tKey\tPad"};   // every row the table holds
    for (const binding_default& d : binding_defaults)
        controls.push_back(d.label);
    controls.push_back("Restore Defaults");
    EXPECT_EQ(labels(menu_controls), controls);
}

TEST_F(MenuTest, ButtonsLeadToThePagesTheyNameAndBack)
{
    const struct { const char* label; int to; } cases[] = {
        {"New Race", menu_new_race}, {"Playback Race", menu_playback}, {"Points Series", menu_series_list},
        {"Time Trial", menu_time_trial}, {"Multiplayer", menu_multiplayer}, {"Bike Setup", menu_bike_setup},
        {"Graphics/Sound Setup", menu_graphics}, {"Customize Controls", menu_controls}, {"Quit", menu_quit},
    };
    for (const auto& c : cases) {
        select(menu_main, c.label);
        press(enter);
        EXPECT_EQ(m.mode, c.to) << c.label;
    }
    select(menu_stability, "Back to Bike Setup Menu");
    // A space activates an item just as Enter does. Going back leaves item 0 selected on the
    // parent page.
    press(' ');
    EXPECT_EQ(m.mode, menu_bike_setup);
    EXPECT_EQ(m.item, 0);
    select(menu_new_race, "Start");
    press(enter);
    // Start keeps the mode unchanged and only raises request_start_race. The whole mask is
    // compared, so no other request bit may be set.
    EXPECT_EQ(m.requests, unsigned(request_start_race));
}

// ---- navigation ------------------------------------------------------------------

TEST_F(MenuTest, UpAndDownClampAtTheEndsAndSkipGaps)
{
    menu_set_mode(&m, menu_main);
    // Up at the first item stays at 0, and 20 presses of down stop at the last item instead of
    // wrapping.
    press(up);
    EXPECT_EQ(m.item, 0);
    press(down, 20);
    EXPECT_EQ(m.item, 8);   // "Quit", the last
    select(menu_graphics, "Use High Detail Settings");
    // Down skips the "Current Settings" line because it cannot be selected.
    press(down);
    EXPECT_STREQ(page(menu_graphics).items[m.item].label, "Video Mode");   // past "Current Settings: ..."
    press(down, 30);
    EXPECT_STREQ(page(menu_graphics).items[m.item].label, "Competitor Volume");   // the note is no stop
    // Two presses of up go from Competitor Volume to Volume and then to 3rd Person Distance.
    press(up, 2);
    EXPECT_STREQ(page(menu_graphics).items[m.item].label, "3rd Person Distance");
}

TEST_F(MenuTest, PointerSelectsByRectangleAndClicksActivate)
{
    menu_set_mode(&m, menu_main);
    for (int i = 0; i < 9; i++)
        m.rects[i] = {100, 10 + 20 * i, 300, 30 + 20 * i, 0, 0, 0};
    EXPECT_TRUE(menu_hover(&m, 150, 55));
    EXPECT_EQ(m.item, 2);
    EXPECT_FALSE(menu_hover(&m, 50, 55));   // outside every item: selection kept
    EXPECT_EQ(m.item, 2);
    m.cursor_x = 120, m.cursor_y = 175;    // "Quit"
    EXPECT_TRUE(menu_key(&m, click));
    EXPECT_EQ(m.mode, menu_quit);
}

// ---- settings edited in place ---------------------------------------------------

TEST_F(MenuTest, ChoicesWrapBothWays)
{
    select(menu_new_race, "Robot Skill");
    // The skill list runs from Novice at 0 to Expert at 2. Left wraps from the first choice to the
    // last and right wraps back; Enter steps forward like right.
    EXPECT_EQ(value(), "Novice");
    press(left);
    EXPECT_EQ(value(), "Expert");
    EXPECT_EQ(s.skill, 2);
    press(right);
    EXPECT_EQ(value(), "Novice");
    press(enter);
    EXPECT_EQ(value(), "Amateur");
    select(menu_new_race, "Gate 40");
    // Gate 40 is s.slots[39]. One press of left from its default gives choice 4, "Robot (4
    // stroke)".
    press(left);
    EXPECT_EQ(s.slots[39], 4);
    EXPECT_EQ(value(), "Robot (4 stroke)");
    select(menu_graphics, "Video Mode");
    // With three video modes, left from mode 0 wraps to mode 2.
    press(left);
    EXPECT_EQ(s.video_mode, 2);
    EXPECT_EQ(value(), "800x600");
}

TEST_F(MenuTest, NumbersStepAndClamp)
{
    select(menu_new_race, "Laps");
    EXPECT_EQ(value(), "5");
    // Laps run from 0 to 50 in steps of 1, so 60 presses stop at 50 and 70 presses bring the value
    // back to 0.
    press(right, 60);
    EXPECT_EQ(s.laps, 50.0f);
    press(left, 70);
    EXPECT_EQ(s.laps, 0.0f);
    select(menu_graphics, "1st Person Height");
    press(right, 3);
    EXPECT_EQ(value(), "0.0938");
    select(menu_suspension, "Rider Mass Distribution");
    // The value is already at its minimum, so it stays at 0.33, yet the request_setup_changed bit
    // is still expected to be set.
    press(left);   // at its minimum 0.33 already
    EXPECT_DOUBLE_EQ(b.rider_mass_distribution, static_cast<float>(0.33));
    EXPECT_TRUE(m.requests & request_setup_changed);
}

TEST_F(MenuTest, SliderClickSetsTheNearestStepInsideTheMargin)
{
    select(menu_new_race, "Laps");   // 0..50 step 1
    // The fifth and sixth fields place the slider between x 200 and x 400 across the 0 to 50
    // range.
    m.rects[m.item] = {0, 0, 600, 20, 200, 400, 0};
    // The cases are applied in order and share one state: x 300 gives 25; x 303 maps to 25.75,
    // which rounds to 26; x 190 and x 414 fall in the margin and clamp to 0 and 50. x 100 is
    // outside, so laps keeps the 50 left by the case before it.
    const struct { int x; float laps; } cases[] = {
        {200, 0}, {400, 50}, {300, 25}, {303, 26}, {190, 0}, {414, 50}, {100, 50 /* outside: unchanged */},
    };
    for (const auto& c : cases) {
        m.cursor_x = c.x, m.cursor_y = 10;
        menu_key(&m, click);
        EXPECT_EQ(s.laps, c.laps) << c.x;
    }
}

TEST_F(MenuTest, StabilityDrivesThePresetsOnItsIntegerPart)
{
    select(menu_bike_setup, "Stability");
    // A slider from x 100 to x 300 puts x 200 halfway along, which sets stability to 50. Stability
    // then rewrites the dependent values: 65, 42.5 and 7.5.
    m.rects[m.item] = {0, 0, 600, 20, 100, 300, 0};
    m.cursor_x = 200, m.cursor_y = 5;   // half way: 50
    press(click);
    EXPECT_EQ(b.stability, 50);
    EXPECT_DOUBLE_EQ(b.roll_damping, 65);
    EXPECT_DOUBLE_EQ(b.roll_limit_angle, 42.5);
    EXPECT_DOUBLE_EQ(b.restricted_lock, 7.5);
    b.roll_damping = 12;   // a hand-set value stays while stability does not move
    // A second click at the same spot leaves stability unchanged, so the presets are not applied
    // again and the hand-set 12 survives.
    press(click);
    EXPECT_DOUBLE_EQ(b.roll_damping, 12);
    // Moving stability one step rewrites the presets, and roll damping goes from 65 to 65.5.
    press(right);
    EXPECT_DOUBLE_EQ(b.roll_damping, 65.5);
}

TEST_F(MenuTest, TextItemsKeepCapacityCursorAndOnlyPrintableCharacters)
{
    select(menu_bike_setup, "Number");
    EXPECT_EQ(value(), "999");
    // Code 8 is backspace, so three presses empty "999". Typing "1234" keeps only "123" because
    // the field holds 3 characters.
    press(8, 3);
    EXPECT_EQ(value(), "");
    type("1234");
    EXPECT_EQ(value(), "123");   // capacity 3
    press(left, 2);
    // With the cursor moved back to 1, code 127 deletes the character under it, turning "123" into
    // "13". Backspace then removes the "1", and "7" is inserted at position 0, giving "73".
    press(127);
    EXPECT_EQ(value(), "13");
    press(8);
    EXPECT_EQ(value(), "3");
    type("7");
    EXPECT_EQ(value(), "73");
    // Control codes and the byte 200 are refused, so the text stays unchanged.
    for (uint32_t c : {1u, 9u, 10u, 13u, 27u, 200u})
        menu_key(&m, c);
    EXPECT_EQ(value(), "73");
    // Right presses beyond the end clamp the cursor. The blank fits as the third character, and
    // the "x" is refused once the field is full.
    press(right, 5);
    type(" x");
    EXPECT_EQ(value(), "73 ");   // a blank is a character, the fourth is refused

    select(menu_bike_setup, "Name");
    // In overwrite mode, starting from position 0, "Bob" replaces the first three characters of
    // the default name and leaves the rest in place.
    m.overwrite = true;
    press(left, 100);
    type("Bob");
    EXPECT_EQ(value(), "Bob Motocross");
    EXPECT_TRUE(m.requests & request_setup_changed);
}

// ---- the chooser -------------------------------------------------------------------

TEST_F(MenuTest, ChooserPagesTwentyAtATime)
{
    select(menu_bike_setup, "Bike");
    press(enter);
    ASSERT_EQ(m.mode, menu_chooser);
    EXPECT_STREQ(page(menu_chooser).title, "Choose Bike");
    // 45 bikes at 20 per page make 3 pages. Each page lists its bikes, then Next Page or Prev
    // Page, then Cancel, which gives 22 labels on the first page.
    EXPECT_EQ(chooser_page_count(m), 3);
    std::vector<std::string> first = labels(menu_chooser);
    ASSERT_EQ(first.size(), 22u);
    EXPECT_EQ(first[0], "bike1");
    EXPECT_EQ(first[20], "Next Page");
    EXPECT_EQ(first[21], "Cancel");

    for (int pg = 0; pg < 2; pg++) {
        // Index 20 comes right after the 20 bikes, so setting it on each pass presses Next Page.
        m.item = 20;   // "Next Page"
        press(enter);
    }
    std::vector<std::string> third = labels(menu_chooser);
    // The last page has no Next Page item: it lists bikes 41 to 45, then Prev Page and Cancel.
    EXPECT_EQ(third, (std::vector<std::string>{"bike41", "bike42", "bike43", "bike44", "bike45", "Prev Page",
                                               "Cancel"}));
    m.item = 3;
    strcpy(b.bike_texture, "@bike1-red.png");
    // Item 3 on page 2 is bike44. Choosing a bike resets the bike texture to "default", raises
    // request_bike_changed and returns to Bike Setup with Bike selected.
    press(enter);
    EXPECT_STREQ(b.bike, "bike44");
    EXPECT_STREQ(b.bike_texture, "default");
    EXPECT_EQ(m.requests & request_bike_changed, unsigned(request_bike_changed));
    EXPECT_EQ(m.mode, menu_bike_setup);
    EXPECT_EQ(value(), "bike44");

    press(enter);   // opens on the page of the current bike
    // The chooser reopens on page 2, the page that holds bike44.
    EXPECT_EQ(m.chooser.page, 2);
    m.item = 6;     // "Cancel"
    // Cancel returns to Bike Setup, reselects the Bike row and leaves the chosen bike unchanged.
    press(enter);
    EXPECT_STREQ(b.bike, "bike44");
    EXPECT_EQ(m.mode, menu_bike_setup);
    EXPECT_STREQ(page(m.mode).items[m.item].label, "Bike");
}

TEST_F(MenuTest, TrackChooserStoresTheDirectory)
{
    select(menu_new_race, "Track");
    EXPECT_EQ(value(), "");   // no track chosen yet
    press(enter);
    EXPECT_STREQ(page(menu_chooser).title, "Choose Track");
    m.item = 1;
    // Item 1 stores the directory "stadium", while the row shows its label "Stadium". Right then
    // steps to the next track, "woods".
    press(enter);
    EXPECT_STREQ(s.track, "stadium");
    EXPECT_EQ(value(), "Stadium");
    press(right);
    EXPECT_STREQ(s.track, "woods");
}

// ---- presets, bindings, quit ----------------------------------------------------------

TEST_F(MenuTest, GraphicsPresetsApplyAndAreRecognised)
{
    const char* lines[] = {"Current Settings: Compatibility", "Current Settings: High FPS",
                           "Current Settings: Normal", "Current Settings: High Detail"};
    for (int p = 0; p < graphics_preset_count; p++) {
        select(menu_graphics, "Use Compatibility Settings");
        // The four preset buttons sit in a row from "Use Compatibility Settings", so an offset of
        // p selects preset p.
        m.item += p;
        press(enter);
        EXPECT_STREQ(graphics_preset_line(s), lines[p]);
    }
    // These values are left behind by the last preset applied, High Detail.
    EXPECT_EQ(s.render_texture, 4);   // "Shaders/Direct"
    EXPECT_EQ(s.ground_texture_dim, 3);
    EXPECT_EQ(s.model_detail, 75.0f);
    s.lens_flare = 0;
    // Changing a single preset setting is enough for the line to read Custom.
    EXPECT_STREQ(graphics_preset_line(s), "Current Settings: Custom");
    graphics_preset_apply(&s, 1);
    EXPECT_EQ(s.roost_density, 0.0f);
    EXPECT_EQ(s.texture_compress, 1);
    EXPECT_EQ(graphics_preset_match(s), 1);
}

TEST_F(MenuTest, AdvancedGraphicsRowsSayWhatTheCardCanDo)
{
    menu_set_mode(&m, menu_advanced_graphics);
    auto note = [&](const char* label) {
        menu_page p = page(menu_advanced_graphics);
        char out[64] = "?";
        for (int i = 0; i < p.count; i++)
            if (strcmp(p.items[i].label, label) == 0)
                menu_item_note(m, p.items[i], out, sizeof out);
        return std::string(out);
    };
    // While m.gl is still unset the note stays empty; the "?" sentinel shows that the row was
    // found.
    EXPECT_EQ(note("Use Shader Programs"), "");   // no GL context: nothing said
    // These six flags let the cases below read Available or Not Available, and for the terrain row
    // the answer depends on s.render_texture.
    m.gl = {true, true, false, false, true, false};
    const struct { const char* label; int method; const char* text; } cases[] = {
        {"Use Shader Programs", 0, "Not Available"},
        {"Compress Textures", 0, "Not Available"},
        {"Enable Ground Mipmaps", 0, "Available"},
        {"Roost Density", 0, "Available"},
        {"Terrain Rendering Method", 0, "Available"},       // "Software"
        {"Terrain Rendering Method", 1, "Available"},       // "Hardware/Copy": multitexture
        {"Terrain Rendering Method", 2, "Not Available"},   // "Hardware/Direct": no framebuffers
        {"Terrain Rendering Method", 3, "Not Available"},   // "Shaders/Copy": no shaders
    };
    for (const auto& c : cases) {
        s.render_texture = c.method;
        EXPECT_EQ(note(c.label), c.text) << c.label << " " << c.method;
    }
}

TEST_F(MenuTest, BindingRowsShowTheirControlsAndStartBindingMode)
{
    select(menu_controls, "Throttle");
    EXPECT_EQ(value(), "x");
    s.bindings[0] = {"Joystick2.axis[1]", 1, -0.0625f, -0.9375f};
    // The same axis gives Negative or Positive depending on the sign of its low and high values.
    EXPECT_EQ(value(), "Joystick2.axis[1] (Negative)");
    s.bindings[0] = {"Joystick2.axis[1]", 1, 0.0625f, 0.9375f};
    EXPECT_EQ(value(), "Joystick2.axis[1] (Positive)");
    s.bindings[0].control[0] = 0;
    // An empty control string shows as "None".
    EXPECT_EQ(value(), "None");
    press(enter);
    // Enter on a binding row starts binding mode: it records the row, raises request_bind and
    // shows the prompt in place of the value.
    EXPECT_EQ(m.binding_row, 0);
    EXPECT_TRUE(m.requests & request_bind);
    EXPECT_EQ(value(), "<<PRESS A KEY>>");
    // While binding mode is on, menu_key refuses navigation, so the Throttle row, item 2, stays
    // selected.
    EXPECT_FALSE(menu_key(&m, down));   // the watcher has the keys
    EXPECT_EQ(m.item, 2);
}

// The text of a binding's column, and whether it is marked as a clash.
std::string column(const menu_state& m, int binding, int set, bool* clash = nullptr)
{
    char out[160];
    // Returns whether the column is marked as a clash; the text goes into out.
    bool c = menu_binding_text(m, binding, set, out, sizeof out);
    if (clash)
        *clash = c;
    return out;
}

int binding_index(const char* label)
{
    // A linear search over the labels; returns -1 if no label matches.
    for (int i = 0; i < binding_count; i++)
        if (strcmp(binding_defaults[i].label, label) == 0)
            return i;
    return -1;
}

TEST_F(MenuTest, ControlsBoundToTwoRowsAreMarkedOnBothRows)
{
    const int throttle = binding_index("Throttle"), front = binding_index("Front Brake"),
              left_row = binding_index("Left"), right_row = binding_index("Right"), pause = binding_index("Pause");
    // Set 0 holds the keys and set 1 the pad. No default binding collides in either set.
    for (int i = 0; i < binding_count; i++)   // the defaults never clash
        for (int set = 0; set < 2; set++)
            EXPECT_EQ(menu_binding_collision(s, i, set, nullptr), -1) << binding_defaults[i].label << " " << set;
    // Left and Right share pad axis 0 but in opposite directions, so neither shows a clash mark.
    EXPECT_EQ(column(m, left_row, 1), "Joystick1.axis[0] (Negative)");   // one axis, two directions

    bool clash = false;
    // The Throttle key now equals Front Brake's key, "c", so both rows are marked with the other's
    // label.
    strcpy(s.bindings[throttle].control, "c");   // Front Brake's key
    EXPECT_EQ(column(m, throttle, 0, &clash), "c (also Front Brake)");
    EXPECT_TRUE(clash);
    EXPECT_EQ(column(m, front, 0, &clash), "c (also Throttle)");
    EXPECT_TRUE(clash);

    // A pad button the pause row already holds, bound as a key elsewhere.
    s.bindings[front] = s.pad_bindings[pause];
    int other_set = -1;
    // Collisions are found across the two sets: Front Brake's key binding matches Pause's pad
    // binding, in set 1. Throttle's "c" no longer matches anything.
    EXPECT_EQ(menu_binding_collision(s, front, 0, &other_set), pause);
    EXPECT_EQ(other_set, 1);
    EXPECT_EQ(column(m, throttle, 0, &clash), "c");
    EXPECT_FALSE(clash);

    // The same axis the same way clashes; "None" twice does not.
    s.pad_bindings[right_row] = s.pad_bindings[left_row];
    // The same axis in the same direction counts as a clash.
    EXPECT_EQ(column(m, right_row, 1), "Joystick1.axis[0] (Negative) (also Left)");
    // Two empty bindings do not collide.
    s.bindings[throttle].control[0] = s.bindings[pause].control[0] = 0;
    EXPECT_EQ(column(m, throttle, 0, &clash), "None");
    EXPECT_FALSE(clash);
}

TEST_F(MenuTest, LeftAndRightPickTheColumnThatIsBound)
{
    select(menu_controls, "Throttle");
    // Right moves the row to the pad column, set 1, and Enter binds that column only.
    press(right);
    EXPECT_EQ(m.binding_set, 1);
    press(enter);
    EXPECT_TRUE(m.requests & request_bind);
    EXPECT_EQ(column(m, 0, 1), "<<PRESS A KEY>>");
    EXPECT_EQ(column(m, 0, 0), "x");   // the key column is untouched
    // Binding mode is ended by hand so that left acts on the column again.
    m.binding_row = -1;
    press(left);
    EXPECT_EQ(m.binding_set, 0);

    // A click binds the column under the pointer.
    m.rects[m.item] = {100, 0, 600, 20, 0, 0, 400};
    // The seventh field of the rectangle splits the key column from the pad column at x 400, so a
    // click at x 450 binds the pad column.
    m.cursor_x = 450, m.cursor_y = 10;
    press(click);
    EXPECT_EQ(m.binding_set, 1);
}

TEST_F(MenuTest, RestoreDefaultsAsksOnceThenPutsEveryBindingBack)
{
    const int throttle = binding_index("Throttle");
    // Applying the default preset first makes before a state the restore can be compared against.
    settings_apply_default_preset(&s);
    game_settings before = s;
    strcpy(s.bindings[throttle].control, "q");
    s.pad_bindings[throttle] = {"Joystick2.key[7]", 0, 0, 1};
    s.bindings[binding_count - 1].control[0] = 0;   // the table's last row, whatever it is
    s.laps = 9;                                   // not a binding: left alone
    select(menu_controls, "Restore Defaults");
    press(enter);
    // The first press only asks: the label and m.message both request a second press, and the
    // bindings stay as they are.
    EXPECT_STREQ(s.bindings[throttle].control, "q");   // the first press only asks
    EXPECT_STREQ(page(menu_controls).items[m.item].label, "Restore Defaults: press again to confirm");
    EXPECT_NE(std::string(m.message).find("press again"), std::string::npos);
    // Moving the selection drops the question, so coming back and pressing Enter only asks again.
    press(up);
    EXPECT_STREQ(m.message, "");   // the question went with the selection
    press(down);   // away and back: asked again
    press(enter);
    EXPECT_STREQ(s.bindings[throttle].control, "q");
    EXPECT_EQ(m.requests & request_bindings_changed, 0u);
    // The press right after the question restores both sets of every binding and raises
    // request_bindings_changed. Settings outside the bindings, such as laps, are not touched.
    press(enter);
    EXPECT_EQ(m.requests & request_bindings_changed, unsigned(request_bindings_changed));
    for (int i = 0; i < binding_count; i++) {
        SCOPED_TRACE(binding_defaults[i].label);
        for (int set = 0; set < 2; set++) {
            const binding_value& now = set ? s.pad_bindings[i] : s.bindings[i];
            const binding_value& was = set ? before.pad_bindings[i] : before.bindings[i];
            EXPECT_STREQ(now.control, was.control);
            EXPECT_EQ(now.axis, was.axis);
            EXPECT_EQ(now.low, was.low);
            EXPECT_EQ(now.high, was.high);
        }
    }
    EXPECT_EQ(s.laps, 9.0f);
    EXPECT_STREQ(page(menu_controls).items[m.item].label, "Restore Defaults");
}

// ---- the playback page ----------------------------------------------------------------

TEST_F(MenuTest, PlaybackListsEachRecordingsHeaderAndKeepsBackupsOnRequest)
{
    const char* names[] = {"default", "default00", "broken"};
    const char* data[] = {"@demos/default.vkdemo", "@demos/default00.vkdemo", "@demos/broken.vkdemo"};
    // The fields are: whether the header was read, track, date, riders, length in seconds (-1 when
    // unknown), and the error text shown for an unreadable file.
    menu_demo_info info[3] = {
        {true, "Rabbit Hill", "2024-05-01 14:02", 8, 205, ""},
        {true, "Dune Ridge", "", 1, -1, ""},
        {false, "", "", 0, -1, "not a demo file"},
    };
    m.lists.demos = {names, data, 3};
    m.lists.demo_info = info;
    menu_set_mode(&m, menu_playback);
    std::vector<std::string> items = labels(menu_playback);
    items.pop_back();   // the note on what "Demo Backups" keeps
    EXPECT_EQ(items, (std::vector<std::string>{"Back to Main Menu", "Recording\tTrack\tDate\tRiders\tLength",
                                               "default", "default00", "broken", "Playback Mode", "Demo Backups"}));
    // 205 seconds reads as 3:25. An empty date and a length of -1 each show "?", and an unreadable
    // file shows only its error.
    const char* want[] = {"Rabbit Hill, 2024-05-01 14:02, 8, 3:25", "Dune Ridge, ?, 1, ?", "not a demo file"};
    for (int i = 0; i < 3; i++) {
        m.item = 2 + i;
        EXPECT_EQ(value(), want[i]);
    }
    // The loop leaves item 4 selected. Three presses of up go 4 to 3 to 2 and then skip the
    // heading row to reach 0.
    press(up, 3);   // the headings are no stop
    EXPECT_EQ(m.item, 0);
    m.item = 3;
    press(enter);
    // The demo index is the item minus the two rows above the recordings, so item 3 gives 1.
    EXPECT_EQ(m.demo_index, 1);
    EXPECT_EQ(m.requests, unsigned(request_playback));

    select(menu_playback, "Demo Backups");
    EXPECT_EQ(value(), "0");
    // Demo Backups is clamped to the range 0 to 100.
    press(right, 3);
    EXPECT_EQ(s.demo_backups, 3);
    EXPECT_EQ(value(), "3");
    press(left, 10);
    EXPECT_EQ(s.demo_backups, 0);
    s.demo_backups = 99;
    press(right, 5);
    EXPECT_EQ(s.demo_backups, 100);
}

TEST_F(MenuTest, LengthsReadAsMinutesAndSeconds)
{
    const struct { int seconds; const char* text; } cases[] = {
        {0, "0:00"}, {59, "0:59"}, {205, "3:25"}, {3599, "59:59"}, {3723, "1:02:03"}, {-1, "?"},
    };
    for (const auto& c : cases) {
        char out[16];
        format_length(c.seconds, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.seconds;
    }
}

TEST_F(MenuTest, QuitPageEndsOnAnyKeyButEsc)
{
    select(menu_main, "Quit");
    press(enter);
    // The character 13 that the same Enter produces does not end the game. Esc goes back to the
    // main menu, and any other key raises request_quit.
    press(13);   // the character the same Enter typed
    EXPECT_EQ(m.mode, menu_quit);
    EXPECT_EQ(m.requests, 0u);
    press(esc);
    EXPECT_EQ(m.mode, menu_main);
    EXPECT_EQ(m.requests, 0u);
    menu_set_mode(&m, menu_quit);
    press(4096 + 16);   // the key "q"
    EXPECT_EQ(m.requests, unsigned(request_quit));
}

TEST_F(MenuTest, ConnectKeepsTheServerHistoryAndSaysOnlineIsNotThere)
{
    strcpy(s.server_name_hist[0], "old.example");
    // The history holds 16 names. Connect puts the current name at the front, moves the others
    // down and drops the 16th.
    strcpy(s.server_name_hist[15], "oldest");
    strcpy(s.server_name, "new.example");
    select(menu_multiplayer, "Connect");
    press(enter);
    EXPECT_STREQ(s.server_name_hist[0], "new.example");
    EXPECT_STREQ(s.server_name_hist[1], "old.example");
    EXPECT_STREQ(s.server_name_hist[15], "");   // the 16th fell off
    EXPECT_STREQ(m.message, "Online races are not available yet");
    // A name that is already at the front is not added a second time.
    press(enter);   // the same name again: no second entry
    EXPECT_STREQ(s.server_name_hist[1], "old.example");

    select(menu_multiplayer, "Server");   // page down to older entries, page up back
    const uint32_t older = key_code(mk_page_down), newer = key_code(mk_page_up);
    // The first page down lands on entry 0, the name already shown, and the second on entry 1. An
    // empty entry refuses the move, and so does page up once the newest entry is reached.
    press(older, 2);
    EXPECT_STREQ(s.server_name, "old.example");
    EXPECT_FALSE(menu_key(&m, older));   // the third entry is empty
    press(newer);
    EXPECT_STREQ(s.server_name, "new.example");
    EXPECT_FALSE(menu_key(&m, newer));
}

}   // namespace
