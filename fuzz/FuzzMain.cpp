// The fuzzer program: libFuzzer's entry points for the target its name names, fuzz_<name> (a link to it, so
// that each target runs as a program of its own with its own corpus). Under its own name it lists the targets.
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const fuzzsupport::TFuzzTarget* target = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::string name = *argc > 0 ? (*argv)[0] : "";
    name = name.substr(name.rfind('/') + 1);
    if (name.rfind("fuzz_", 0) == 0)
        target = fuzzsupport::FindFuzzTarget(std::string_view(name).substr(5));
    if (name == "tevaro_fuzz") {
        for (const auto& t : fuzzsupport::FuzzTargets)
            std::printf("%.*s\n", static_cast<int>(t.Name.size()), t.Name.data());
        std::exit(0);
    }
    if (!target) {
        std::fprintf(stderr, "%s: run as fuzz_<target>, one of:", name.c_str());
        for (const auto& t : fuzzsupport::FuzzTargets)
            std::fprintf(stderr, " %.*s", static_cast<int>(t.Name.size()), t.Name.data());
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return target->Run(Data, Size);
}
