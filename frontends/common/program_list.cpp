#include "program_list.hpp"

#include "efhc2_program.hpp"
#include "efhc_program.hpp"

namespace loader {

namespace {

constexpr loader_program programs[] = {
    {"EFHC", run_efhc},
    {"EFHC2", run_efhc2},
};

}  // namespace

std::span<const loader_program> all_programs() { return programs; }

const loader_program* program_named(std::string_view name) {
    for (const loader_program& p : programs)
        if (p.name == name) return &p;
    return nullptr;
}

std::string program_names(std::string_view separator) {
    std::string names;
    for (const loader_program& p : programs) {
        if (!names.empty()) names += separator;
        names += p.name;
    }
    return names;
}

}  // namespace loader
