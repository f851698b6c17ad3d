// tessary: lossless recompression of JPEG files into the smaller TSY format,
// and back to the original JPEG, byte for byte.
//
// Everything works on memory buffers; the library never touches files, never
// prints and never exits. All state of one compression or decompression lives
// in a Context owned by the caller, so different contexts can be used on
// different threads at the same time. A Context may be reused for any number
// of files, one after another; it keeps nothing from one call to the next.
//
// No call throws: every problem, running out of memory included, comes back
// as a Result. The one exception is the Context constructor, which throws
// std::bad_alloc when it cannot allocate its state.
//
//     std::vector<std::uint8_t> tsy, jpeg;
//     tessary::Result r = tessary::compress(data, size, tsy);
//     if (!r.ok()) std::fprintf(stderr, "%s: %s\n", r.step.c_str(), r.message.c_str());
//     r = tessary::decompress(tsy.data(), tsy.size(), jpeg);
//
// Link with tessary::tessary (CMake) or `pkg-config --libs tessary`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tessary/tessary_version.h"  // TESSARY_VERSION_MAJOR, _MINOR, _SUFFIX, _STRING

namespace tessary {

// @return TESSARY_VERSION_STRING of the library actually linked.
const char* version_string();

// The command, as messages name it ("use newer version of tessary"), and the
// name its banner shows.
constexpr const char* PROGRAM_NAME = "tessary";
constexpr const char* PROGRAM_TITLE = "Tessary";

// The longest message a Result carries, in characters.
constexpr std::size_t MESSAGE_LIMIT = 127;

// Why a call did not simply succeed. The values are pinned: they are part of
// the interface and never change meaning.
enum class ErrorCode : int {
    ok = 0,
    unknown_file_type = 1,     // neither a JPEG (FF D8) nor a TSY file ("TY")
    truncated = 2,             // the data ends before the file does
    unsupported_jpeg = 3,      // a JPEG coding the format does not cover (lossless, arithmetic, ...)
    damaged_jpeg = 4,          // marker segments or entropy-coded data that cannot be read
    not_reproducible = 5,      // a JPEG coding that cannot be written again byte for byte
    corrupt_tsy = 6,           // a TSY body that cannot be decoded
    incompatible_version = 7,  // a TSY file of another version of the format
    limit_exceeded = 8,        // refused by one of the Limits
    out_of_memory = 9,
    verification_failed = 10,  // the reverse run did not give the input back
    write_failed = 11,         // the output could not be written
    invalid_argument = 12,     // a bad call: null data, settings out of range
    internal_error = 13,
};

// @return a short, stable, lower-case name of the code ("corrupt_tsy").
const char* error_code_name(ErrorCode code);

enum class Level : int {
    none = 0,
    warning = 1,  // a tolerable problem: the file fails unless proceed_on_warnings
    fatal = 2,
};

// The outcome of one call.
struct Result {
    ErrorCode code = ErrorCode::ok;
    Level level = Level::none;
    std::string message;  // the program's own message text; empty when level is none
    std::string step;     // display name of the step that raised it ("Checking values range")
    bool proceed_on_warnings = false;  // the option the call was made with
    // False when a file was written under proceed_on_warnings although it
    // does not come back byte for byte.
    bool byte_exact = true;
    std::uint64_t jpeg_size = 0;  // size of the JPEG side (read or written)
    std::uint64_t tsy_size = 0;   // size of the TSY side (written or read)

    // @return true when the output is valid: no problem, or only a warning
    // and the call was made with proceed_on_warnings.
    bool ok() const {
        return level == Level::none || (level == Level::warning && proceed_on_warnings);
    }
};

// Bounds on what one file may cost. A file is refused with
// ErrorCode::limit_exceeded before anything large is allocated. Independent of
// these, a file is always refused when its header declares far more blocks than
// its data can hold, so a tiny file cannot demand gigabytes.
struct Limits {
    std::uint64_t max_pixels = 0;             // width x height of the frame; 0: no limit
    std::uint64_t max_coefficient_bytes = 0;  // memory of the coefficient planes; 0: no limit
    std::uint32_t max_scans = 0;              // scans of a progressive JPEG; 0: no limit
    // Size of one input, checked before it is read or coded; 0: no limit.
    std::uint64_t max_input_bytes = 0;

    // Generous bounds that every real photograph passes; what the command
    // line uses.
    static Limits defaults();
    // No bound beyond the format's own and the data-size check.
    static Limits unlimited() { return Limits{}; }
};

// Fixed compression settings for each of the four component slots. Without
// them, compression chooses them from the image and stores nothing extra.
struct Settings {
    std::uint8_t segment_count[4] = {10, 10, 10, 10};  // 1..49
    std::uint8_t noise_threshold[4] = {6, 6, 6, 6};    // 0..10
};

// Told about every processing step of a call, in order. The names are the
// program's step names ("Decompressing JPEG image data", "Resetting program",
// "Verifying output stream", ...). Called on the thread that made the call.
class StepObserver {
public:
    virtual ~StepObserver() = default;
    virtual void step_started(const char* name) { (void)name; }
    // `milliseconds` is the step's wall time.
    virtual void step_finished(const char* name, bool succeeded, int milliseconds) {
        (void)name;
        (void)succeeded;
        (void)milliseconds;
    }
};

struct Options {
    bool discard_meta = false;         // drop APPn, COM and other non-essential segments
    bool proceed_on_warnings = false;  // a file with only warnings succeeds
    bool verify = false;               // run the reverse direction and compare byte for byte
    bool use_fixed_settings = false;   // compress with `settings` instead of automatic ones
    Settings settings;
    Limits limits = Limits::defaults();
    StepObserver* observer = nullptr;  // not owned; may be null
    // Compression adds a checksum block: the restored JPEG's length and a
    // CRC-32C of its bytes. Decompression checks a block whenever a file has one.
    bool checksum = false;
    // Threads one file may use, both ways: its partitions are coded on them
    // at once, and its JPEG is written on them. 0: one per core, below 0:
    // one. The bytes are the same for every value.
    int threads = 1;
    // Compression splits the coded body into this many partitions, each
    // coded on its own, so that both directions can use several threads on
    // one file. 0 and 1: the plain format; -1: a count chosen from the
    // picture's size. The bytes depend on the count, never on `threads`.
    // Below -1 or above MAX_PARTITIONS, a compression is refused with
    // ErrorCode::invalid_argument. Decompression reads the count from the file.
    int partitions = 0;
};

// The most partitions one compression may ask for.
constexpr int MAX_PARTITIONS = 4096;

enum class FileType : int { unknown = 0, jpeg = 1, tsy = 2 };

// @return the type named by the first two bytes (FF D8: JPEG, "TY": TSY).
FileType detect_file_type(const std::uint8_t* data, std::size_t size);

enum class Coding : int { none = 0, sequential = 1, progressive = 2 };

// What a file holds, as far as its headers tell.
struct ImageInfo {
    FileType type = FileType::unknown;
    std::uint64_t file_size = 0;
    int width = 0;
    int height = 0;
    int components = 0;
    int h_sampling[4] = {};
    int v_sampling[4] = {};
    Coding coding = Coding::none;
    int scans = 0;
    int restart_interval = 0;
    bool has_settings = false;  // TSY only: the file stores fixed settings
    Settings settings;          // valid when has_settings
    bool has_checksum = false;   // TSY only: the file carries a checksum block
    std::uint64_t jpeg_size = 0; // TSY with a checksum block: the stored JPEG's size; else 0
    int partitions = 0;          // TSY only: the partitions its body is cut into; 0 for a plain file
};

class Context {
public:
    Context();
    ~Context();
    Context(Context&&) noexcept;
    Context& operator=(Context&&) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Compresses the JPEG in [jpeg, jpeg + size) to TSY. `tsy` is replaced;
    // on failure it is left empty. The input is never changed.
    Result compress(const std::uint8_t* jpeg, std::size_t size, std::vector<std::uint8_t>& tsy,
                    const Options& options = Options());
    // Decompresses a TSY file to the JPEG it was made from. `jpeg` is replaced;
    // on failure it is left empty.
    Result decompress(const std::uint8_t* tsy, std::size_t size, std::vector<std::uint8_t>& jpeg,
                      const Options& options = Options());
    // Compresses or decompresses, whichever the first two bytes call for.
    Result process(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                   const Options& options = Options());
    // Reads the headers only (for a TSY file, the start of its body).
    Result inspect(const std::uint8_t* data, std::size_t size, ImageInfo& info,
                   const Limits& limits = Limits::defaults());

    struct State;  // opaque

private:
    std::unique_ptr<State> state_;
};

// One-shot forms: each call uses a fresh Context.
Result compress(const std::uint8_t* jpeg, std::size_t size, std::vector<std::uint8_t>& tsy,
                const Options& options = Options());
Result decompress(const std::uint8_t* tsy, std::size_t size, std::vector<std::uint8_t>& jpeg,
                  const Options& options = Options());
Result process(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
               const Options& options = Options());
Result inspect(const std::uint8_t* data, std::size_t size, ImageInfo& info,
               const Limits& limits = Limits::defaults());

}  // namespace tessary
