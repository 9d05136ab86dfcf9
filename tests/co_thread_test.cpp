// The co-thread under the session: its guard page, even when the process runs
// out of mappings.
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "co_thread.hpp"

namespace loader {
namespace {

void never_run(void*) {}

long mappings_without_access() {
    std::ifstream maps("/proc/self/maps");
    long count = 0;
    for (std::string line; std::getline(maps, line);) {
        const auto space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, 4, "---p") == 0) ++count;
    }
    return count;
}

long max_map_count() {
    std::ifstream in("/proc/sys/vm/max_map_count");
    long count = 0;
    in >> count;
    return count;
}

// Each stack is two mappings, the guard and the stack; at the system's limit
// the guard's mprotect is what fails. A co-thread is made with its guard or not at all.
TEST(CoThread, IsNeverMadeWithoutItsGuardPage) {
    const long limit = max_map_count();
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "vm.max_map_count is " << limit;
    const long before = mappings_without_access();
    std::vector<co_thread_handle> made;
    made.reserve(static_cast<std::size_t>(limit));
    bool refused = false;
    while (!refused && static_cast<long>(made.size()) < limit) {
        try {
            made.push_back(make_co_thread(never_run, nullptr, 16 * 1024));
        } catch (const std::bad_alloc&) {
            refused = true;
        }
    }
    const long guards = mappings_without_access() - before;
    const long count = static_cast<long>(made.size());
    made.clear();
    EXPECT_TRUE(refused) << count << " co-threads made";
    EXPECT_EQ(guards, count);
}

}  // namespace
}  // namespace loader
