/*
 * Turns each named input into one line about its headers, or into an error line, and sums the run
 * up as an exit status. For each name, the loop in list_files reads the whole input, has the
 * library inspect it, then formats what was found. An empty problem string is what lets a file
 * pass from one stage to the next. One Context serves all files in turn, while the input bytes and
 * the ImageInfo start fresh for each.
 */
#include "driver/listing.h"

#include <new>

#include "driver/console.h"
#include "driver/input_file.h"
#include "driver/messages.h"

namespace tessary::cli {

namespace {

const char* type_name(FileType type) {
    switch (type) {
    case FileType::jpeg:
        return "JPEG";
    case FileType::tsy:
        return "TSY";
    case FileType::unknown:
        break;
    }
    return "unknown";
}

const char* coding_name(Coding coding) {
    switch (coding) {
    case Coding::sequential:
        return "sequential";
    case Coding::progressive:
        return "progressive";
    case Coding::none:
        break;
    }
    return "no coding";
}

std::string settings_text(const ImageInfo& info) {
    if (!info.has_settings) return "settings automatic";
    // Keeps the loop within slots 0 to 3 whatever the component count says: a count of 0 still
    // shows slot 0, and 6 shows four slots.
    const int slots = info.components < 1 ? 1 : info.components > 4 ? 4 : info.components;
    std::string segments, noise;
    for (int c = 0; c < slots; ++c) {
        segments += (c ? " " : "") + std::to_string(info.settings.segment_count[c]);
        noise += (c ? " " : "") + std::to_string(info.settings.noise_threshold[c]);
    }
    return "settings segments " + segments + ", noise " + noise;
}

// @return "" with the bytes read, or the reason they cannot be.
std::string read_named(const std::string& name, InputData& input) {
    // An input that does not fit in memory becomes an ordinary problem text, so the listing goes
    // on to the next name instead of ending here.
    try {
        return read_input(name, Limits::defaults().max_input_bytes, input).message;
    } catch (const std::bad_alloc&) {
        return driver_message<DriverMessage::out_of_memory>();
    }
}

// @return "" with `info` filled, or why the headers cannot be read; the
// messages of the type step for what is neither a JPEG nor a TSY file.
std::string inspect(Context& context, const std::string& shown, const InputData& input, ImageInfo& info) {
    const std::vector<std::uint8_t>& bytes = input.bytes;
    if (bytes.size() < 2) return driver_message<DriverMessage::not_enough_data>();
    if (detect_file_type(bytes.data(), bytes.size()) == FileType::unknown)
        return driver_message<DriverMessage::unknown_file_type>(shown);
    const Result result = context.inspect(bytes.data(), bytes.size(), info, Limits::defaults());
    // Only a fatal result counts as a failure; after a lesser one the file is still described and
    // the message is dropped.
    return result.level == Level::fatal ? result.message : "";
}

}  // namespace

std::string describe(const std::string& name, const ImageInfo& info) {
    std::string line = name + ": " + type_name(info.type) + ", " + std::to_string(info.file_size) +
                       " bytes, " + std::to_string(info.width) + "x" + std::to_string(info.height) + ", " +
                       std::to_string(info.components) + " component(s), sampling";
    // The count printed above is not capped, but the sampling pairs stop at four: with 6
    // components the line says 6 and lists four pairs.
    for (int c = 0; c < info.components && c < 4; ++c)
        line += " " + std::to_string(info.h_sampling[c]) + "x" + std::to_string(info.v_sampling[c]);
    line += std::string(", ") + coding_name(info.coding) + ", " + std::to_string(info.scans) +
            " scan(s), restart interval " + std::to_string(info.restart_interval);
    if (info.type == FileType::tsy) line += ", " + settings_text(info);
    if (info.has_checksum) line += ", checksum of " + std::to_string(info.jpeg_size) + " JPEG bytes";
    if (info.partitions > 0) line += ", " + std::to_string(info.partitions) + " partitions";
    return line + "\n";
}

int list_files(const std::vector<std::string>& files) {
    const MessageStream out(1), errors(2);
    Context context;
    int failures = 0;
    bool lost = false;  // a line that could not be written
    for (const std::string& file : files) {
        const std::string shown = file == "-" ? STDIN_NAME : file;
        InputData input;
        std::string problem = read_named(file, input);
        ImageInfo info;
        if (problem.empty()) problem = inspect(context, shown, input, info);
        if (problem.empty()) {
            // The write stands left of the || so that it still runs once an earlier line has been
            // lost.
            lost = out.write(describe(shown, info)) != 0 || lost;
        } else {
            ++failures;
            errors.write(shown + ": " + problem + "\n");
        }
    }
    return failures > 0 || lost ? 1 : 0;
}

}  // namespace tessary::cli
