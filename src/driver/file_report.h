// The lines printed for one file, by verbosity level.
#pragma once

namespace tessary {

// Timing and size figures of a finished file.
struct FileFigures {
    int milliseconds;
    int bytes_per_ms;
    float ratio;  // compressed size as a percentage of the JPEG size
};

// @return the figures from the file's time and image.jpeg_size, compressed_size.
FileFigures compute_file_figures(int milliseconds);

// Prints what comes before the type step: the progress line (level -1) or
// the "Processing file" header.
void print_file_header();

// Prints the action text after the type step at levels 0 and 1.
void print_file_action();

// Prints the file's result, its problem lines and timing lines.
void print_file_result(const FileFigures& figures);

// @return "unknown filetype", "Compressing" or "Decompressing" for file_type.
const char* action_text();

}  // namespace tessary
