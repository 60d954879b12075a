// The capture's two ways to fail, each told in one line: a usage error, before anything is
// drawn, ends it with status 2; a failure while it runs with status 1.
#pragma once

#include <stdexcept>
#include <string>

struct UsageError {
    std::string message;
};

struct CaptureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
