// An output file that appears under its final name only once it is complete:
// it is written as a new temporary file beside that name and renamed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/input_file.h"
#include "driver/temp_registry.h"

namespace tessary::cli {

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
    // the folder of `final_name`, named "." + that name's last component +
    // "." + 8 random hex digits + ".tessary-tmp", and registers it in `slot`
    // so that a terminating signal removes it. @return 0 or the errno.
    int create(const std::string& final_name, TempSlot& slot);

    // Appends the bytes. @return 0 or the errno.
    int write(const std::uint8_t* data, std::size_t size);

    // Gives the file the permission bits and times of `like` (when it is a
    // named file), flushes it to the disk (fsync) and closes it.
    // @return 0 or the errno.
    int finish(const InputData& like);

    // Gives the finished file the name `name`. With `replace`, whatever
    // stands there (a file, a symbolic link) is replaced in one rename and a
    // link is never written through; otherwise the name is taken only if
    // nothing has it, without a race. @return 0, EEXIST when the name is
    // taken, or another errno.
    int claim(const std::string& name, bool replace);

    // Removes the temporary file, unless it has been claimed.
    void discard();

    bool created() const { return !path_.empty(); }

private:
    int fd_ = -1;
    std::string path_;  // empty once claimed or discarded
    TempSlot* slot_ = nullptr;
};

}  // namespace tessary::cli
