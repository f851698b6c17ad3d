// The compiled part of the Python package: thin wrappers over the C++ library.
// The interpreter lock is released while a file is coded, so threads of one
// process code different files at the same time. The exception classes live
// in tessary/__init__.py; they are looked up when an error is raised.
// tessary/__init__.py wraps these functions with real signatures; the options
// arrive as plain objects and are checked here, so a wrong one gives a short
// message instead of pybind11's, which repeats every argument (the input too).
#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "tessary/tessary.h"

namespace py = pybind11;

namespace {

// A read-only view of any C-contiguous bytes-like object, held for the whole
// call so the memory cannot move while the lock is released.
class InputBuffer {
public:
    // Asks for the plain contiguous byte layout. An object that cannot supply it leaves a Python
    // error set, which is passed on as it is. The destructor does not run when a constructor
    // throws, so a view that was never acquired is not released.
    explicit InputBuffer(const py::object& data) {
        if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~InputBuffer() { PyBuffer_Release(&view_); }
    // A copy would release the same view a second time.
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// The most threads one compression may be given; more would only cost memory.
constexpr int max_threads = 1024;

// The type's name only: the value may be the whole input.
[[noreturn]] void wrong_type(const char* name, const char* expected, const py::handle& value) {
    throw py::type_error(std::string(name) + " must be " + expected + ", not " + Py_TYPE(value.ptr())->tp_name);
}

// True, False or an integer (its truth; bool is one).
bool flag(const py::handle& value, const char* name) {
    if (!PyLong_Check(value.ptr())) wrong_type(name, "a bool", value);
    const int truth = PyObject_IsTrue(value.ptr());  // an int subclass may raise
    if (truth < 0) throw py::error_already_set();
    return truth == 1;
}

// An integer (not a bool) from `lowest` to `highest`; `range` tells them
// in the message.
int bounded_int(const py::handle& value, const char* name, int lowest, int highest, const std::string& range) {
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) wrong_type(name, "an int", value);
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (count == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || count < lowest || count > highest)
        throw py::value_error(std::string(name) + " must be from " + range);
    return static_cast<int>(count);
}

int thread_count(const py::handle& value) {
    return bounded_int(value, "threads", 0, max_threads, "0 (one per core) to " + std::to_string(max_threads));
}

int partition_count(const py::handle& value) {
    return bounded_int(value, "partitions", -1, tessary::MAX_PARTITIONS,
                       "-1 (by the picture's size) to " + std::to_string(tessary::MAX_PARTITIONS));
}

// An escaping C++ exception becomes an error of the file, never a crash.
tessary::Result failure(tessary::ErrorCode code, const char* message) {
    // The step is left at its default. The fatal level makes raise() pick tessary.Error and not
    // tessary.Warning.
    tessary::Result result;
    result.code = code;
    result.level = tessary::Level::fatal;
    result.message = message;
    return result;
}

// Runs while the interpreter lock is released, so it may only build C++ values; code() and info()
// turn the result into a Python exception once they hold the lock again. The bad_alloc handler has
// to come before the one for std::exception, its base class, or running out of memory would be
// reported as an internal error.
template <typename Call>
tessary::Result guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return failure(tessary::ErrorCode::out_of_memory, "out of memory error");
    } catch (const std::exception& e) {
        return failure(tessary::ErrorCode::internal_error, e.what());
    } catch (...) {
        return failure(tessary::ErrorCode::internal_error, "unknown internal error");
    }
}

[[noreturn]] void raise(const tessary::Result& result) {
    const bool warning = result.level == tessary::Level::warning;
    py::object cls = py::module_::import("tessary").attr(warning ? "WarningError" : "Error");
    py::object error = cls(static_cast<int>(result.code), tessary::error_code_name(result.code),
                           static_cast<int>(result.level), result.message, result.step);
    PyErr_SetObject(cls.ptr(), error.ptr());
    throw py::error_already_set();
}

// A warning the caller chose to accept still reaches Python's warnings
// machinery: the output may not restore the input byte for byte.
void warn_accepted(const tessary::Result& result) {
    if (result.level != tessary::Level::warning) return;
    py::object cls = py::module_::import("tessary").attr("CodingWarning");
    std::string text = result.message + " (" + tessary::error_code_name(result.code) + ")";
    if (!result.byte_exact) text += "; the output does not restore the input byte for byte";
    // A non-zero return means the caller's warning filters turned the warning into an exception.
    // It then leaves code() before the bytes are built, so the caller gets no output.
    if (PyErr_WarnEx(cls.ptr(), text.c_str(), 1) != 0) throw py::error_already_set();
}

// Copies the data into a new Python object, so the vector can be freed when code() returns.
py::bytes to_bytes(const std::vector<std::uint8_t>& data) {
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

using CodingCall = tessary::Result (*)(const std::uint8_t*, std::size_t, std::vector<std::uint8_t>&,
                                       const tessary::Options&);

// The shared path of compress() and decompress(). The input view is declared outside the unlocked
// block, so it is both acquired and released with the lock held, also when raise() throws.
py::bytes code(CodingCall call, const py::object& data, const tessary::Options& options) {
    InputBuffer input(data);
    std::vector<std::uint8_t> output;
    tessary::Result result;
    {
        // The lock is taken back at the closing brace, before anything below touches Python
        // objects. Code inside this block must not use the Python API.
        py::gil_scoped_release unlocked;
        result = guarded([&] { return call(input.data(), input.size(), output, options); });
    }
    // Failures leave here, so warn_accepted() sees only results that count as successful, with or
    // without a warning.
    if (!result.ok()) raise(result);
    warn_accepted(result);
    return to_bytes(output);
}

py::bytes compress(const py::object& data, const py::object& discard_meta, const py::object& proceed_on_warnings,
                   const py::object& verify, const py::object& threads, const py::object& checksum,
                   const py::object& partitions) {
    tessary::Options options;
    options.discard_meta = flag(discard_meta, "discard_meta");
    options.proceed_on_warnings = flag(proceed_on_warnings, "proceed_on_warnings");
    options.verify = flag(verify, "verify");
    options.threads = thread_count(threads);
    options.checksum = flag(checksum, "checksum");
    options.partitions = partition_count(partitions);
    return code(&tessary::compress, data, options);
}

py::bytes decompress(const py::object& data, const py::object& proceed_on_warnings, const py::object& verify) {
    tessary::Options options;
    options.proceed_on_warnings = flag(proceed_on_warnings, "proceed_on_warnings");
    options.verify = flag(verify, "verify");
    return code(&tessary::decompress, data, options);
}

const char* type_name(tessary::FileType type) {
    switch (type) {
    case tessary::FileType::jpeg: return "jpeg";
    case tessary::FileType::tsy: return "tsy";
    default: return "unknown";
    }
}

py::object coding_name(tessary::Coding coding) {
    switch (coding) {
    case tessary::Coding::sequential: return py::str("sequential");
    case tessary::Coding::progressive: return py::str("progressive");
    default: return py::none();
    }
}

// Lists all four slots whatever the number of components, unlike the sampling list in info(),
// which stops at the component count.
py::list slots(const std::uint8_t (&values)[4]) {
    py::list list;
    for (std::uint8_t v : values) list.append(static_cast<int>(v));
    return list;
}

py::dict info(const py::object& data) {
    InputBuffer input(data);
    tessary::ImageInfo image;
    tessary::Result result;
    {
        py::gil_scoped_release unlocked;
        result = guarded([&] { return tessary::inspect(input.data(), input.size(), image); });
    }
    if (result.level != tessary::Level::none) raise(result);

    py::list sampling;
    for (int c = 0; c < image.components && c < 4; ++c)
        sampling.append(py::make_tuple(image.h_sampling[c], image.v_sampling[c]));
    py::dict out;
    out["type"] = type_name(image.type);
    out["file_size"] = image.file_size;
    out["width"] = image.width;
    out["height"] = image.height;
    out["components"] = image.components;
    out["sampling"] = sampling;
    out["coding"] = coding_name(image.coding);
    out["scans"] = image.scans;
    out["restart_interval"] = image.restart_interval;
    if (image.has_settings) {
        py::dict settings;
        settings["segment_count"] = slots(image.settings.segment_count);
        settings["noise_threshold"] = slots(image.settings.noise_threshold);
        out["settings"] = settings;
    } else {
        out["settings"] = py::none();
    }
    out["checksum"] = image.has_checksum;
    out["partitions"] = image.partitions;
    out["jpeg_size"] = image.jpeg_size != 0 ? py::object(py::int_(image.jpeg_size)) : py::object(py::none());
    return out;
}

}  // namespace

PYBIND11_MODULE(_tessary, m) {
    m.doc() = "The compiled core of the tessary package; use the functions of `tessary`, which document them.";
    m.attr("MAX_THREADS") = max_threads;
    m.attr("MAX_PARTITIONS") = tessary::MAX_PARTITIONS;
    m.def("version", &tessary::version_string, "The version of the linked library.");
    m.def("compress", &compress, py::arg("data"), py::arg("discard_meta"), py::arg("proceed_on_warnings"),
          py::arg("verify"), py::arg("threads"), py::arg("checksum"), py::arg("partitions"));
    m.def("decompress", &decompress, py::arg("data"), py::arg("proceed_on_warnings"), py::arg("verify"));
    m.def("info", &info, py::arg("data"));
}
