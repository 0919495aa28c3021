#include <qos/Clock.h>

#include <ctime>

namespace qos {

bool queryPerformanceCounter(std::int64_t* count) {
    if (!count) return false;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *count = static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return true;
}

bool queryPerformanceFrequency(std::int64_t* frequency) {
    if (!frequency) return false;
    *frequency = 1000000000LL;
    return true;
}

}  // namespace qos
