// The first step of every file: open the input, recognise JPEG or TSY by its
// first two bytes, name and open the output.
#pragma once
#include <string>

namespace tessary {

// Step "Determining filetype". Installs input_reader (just past the two
// identifying bytes) and output_writer, sets file_type, jpeg_file_name,
// tsy_file_name and auto_settings_flag. The output name is recorded only once
// its writer exists, so a failure here leaves nothing to remove.
bool determine_file_type();

// @return `name` with everything from its last "." replaced by "." + ext, or
// with "." + ext appended when it has no ".". The last dot may lie in a
// directory part.
std::string replace_extension(const std::string& name, const std::string& ext);

// @return replace_extension(name, ext) with "_" inserted before its last "."
// (or appended) until it names nothing that exists.
std::string make_unique_name(const std::string& name, const std::string& ext);

// @return the output name for `input`: replace_extension with -o, else
// make_unique_name. Never the input itself: when the replaced name is the
// input's own file, the unique name is used instead.
std::string choose_output_name(const std::string& input, const std::string& ext);

}  // namespace tessary
