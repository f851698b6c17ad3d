// An output file that appears under its final name only once it is complete:
// it is written as a new temporary file beside that name and then linked or
// renamed to it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/input_file.h"
#include "driver/temp_registry.h"

namespace tessary::cli {

// How the temporary file is made.
enum class TempNaming {
    // A file without a name (O_TMPFILE) where the file system allows it, so
    // that nothing is left behind even by SIGKILL; a hidden name elsewhere.
    unnamed_if_possible,
    hidden_name,  // always the hidden name
};

// @return true when `entry` (a name without its folder) is one that
// OutputFile::create gives its temporary files.
bool is_temporary_name(const std::string& entry);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates a new, empty file readable and writable by its owner only, in
    // the folder of `final_name`: without a name, or named "." + that name's
    // last component + "." + 8 random hex digits + ".tessary-tmp" and
    // registered in `slot`, so that a terminating signal removes it. No named
    // file is created once a terminating signal has arrived.
    // @return 0 or the errno.
    int create(const std::string& final_name, TempSlot& slot,
               TempNaming naming = TempNaming::unnamed_if_possible);

    // Appends the bytes. @return 0 or the errno.
    int write(const std::uint8_t* data, std::size_t size);

    // Gives the file the permission bits and times of `like` (when it is a
    // named file) and flushes it to the disk (fsync).
    // @return 0 or the errno.
    int finish(const InputData& like);

    // Gives the finished file the name `name` and flushes the folder, so the
    // name survives a power loss. With `replace`, whatever stands there (a
    // file, a symbolic link) is replaced in one rename and a link is never
    // written through; otherwise the name is taken only if nothing has it,
    // without a race. @return 0, EEXIST when the name is taken, or another
    // errno.
    int claim(const std::string& name, bool replace);

    // Removes the temporary file, unless it has been claimed.
    void discard();

    bool created() const { return fd_ >= 0 || !path_.empty(); }
    // True while the file in progress has no name.
    bool unnamed() const { return fd_ >= 0 && path_.empty(); }

private:
    int create_unnamed(const std::string& final_name, TempSlot& slot);
    int create_named(const std::string& final_name, TempSlot& slot);
    int claim_unnamed(const std::string& name, bool replace);
    int claim_named(const std::string& name, bool replace);
    void close_unnamed();  // the file goes, and its descriptor is given back

    int fd_ = -1;       // open until finished (named) or claimed (unnamed)
    std::string path_;  // the hidden name; empty when unnamed, claimed or discarded
    bool finished_ = false;
    TempSlot* slot_ = nullptr;
};

}  // namespace tessary::cli
