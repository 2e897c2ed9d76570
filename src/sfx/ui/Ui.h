// The user-interface part, the dialog front end: the main dialog and its controls, the progress
// meter, the password question, the message pump and the busy cursor, and the table of run
// events (DialogRunEvents) through which a run tells the dialog what happens. The one header
// the other parts include from ui/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SfxState.h"
#include "extract/Extract.h"

namespace sfx {

// ---- Main dialog control ids, the meter's messages, the timer ----------------------------------
constexpr int IDC_INTRO_TEXT = 101;
constexpr int IDC_OVERWRITE_CHECK = 102;
constexpr int IDC_COMMAND_TEXT = 103;
constexpr int IDC_HELP_BUTTON = 104;
constexpr int IDC_FOLDER_EDIT = 106;
constexpr int IDC_STATUS_TEXT = 109;
constexpr int IDC_RUN_CHECK = 111;
constexpr int IDC_ABOUT_BUTTON = 112;
constexpr int IDC_MANAGER_BUTTON = 113;
constexpr int IDC_METER = 201;
constexpr int IDC_PASSWORD_EDIT = 402;
constexpr UINT MTM_SETRANGE = WM_USER + 0;
constexpr UINT MTM_GETRANGE = WM_USER + 1;
constexpr UINT MTM_SETPOS = WM_USER + 2;
constexpr UINT MTM_GETPOS = WM_USER + 3;
constexpr UINT IDT_METER = 69;

// The main dialog, run modally from a copy of MessageMainDialog in a global block; the runs of
// its Unzip command tell events, and a completed run's count line goes to echo as well (null
// for none). False when the block cannot be had: there is no dialog.
bool ShowMainDialog(const RunEvents& events, void (*echo)(const char* text));
BOOL MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterMeterClass(HINSTANCE instance);

// The events of a run under the main dialog (RunEvents.cpp): the entry in the status line or
// the meter's caption, the meter, the message pump, the busy cursor and the two questions as
// message boxes over the dialog.
extern const RunEvents DialogRunEvents;

// Progress of a run (Progress.cpp): the start, the meter timer, the meter moved on as output
// is counted, the meter brought up to date before a question, and the end.
void StartProgress(HWND dialog);
void ProgressTimerTick(HWND dialog);
void MoveMeter();
void UpdateMeter();
void EndProgress(HWND dialog);
void FormatEntryStatus(char* buffer, UINT size);
void ShowEntryStatus();
int16_t AskPassword(HWND owner);
bool PumpMessages();
void SetBusyCursor(LPCSTR cursor);

}  // namespace sfx
