// Internal state of the headless driver, shared by its driver operations (Headless.cpp) and its
// script reader and runner (Script.cpp).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win16/driver.h"
#include "win16/headless.h"

namespace win16::headless {

// One command of a script (or a test's callback).
struct Step {
  int Line = 0;
  std::string Command;            // the first word, lower case
  std::vector<std::string> Args;  // the words after it, quotes removed
  std::string Rest;               // the text after the command as written (for `type`)
  std::function<void()> Fn;       // AtIdle steps
};

struct HeadlessState {
  bool TestMode = false;  // started through headless::Start: the environment is not read
  Options TestOptions;
  DWORD Clock = 0;
  DWORD TicksPerPeek = 0;
  std::deque<Step> Script;
  std::deque<driver::InputEvent> Pending;
  driver::Screen Last;  // the screen as last presented
  long BusyCount = 0;   // PeekMessage calls since a busy-wait became the next command
  DWORD WaitElapsed = 0;
  std::string LastError;
  unsigned Generation = 0;  // changes whenever the script is dropped or replaced
};

HeadlessState& H();

// Reads script text into steps; false when a line had an error (reported, skipped).
bool ParseScript(std::string_view text, int firstLine, std::deque<Step>* out);
// Runs commands while the program waits for input (timeoutMs: how long it would wait, -1
// without limit). True when an event was produced.
bool RunScriptAtWait(driver::InputEvent* event, int timeoutMs);
// Called for every PeekMessage of the program.
void NotePeek();

}  // namespace win16::headless
