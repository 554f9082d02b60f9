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

    // One message becomes one line (a message may itself hold line breaks).
    void write(const QString &message);
    void flush() {}
    // Writes the console's text to Trade_Log_<time>.pdf in log_folder; returns the path
    // written, or an empty text when nothing was written.
    QString export_to_pdf();

    QString plainText() const;

    QString log_folder;
    QPushButton *export_button = nullptr;
    QTextEdit *text_widget = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initUI();
};
