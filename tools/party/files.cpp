#include "tools/party/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace party {

namespace {

// The part file being written, for the signal handler to remove; empty when none is.
char partBeingWritten[4096];

extern "C" void removePartAndEnd(int signal) {
    if (partBeingWritten[0] != 0) {
        unlink(partBeingWritten);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<std::string> readSource(const std::filesystem::path& file, std::uintmax_t maxBytes,
                                      std::string& error) {
    const std::string name = file.string();
    std::error_code code;
    if (std::filesystem::is_directory(file, code)) {
        error = name + ": is a folder, not a file";
        return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(file, code)) {
        error = name + ": not a readable file";
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, code);
    if (code) {
        error = name + ": not a readable file";
        return std::nullopt;
    }
    if (size > maxBytes) {
        error = name + ": " + std::to_string(size) + " bytes; such a file holds at most " +
                std::to_string(maxBytes);
        return std::nullopt;
    }
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        error = name + ": cannot be read";
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(input), {}};
    if (input.bad()) {
        error = name + ": cannot be read";
        return std::nullopt;
    }
    return text;
}

bool writeWhole(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
    const std::string part = file.string() + ".part";
    if (part.size() >= sizeof partBeingWritten) {
        error = file.string() + ": the name is too long";
        return false;
    }
    // A full disk under a file size limit raises SIGXFSZ; it is caught as a failed write.
    struct sigaction ending {};
    ending.sa_handler = removePartAndEnd;
    sigemptyset(&ending.sa_mask);
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    struct sigaction before[std::size(endingSignals)];
    for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
        sigaction(endingSignals[i], endingSignals[i] == SIGXFSZ ? &ignoring : &ending, &before[i]);
    }
    std::memcpy(partBeingWritten, part.c_str(), part.size() + 1);

    // Made afresh: whatever an earlier run left under the name (even a pipe, whose opening
    // would wait for a reader) is not written through.
    unlink(part.c_str());
    const int descriptor = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool whole = descriptor >= 0;
    if (!whole) {
        error = part + ": cannot be written (" + std::strerror(errno) + ")";
    } else {
        whole = writeAll(descriptor, bytes);
        if (!whole) {
            error = part + ": cannot be written (" + std::strerror(errno) + ")";
        }
        if (close(descriptor) != 0 && whole) {
            error = part + ": cannot be written (" + std::strerror(errno) + ")";
            whole = false;
        }
    }
    if (whole && std::rename(part.c_str(), file.c_str()) != 0) {
        error = file.string() + ": cannot be written (" + std::strerror(errno) + ")";
        whole = false;
    }
    if (!whole) {
        unlink(part.c_str());
    }
    partBeingWritten[0] = 0;
    for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
        sigaction(endingSignals[i], &before[i], nullptr);
    }
    return whole;
}

}  // namespace party
