#pragma once
// What the shell needs of the instrument download that start-up sets going: whether
// it still runs, and a way to end it before the program quits. The download itself
// implements this (JOL->Exchange_Data_Process points at it).

class ExchangeDownload {
public:
    virtual ~ExchangeDownload() = default;
    virtual bool isRunning() const = 0;
    // Asks the download to stop and returns once it has ended.
    virtual void stopAndWait() = 0;
};
