#pragma once
// Number rules shared by every subsystem: how money and points are rounded, how
// prices are floored to the exchange tick, and how numbers read in console lines.
#include <QString>

namespace Num {

// Two decimals, ties to even on the exact binary value (what "%.2f" gives, read back).
double round2(double x);
// Whole rupees, ties to even on the exact binary value.
double round0(double x);

// Floors a price to the 0.05 tick in whole paise with a small tolerance, so that
// 1.15 stays 1.15 (and 4.35 stays 4.35) despite their binary representation.
double floorTick(double x);

// The shortest decimal text that reads back as the same value, with ".0" on whole
// values (57.0, 0.05, 24500.0): how a plain number appears in a console line.
QString shortest(double x);
// "%.2f".
QString fixed2(double x);
// A typed number's echo: "0.0" when zero, two decimals otherwise.
QString echo(double x);

// Reads a decimal number; false when the text is not one (blanks around it are fine).
bool parse(const QString &text, double *out);

} // namespace Num
