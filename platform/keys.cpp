/*
 * Turns key names into codes and back, keeps one lasting copy of each interned text, and resolves
 * aliases. A name is tried against the mouse and close rows, then the host's key names, then the
 * rest of the table, and at last as a hexadecimal scan code; the way back from a code follows the
 * same order. Interned texts are never freed, so callers can keep the pointers. The text list and
 * the aliases have a mutex each, and the host names are loaded once on first use.
 */
#include "platform/keys.h"

#include "platform/host/host_events.h"
#include "platform/input.h"
#include "platform/log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The first rows hold complete event codes; the rows after them hold scan codes that still need
// KEY_CODE_SCAN_BASE. A new special row must go to the top and be counted here.
constexpr int SPECIAL_ROWS = 4;

// Row order matters, as the first match wins: 0x39 is named "Space", while " " is still accepted
// as a name for it.
const KeyNameEntry g_kora_key_table[] = {
    {KEY_CODE_CLOSE, "Close"}, {KEY_CODE_MOUSE_LEFT, "Mouse Left"},
    {KEY_CODE_MOUSE_MIDDLE, "Mouse Middle"}, {KEY_CODE_MOUSE_RIGHT, "Mouse Right"},
    {0x01, "Esc"}, {0x0B, "0"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"},
    {0x06, "5"}, {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"},
    {0x1E, "A"}, {0x30, "B"}, {0x2E, "C"}, {0x20, "D"}, {0x12, "E"}, {0x21, "F"},
    {0x22, "G"}, {0x23, "H"}, {0x17, "I"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"},
    {0x32, "M"}, {0x31, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"}, {0x13, "R"},
    {0x1F, "S"}, {0x14, "T"}, {0x16, "U"}, {0x2F, "V"}, {0x11, "W"}, {0x2D, "X"},
    {0x15, "Y"}, {0x2C, "Z"},
    {0x0C, "-"}, {0x0D, "="}, {0x1A, "["}, {0x1B, "]"}, {0x27, ";"}, {0x28, "'"},
    {0x29, "`"}, {0x2B, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x1C, "Enter"}, {0x1D, "Left Ctrl"},
    {0x2A, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "},
    {0x3A, "Caps Lock"}, {0x11D, "Right Ctrl"}, {0x152, "Insert"}, {0x153, "Delete"},
    {0x147, "Home"}, {0x14F, "End"}, {0x149, "Page Up"}, {0x151, "Page Down"},
    {0x148, "Up"}, {0x150, "Down"}, {0x14B, "Left"}, {0x14D, "Right"},
    {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"},
    {0x45, "Pause"}, {0x145, "Num Lock"}, {0x135, "Keypad /"}, {0x37, "Keypad *"},
    {0x4A, "Keypad -"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"},
    {0x4E, "Keypad +"}, {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11C, "Keypad Enter"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};
const int g_kora_key_table_size = sizeof g_kora_key_table / sizeof g_kora_key_table[0];

// ---------------------------------------------------------------------------
// Interned texts: a list sorted byte-wise, kept for the run.

struct InternNode {
    InternNode *next;
    char text[1];
};
static InternNode *g_kora_interned;
static std::mutex s_intern_lock;

const char *kora_intern(const char *text)
{
    // Equal texts share one node, so their pointers can be compared instead of the characters.
    // Null comes back only when memory runs out.
    std::lock_guard<std::mutex> hold(s_intern_lock);
    InternNode **at = &g_kora_interned;
    for (; *at; at = &(*at)->next) {
        int c = strcmp((*at)->text, text);
        if (c == 0)
            return (*at)->text;
        // The first greater text ends the search and marks where the new node goes, which keeps
        // the list sorted.
        if (c > 0)
            break;
    }
    size_t n = strlen(text);
    // The one character in the struct already counts the terminator: "Tab" needs 4 bytes, 1 in the
    // struct and 3 more.
    InternNode *node = (InternNode *)malloc(sizeof(InternNode) + n);
    if (!node)
        return nullptr;
    memcpy(node->text, text, n + 1);
    node->next = *at;
    *at = node;
    return node->text;
}

int kora_name_compare_loose(const char *a, const char *b)
{
    // Case, white space and underscores are levelled, so "mouse_left" equals "Mouse Left".
    // Characters are matched one for one: two spaces don't equal one.
    auto fold = [](unsigned char c) -> int {
        if (isspace(c) || c == '_')
            return ' ';
        return tolower(c);
    };
    for (;; a++, b++) {
        int ca = fold((unsigned char)*a), cb = fold((unsigned char)*b);
        if (ca != cb || !*a || !*b)
            return ca - cb;
    }
}

// ---------------------------------------------------------------------------
// System key names: the host's names for keys the table does not name, so
// that the names stored in settings stay the same on every keyboard layout.

static const char *g_kora_system_key_names[512];

static const KeyNameEntry *table_row_for_scan(int scan)
{
    for (int i = SPECIAL_ROWS; i < g_kora_key_table_size; i++)
        if (g_kora_key_table[i].code == scan)
            return &g_kora_key_table[i];
    return nullptr;
}

static void system_names_load()
{
    static std::once_flag once;
    // Other threads wait here until all 512 entries are filled. Keys with a table row are not
    // asked of the host.
    std::call_once(once, [] {
        for (int scan = 0; scan < 512; scan++) {
            const char *name = table_row_for_scan(scan) ? "" : host_key_name(scan);
            const char *kept = kora_intern(name ? name : "");
            g_kora_system_key_names[scan] = kept ? kept : "";
        }
    });
}

const char *kora_system_key_name(int scan_code)
{
    if (scan_code < 0 || scan_code > 0x1FF)
        return "";
    system_names_load();
    return g_kora_system_key_names[scan_code];
}

// ---------------------------------------------------------------------------
// Names and codes

static int key_code_match(int *code, const char *name, int (*same)(const char *, const char *))
{
    for (int i = 0; i < SPECIAL_ROWS; i++)
        if (same(g_kora_key_table[i].name, name)) {
            *code = g_kora_key_table[i].code;
            return 1;
        }
    for (int scan = 0; scan < 512; scan++) {
        const char *sys = kora_system_key_name(scan);
        if (*sys && same(sys, name)) {
            *code = KEY_CODE_SCAN_BASE + scan;
            return 1;
        }
    }
    // "A" has scan code 0x1E and gives 0x101E.
    for (int i = SPECIAL_ROWS; i < g_kora_key_table_size; i++)
        if (same(g_kora_key_table[i].name, name)) {
            *code = KEY_CODE_SCAN_BASE + g_kora_key_table[i].code;
            return 1;
        }
    return 0;
}

static int same_exact(const char *a, const char *b)
{
    return strcmp(a, b) == 0;
}

static int same_loose(const char *a, const char *b)
{
    return kora_name_compare_loose(a, b) == 0;
}

int kora_key_code_from_name(int *code, const char *name)
{
    if (!name)
        return 0;
    // A full exact pass comes before the loose one, so a loose likeness early in the order can't
    // hide an exact name further on.
    if (key_code_match(code, name, same_exact) || key_code_match(code, name, same_loose))
        return 1;
    unsigned value;
    char tail;
    // A count of 1 means nothing follows the number: "0x5a" gives 0x105A, while "0x5az" makes the
    // count 2 and is refused. This reads back the names kora_key_name builds for unnamed keys.
    if (sscanf(name, "0x%x%c", &value, &tail) == 1 && value <= 0x1FF) {
        *code = KEY_CODE_SCAN_BASE + (int)value;
        return 1;
    }
    return 0;
}

const char *kora_key_name(int code)
{
    for (int i = 0; i < SPECIAL_ROWS; i++)
        if (g_kora_key_table[i].code == code)
            return kora_intern(g_kora_key_table[i].name);
    if (code < KEY_CODE_SCAN_BASE || code > KEY_CODE_SCAN_BASE + 0x1FF)
        return nullptr;
    int scan = code - KEY_CODE_SCAN_BASE;
    const char *sys = kora_system_key_name(scan);
    if (*sys)
        return sys;
    if (const KeyNameEntry *row = table_row_for_scan(scan))
        return kora_intern(row->name);
    char hex[16];
    snprintf(hex, sizeof hex, "0x%x", scan);
    return kora_intern(hex);
}

int kora_key_control_char(int scan_code)
{
    // Takes the bare scan code with its extended bit. Both Enter keys give 13; Delete (0x153)
    // gives 127 while Keypad . (0x53) gives 0, which means no character.
    switch (scan_code) {
    case 0x0E: return 8;
    case 0x0F: return 9;
    case 0x1C:
    case 0x11C: return 13;
    case 0x01: return 27;
    case 0x153: return 127;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Aliases: newest first, exact and one level deep.

struct AliasEntry {
    AliasEntry *next;
    const char *name;
    const char *target;
};
static AliasEntry *g_kora_aliases;
static std::mutex s_alias_lock;

// The caller must hold s_alias_lock, which one thread can't take twice.
static AliasEntry *alias_find(const char *name)
{
    for (AliasEntry *a = g_kora_aliases; a; a = a->next)
        if (strcmp(a->name, name) == 0)
            return a;
    return nullptr;
}

int kora_alias_add(const char *name, const char *target)
{
    std::lock_guard<std::mutex> hold(s_alias_lock);
    if (alias_find(name)) {
        kora_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    size_t n = strlen(name) + 1, t = strlen(target) + 1;
    // One block holds the entry and both texts, so the caller's strings needn't last. For
    // "cursor-x" and "cursor.axis[0]" n is 9 and t is 15.
    AliasEntry *a = (AliasEntry *)malloc(sizeof(AliasEntry) + n + t);
    if (!a) {
        kora_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    char *texts = (char *)(a + 1);
    memcpy(texts, name, n);
    memcpy(texts + n, target, t);
    a->name = texts;
    a->target = texts + n;
    a->next = g_kora_aliases;
    g_kora_aliases = a;
    return 1;
}

const char *kora_alias_lookup(const char *name)
{
    std::lock_guard<std::mutex> hold(s_alias_lock);
    AliasEntry *a = alias_find(name);
    // The target stays valid after the lock is released, since entries are never freed. Without an
    // alias the caller's own pointer comes back.
    return a ? a->target : name;
}
