#pragma once
// Every modal box of the program is run through here, so that tests can answer it
// (read its texts, pick a button) instead of a person.
#include <QDialog>
#include <functional>

namespace Modal {

// Runs the dialog modally and returns its result (for a QMessageBox, the button).
int exec(QDialog *dialog);

// Tests: answer every modal box with this function instead of showing it. The
// function gets the dialog (fully built) and returns what exec() would have.
using Answerer = std::function<int(QDialog *)>;
void setAnswerer(Answerer answerer);
bool answered();

} // namespace Modal
