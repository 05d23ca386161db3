// A temporary per-user folder ($XDG_DATA_HOME/Vendril/) and data folder
// (VD_HOME) for one test, with the data folders built afresh from them.
// Header only: it calls into vd_assets, which every user of it links.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/path.h"
#include "tests/support/tmpdir.h"

struct DataDirs {
    TmpDir root;
    std::string home; // the per-user folder, ending in "/" (not created)
    std::string data; // the VD_HOME folder, ending in "/"

    // A fresh empty data folder.
    DataDirs() : DataDirs(std::string()) {}
    // data_folder given: VD_HOME names it (e.g. VD_TEST_DATA_DIR, the generated set).
    explicit DataDirs(const std::string &data_folder)
    {
        save("XDG_DATA_HOME", saved_xdg_);
        save("VD_HOME", saved_vd_home_);
        home = root.at("xdg/Vendril/");
        data = data_folder.empty() ? root.at("data/") : data_folder + "/";
        if (data_folder.empty())
            std::filesystem::create_directories(root.at("data"));
        setenv("XDG_DATA_HOME", root.at("xdg").c_str(), 1);
        setenv("VD_HOME", data.c_str(), 1);
        path_reset();
    }
    ~DataDirs()
    {
        restore("XDG_DATA_HOME", saved_xdg_);
        restore("VD_HOME", saved_vd_home_);
        path_reset();
    }
    DataDirs(const DataDirs &) = delete;
    DataDirs &operator=(const DataDirs &) = delete;

    // Write a file under the per-user or data folder, making its folders.
    int put_home(const std::string &name, const std::string &bytes) const
    {
        return tmp_write_file(home + name, bytes.data(), bytes.size());
    }
    int put_data(const std::string &name, const std::string &bytes) const
    {
        return tmp_write_file(data + name, bytes.data(), bytes.size());
    }

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    Saved saved_xdg_, saved_vd_home_;
    static void save(const char *name, Saved &s)
    {
        const char *v = getenv(name);
        s.set = v != nullptr;
        s.value = v ? v : "";
    }
    static void restore(const char *name, const Saved &s)
    {
        if (s.set)
            setenv(name, s.value.c_str(), 1);
        else
            unsetenv(name);
    }
};
