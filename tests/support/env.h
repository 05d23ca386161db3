// Environment variables changed for one scope and put back as they were.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

struct ScopedEnv {
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ~ScopedEnv() { restore(); }

    // Sets the variable (NULL unsets it), remembering the value it had.
    void set(const char *name, const char *value)
    {
        const char *old = getenv(name);
        saved_.push_back({name, old != nullptr, old ? old : ""});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    // Puts every variable back; newest first, so a name set twice ends with
    // the value it had before the first set.
    void restore()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->was_set)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
        saved_.clear();
    }

private:
    struct Saved {
        std::string name;
        bool was_set;
        std::string value;
    };
    std::vector<Saved> saved_;
};
