// What a UPnP-IGD router's description document and its control answers say, read by pure
// functions (no network): the WAN connection service to send port mappings to, and the
// arguments or the fault of a SOAP answer.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

struct UpnpService {
    QString serviceType; // e.g. urn:schemas-upnp-org:service:WANIPConnection:2
    QUrl controlUrl;
};

// The first WANIPConnection (version 2, then 1) or WANPPPConnection service of the document
// fetched from `location`. Its control URL is resolved against the document's URLBase or the
// location, and must name the location's own host and port over http: a device speaks for
// itself, never for another host. Null, with the reason in `error`, when there is none.
std::optional<UpnpService> ParseUpnpDescription(const QByteArray& document, const QUrl& location,
                                                QString& error);

// The first service of `serviceTypes` (preferred first) that the document offers, its control URL
// checked as above. Null when there is none: `error` says why when the document is unreadable or
// the service's control address is elsewhere, and is empty when the document lists no such service.
std::optional<UpnpService> FindUpnpService(const QByteArray& document, const QUrl& location,
                                           const QStringList& serviceTypes, QString& error);

// A SOAP answer: the arguments (by element name) of a success, or the UPnP error of a fault.
struct UpnpAnswer {
    bool fault = false;
    bool wellFormed = true; // false: the document broke off or held what XML does not allow
    int errorCode = 0;
    QString errorDescription;
    QMap<QString, QString> arguments;
};
UpnpAnswer ParseUpnpAnswer(const QByteArray& document);

// The body of a SOAP request for `action` of `serviceType` with the arguments in order (names
// and values are escaped).
QByteArray UpnpRequestBody(const QString& serviceType, const QString& action,
                           const QList<QPair<QString, QString>>& arguments);
