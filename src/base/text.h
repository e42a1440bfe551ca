// text.h -- small string helpers shared by every layer.
//
// Bounded copies and joins that report truncation instead of silently
// cutting a name (a cut path would open a different file), the ASCII-only
// case folding the file index and the track list compare with, and the
// escaping of text read from files before it reaches a terminal or the
// log.
#pragma once

#include <cstddef>

// Copies src into dst of the given size; false (dst holding a NUL-terminated
// prefix) when src did not fit.
bool text_copy(char* dst, size_t size, const char* src);

// Appends src to the NUL-terminated text in dst; false when it did not fit.
bool text_append(char* dst, size_t size, const char* src);

// The letters A to Z folded to a to z; every other byte unchanged.
inline int text_fold(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Byte-wise comparison with A-Z folded: negative, zero or positive.
int text_compare_folded(const char* a, const char* b);

bool text_ends_with(const char* text, const char* suffix);          // case-sensitive
bool text_ends_with_folded(const char* text, const char* suffix);   // A-Z folded
bool text_starts_with(const char* text, const char* prefix);        // case-sensitive

// name with its extension (from the last '.' after the last '/') replaced
// by suffix, into out of the given size; false when the result did not fit.
bool text_replace_extension(const char* name, const char* suffix, char* out, size_t size);

// Text from a file or a peer (a name, a value, a header line) made safe to
// print: every C0 control byte (ESC, CR, LF, TAB ...) and DEL becomes the
// four characters "\xNN" (hex, lower case), so a name can't move the
// cursor, recolour or clear the terminal, or forge a log line.  Other
// bytes, UTF-8 included, pass unchanged.  Writes into out of the given
// size; false when the escaped text did not fit (out then holds a whole
// prefix ending in "...").
bool text_escape_controls(const char* text, char* out, size_t size);

constexpr size_t text_shown_size = 1024;   // bytes of one text_shown result, NUL included
constexpr int text_shown_slots = 8;        // results that stay valid at once, per thread

// text_escape_controls into one of text_shown_slots buffers of this thread,
// for a printf argument: the result stays valid until text_shown_slots
// further calls on the same thread.  Null prints as "(none)".
const char* text_shown(const char* text);
