// One SOAP action sent to a UPnP service of the router, for the port mappings and the IPv6
// firewall alike: the answer is bounded in size and time like every other exchange with a device
// of the local network, and read into a UpnpAnswer.
#pragma once

#include "core/RouterHttp.h"
#include "core/UpnpDescription.h"

class RouterCancel;

// Sends `action` with `arguments` to `service`'s control address and reads its answer; the wait
// ends early when `cancel` says so. `request` may name the interface and the address to send
// from; the rest of it is filled here. A failed exchange or a status other than 200 comes back as
// a fault with its reason. `silent`, when given, says whether the device did not answer at all.
UpnpAnswer UpnpControlCall(const UpnpService& service, const QString& action,
                           const QList<QPair<QString, QString>>& arguments, const RouterCancel* cancel,
                           bool* silent, RouterHttpRequest request = {});
