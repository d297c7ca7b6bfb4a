#pragma once
// The HTTP endpoint Prometheus scrapes: GET /metrics answers with the text the body
// function makes at that moment, so a scrape always sees the last full cycles.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>

class QHttpServer;

// "9464" (on 127.0.0.1, so that nothing is exposed unless asked for), "0.0.0.0:9464",
// "[::]:9464". False with the reason in error.
bool ParseListenAddress(const QString& text, QHostAddress& host, quint16& port, QString& error);

class TMetricsServer
{
public:
    explicit TMetricsServer(std::function<QByteArray()> body);
    ~TMetricsServer();
    TMetricsServer(const TMetricsServer&) = delete;
    TMetricsServer& operator=(const TMetricsServer&) = delete;

    // Listens on the address; port 0 takes a free one. False with the reason in error.
    bool Listen(const QHostAddress& host, quint16 port, QString& error);
    // "http://127.0.0.1:9464/metrics" once listening.
    QString Url() const;
    quint16 Port() const { return FPort; }

private:
    std::unique_ptr<QHttpServer> FServer;
    std::function<QByteArray()> FBody;
    QHostAddress FHost;
    quint16 FPort = 0;
};
