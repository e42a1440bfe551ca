// text.cpp -- bounded string helpers.
#include "base/text.h"

#include <cstring>

// On overflow it keeps the first size-1 bytes and terminates them, e.g. size 4 and "hello" leave
// "hel" and return false; size 0 writes nothing.
bool text_copy(char* dst, size_t size, const char* src)
{
    if (size == 0)
        return false;
    size_t n = strlen(src);
    if (n >= size) {
        memcpy(dst, src, size - 1);
        dst[size - 1] = 0;
        return false;
    }
    memcpy(dst, src, n + 1);
    return true;
}

bool text_append(char* dst, size_t size, const char* src)
{
    // strnlen is bounded by size, so a dst with no NUL inside the buffer returns false instead of
    // being read past its end.
    size_t used = strnlen(dst, size);
    if (used >= size)
        return false;
    return text_copy(dst + used, size - used, src);
}

int text_compare_folded(const char* a, const char* b)
{
    for (;; a++, b++) {
        int ca = text_fold(static_cast<unsigned char>(*a));
        int cb = text_fold(static_cast<unsigned char>(*b));
        // Stops at the first folded difference or at the shared terminator, e.g. "Abc" against
        // "abd" returns 'c' - 'd' = -1.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

bool text_ends_with(const char* text, const char* suffix)
{
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && memcmp(text + n - m, suffix, m) == 0;
}

bool text_ends_with_folded(const char* text, const char* suffix)
{
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && text_compare_folded(text + n - m, suffix) == 0;
}

bool text_starts_with(const char* text, const char* prefix)
{
    // An empty prefix always matches, since strncmp over zero bytes returns 0.
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool text_replace_extension(const char* name, const char* suffix, char* out, size_t size)
{
    const char* slash = strrchr(name, '/');
    const char* dot = strrchr(name, '.');
    // A dot before the last slash belongs to a directory, so the whole name is the stem, e.g.
    // "a.b/c" keeps all five bytes while "dir/x.txt" keeps "dir/x".
    size_t stem = (dot && (!slash || dot > slash)) ? static_cast<size_t>(dot - name) : strlen(name);
    if (stem >= size)
        return false;
    memcpy(out, name, stem);
    out[stem] = 0;
    return text_append(out, size, suffix);
}

static bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool text_escape_controls(const char* text, char* out, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    static const char cut[] = "...";
    if (size == 0)
        return false;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    // This first pass measures the full escaped length so truncation is known before anything is
    // written.
    size_t whole = 0;   // the escaped length
    for (const unsigned char* p = in; *p; p++)
        whole += is_control(*p) ? 4 : 1;
    bool fits = whole < size;
    // When it does not fit, whole escapes only, and room kept for the mark.
    size_t room = fits ? size - 1 : (size > sizeof cut ? size - sizeof cut : 0);
    size_t used = 0;
    for (const unsigned char* p = in; *p; p++) {
        size_t need = is_control(*p) ? 4 : 1;
        // Breaking here, rather than writing part of an escape, keeps every "\xNN" whole.
        if (used + need > room)
            break;
        if (need == 4) {
            out[used++] = '\\';
            out[used++] = 'x';
            out[used++] = hex[*p >> 4];
            out[used++] = hex[*p & 15];
        } else {
            out[used++] = static_cast<char>(*p);
        }
    }
    if (!fits)
        for (size_t i = 0; cut[i] && used + 1 < size; i++)
            out[used++] = cut[i];
    out[used] = 0;
    return fits;
}

const char* text_shown(const char* text)
{
    thread_local char slots[text_shown_slots][text_shown_size];
    thread_local int next = 0;
    // The slots form a ring, so the ninth call on a thread overwrites the first result.
    char* out = slots[next];
    next = (next + 1) % text_shown_slots;
    text_escape_controls(text ? text : "(none)", out, text_shown_size);
    return out;
}
