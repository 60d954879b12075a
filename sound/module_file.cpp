/*
 * Reads a whole file into memory in a loop that trusts the bytes that arrive, not the size
 * reported at opening, and closes it on one shared path whether reading worked, failed or ran out
 * of memory.
 */
#include "sound/module_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "sound/sound.h"

bool readModuleFile(const char* fileName, std::vector<unsigned char>& bytes, std::string& why) {
    RegularFile opened = openRegularFile(fileName);
    if (opened.file == nullptr) {
        why = opened.why;
        return false;
    }
    const std::string tooLarge =
        "larger than " + std::to_string(soundModuleByteLimit >> 20) + " MB";
    bool read = false;
    if (opened.size > soundModuleByteLimit) {
        why = tooLarge;
    } else {
        try {
            // The spare byte lets end of file show without growing: 1000 bytes reported gives a
            // 1001-byte buffer, fread returns 1000, then 0.
            bytes.resize(static_cast<std::size_t>(opened.size) + 1);
            std::size_t filled = 0;
            for (;;) {
                if (filled == bytes.size()) {
                    // Only a buffer of limit + 1 bytes passes this test, and it is full, so the
                    // file really exceeds the limit.
                    if (bytes.size() > soundModuleByteLimit) {
                        why = tooLarge;
                        break;
                    }
                    bytes.resize(std::min(bytes.size() * 2, soundModuleByteLimit + 1));
                }
                const std::size_t got =
                    std::fread(bytes.data() + filled, 1, bytes.size() - filled, opened.file);
                filled += got;
                if (got == 0 && std::ferror(opened.file) != 0) {
                    why = std::strerror(errno);
                    break;
                }
                if (got == 0) {
                    // Cuts off the unfilled tail, so size() is the file's true length.
                    bytes.resize(filled);
                    read = true;
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            why = "no memory to read it";
        }
    }
    std::fclose(opened.file);
    if (read && bytes.empty()) {
        why = "an empty file";
        return false;
    }
    return read;
}
