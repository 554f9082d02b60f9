#pragma once
// The candlestick classifier and the display colour of its pattern names. Pure
// functions on typed candle rows: no widgets, no records, no clock.
#include "shell/records.h"

#include <QString>
#include <QVector>

// Names each row of `rows` (oldest first) by the pattern it completes with the one or
// two rows before it, and gives it a bull stop level (at or below its low) and a bear
// stop level (at or above its high) from the candles that make the pattern. The tests
// are exact comparisons; a missing price (NaN) fails every test it takes part in. The
// window extremes (lowest low and highest high of all rows, and of all rows but the
// first) are taken once per call. A row that matches no rule gets one blank " ".
QVector<PatternRow> Candle_Pattern(const CandleTable &rows);

// The text colour of a pattern name: "green" for a name beginning "BU" or "MS", "red"
// for one beginning "BE" or "ES", "black" for any other (the blank and the empty text too).
QString patternColor(const QString &name);
