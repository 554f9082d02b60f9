#pragma once
// The one bridge from the websocket thread to the window thread: the feed emits
// tick_received with a batch; the queued connection runs the tick handler.
#include "shell/tick.h"

#include <QObject>

class TickSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void tick_received(const TickBatch &ticks);
};
