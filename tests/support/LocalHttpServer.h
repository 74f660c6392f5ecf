#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 for the update check's tests: answers HEAD and GET of the paths it
// was given and 404 with a page for all others. It lives on the thread that made it and answers from that
// thread's event loop.
class TLocalHttpServer {
public:
    struct TAnswer {
        int Status = 200;
        QByteArray Body;
        // A Content-Length other than the body's (a lying server).
        std::optional<qint64> AnnouncedLength;
        // Another Content-Length for HEAD alone.
        std::optional<qint64> HeadLength;
        // No Content-Length at all: the body ends where the connection does.
        bool WithoutLength = false;
    };

    TLocalHttpServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                Serve(socket);
        });
    }

    void Set(const QByteArray& Path, TAnswer Answer) { answers_.insert(Path, std::move(Answer)); }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    // The requests seen, as "HEAD /path".
    const QList<QByteArray>& Requests() const { return requests_; }
    // A header of the last request (lower-case name).
    QByteArray LastHeader(const QByteArray& Name) const { return lastHeaders_.value(Name); }

private:
    void Serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& pending = buffers_[socket];
            pending += socket->readAll();
            qsizetype end;
            while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
                const QList<QByteArray> lines = pending.left(end).split('\n');
                pending.remove(0, end + 4);
                const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
                lastHeaders_.clear();
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        lastHeaders_.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                Answer(socket, request.value(0), request.value(1));
            }
        });
    }

    void Answer(QTcpSocket* socket, const QByteArray& Method, const QByteArray& Path)
    {
        requests_ << Method + ' ' + Path;
        const TAnswer answer = answers_.value(Path, TAnswer{404, "<html><body>Not Found, but a page long enough to pass for "
                                                                 "something larger than a hundred bytes</body></html>"});
        const bool head = Method == "HEAD";
        qint64 length = answer.AnnouncedLength.value_or(answer.Body.size());
        if (head && answer.HeadLength)
            length = *answer.HeadLength;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.Status) + (answer.Status == 200 ? " OK" : " Other") +
                           "\r\nContent-Type: application/octet-stream\r\n" +
                           (answer.WithoutLength ? QByteArray() : "Content-Length: " + QByteArray::number(length) + "\r\n") +
                           "Connection: close\r\n\r\n";
        if (!head)
            reply += answer.Body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QByteArray, TAnswer> answers_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QByteArray, QByteArray> lastHeaders_;
    QList<QByteArray> requests_;
};
