#include "retro_options.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "display.hpp"

namespace loader::libretro {

namespace {

// Options v1 and v2 hold fewer than RETRO_NUM_CORE_OPTION_VALUES_MAX values;
// the old variables offer more. Any seed typed into a host's file works.
constexpr int largest_listed_seed = 99;
constexpr int largest_variables_seed = 999;

constexpr const char* category_key = "loader";
constexpr const char* category_desc = "Loader";
constexpr const char* category_info = "How the loader runs.";

struct option_text {
    const char* key_suffix;
    const char* desc;
    const char* info;
};
constexpr option_text seed_text{"_seed", "Seed",
                                "The run's random seed: the time of day when the core starts, or a fixed number for the "
                                "same run every time (EFHC --seed N). Takes effect at the next start or Restart."};
constexpr option_text rate_text{"_frame_rate", "Frame rate",
                                "Frames a second: VGA's 70.086, or 60 for a steady picture on a 60 Hz screen. The "
                                "loader's time goes on at the same pace either way."};

struct offered {
    std::string seed_key, rate_key;
    std::vector<std::string> seeds;  // "0" .. largest_variables_seed
    std::string seed_variable, rate_variable;
    std::array<retro_variable, 3> variables{};
    std::array<retro_core_option_definition, 3> v1{};
    std::array<retro_core_option_v2_category, 2> categories{};
    std::array<retro_core_option_v2_definition, 3> v2{};
    retro_core_options_v2 v2_options{};
};

template <typename Definition>
void fill_values(Definition& d, const option_text& text, const std::string& key, const std::vector<const char*>& values) {
    d.key = key.c_str();
    d.desc = text.desc;
    d.info = text.info;
    for (std::size_t i = 0; i < values.size(); ++i) d.values[i] = {values[i], nullptr};
    d.default_value = values.front();
}

offered& make_offered(const std::string& prefix) {
    static offered o;
    // Made once: the host may keep the pointers of an earlier call.
    if (o.seed_key == prefix + seed_text.key_suffix) return o;
    o.seed_key = prefix + seed_text.key_suffix;
    o.rate_key = prefix + rate_text.key_suffix;
    o.seeds.clear();
    for (int seed = 0; seed <= largest_variables_seed; ++seed) o.seeds.push_back(std::to_string(seed));

    o.seed_variable = std::string(seed_text.desc) + "; " + time_of_day_seed;
    for (const std::string& seed : o.seeds) o.seed_variable += "|" + seed;
    o.rate_variable = std::string(rate_text.desc) + "; " + rate_70_value + "|" + rate_60_value;
    o.variables = {{{o.seed_key.c_str(), o.seed_variable.c_str()}, {o.rate_key.c_str(), o.rate_variable.c_str()}, {}}};

    std::vector<const char*> seed_values{time_of_day_seed};
    for (int seed = 0; seed <= largest_listed_seed; ++seed) seed_values.push_back(o.seeds[static_cast<std::size_t>(seed)].c_str());
    const std::vector<const char*> rate_values{rate_70_value, rate_60_value};
    o.v1 = {};
    fill_values(o.v1[0], seed_text, o.seed_key, seed_values);
    fill_values(o.v1[1], rate_text, o.rate_key, rate_values);
    o.v2 = {};
    fill_values(o.v2[0], seed_text, o.seed_key, seed_values);
    fill_values(o.v2[1], rate_text, o.rate_key, rate_values);
    for (std::size_t i = 0; i < 2; ++i) o.v2[i].category_key = category_key;
    o.categories = {{{category_key, category_desc, category_info}, {}}};
    o.v2_options = {o.categories.data(), o.v2.data()};
    return o;
}

}  // namespace

options_form offer_core_options(retro_environment_t environment, const std::string& prefix) {
    offered& o = make_offered(prefix);
    unsigned version = 0;
    if (!environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
    // SET_CORE_OPTIONS_V2's answer only says whether categories are shown.
    if (version >= 2) {
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &o.v2_options);
        return options_form::v2;
    }
    if (version >= 1 && environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, o.v1.data())) return options_form::v1;
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, o.variables.data());
    return options_form::variables;
}

std::optional<std::int64_t> seed_of(const std::string& value) {
    if (value.empty() || value.size() > 10 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long long seed = std::stoll(value);
    if (seed > 0xFFFFFFFFLL) return std::nullopt;
    return seed;
}

std::optional<double> frame_rate_of(const std::string& value) {
    if (value == rate_70_value) return vga_frame_rate_hz;
    if (value == rate_60_value) return 60.0;
    return std::nullopt;
}

}  // namespace loader::libretro
