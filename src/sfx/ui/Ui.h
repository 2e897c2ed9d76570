// The user-interface part: the main dialog and its controls, the progress meter, the password
// question, the message pump and the busy cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SfxState.h"

namespace sfx {

// ---- Main dialog control ids, the meter's messages, the timer ----------------------------------
constexpr int IDC_INTRO_TEXT = 101;
constexpr int IDC_OVERWRITE_CHECK = 102;
constexpr int IDC_COMMAND_TEXT = 103;
constexpr int IDC_HELP_BUTTON = 104;
constexpr int IDC_FOLDER_LABEL = 105;
constexpr int IDC_FOLDER_EDIT = 106;
constexpr int IDC_STATUS_TEXT = 109;
constexpr int IDC_RUN_CHECK = 111;
constexpr int IDC_ABOUT_BUTTON = 112;
constexpr int IDC_MANAGER_BUTTON = 113;
constexpr int IDC_METER = 201;
constexpr int IDC_PASSWORD_PROMPT = 401;
constexpr int IDC_PASSWORD_EDIT = 402;
constexpr UINT MTM_SETRANGE = WM_USER + 0;
constexpr UINT MTM_GETRANGE = WM_USER + 1;
constexpr UINT MTM_SETPOS = WM_USER + 2;
constexpr UINT MTM_GETPOS = WM_USER + 3;
constexpr UINT IDT_METER = 69;

BOOL MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterMeterClass(HINSTANCE instance);
// Progress of a run (Progress.cpp): the meter's position (a percentage of TotalSize for
// BytesDone), the count set back to 0, the start, the meter timer, the output counted by the
// output stream, the meter brought up to date before a question, and the end.
WPARAM MeterPercent();
void ResetProgress();
void StartProgress(HWND dialog);
void ProgressTimerTick(HWND dialog);
void CountOutput(uint16_t count);
void UpdateMeter();
void EndProgress(HWND dialog);
void FormatEntryStatus(char* buffer, UINT size);
void ShowEntryStatus();
int16_t AskPassword(HWND owner);
// Releases the stored password: its block wiped, unlocked and freed; PasswordText becomes null.
void ReleasePassword();
bool PumpMessages();
void SetBusyCursor(LPCSTR cursor);

// Overwrites count bytes with zeros through a volatile pointer, so that the compiler cannot drop
// the stores as dead (the block is usually freed or goes out of scope right after).
void WipeSecret(void* bytes, size_t count);

}  // namespace sfx
