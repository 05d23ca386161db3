// "edinfo": the editor's own track file, the gradients with their
// profiles, one "add_gradient" line each followed by its "add_point" lines.
#pragma once

struct DataStream;

// Writes the gradients to the stream; 1 when every write succeeded.
int editor_write_edinfo_stream(DataStream *s);
// Writes "@" + track dir + "/edinfo" on its own; "Can't open 'edinfo'" when
// it cannot be created.
int editor_write_edinfo();
// Reads the track's "edinfo" into the gradients (a missing file is none); a
// number that is not finite refuses its line, a point whose distance does
// not increase is dropped, and an over-long line is read as its first 999
// bytes.
void editor_read_edinfo();
