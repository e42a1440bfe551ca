// demo.cpp -- recording and playback (see demo.h).
#include "demo/demo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "base/tick_period.h"
#include "base/xmalloc.h"
#include "bike/bike.h"
#include "data/atomic_file.h"
#include "data/paths.h"
#include "data/stream.h"
#include "demo/input_log.h"
#include "demo/snapshot.h"
#include "platform/log.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/roster.h"
#include "race/rules.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

static const char* const default_demo = "@demos/default.vkdemo";
static const char* const backup_format = "@demos/default%02d.vkdemo";
static const char* const last_lap_file = "lastlap.vkdemo";
static const char* const fast_lap_file = "fastlap.vkdemo";

// ---- state ----------------------------------------------------------------------------

struct playback_state {
    file_stream* stream;     // null = nothing plays
    demo_header* header;     // of the open demo (heap)
    int next_bike;           // the demo bike race setup gets next
    int64_t size_bound;      // bytes the stream held after the header
};

constexpr size_t demo_reason_size = 512;   // bytes of a kept failure reason

struct recording_state {
    file_stream* stream;                  // null = not recording
    bool to_default;                      // writing "@demos/default.vkdemo"
    bool time_trial;                      // writing the track's "lastlap.vkdemo"
    int bikes;                            // records per frame
    int slots[max_slots];                 // the slot of each record, header order
    char pending[demo_name_max + 16];     // "@demos/" + name + ".vkdemo", "" = none
    char name[path_max];                  // the file being written
};

static playback_state playing;
static recording_state recording;
static char recording_refusal[demo_reason_size];   // why the last recording failed, "" = it did not
static char playback_refusal[demo_reason_size];    // why the last playback was refused, "" = it was not
static char chosen[path_max];             // "" = the default
static char record_override[path_max];    // "" = the default
static int backups = 0;
static demo_net_ops net;
// The names each slot's bike was created with (its skins are not kept by
// the bike itself).
static demo_bike_entry slot_names[max_slots];

void demo_net_install(const demo_net_ops* ops) { net = ops ? *ops : demo_net_ops{}; }
void demo_set_backups(int count) { backups = std::clamp(count, 0, demo_backups_max); }

void demo_choose_playback(const char* name)
{
    if (!name || !text_copy(chosen, sizeof chosen, name))
        chosen[0] = 0;
}
const char* demo_chosen_playback() { return chosen[0] ? chosen : nullptr; }

void demo_record_to(const char* name)
{
    if (!name || !text_copy(record_override, sizeof record_override, name))
        record_override[0] = 0;
}

static bool connected() { return net.connected && net.connected(); }

static snapshot_range ground_range() { return snapshot_range_of(track.ground); }

// "@" + track + "/" + file.
static bool track_demo_name(char* out, size_t size, const char* file)
{
    return race.current_track && text_copy(out, size, "@") && text_append(out, size, race.current_track) &&
           text_append(out, size, "/") && text_append(out, size, file);
}

// ---- playback --------------------------------------------------------------------------

void close_playback()
{
    if (playing.stream)
        stream_close(playing.stream);
    free(playing.header);
    playing = {};
}

bool playback_open_now() { return playing.stream != nullptr; }
const demo_header* playback_header() { return playing.stream ? playing.header : nullptr; }

int64_t playback_frame_count()
{
    if (!playing.stream)
        return 0;
    return demo_frame_count(*playing.header, playing.header->frames_start + playing.size_bound);
}

const char* playback_failure() { return playback_refusal[0] ? playback_refusal : nullptr; }

void refuse_playback(const char* name, const char* why)
{
    close_playback();
    snprintf(playback_refusal, sizeof playback_refusal, "demo '%s' not played: %s", text_shown(name), why);
    log_printf("%s\n", playback_refusal);
    char message[demo_reason_size];
    snprintf(message, sizeof message, "Demo not played: %s", why);
    race_message(message);
}

// Opens the demo of that name for playback and takes its race figures;
// with track given, only a demo ridden there.
static bool open_playback_file(const char* name, const char* track = nullptr)
{
    close_playback();
    playback_refusal[0] = 0;
    file_stream* s = stream_open(name, "rb");
    if (!s) {
        refuse_playback(name, "the file can't be opened");
        return false;
    }
    demo_header* h = static_cast<demo_header*>(xcalloc(1, sizeof *h));
    char why[256];
    bool ok = demo_read_header(s, h, why, sizeof why);
    if (ok && h->bike_count <= 0) {
        ok = false;
        text_copy(why, sizeof why, "it holds no riders");
    }
    if (ok && track && std::strcmp(h->track, track) != 0) {
        // A lap of another track (a file copied over): its riders would
        // ride through the air here.
        ok = false;
        snprintf(why, sizeof why, "it was ridden on track '%.60s', not '%.60s'", h->track, track);
    }
    if (!ok) {
        stream_close(s);
        free(h);
        refuse_playback(name, text_shown(why));
        return false;
    }
    playing = {s, h, 0, stream_bytes_left(s)};
    race.race_duration = h->duration_ticks;
    race.laps_setting = h->laps;
    race_set_start_tick(h->start_tick);
    return true;
}

bool open_playback()
{
    char name[path_max];
    if (chosen[0])
        text_copy(name, sizeof name, chosen);
    else if (race.time_trial ? !track_demo_name(name, sizeof name, fast_lap_file)
                             : !text_copy(name, sizeof name, default_demo))
        return false;
    return open_playback_file(name);
}

static const char* playback_track() { return playing.stream ? playing.header->track : nullptr; }
static int playback_bike_count() { return playing.stream ? playing.header->bike_count : 0; }

static const char* or_null(const char* name) { return name[0] ? name : nullptr; }

static bool playback_next_bike(demo_bike* out)
{
    if (!playing.stream || playing.next_bike >= playing.header->bike_count)
        return false;
    const demo_bike_entry& e = playing.header->bikes[playing.next_bike++];
    *out = {e.model, e.number, or_null(e.gear_skin), or_null(e.helmet_skin), or_null(e.paint_skin),
            or_null(e.wheel_skin)};
    return true;
}

void play_frame()
{
    if (!playing.stream)
        return;
    const demo_header& h = *playing.header;
    snapshot_range range = ground_range();
    uint8_t record[snapshot_max_size];
    int left = h.bike_count;
    for (int s = 0; s < max_slots && left > 0; s++) {
        bike* b = race.bikes[s];
        if (!b || race.driver_kind[s] != driver_replayed)
            continue;
        left--;
        bool whole = stream_read(playing.stream, record, h.record_size) == h.record_size;
        race.playback_present[s] = whole && apply_snapshot(b, record, h.version, 1, range) ? 1.0f : 0.0f;
    }
    for (; left > 0; left--)   // records no slot took (a demo bike that could not be made)
        stream_read(playing.stream, record, h.record_size);
}

bool playback_seek_frame(int64_t frame)
{
    if (!playing.stream || frame < 0)
        return false;
    int64_t offset = demo_frame_offset(*playing.header, frame);
    int64_t end = playing.header->frames_start + playing.size_bound;
    if (offset < 0 || offset >= end || offset > INT32_MAX)
        return false;
    return stream_seek(playing.stream, static_cast<int32_t>(offset));
}

// ---- which bikes are recorded ------------------------------------------------------------

// Offline: local riders and robots (a ghost from another demo is not
// recorded).  Connected: every bike while the local rider races, every bike
// not driven here during warm-up.
static bool recorded_slot(int s)
{
    if (!race.bikes[s])
        return false;
    if (connected())
        return (net.local_racing && net.local_racing()) || race.driver_kind[s] != driver_local;
    return race.driver_kind[s] == driver_local || race.driver_kind[s] == driver_robot;
}

// ---- recording ---------------------------------------------------------------------------

bool recording_now() { return recording.stream != nullptr; }
int recording_bike_count() { return recording.stream ? recording.bikes : 0; }
const char* recording_failure() { return recording_refusal[0] ? recording_refusal : nullptr; }

// The on-screen message of a recording's failure: what, then the reason.
static void show_refusal(const char* what)
{
    char message[demo_reason_size + 64];
    snprintf(message, sizeof message, "%s: %s", what, recording_refusal);
    race_message(message);
}

// Ends a recording that can't go on: the new bytes are dropped (the old
// file stays whole), the inputs too; one log line and one message.
static void recording_failed(const char* name, const char* why)
{
    if (recording.stream)
        stream_abandon(recording.stream);
    recording.stream = nullptr;
    input_log_drop();
    recording.pending[0] = 0;
    snprintf(recording_refusal, sizeof recording_refusal, "can't write '%s': %s", text_shown(name), why);
    log_printf("Demo recording stopped: %s\n", recording_refusal);
    show_refusal("Recording stopped");
}

// Why the last write through s failed.
static const char* write_error(const file_stream* s)
{
    int error = s && s->atomic && s->atomic->error ? s->atomic->error : errno;
    return strerror(error ? error : EIO);
}

// Sweeps the temporaries a killed recording left in the folder the
// recording goes to; false with why filled when that folder does not exist
// (a path given by the player: folders are made only for data names).
static bool recording_folder_ready(const char* name, char* why, size_t size)
{
    char path[path_max], dir[path_max];
    bool data_name = name[0] == '@';
    if (data_name ? !home_path(path, sizeof path, name + 1) : !text_copy(path, sizeof path, name)) {
        snprintf(why, size, "the name is too long");
        return false;
    }
    if (!data_name && !atomic_parent_exists(path, dir, sizeof dir)) {
        snprintf(why, size, "there is no folder '%s'", text_shown(dir));
        return false;
    }
    atomic_remove_stale_beside(path);
    return true;
}

// Moves a demo and the inputs beside it.
static void move_demo(const char* from, const char* to)
{
    if (stream_exists(from))
        file_rename(from, to);
    char from_inputs[path_max], to_inputs[path_max];
    if (input_log_name_for(from, from_inputs, sizeof from_inputs) &&
        input_log_name_for(to, to_inputs, sizeof to_inputs) && stream_exists(from_inputs))
        file_rename(from_inputs, to_inputs);
}

// default.vkdemo becomes default00, 00 becomes 01, ... the oldest of the
// kept number drops out.
static void rotate_backups()
{
    char from[path_max], to[path_max];
    for (int i = backups - 2; i >= 0; i--) {
        snprintf(from, sizeof from, backup_format, i);
        snprintf(to, sizeof to, backup_format, i + 1);
        move_demo(from, to);
    }
    if (backups > 0) {
        snprintf(to, sizeof to, backup_format, 0);
        move_demo(default_demo, to);
    }
}

static void bike_entry_of(int slot, demo_bike_entry* e)
{
    if (connected() && net.rider_entry && net.rider_entry(slot, e))
        return;
    *e = slot_names[slot];
    if (!e->model[0])
        text_copy(e->model, sizeof e->model, race.bikes[slot]->model.name);
}

void start_recording()
{
    stop_recording();
    input_log_drop();
    recording_refusal[0] = 0;
    char name[path_max];
    bool time_trial = race.time_trial;
    bool to_default = !time_trial && !record_override[0];
    if (time_trial) {
        if (!track_demo_name(name, sizeof name, last_lap_file))
            return;
    } else if (record_override[0]) {
        text_copy(name, sizeof name, record_override);
    } else {
        rotate_backups();
        text_copy(name, sizeof name, default_demo);
    }
    char why[demo_reason_size];
    if (!recording_folder_ready(name, why, sizeof why)) {
        recording_failed(name, why);
        return;
    }
    errno = 0;
    file_stream* s = stream_open(name, "wb");
    if (!s) {
        recording_failed(name, strerror(errno ? errno : EIO));
        return;
    }
    demo_header* h = static_cast<demo_header*>(xcalloc(1, sizeof *h));
    h->bike_count = 0;
    h->duration_ticks = race.race_duration;
    h->laps = race.laps_setting;
    h->start_tick = race.race_start_tick;
    text_copy(h->track, sizeof h->track, race.current_track ? race.current_track : "");
    for (int slot = 0; slot < max_slots; slot++)
        if (recorded_slot(slot)) {
            recording.slots[h->bike_count] = slot;
            bike_entry_of(slot, &h->bikes[h->bike_count++]);
        }
    // Flushed now, so a file that takes nothing fails here, not a race later.
    bool ok = demo_write_header(s, *h) && stream_flush(s);
    int bikes = h->bike_count;
    free(h);
    recording.stream = s;
    if (!ok) {
        recording_failed(name, write_error(s));
        return;
    }
    text_copy(recording.name, sizeof recording.name, name);
    recording.to_default = to_default;
    recording.time_trial = time_trial;
    recording.bikes = bikes;
}

void stop_recording()
{
    if (!recording.stream)
        return;
    bool kept = stream_commit(recording.stream);   // a failure is logged by the writer
    recording.stream = nullptr;
    if (!kept) {
        input_log_drop();
        recording.pending[0] = 0;
        snprintf(recording_refusal, sizeof recording_refusal, "can't write '%s': the demo could not be completed",
                 text_shown(recording.name));
        show_refusal("Recording stopped");
        return;
    }
    const char* final_name = recording.name;
    if (recording.to_default && recording.pending[0]) {
        if (file_rename(default_demo, recording.pending))
            final_name = recording.pending;
        else
            log_printf("Can't rename the demo to '%s'\n", text_shown(recording.pending));
    }
    // The inputs behind it go beside it, under the same name.
    char inputs[path_max];
    if (input_log_active() && input_log_name_for(final_name, inputs, sizeof inputs) &&
        !input_log_finish(inputs)) {   // logged by the writer
        snprintf(recording_refusal, sizeof recording_refusal, "can't write '%s'", text_shown(inputs));
        show_refusal("Recording incomplete");
    }
    input_log_drop();
    recording.pending[0] = 0;
}

// A remote rider silent for parked_after_seconds: parked at the world
// corner and silent (position and engine speed zero).
static void park_if_silent(int slot, uint8_t* record)
{
    if (!net.newest_record_tick || (net.local_slot && net.local_slot() == slot))
        return;
    int32_t newest = net.newest_record_tick(slot);
    if (newest >= 0 && (race.tick - newest) * tick_period < parked_after_seconds)
        return;
    std::memset(record + snap_frame_x, 0, 9);
    std::memset(record + snap_rpm, 0, 2);
}

// The record of one slot for this tick.
static void slot_record(int slot, uint8_t* record)
{
    if (connected() && net.history_record) {
        net.history_record(slot, race.tick - connected_record_lag, record);
        park_if_silent(slot, record);
    } else {
        encode_snapshot(race.bikes[slot], ground_range(), record);
    }
}

int recorded_frame(uint8_t* out, int* slots, int max_records)
{
    int n = 0;
    for (int s = 0; s < max_slots && n < max_records; s++) {
        if (!recorded_slot(s))
            continue;
        slot_record(s, out + n * snapshot_v5_size);
        if (slots)
            slots[n] = s;
        n++;
    }
    return n;
}

void record_frame()
{
    if (!recording.stream)
        return;
    if (connected() && race.tick < connected_record_lag)
        return;
    // Every frame holds the records of the slots the header lists, in its
    // order; a rider gone since is written as zeros, so frames never slip.
    uint8_t records[max_slots * snapshot_v5_size];
    for (int i = 0; i < recording.bikes; i++) {
        uint8_t* record = records + i * snapshot_v5_size;
        if (recorded_slot(recording.slots[i]))
            slot_record(recording.slots[i], record);
        else
            std::memset(record, 0, snapshot_v5_size);
    }
    // The first write that fails ends the recording: a full disk or a
    // vanished folder would fail every frame after it too.
    if (!stream_write(recording.stream, records, recording.bikes * snapshot_v5_size) ||
        !stream_flush(recording.stream))
        recording_failed(recording.name, write_error(recording.stream));
}

bool set_demo_name(const char* text)
{
    if (race.time_trial || !recording.stream || !recording.to_default) {
        race_message("Not currently recording a demo");
        return false;
    }
    while (*text == ' ' || *text == '\t')
        text++;
    size_t length = std::strcspn(text, " \t\n");
    if (length + 8 > 1024) {
        race_message("Name too long");
        return false;
    }
    char name[demo_line_max];
    std::memcpy(name, text, length);
    name[length] = 0;
    if (!demo_data_name(name, recording.pending, sizeof recording.pending)) {
        recording.pending[0] = 0;
        race_message("A demo name stays in the demo folder: no '/', '\\' or '..'");
        return false;
    }
    race_message("Demo name updated");
    return true;
}

static void bike_created(int slot, const demo_bike* names);

// ---- the time trial's ghost ----------------------------------------------------------------

void ghost_start()
{
    // The track's fastest lap, whatever demo was chosen for playback; none
    // yet, or unreadable: the lap runs without a ghost.
    char fast[path_max];
    if (!track_demo_name(fast, sizeof fast, fast_lap_file) || !stream_exists(fast) ||
        !open_playback_file(fast, race.current_track))
        close_playback();
    start_recording();
    int first = track.gates.first_lap_count;
    for (int slot = 1; slot < max_slots; slot++) {
        demo_bike d;
        if (!playback_next_bike(&d))
            break;
        bike* b = create_bike(bike_alias(d.bike), slot, d.number, d.body_skin, d.head_skin, d.bike_skin,
                              d.wheel_skin);
        race_place_slot(slot, driver_replayed, b);
        bike_created(slot, &d);
        if (!b)
            continue;
        if (voices_now().voice_create)
            voices_now().voice_create(slot);
        freeze_bike(b);
        cut_history(b, std::max(first - 1, 0));
    }
}

// ---- the service table ------------------------------------------------------------------------

static void bike_created(int slot, const demo_bike* names)
{
    if (slot < 0 || slot >= max_slots)
        return;
    demo_bike_entry& e = slot_names[slot];
    e = {};
    if (!names)
        return;
    auto keep = [](char* out, size_t size, const char* name) {
        if (name && !text_copy(out, size, name))
            out[0] = 0;
    };
    keep(e.model, sizeof e.model, names->bike);
    if (names->number)
        snprintf(e.number, sizeof e.number, "%.3s", names->number);
    keep(e.gear_skin, sizeof e.gear_skin, names->body_skin);
    keep(e.helmet_skin, sizeof e.helmet_skin, names->head_skin);
    keep(e.paint_skin, sizeof e.paint_skin, names->bike_skin);
    keep(e.wheel_skin, sizeof e.wheel_skin, names->wheel_skin);
}

static const demo_ops table = {
    open_playback, playback_track, playback_bike_count, playback_next_bike, close_playback,
    start_recording, stop_recording, record_frame, play_frame, ghost_start, bike_created,
};

const demo_ops& demo_service_table() { return table; }
