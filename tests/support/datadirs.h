// A temporary per-user folder ($XDG_DATA_HOME/Vendril/) and data folder
// (VD_HOME) for one test, with the data folders built afresh from them.
// Header only: it calls into vd_assets, which every user of it links.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assets/path.h"
#include "tests/support/env.h"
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
        home = root.at("xdg/Vendril/");
        data = data_folder.empty() ? root.at("data/") : data_folder + "/";
        if (data_folder.empty())
            std::filesystem::create_directories(root.at("data"));
        env_.set("XDG_DATA_HOME", root.at("xdg").c_str());
        env_.set("VD_HOME", data.c_str());
        path_reset();
    }
    ~DataDirs()
    {
        env_.restore();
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
    ScopedEnv env_;
};
