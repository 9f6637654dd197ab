// One HTTP exchange with a device on the local network (a router's description document or one
// of its control requests), held to the limits a hostile device could push against: the size of
// the answer, the time of the whole exchange, and the program's end (RouterCancel). Only numeric
// hosts are asked (IPv4, or IPv6 for the router's IPv6 firewall): nothing here looks a name up.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class RouterCancel;

struct RouterHttpLimits {
    qsizetype maxBodyBytes = 64 * 1024;
    int totalMs = 5000;
};

struct RouterHttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // IPv6 only: the interface a link-local host is on, and this computer's address to send from
    // (the router lets an address open pinholes for itself only). Empty: the system's choice.
    QString interfaceName;
    QString sourceAddress;
};

struct RouterHttpAnswer {
    bool ok = false;       // a whole answer arrived (whatever its status)
    bool noAnswer = false; // the device is not there (refused, reset), did not answer in time, or the
                           // exchange was cancelled; not for an answer that is too large or not HTTP
    int status = 0;
    QByteArray body;
    QString error;        // why !ok, printable
    QString localAddress; // this computer's address on the connection to the device
};

RouterHttpAnswer RouterHttpExchange(const RouterHttpRequest& request, const RouterHttpLimits& limits,
                                    const RouterCancel* cancel);
