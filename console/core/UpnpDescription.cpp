#include "core/UpnpDescription.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Preferred first.
const char* const kConnectionServices[] = {
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};

} // namespace

std::optional<UpnpService> ParseUpnpDescription(const QByteArray& document, const QUrl& location,
                                                QString& error) {
    QStringList wanted;
    for (const char* type : kConnectionServices)
        wanted << QLatin1String(type);
    const auto found = FindUpnpService(document, location, wanted, error);
    if (!found && error.isEmpty()) error = QStringLiteral("it offers no WAN connection service");
    return found;
}

std::optional<UpnpService> FindUpnpService(const QByteArray& document, const QUrl& location,
                                           const QStringList& serviceTypes, QString& error) {
    error.clear();
    QXmlStreamReader xml(document);
    QString base;
    QList<UpnpService> services;
    QString type, control;
    bool inService = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("service")) {
                inService = true;
                type.clear();
                control.clear();
            } else if (name == QLatin1String("URLBase")) {
                base = xml.readElementText().trimmed();
            } else if (inService && name == QLatin1String("serviceType")) {
                type = xml.readElementText().trimmed();
            } else if (inService && name == QLatin1String("controlURL")) {
                control = xml.readElementText().trimmed();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("service")) {
            inService = false;
            services.append({type, QUrl(control)});
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("its description is not a readable document");
        return std::nullopt;
    }
    const QUrl resolveFrom = base.isEmpty() ? location : QUrl(base);
    for (const QString& wanted : serviceTypes) {
        for (const UpnpService& service : services) {
            if (service.serviceType != wanted) continue;
            const QUrl url = resolveFrom.resolved(service.controlUrl);
            if (url.scheme() != QLatin1String("http") || url.host() != location.host() ||
                url.port(80) != location.port(80)) {
                error = QStringLiteral("its control address is not on the device itself");
                return std::nullopt;
            }
            return UpnpService{service.serviceType, url};
        }
    }
    return std::nullopt;
}

UpnpAnswer ParseUpnpAnswer(const QByteArray& document) {
    UpnpAnswer answer;
    QXmlStreamReader xml(document);
    int depth = 0;
    int bodyDepth = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QString name = xml.name().toString();
            if (name == QLatin1String("Body")) {
                bodyDepth = depth;
            } else if (name == QLatin1String("Fault")) {
                answer.fault = true;
            } else if (name == QLatin1String("errorCode")) {
                answer.errorCode = xml.readElementText().trimmed().toInt();
                --depth;
            } else if (name == QLatin1String("errorDescription")) {
                answer.errorDescription = xml.readElementText().trimmed();
                --depth;
            } else if (!answer.fault && bodyDepth > 0 && depth == bodyDepth + 2) {
                // <u:ActionResponse><NewArgument>value</NewArgument></u:ActionResponse>
                answer.arguments.insert(name,
                                        xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    answer.wellFormed = !xml.hasError();
    if (xml.hasError() && !answer.fault && answer.arguments.isEmpty()) {
        answer.fault = true;
        answer.errorDescription = QStringLiteral("unreadable answer");
    }
    return answer;
}

QByteArray UpnpRequestBody(const QString& serviceType, const QString& action,
                           const QList<QPair<QString, QString>>& arguments) {
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument();
    const QString envelope = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    xml.writeNamespace(envelope, QStringLiteral("s"));
    xml.writeStartElement(envelope, QStringLiteral("Envelope"));
    xml.writeAttribute(envelope, QStringLiteral("encodingStyle"),
                       QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/"));
    xml.writeStartElement(envelope, QStringLiteral("Body"));
    xml.writeNamespace(serviceType, QStringLiteral("u"));
    xml.writeStartElement(serviceType, action);
    for (const auto& [name, value] : arguments)
        xml.writeTextElement(name, value);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return body;
}
