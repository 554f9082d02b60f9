/*
 * Hands a dialog to the installed answerer, or runs its own exec() when none or an empty one is
 * set.
 */
#include "shell/modal.h"

namespace Modal {
namespace {
Answerer &answerer() {
    static Answerer a;
    return a;
}
} // namespace

int exec(QDialog *dialog) {
    if (answerer())
        return answerer()(dialog);
    return dialog->exec();
}

void setAnswerer(Answerer a) { answerer() = std::move(a); }
bool answered() { return static_cast<bool>(answerer()); }

} // namespace Modal
