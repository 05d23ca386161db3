// Key codes and names without a display: the scan-code translation from USB
// keyboard usages, names in both directions, aliases and interning.
#include "platform/host/host_events.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "tests/support/child.h"
#include "tests/support/tmpdir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>

// USB usage -> set-1 scan code, across every group of the keyboard.
TEST(KeyScan, TranslatesUsbUsagesToSet1)
{
    struct Row {
        int usage, scan;
    } rows[] = {
        {0x04, 0x1E},  {0x10, 0x32},  {0x11, 0x31},  {0x1D, 0x2C},  // A, M, N, Z
        {0x1E, 0x02},  {0x27, 0x0B},                                // 1, 0
        {0x28, 0x1C},  {0x29, 0x01},  {0x2A, 0x0E},  {0x2B, 0x0F},  // Enter Esc Backspace Tab
        {0x2C, 0x39},  {0x35, 0x29},  {0x38, 0x35},  {0x39, 0x3A},  // Space ` / Caps
        {0x3A, 0x3B},  {0x43, 0x44},  {0x44, 0x57},  {0x45, 0x58},  // F1 F10 F11 F12
        {0x48, 0x45},  {0x53, 0x145},                               // Pause, Num Lock
        {0x49, 0x152}, {0x4C, 0x153}, {0x4E, 0x151},                // Insert Delete PgDn
        {0x4F, 0x14D}, {0x50, 0x14B}, {0x51, 0x150}, {0x52, 0x148}, // arrows
        {0x54, 0x135}, {0x58, 0x11C}, {0x59, 0x4F},  {0x62, 0x52},  // KP / Enter 1 0
        {0x63, 0x53},  {0x64, 0x56},                                // KP ., ISO backslash
        {0xE0, 0x1D},  {0xE1, 0x2A},  {0xE2, 0x38},  {0xE4, 0x11D}, // LCtrl LShift LAlt RCtrl
        {0xE5, 0x36},  {0xE6, 0x138},                               // RShift RAlt
        {0x00, 0},     {0xE8, 0},     {-1, 0},       {0x1000, 0},   // none
    };
    for (const Row &r : rows)
        EXPECT_EQ(host_key_scan_from_usb(r.usage), r.scan) << "usage 0x" << std::hex << r.usage;
}

TEST(KeyScan, EveryTranslatedKeyHasItsOwnCode)
{
    // Two usages may share a scan code only where the keyboards do (the ISO
    // hash key sits where the backslash is).
    std::set<int> seen;
    int shared = 0;
    for (int u = 0; u < 0x100; u++) {
        int scan = host_key_scan_from_usb(u);
        if (!scan)
            continue;
        EXPECT_LE(scan, 0x1FF);
        shared += !seen.insert(scan).second;
    }
    EXPECT_EQ(shared, 1);
    EXPECT_GE(seen.size(), 98u);
}

// Every table row reached from its own key, and the names back from codes.
TEST(KeyNames, TableNamesRoundTrip)
{
    for (int i = 4; i < g_kora_key_table_size; i++) {
        const KeyNameEntry &row = g_kora_key_table[i];
        int code = 0;
        ASSERT_TRUE(kora_key_code_from_name(&code, row.name)) << row.name;
        EXPECT_EQ(code, KEY_CODE_SCAN_BASE + row.code) << row.name;
        if (strcmp(row.name, " ") != 0) {
            EXPECT_STREQ(kora_key_name(code), row.name) << row.name;
        }
    }
}

TEST(KeyNames, NameToCode)
{
    struct Row {
        const char *name;
        int code;  // 0 = no code
    } rows[] = {
        {"space", 0x1039},      {"SPACE", 0x1039},       {"Space", 0x1039},
        {" ", 0x1039},          {"Left_Shift", 0x102A},  {"left  shift", 0},
        {"M", 0x1032},          {"n", 0x1031},           {"keypad enter", 0x111C},
        {"0x1c", 0x101C},       {"0x1FF", 0x11FF},       {"0x200", 0},
        {"0x", 0},              {"0x1cz", 0},            {"Close", KEY_CODE_CLOSE},
        {"mouse left", KEY_CODE_MOUSE_LEFT},             {"Mouse Right", KEY_CODE_MOUSE_RIGHT},
        {"Left Alt", 0x1038},   {"Right Alt", 0x1138},   {"Nothing", 0},
        {"", 0},
    };
    for (const Row &r : rows) {
        int code = 0;
        int found = kora_key_code_from_name(&code, r.name);
        EXPECT_EQ(found, r.code != 0) << "'" << r.name << "'";
        if (found) {
            EXPECT_EQ(code, r.code) << "'" << r.name << "'";
        }
    }
}

TEST(KeyNames, CodeToName)
{
    struct Row {
        int code;
        const char *name;  // NULL = none
    } rows[] = {
        {0x1039, "Space"},       {0x1032, "M"},          {0x1031, "N"},
        {0x111C, "Keypad Enter"}, {KEY_CODE_CLOSE, "Close"}, {KEY_CODE_MOUSE_MIDDLE, "Mouse Middle"},
        {0x1038, "Left Alt"},    {0x1000, "0x0"},        {0x11FF, "0x1ff"},
        {'a', nullptr},          {0x0FFF, nullptr},      {0x1200, nullptr},
    };
    for (const Row &r : rows) {
        const char *name = kora_key_name(r.code);
        if (!r.name) {
            EXPECT_EQ(name, nullptr) << std::hex << r.code;
            continue;
        }
        ASSERT_NE(name, nullptr) << std::hex << r.code;
        EXPECT_STREQ(name, r.name);
        // Names are the one shared copy.
        EXPECT_EQ(name, kora_key_name(r.code));
    }
    // Without a window, codes that are no key have no name either.
    EXPECT_EQ(kora_input_key_name(nullptr, 0x12340005), nullptr);
}

TEST(KeyNames, LooseComparison)
{
    struct Row {
        const char *a, *b;
        int equal;
    } rows[] = {
        {"Left Shift", "left_shift", 1}, {"Left Shift", "LEFT\tSHIFT", 1},
        {"Page Up", "page up", 1},       {"Page Up", "pageup", 0},
        {"Up", "Upx", 0},                {"", "", 1},
        {"a", "", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(kora_name_compare_loose(r.a, r.b) == 0, r.equal) << r.a << " / " << r.b;
    EXPECT_LT(kora_name_compare_loose("a", "b"), 0);
    EXPECT_GT(kora_name_compare_loose("b", "A"), 0);
}

TEST(KeyNames, ControlCharactersOfKeys)
{
    struct Row {
        int scan, ch;
    } rows[] = {{0x0E, 8}, {0x0F, 9}, {0x1C, 13}, {0x11C, 13}, {0x01, 27},
                {0x153, 127}, {0x1E, 0}, {0x39, 0}, {0x53, 0}};
    for (const Row &r : rows)
        EXPECT_EQ(kora_key_control_char(r.scan), r.ch) << std::hex << r.scan;
}

TEST(KeyNames, InternKeepsOneCopy)
{
    std::string a = "interned-text", b = "interned-text";
    const char *pa = kora_intern(a.c_str());
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa, kora_intern(b.c_str()));
    EXPECT_NE(pa, a.c_str());
    EXPECT_NE(kora_intern("interned-texu"), pa);
    EXPECT_STREQ(kora_intern(""), "");
}

// Aliases: one level, first one kept, the second logged. Run in a fresh
// process so the log goes to the test's folder.
static int alias_child(int, const char *dir)
{
    (void)dir;
    if (!kora_alias_add("mouse-x", "Mouse.axis[0]"))
        return 2;
    if (kora_alias_add("mouse-x", "Other.axis[1]"))
        return 3;
    if (strcmp(kora_alias_lookup("mouse-x"), "Mouse.axis[0]") != 0)
        return 4;
    kora_alias_add("two-step", "mouse-x");
    if (strcmp(kora_alias_lookup("two-step"), "mouse-x") != 0)  // one level only
        return 5;
    if (strcmp(kora_alias_lookup("unaliased"), "unaliased") != 0)
        return 6;
    kora_alias_add("esc-key", "Esc");
    int code = 0;
    if (!kora_input_key_code(nullptr, &code, "esc-key") || code != 0x1001)
        return 7;
    return 0;
}
static ChildMain alias_child_main("alias", alias_child);

TEST(KeyAliases, FirstAliasKeptSecondLogged)
{
    TmpDir tmp;
    std::string log = tmp.at("log.txt");
    ASSERT_EQ(child_run("alias", 0, tmp.path, {{"KORA_LOGFILE", log.c_str()}}), 0);
    std::string text = tmp_read_file(log);
    EXPECT_NE(text.find("Second alias for 'mouse-x' ('Other.axis[1]') ignored\n"),
              std::string::npos)
        << text;
}
