// Making a party's block (assets/party_block.h) and writing it into a program: the build
// compiles the block it makes into each program, and the release writes it over the block of a
// program built once, for any party, so that both give the same bytes. Nothing here touches a
// file, so the browser's build compiles the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assets/party_block.h"

namespace partyblock {

// The block's bytes for a window title, two inks (0x00RRGGBB) and a text that has the form
// textform::checkText asks. Nothing, with error one line, for a title longer than longestTitle
// or a text that does not fit the block.
std::optional<std::string> makeBlock(std::string_view title, std::uint32_t ink,
                                     std::uint32_t highlight, std::string_view text,
                                     std::string& error);

// The C++ source that defines partyBlock as those bytes.
std::string blockSource(std::string_view block);

// Writes block over the one party block program holds (an ELF, PE or WebAssembly file), and
// sets a PE file's checksum again for its new bytes. False, with error one line and program
// unchanged, when it holds no block, more than one, or one of another layout.
bool fillBlock(std::string& program, std::string_view block, std::string& error);

}  // namespace partyblock
