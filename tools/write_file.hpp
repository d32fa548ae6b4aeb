// Writing a tool's output file, with the failure said on standard error.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tools {

// `tool` names the program in the message. False when the file could not be
// written whole.
inline bool writeFile(const char* tool, const char* path, std::string_view text) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", tool, path, std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int write_errno = errno;
    // A full disk can show up only when the buffer is flushed on close.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, path, std::strerror(written ? errno : write_errno));
        return false;
    }
    return true;
}

}  // namespace tools
