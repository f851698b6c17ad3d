// The three streams of the file being processed. The driver creates and
// destroys them; the processing steps read and write through them.
#pragma once
#include <memory>

#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

extern std::unique_ptr<Reader> input_reader;
extern std::unique_ptr<Writer> output_writer;
extern std::unique_ptr<Reader> compare_reader;

// Installs `writer` as output_writer, destroying the previous one.
void set_output_writer(std::unique_ptr<Writer> writer);

}  // namespace tessary
