// Compresses a JPEG buffer and decompresses it again through the installed header.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <tessary/tessary.h>

// Reads the JPEG named by the single argument, compresses and decompresses it in memory and
// compares the result with the input. It returns 2 for a wrong argument count and 1 for a failed
// step or a difference.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> tsy, back;
    tessary::Result r = tessary::compress(jpeg.data(), jpeg.size(), tsy);
    if (!r.ok()) {
        std::fprintf(stderr, "compress: %s\n", r.message.c_str());
        return 1;
    }
    r = tessary::decompress(tsy.data(), tsy.size(), back);
    if (!r.ok() || back != jpeg) {
        std::fprintf(stderr, "decompress: %s\n", r.message.c_str());
        return 1;
    }
    std::printf("tessary %s: %zu -> %zu bytes and back\n", tessary::version_string(), jpeg.size(), tsy.size());
    return 0;
}
