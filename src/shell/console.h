#pragma once
// The console window: every message of the system is one line here, coloured by the
// ANSI escape codes inside it. It exports itself to PDF and its closing ends the program.
#include <QString>
#include <QWidget>

class QPushButton;
class QTextEdit;

class ANSIConsole : public QWidget {
    Q_OBJECT
public:
    explicit ANSIConsole(const QString &log_folder = "logs", QWidget *parent = nullptr);

    // One message becomes one line (a message may itself hold line breaks). A message
    // that is a lone "\n" adds nothing.
    void write(const QString &message);
    void flush() {}
    // Writes the console's text to Trade_Log_<time>.pdf in log_folder; returns the path
    // written, or an empty text when nothing was written (empty console, or the file
    // could not be written; both say so in a console line).
    QString export_to_pdf();

    QString plainText() const;

    QString log_folder;
    QPushButton *export_button = nullptr;
    QTextEdit *text_widget = nullptr;

protected:
    // Prints "JOL closed directly from Console", exports, ends the instrument download
    // if it still runs and quits the event loop with quitStatus().
    void closeEvent(QCloseEvent *event) override;

private:
    void initUI();
};

// The status the event loop ends with when the console's closing quits the program,
// and so the process's exit status: 0 unless a failed sign-in set another before
// closing all windows.
void setQuitStatus(int status);
int quitStatus();

// Keeps three routine connection messages of the market-data client's log out of the
// error output.
class SuppressConnectionErrorFilter {
public:
    // false (drop) for records with "Connection error: 1006", "Connection closed: None"
    // or "Connection closed: 1006"; true otherwise.
    static bool filter(const QString &record);
};

// The market-data client's log sink: records that pass the filter go to standard
// error, never into the console window.
void kwsLog(const QString &record);
