// Linux only: the C++ runtime linked into the intro asks for arc4random, which the C library has
// only since 2.36; the release must start on 2.35. The runtime uses it only for std::random_device,
// which the intro never makes, so the kernel's getrandom stands in.
#include <sys/random.h>

#include <cerrno>

extern "C" unsigned int __wrap_arc4random() {
    unsigned int value = 0;
    while (getrandom(&value, sizeof value, 0) < 0 && errno == EINTR) {
    }
    return value;
}
