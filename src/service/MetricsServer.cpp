/*
 * Parses the --metrics listen address and serves a single route, /metrics, whose body comes from
 * the function given at construction, called anew on each request. Listen records the host and the
 * port actually bound, and Url formats them.
 */
#include "service/MetricsServer.h"

#include "service/MetricsText.h"

#include <QHttpServer>
#include <QHttpServerResponse>

bool ParseListenAddress(const QString& text, QHostAddress& host, quint16& port, QString& error)
{
    const QString t = text.trimmed();
    // The last colon splits host from port, so an IPv6 host needs brackets: "[::]:9464" gives
    // "[::]", then "::" once the brackets are stripped. With no colon the whole text is the port,
    // on 127.0.0.1.
    const int colon = static_cast<int>(t.lastIndexOf(QLatin1Char(':')));
    QString hostText = colon < 0 ? QStringLiteral("127.0.0.1") : t.left(colon);
    const QString portText = colon < 0 ? t : t.mid(colon + 1);
    if (hostText.startsWith(QLatin1Char('[')) && hostText.endsWith(QLatin1Char(']')))
        hostText = hostText.mid(1, hostText.size() - 2);
    bool ok = false;
    const int p = portText.toInt(&ok);
    // Port 0 passes this check, which lets Listen take a free port.
    if (!ok || p < 0 || p > 65535 || hostText.isEmpty() || !host.setAddress(hostText)) {
        error = QStringLiteral("--metrics takes PORT or ADDRESS:PORT (127.0.0.1:9464, [::]:9464), not '%1'").arg(text);
        return false;
    }
    port = static_cast<quint16>(p);
    return true;
}

TMetricsServer::TMetricsServer(std::function<QByteArray()> body)
    : FServer(std::make_unique<QHttpServer>())
    , FBody(std::move(body))
{
    FServer->route(
        QStringLiteral("/metrics"), [this] { return QHttpServerResponse(QByteArray(MetricsContentType), FBody()); });
}

TMetricsServer::~TMetricsServer() = default;

bool TMetricsServer::Listen(const QHostAddress& host, quint16 port, QString& error)
{
    // listen returns 0 on failure, otherwise the bound port, which is the real one when 0 was
    // asked for.
    FPort = FServer->listen(host, port);
    if (FPort == 0) {
        error = QStringLiteral("cannot listen on %1:%2 for the metrics").arg(host.toString()).arg(port);
        return false;
    }
    FHost = host;
    return true;
}

QString TMetricsServer::Url() const
{
    // An IPv6 host gets brackets so that the colon before the port stays unambiguous in the URL.
    const QString host = FHost.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(FHost.toString())
        : FHost.toString();
    return QStringLiteral("http://%1:%2/metrics").arg(host).arg(FPort);
}
