/*
 * Writes whole buffers to files through descriptors from vs::open_output_file, retrying
 * interrupted writes until every byte is out. The text and copy forms both go through
 * write_file_bytes.
 */
#include "file_write.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "raii.h"
#include "run_program.h"
#include "text_read.h"

namespace telvar {

bool write_file_bytes(const char* path, const char* text, std::size_t len) {
    vs::UniqueFd fd(vs::open_output_file(path, false));
    if (!fd) return false;
    while (len > 0) {
        ssize_t n = ::write(fd.get(), text, len);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write or any other error ends with false, and the file may then hold only
        // part of the text.
        if (n <= 0) return false;
        text += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_file_text(const char* path, const char* text) {
    return write_file_bytes(path, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
}

bool copy_small_file(const char* from, const char* to, std::size_t cap) {
    std::string content;
    if (!read_file_capped(from, content, cap)) return false;
    return write_file_bytes(to, content.data(), content.size());
}

}  // namespace telvar
