// Shared inside cli/: the program's name for the lines, host paths in place of the DOS paths
// the rest of the program makes, and the lines of host mode. Implemented in cli/HostText.cpp.
#pragma once

#include <cstddef>

#include "SfxState.h"

namespace sfx {

// One line of ours: a fixed text, a report and a path or two.
constexpr size_t HostLineSize = FormatBufferSize + 2 * PathBufferSize + 64;

// Copies at most size - 1 bytes of src and a NUL, never cutting a character.
void CopyText(char* dest, const char* src, size_t size);

// The program's name as the user typed it, without its folder (ANSI): "setup".
const char* ProgramName();
// The program as the user typed it, folder included (ANSI): "./setup".
const char* ProgramAsTyped();
// The host form (ANSI) of a DOS path (OEM) the program made: inside the target folder it is the
// folder as typed with the rest joined to it; elsewhere the host's own form. The DOS path itself
// when the host has none.
void HostFormOf(const char* dosOem, char* host, size_t size);
// text (ANSI) with the DOS paths it names (the entry, the target folder, the program's own
// file) in their host forms, line breaks as blanks: one line.
void HostText(const char* text, char* line, size_t size);
// "NAME: " and the host text of text, on standard error.
void WriteProgramLine(const char* text);

}  // namespace sfx
