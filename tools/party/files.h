// Reading a party's files and writing a made file, the same way in every tool: every file of a
// party folder is read through here, and one that is a folder, a link, a device or a pipe,
// unreadable or far too long is one line naming it; a made file appears under its name only
// when it is whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace party {

// The whole of a regular file of at most maxBytes, never reached through a link. On a fault,
// returns nothing and sets error to one line: "file: what is wrong".
std::optional<std::string> readSource(const std::filesystem::path& file, std::uintmax_t maxBytes,
                                      std::string& error);

// Text read from a party file as a message shows it: printable ASCII as it stands, any other
// byte as \xNN, so that no control character or stray encoding reaches the terminal.
std::string shown(std::string_view text);

// Writes bytes to file + ".part" and renames it to file once it is complete. On any failure
// (a full disk too, or a signal that ends the tool while it writes) the part file is removed,
// an earlier file keeps its bytes, and error says what failed.
bool writeWhole(const std::filesystem::path& file, std::string_view bytes, std::string& error);

}  // namespace party
