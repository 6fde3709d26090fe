// A fatal signal (a segfault, a bus error, an illegal instruction, an arithmetic fault, an
// abort) said in one line before kovhost dies of it: which plug-in class and which of its
// methods, attributes or callbacks was running, and at which script line or frame.
#pragma once

#include <string>

namespace kov::cli {

// Installs the handlers for the life of the process (on an alternate stack, so that a stack
// overflow is reported too). The handler only formats into a static buffer and writes it, then
// puts the default action back and raises the signal again: the exit status is the signal's.
void install_crash_report();

// The script line now running, as the line names it ("t.kov", 3); copied for the handler.
void crash_report_at_line(const std::string &file, int line);
// The line also goes to fd (a validate check's pipe to its parent); -1 for none.
void crash_report_also_to(int fd);
// "SIGSEGV", "SIGABRT", ...; "signal N" for others.
std::string fatal_signal_name(int sig);

}  // namespace kov::cli
