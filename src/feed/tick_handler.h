#pragma once
#include "shell/index_info.h"
#include "shell/tick.h"

#include <QDate>
#include <QVector>
#include <vector>

struct OptionRow;

// Runs on the window thread for every batch the feed hands over: heartbeat, quote
// stores, feed check, underlying values, day levels, D3, the option window and
// subscriptions of each index, scalp bands. The tick guard Wait_KWS_Process is set
// for the pass and cleared on every way out of it.
void Process_KWS_Ticks(const TickBatch &ticks);

// The option table JOL->df_opt has just been made, and `keys` holds the name and expiry
// of each of its rows (OptionChains::keyOf), read while its maker walked the rows: the
// first batch on the new table then finds an index's rows without walking them all.
void adoptOptionTable(const std::vector<quint64> &keys);

// The idle-row test: the index's leg is off and, in a break-out or pull-back chart
// mode, its risk cell (C13..C15) and underlying cell (F9..F11) are empty. The day
// levels and the candle levels move only idle rows.
bool rowIsIdle(Leg leg);

// D3 for the displayed index: its underlying value with two decimals on green, red or
// yellow against the day open, with the spot comparison as border in FUTURE mode.
// The cell's whole style sheet is replaced. Nothing when no index is displayed.
void paintUnderlyingCell();

// The subscription step of one index: the calls, then the puts of the strike-table
// rows whose tokens are not subscribed yet are added to both subscription maps, and
// the whole map is sent to the client in full mode; the index's Kws_OPTFlag is then
// set. Nothing while the underlying value is 0. Throws FeedStepError without a client.
void subscribeLadderOptions(Leg leg, const QVector<OptionRow> &rows, const QDate &expiry);
