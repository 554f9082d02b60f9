#include "feed/kite_ticker.h"

// The client's connection arrives with the sign-in; until then it never connects.
struct KiteTicker::Impl {};

KiteTicker::KiteTicker(QString, QString, QString, QString, int, int) : d(new Impl) {}
KiteTicker::~KiteTicker() { delete d; }
void KiteTicker::connect() {}
void KiteTicker::close() {}
bool KiteTicker::is_connected() const { return false; }
void KiteTicker::subscribe(const QVector<qint64> &) {}
void KiteTicker::set_mode(const QString &, const QVector<qint64> &) {}
