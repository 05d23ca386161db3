// Menu keys bound by a test to its own key codes; every other one unbound.
#pragma once
#include <initializer_list>
#include <utility>

#include "game/widget/ui.h"

inline void test_bind_menu_keys(std::initializer_list<std::pair<MenuKey, int>> keys)
{
    for (int &k : g_menu_keys)
        k = -1;
    for (const auto &[key, code] : keys)
        g_menu_keys[key] = code;
}
