#include "platform/option.h"

#include "platform/log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

const char *g_kora_options_text = "";

// Read once, on the first query from any thread; later changes to the
// environment have no effect.
static const char *options_text()
{
    static const char *text = [] {
        static const std::string kept = getenv("KORA_OPTIONS") ? getenv("KORA_OPTIONS") : "";
        g_kora_options_text = kept.c_str();
        return g_kora_options_text;
    }();
    return text;
}

// The text right behind "[name:", or NULL when the key is absent.
static const char *option_value(const char *name)
{
    std::string key = "[";
    key.append(name, strnlen(name, 60));
    key += ':';
    const char *at = strstr(options_text(), key.c_str());
    return at ? at + key.size() : nullptr;
}

int kora_opt_bool(const char *name, int default_value)
{
    const char *v = option_value(name);
    if (!v)
        return default_value;
    if (!strncmp(v, "yes]", 4) || !strncmp(v, "on]", 3))
        return 1;
    if (!strncmp(v, "no]", 3) || !strncmp(v, "off]", 4))
        return 0;
    kora_log("unrecognized setting for %s\n", name);
    return default_value;
}

int kora_opt_int(const char *name, int default_value)
{
    const char *v = option_value(name);
    if (!v)
        return default_value;
    char *end;
    long n = strtol(v, &end, 10);
    if (end == v) {
        kora_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return (int)n;
}
