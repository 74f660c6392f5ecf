// The fuzz targets without libFuzzer, for the test suite: each input named (a file, or every file of a folder)
// is handed to the target once, as the fuzzer handed it over when it found the fault. A fault shows as the
// sanitizer's report for that input; the input's name is printed before it runs.
//
// Usage: fuzz_replay TARGET INPUT-OR-FOLDER...
#include "FuzzTargets.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const fuzzsupport::TFuzzTarget* target = argc > 1 ? fuzzsupport::FindFuzzTarget(argv[1]) : nullptr;
    if (argc < 3 || !target) {
        std::fprintf(stderr, "usage: %s TARGET INPUT-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path named = argv[i];
        if (std::filesystem::is_directory(named)) {
            for (const auto& entry : std::filesystem::directory_iterator(named))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(named)) {
            inputs.push_back(named);
        } else {
            std::fprintf(stderr, "%s: no such input\n", named.c_str());
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
        std::printf("%s\n", input.c_str());
        std::fflush(stdout);
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        target->Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
