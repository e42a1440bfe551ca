// discovery.h -- the track list and the demo list, built once at start-up.
//
// Tracks are the directories of every "terrain.hf" (plain, gzip or
// enciphered) in the data file list, named by the first line of their
// "desc" file and sorted by that name (A-Z folded).  Demos are the data
// names "demos/...vkdemo" (stored plain, compressed or enciphered), in list
// order.  The playback page's list is
// built from them when the page opens, with what each header says (track,
// riders, length) and the file's date; a header is only read through the
// demo reader, and one it refuses is listed with the reader's reason.
#pragma once

#include "ui/menu.h"

struct track_list {
    const char** dirs;    // directory data names ("rabbithill"), interned
    const char** names;   // display names, interned
    int count;
};

struct demo_list {
    const char** paths;   // data names ("demos/x.vkdemo"), interned
    const char** names;   // base names without extension, interned
    int count;
};

// From a null-terminated file name list (file_index.h's file_name_list).
void discover_tracks(const char* const* file_names, track_list* out, int debug_level);
void discover_demos(const char* const* file_names, demo_list* out, int debug_level);
void track_list_free(track_list* t);
void demo_list_free(demo_list* d);

// The playback page's recordings: the last race recorded ("default") first,
// then its numbered backups as they are on disk now ("default00" newest),
// then every other demo found at start-up, each with its header's summary.
struct demo_menu_list {
    const char** labels;     // "default", "default00", "mx-final" (interned)
    char** names;            // data names, "@demos/default.vkdemo" (owned)
    menu_demo_info* info;    // beside labels
    int count;
};
void demo_menu_list_build(const demo_list& found, const track_list& tracks, demo_menu_list* out);
void demo_menu_list_free(demo_menu_list* l);

// What a demo's header says (a data name or a path): false, with out->why
// filled ("not recorded yet", "can't be opened", the reader's reason), when
// it can't be read.  The track is shown by its display name when tracks
// lists it; the length is unknown (-1) for a compressed or enciphered file.
bool demo_info_read(const char* name, const track_list& tracks, menu_demo_info* out);
