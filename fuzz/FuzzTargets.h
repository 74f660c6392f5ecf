#pragma once

// The fuzz targets, one per unit that reads outside input. Each takes any input and returns 0, as
// LLVMFuzzerTestOneInput does; the fuzzer program runs the one named by its own name (fuzz_<name>), the
// replay program the one named by its first argument.

#include <cstddef>
#include <cstdint>
#include <string_view>

#define TEVARO_FUZZ_TARGET(Name) \
    namespace fuzz_##Name {      \
    int Run(const uint8_t* Data, size_t Size); \
    }

TEVARO_FUZZ_TARGET(packet_reader)
TEVARO_FUZZ_TARGET(sections)
TEVARO_FUZZ_TARGET(pes)
TEVARO_FUZZ_TARGET(demux_clock)
TEVARO_FUZZ_TARGET(cuts_file)
TEVARO_FUZZ_TARGET(batch_list)
TEVARO_FUZZ_TARGET(reg_file)
TEVARO_FUZZ_TARGET(language_file)
TEVARO_FUZZ_TARGET(setup_payload)
TEVARO_FUZZ_TARGET(receiver_info)
TEVARO_FUZZ_TARGET(update_answer)

#undef TEVARO_FUZZ_TARGET

namespace fuzzsupport {

struct TFuzzTarget {
    std::string_view Name;
    int (*Run)(const uint8_t* Data, size_t Size);
};

inline constexpr TFuzzTarget FuzzTargets[] = {
    {"packet_reader", fuzz_packet_reader::Run}, {"sections", fuzz_sections::Run},
    {"pes", fuzz_pes::Run},                     {"demux_clock", fuzz_demux_clock::Run},
    {"cuts_file", fuzz_cuts_file::Run},
    {"batch_list", fuzz_batch_list::Run},       {"reg_file", fuzz_reg_file::Run},
    {"language_file", fuzz_language_file::Run}, {"setup_payload", fuzz_setup_payload::Run},
    {"receiver_info", fuzz_receiver_info::Run}, {"update_answer", fuzz_update_answer::Run},
};

// nullptr for a name that is none of them.
inline const TFuzzTarget* FindFuzzTarget(std::string_view Name)
{
    for (const TFuzzTarget& target : FuzzTargets)
        if (target.Name == Name)
            return &target;
    return nullptr;
}

} // namespace fuzzsupport
