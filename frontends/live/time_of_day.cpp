#include "time_of_day.hpp"

#include <time.h>

namespace loader::live {

std::int64_t local_time_of_day_cs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return seconds * 100 + now.tv_nsec / 10'000'000;
}

}  // namespace loader::live
