// sound.cpp -- the silent and readback back ends, the choice of back end
// and the dispatching free functions.
//
// The open back end's table is held in one atomic pointer; the game thread
// opens and closes back ends, and voice calls are made on the game thread,
// so no lock is needed here (the mixer locks itself).  The readback back
// end mixes on the game thread, one block per call of audio_mix_block.
#include "platform/sound.h"

#include <atomic>
#include <cstdlib>

#include "platform/log.h"
#include "platform/mixer.h"

// The upper bound for the block length in readback_open: at 1 << 20 samples of int16_t, one block
// takes 2 MiB.
constexpr int readback_max_block = 1 << 20;   // samples of one block, at most
// The default that readback_open passes to option_int("sound-channels"); the result becomes the
// voice count given to mixer_init.
constexpr int default_sound_channels = 16;    // voices mixed audibly

// ---------------------------------------------------------------------------
// Silent back end

static bool silent_open(kobu_window*, int, int) { return true; }
// Fills the reserved slot of both tables in this file.
static int silent_zero() { return 0; }
static void silent_close() {}
// Shared by the readback table as its per-frame update, so both back ends report 1.
static int silent_update() { return 1; }
// A null result tells callers of audio_mix_block that no block was mixed.
static const int16_t* silent_mix_block() { return nullptr; }
// Silent voices are always null, and the dispatching functions below skip every later voice call
// on a null voice.
static sound_voice* silent_create(int, const uint8_t*, int) { return nullptr; }
static sound_voice* silent_clone(sound_voice*) { return nullptr; }
// One function fills three slots (free, play and stop) because each of them takes only the voice.
static void silent_voice(sound_voice*) {}
// Likewise fills the rate, volume and pan slots.
static void silent_voice_int(sound_voice*, int) {}
static void silent_loop(sound_voice*, bool) {}
static int silent_position(sound_voice*) { return 0; }
static void silent_write(sound_voice*, int, const uint8_t*, int) {}

// A positional initializer, so the order must follow sound_ops: name, open, reserved, close,
// update, mix, create, clone, free, play, stop, rate, volume, pan, loop, position, write.
const sound_ops silent_sound_ops = {
    "silent",       silent_open,      silent_zero,      silent_close,     silent_update,
    silent_mix_block, silent_create,  silent_clone,     silent_voice,     silent_voice,
    silent_voice,   silent_voice_int, silent_voice_int, silent_voice_int, silent_loop,
    silent_position, silent_write,
};

// ---------------------------------------------------------------------------
// Readback back end

static mixer readback_mixer;
// Allocated zeroed by calloc in readback_open with readback_block samples, and freed by
// readback_close.
static int16_t* readback_samples = nullptr;   // one block
// Doubles as the open flag: readback_open refuses while it is positive, and readback_close and
// readback_mix_block do nothing while it is 0.
static int readback_block = 0;                // samples per block; 0 = closed

// The window is ignored. Both refusals come before any allocation, so a refused call changes
// nothing; for example, block 1024 allocates 2048 bytes.
static bool readback_open(kobu_window*, int rate, int block)
{
    log_printf("Opening readback audio...\n");
    if (readback_block > 0) {
        log_printf("Audio already open\n");
        return false;
    }
    if (rate <= 0 || block <= 0 || block > readback_max_block) {
        log_printf("Bad readback rate %d or block length %d\n", rate, block);
        return false;
    }
    // Read at each open, so a changed option takes effect on the next open.
    int channels = option_int("sound-channels", default_sound_channels);
    readback_samples = static_cast<int16_t*>(calloc(static_cast<size_t>(block), sizeof(int16_t)));
    // Whether calloc or mixer_init fails, the buffer is released and its pointer cleared, and
    // readback_block stays 0, so the back end stays closed; free(nullptr) does nothing.
    if (!readback_samples || !mixer_init(&readback_mixer, rate, false, channels, block)) {
        free(readback_samples);
        readback_samples = nullptr;
        log_printf("Malloc failed\n");
        return false;
    }
    // Set only after everything succeeded, so readback_block > 0 implies that both the buffer and
    // the mixer are ready.
    readback_block = block;
    log_printf("Audio opened!\n");
    return true;
}

static void readback_close()
{
    // Keeps a second close from shutting down the mixer or freeing the buffer again.
    if (readback_block <= 0) {
        log_printf("Can't close audio, not open\n");
        return;
    }
    log_printf("Closing audio\n");
    // readback_block is reset last, which returns to the closed state so that a later
    // readback_open can succeed.
    mixer_shutdown(&readback_mixer);
    free(readback_samples);
    readback_samples = nullptr;
    readback_block = 0;
}

static const int16_t* readback_mix_block()
{
    if (readback_block <= 0)
        return nullptr;
    // Each call mixes a fresh block into the same buffer, overwriting the last one; the pointer
    // stays valid until the next call or the close.
    mixer_mix_s16(&readback_mixer, readback_block, readback_samples);
    return readback_samples;
}

// Binds the file's one mixer, since mixer_voice_create needs it; the other voice slots use the
// mixer functions directly because they take only the voice.
static sound_voice* readback_create(int length, const uint8_t* samples, int rate)
{
    return mixer_voice_create(&readback_mixer, length, samples, rate);
}

const sound_ops readback_sound_ops = {
    "readback",
    readback_open,
    silent_zero,
    readback_close,
    silent_update,
    readback_mix_block,
    readback_create,
    mixer_voice_clone,
    mixer_voice_free,
    mixer_voice_play,
    mixer_voice_stop,
    mixer_voice_set_rate,
    mixer_voice_set_volume,
    mixer_voice_set_pan,
    mixer_voice_set_loop,
    mixer_voice_position,
    mixer_voice_write,
};

// ---------------------------------------------------------------------------
// Choice and dispatch

static std::atomic<const sound_ops*> current{&silent_sound_ops};
// Stays null until sound_install_output stores a table, and audio_open_output then opens nothing.
static std::atomic<const sound_ops*> installed_output{nullptr};

void sound_install_output(const sound_ops* waveout) { installed_output.store(waveout); }

const sound_ops* sound_current() { return current.load(); }

// "Open" means current is not the silent table, so any open back end blocks another. current
// changes only after ops->audio_open succeeds, so a failure leaves the silent table in place.
static bool open_with(const sound_ops* ops, kobu_window* w, int rate, int block)
{
    if (current.load() != &silent_sound_ops) {
        log_printf("Audio already open\n");
        return false;
    }
    if (!ops->audio_open(w, rate, block))
        return false;
    current.store(ops);
    return true;
}

bool audio_open_output(kobu_window* w)
{
    if (option_flag("dsnd", true))
        log_printf("Hardware sound buffers (dsnd) are not available here; the software mixer serves\n");
    // The wave output is opened with rate and block 0; it is given only the window.
    const sound_ops* waveout = installed_output.load();
    bool opened = false;
    if (!option_flag("waveout", true))
        log_printf("Wave output is switched off (waveout)\n");
    else if (!waveout)
        log_printf("No wave output is built into this program\n");
    else
        opened = open_with(waveout, w, 0, 0);
    // Every failure path (option off, nothing installed, open failed) ends here with the silent
    // table still current.
    if (!opened)
        log_printf("No sound: the game goes on without it\n");
    return opened;
}

bool audio_open_readback(int rate, int block)
{
    return open_with(&readback_sound_ops, nullptr, rate, block);
}

void audio_close()
{
    // The exchange installs the silent table before the old back end is closed, so any dispatch
    // after this goes to silent; the silent table itself is never closed.
    const sound_ops* ops = current.exchange(&silent_sound_ops);
    if (ops != &silent_sound_ops)
        ops->audio_close();
}

int audio_update() { return sound_current()->audio_update(); }
const int16_t* audio_mix_block() { return sound_current()->audio_mix_block(); }

// There is no null check because no voice is passed in; under the silent table the result is null.
sound_voice* sound_create(int length, const uint8_t* samples, int rate)
{
    return sound_current()->sound_create(length, samples, rate);
}

// Voice operations on a null voice do nothing, whatever the back end.
sound_voice* sound_clone(sound_voice* v) { return v ? sound_current()->sound_clone(v) : nullptr; }
// Under the silent table these calls can only see null voices, which never reach the table.
void sound_free(sound_voice* v) { if (v) sound_current()->sound_free(v); }
void sound_play(sound_voice* v) { if (v) sound_current()->sound_play(v); }
void sound_stop(sound_voice* v) { if (v) sound_current()->sound_stop(v); }
void sound_set_rate(sound_voice* v, int rate) { if (v) sound_current()->sound_set_rate(v, rate); }
void sound_set_volume(sound_voice* v, int volume) { if (v) sound_current()->sound_set_volume(v, volume); }
void sound_set_pan(sound_voice* v, int pan) { if (v) sound_current()->sound_set_pan(v, pan); }
void sound_set_loop(sound_voice* v, bool loop) { if (v) sound_current()->sound_set_loop(v, loop); }
// Null voices report position 0.
int sound_position(sound_voice* v) { return v ? sound_current()->sound_position(v) : 0; }

void sound_write(sound_voice* v, int n, const uint8_t* bytes, int offset)
{
    if (v)
        sound_current()->sound_write(v, n, bytes, offset);
}

// Reads the field from the voice itself, without going through the back end's table.
int sound_voice_output_rate(sound_voice* v) { return v ? v->output_rate : 0; }
