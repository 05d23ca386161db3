// Key names in both directions, aliases, the platform's interned texts and
// the loose name comparison.
#pragma once

struct KeyNameEntry {
    int code;
    const char *name;
};

// The built-in names: four special rows, then the scan-code rows (codes are
// scan codes, 0x100 = extended).
extern const KeyNameEntry g_kora_key_table[];
extern const int g_kora_key_table_size;

// 1 and the code of a key name (no aliases, no devices), else 0.
int kora_key_code_from_name(int *code, const char *name);
// The name of a special code or a scan code (KEY_CODE_SCAN_BASE + scan code),
// interned; NULL for other codes.
const char *kora_key_name(int code);
// The system's name for a scan code ("" when it has none).
const char *kora_system_key_name(int scan_code);

// Adds an alias; a name that already has one keeps the first (0 returned).
int kora_alias_add(const char *name, const char *target);
// The alias target, or the name itself (exact, one level).
const char *kora_alias_lookup(const char *name);

// The one shared copy of a text, kept for the run; NULL when memory runs out.
const char *kora_intern(const char *text);
// 0 when equal ignoring case, white space and "_" both counting as a blank.
int kora_name_compare_loose(const char *a, const char *b);

// A typed character made from a key press: 8, 9, 13, 27 or 127 for the
// Backspace, Tab, Enter (both), Esc and Delete keys; 0 for other keys.
int kora_key_control_char(int scan_code);
