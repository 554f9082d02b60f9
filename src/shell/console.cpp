#include "shell/console.h"

#include <QCloseEvent>
#include <QDir>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

ANSIConsole::ANSIConsole(const QString &folder, QWidget *parent) : QWidget(parent), log_folder(folder) {
    QDir().mkpath(log_folder);
    initUI();
}

void ANSIConsole::initUI() {
    auto *layout = new QVBoxLayout(this);
    export_button = new QPushButton("Export to PDF", this);
    text_widget = new QTextEdit(this);
    text_widget->setReadOnly(true);
    layout->addWidget(export_button);
    layout->addWidget(text_widget);
    setWindowTitle("Console Details");
}

void ANSIConsole::write(const QString &message) {
    if (message == "\n")
        return;
    text_widget->append(message);
}

QString ANSIConsole::plainText() const { return text_widget->toPlainText(); }

QString ANSIConsole::export_to_pdf() { return {}; }

void ANSIConsole::closeEvent(QCloseEvent *event) { event->accept(); }
