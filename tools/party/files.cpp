#include "tools/party/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
    // Looked at before it is opened, so that opening a device or a pipe does nothing, and
    // opened without following a link or waiting for a writer, so that what was looked at is
    // what is read.
    struct stat seen {};
    if (lstat(name.c_str(), &seen) != 0) {
        error = name + ": not a readable file";
        return std::nullopt;
    }
    if (S_ISDIR(seen.st_mode)) {
        error = name + ": is a folder, not a file";
        return std::nullopt;
    }
    if (S_ISLNK(seen.st_mode)) {
        error = name + ": is a link; a party folder takes only regular files (copy the file in)";
        return std::nullopt;
    }
    if (!S_ISREG(seen.st_mode)) {
        error = name + ": is not a regular file (a device, a pipe or a socket)";
        return std::nullopt;
    }
    const int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = name + ": cannot be read (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev) {
        close(descriptor);
        error = name + ": cannot be read (it was replaced while it was opened)";
        return std::nullopt;
    }
    const auto size = static_cast<std::uintmax_t>(opened.st_size);
    if (size > maxBytes) {
        close(descriptor);
        error = name + ": " + std::to_string(size) + " bytes; such a file holds at most " +
                std::to_string(maxBytes);
        return std::nullopt;
    }
    // One byte past the size it had, to see a file that grew since.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = ::read(descriptor, text.data() + got, text.size() - got);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            error = name + ": cannot be read (" + std::strerror(errno) + ")";
            close(descriptor);
            return std::nullopt;
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    close(descriptor);
    if (got > size) {
        error = name + ": cannot be read (it grew while it was read)";
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

std::string shown(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        }
    }
    return out;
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
