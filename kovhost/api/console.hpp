// The host console: "NAME: message" lines on standard error, also kept for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kov {

class HostObject;

// NAME is who's trace name, or "kovhost" when who is null.
void console(const HostObject *who, std::string_view message);
// The same with the name given as text (the loader, the command line).
void console_as(std::string_view name, std::string_view message);

// How many lines the calling thread has written: a caller can tell whether what it called said
// something (another thread's lines do not count).
std::uint64_t console_lines_written_here();

// The lines written since the last call, oldest first; empties the record.
std::vector<std::string> take_console_lines();
// Whether lines also go to standard error (on by default; tests turn it off).
void set_console_echo(bool on);
// Where echoed lines go instead of standard error (null: back to standard error). Called
// from whatever context wrote the line, under the console's lock.
void set_console_writer(std::function<void(const std::string &line)> writer);

}  // namespace kov
