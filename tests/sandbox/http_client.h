/*
 * Sends one blocking request through libcurl and returns the transport result, HTTP status and
 * body together. httpRequest() sets up a new handle for each call and httpCollect() gathers the
 * body, so no connection or cookie carries over between calls.
 */
#pragma once
// A plain HTTP client for talking to the sandbox directly (the program's own broker
// client is tested elsewhere).
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <curl/curl.h>

struct HttpReply {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    bool isJson() const { return !QJsonDocument::fromJson(body).isNull(); }
};

inline size_t httpCollect(char *data, size_t size, size_t n, void *out) {
    // libcurl may deliver a body in several pieces, hence the append. Returning any count other
    // than the one offered aborts the transfer.
    static_cast<QByteArray *>(out)->append(data, static_cast<int>(size * n));
    return size * n;
}

inline HttpReply httpRequest(const QString &method, const QString &url, const QString &token = QString(),
                             const QByteArray &form = QByteArray(), long timeoutMs = 10000) {
    HttpReply r;
    CURL *c = curl_easy_init();
    curl_slist *headers = nullptr;
    // A null token sends no header; an empty but non-null one still does.
    if (!token.isNull())
        headers = curl_slist_append(headers, ("Authorization: enctoken " + token).toUtf8().constData());
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.toUtf8().constData());
    if (method != "GET") {
        // libcurl keeps this pointer without copying the bytes, so form must outlive
        // curl_easy_perform(). The custom method set above still decides the verb.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, httpCollect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    r.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return r;
}
