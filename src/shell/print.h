#pragma once
// Console lines. Every message of the system goes through Print: on the window
// thread it becomes one line of the console window (or of standard output before
// the console exists); other threads write to standard error instead, never into a
// widget.
#include <QString>

void Print(const QString &message);
// A line that says why the run ends: a console line, and the same text without its
// colour codes on standard error, where it outlives the windows.
void printEndingCause(const QString &message);

// The time part of an event line: the exchange clock as "%H:%M:%S".
QString T();
// An event line: "{time}, {message}".
QString eventLine(const QString &message);

// ANSI colour codes used inside messages.
namespace Ansi {
constexpr const char *Red = "\x1b[31m";
constexpr const char *YellowBg = "\x1b[43m";
constexpr const char *WhiteOnGreen = "\x1b[42;97m";
constexpr const char *WhiteOnRed = "\x1b[41;97m";
constexpr const char *Reset = "\x1b[0m";
} // namespace Ansi
QString red(const QString &text);  // "\x1b[31m" + text + "\x1b[0m"

// The C library's date and time layout, on exchange time: "Thu Dec 17 09:15:00 2026".
QString cTimeNow();

// Banners: a line of 59 "*".
QString starLine();
// The closing banner's middle line, with the date and time as ctime writes them.
QString closingBannerLine();
void printClosingBanner();
