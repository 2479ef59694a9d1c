#pragma once
// The process's standard streams (input, output, error). A program started with one of them
// closed would hand that descriptor number to the next file or connection it opens, and its own
// messages would then go into that file or connection.

namespace process {
// Opens every closed standard stream on the null device, so each of them is a valid stream
// that reads nothing and swallows what is written. Call first thing in a program's entry,
// before anything opens a file or a connection. False when one could not be opened.
bool ensureStandardStreams();
} // namespace process
