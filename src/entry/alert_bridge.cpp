/*
 * Closes an index's open stop-loss or order-problem box and clears its handle, so that a closed
 * box no longer counts as open.
 */
#include "entry/alert_bridge.h"

#include "shell/globals.h"

#include <QDialog>

namespace {
void closeHandle(QPointer<QWidget> &handle) {
    if (!handle)
        return;
    if (auto *d = qobject_cast<QDialog *>(handle.data()))
        d->accept();
    else
        handle->close();
    handle = nullptr;
}
} // namespace

void closeWrongStopLossBox(int leg) {
    if (GUI)
        closeHandle(GUI->leg[leg].WSL_Window);
}
void closeOrderProblemBox(int leg) {
    if (GUI)
        closeHandle(GUI->leg[leg].OrderStatus_Window);
}
