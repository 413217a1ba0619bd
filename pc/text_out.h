// text_out.h - text the machine hands the host: the console's echo, a
// redirected standard output, the bus trace. The host provides the writer,
// so the machine itself opens and writes no host file.
#pragma once

#include <cstddef>
#include <functional>

namespace pc {

// Bytes for the host, in order, each call a piece of the output. Empty:
// nobody takes them.
using TextOut = std::function<void(const char* bytes, size_t count)>;

} // namespace pc
