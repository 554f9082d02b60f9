#include "broker/kite_app.h"

#include "feed/kite_ticker.h"
#include "shell/config.h"

#include <curl/curl.h>

struct KiteApp::Session {
    CURL *curl = nullptr;
};

namespace {

size_t discard(char *, size_t size, size_t nmemb, void *) { return size * nmemb; }

void globalInit() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

[[noreturn]] void notYet() { throw KiteException("not available"); }

} // namespace

KiteApp::KiteApp(const QString &token, const QString &userid)
    : user_id(userid), enctoken(token), root_url(Config::restRoot()), session_(new Session) {
    globalInit();
    session_->curl = curl_easy_init();
    if (!session_->curl) {
        delete session_;
        throw KiteException("could not create an HTTP session");
    }
    CURL *c = session_->curl;
    const QByteArray url = root_url.toUtf8();
    const QByteArray auth = ("Authorization: enctoken " + enctoken).toUtf8();
    curl_slist *headers = curl_slist_append(nullptr, auth.constData());
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        const QString why = curl_easy_strerror(rc);
        curl_easy_cleanup(c);
        delete session_;
        throw KiteException(why);
    }
}

KiteApp::~KiteApp() {
    if (session_) {
        if (session_->curl)
            curl_easy_cleanup(session_->curl);
        delete session_;
    }
}

// The requests below arrive with the broker gateway.
std::unique_ptr<KiteTicker> KiteApp::kws() const { notYet(); }
InstrumentTable KiteApp::instruments(const std::optional<QString> &) { notYet(); }
CandleTable KiteApp::historical_data(qint64, const QDate &, const QDate &, const QString &, bool, bool) { notYet(); }
std::optional<QJsonObject> KiteApp::profile() { notYet(); }
std::optional<QJsonObject> KiteApp::margins() { notYet(); }
std::optional<QJsonArray> KiteApp::orders() { notYet(); }
std::optional<QJsonObject> KiteApp::positions() { notYet(); }
QString KiteApp::place_order(const OrderForm &) { notYet(); }
QString KiteApp::cancel_order(const QString &, const QString &, const std::optional<QString> &) { notYet(); }
