// Reading data-file streams whole in tests.
// Header only: it calls into vd_assets, which every user of it links.
#pragma once
#include <string>

#include "assets/file.h"

// Everything the stream delivers, through file_getc.
inline std::string stream_read_all(DataStream *s)
{
    std::string out;
    for (int c; (c = file_getc(s)) >= 0;)
        out += (char)c;
    return out;
}

// The whole of a name opened for reading; "<no open>" when it does not open.
inline std::string stream_open_and_read(const std::string &name)
{
    DataStream *s = file_open(name.c_str(), "rb");
    if (!s)
        return "<no open>";
    std::string text = stream_read_all(s);
    file_close(s);
    return text;
}
