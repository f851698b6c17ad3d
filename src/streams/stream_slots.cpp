/*
 * Holds the program-wide stream slots, each null until a stream is moved in.
 */
#include "streams/stream_slots.h"

namespace tessary {

std::unique_ptr<Reader> input_reader;
std::unique_ptr<Writer> output_writer;
std::unique_ptr<Reader> compare_reader;

void set_output_writer(std::unique_ptr<Writer> writer) { output_writer = std::move(writer); }

}  // namespace tessary
