#pragma once
// 15- and 75-minute candles made from 5-minute candles. Pure functions on typed rows;
// times of day and calendar days are read from the candles' own time stamps (exchange
// time, as the broker client delivers them). Only complete bins yield a candle.
#include "shell/records.h"

// The candle of one bin: the first candle's start and open, the highest high, the
// lowest low, the last close and the summed volume. Empty input: no candle.
CandleTable binCandle(const CandleTable &bin);

// One 15-minute bin: a candle when it holds exactly 3 candles and the first starts at
// a minute divisible by 15; otherwise nothing.
CandleTable Custom_15Resample(const CandleTable &bin);
// One 75-minute bin: a candle when it holds exactly 15 candles and the first starts at
// 09:15, 10:30, 11:45, 13:00 or 14:15; otherwise nothing.
CandleTable Custom_75Resample(const CandleTable &bin);
// One calendar day: the front trimmed (while 15 or more candles remain and the first
// does not start at 08:00, 09:15, 10:30, 11:45, 13:00 or 14:15), then 75-minute bins
// from the first remaining candle's start.
CandleTable Resample_75T(const CandleTable &day);

// The whole table: 15-minute bins aligned to midnight, swept from the oldest candle's
// bin to the newest's.
CandleTable resample15(const CandleTable &fiveMinute);
// The whole table: split by calendar day, each day by Resample_75T, joined in day order.
CandleTable resample75(const CandleTable &fiveMinute);
